#include "pipeline/frame_pass.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zub {

BoundTexture MainSamplerUnit(MainSampler sampler) {
  static constexpr struct {
    const char* name;
    GLint unit;
  } kUnits[] = {{"inputTexture", 0}, {"maskField", 1},   {"motionField", 3}, {"preTex", 4},
                {"physField", 5},    {"revealField", 6}, {"stateTex", 8},    {"echoTex0", 9},
                {"echoTex1", 10},    {"echoTex2", 11},   {"echoTex3", 12},   {"inertiaField", 15}};
  static_assert(std::size(kUnits) == static_cast<std::size_t>(MainSampler::Count));
  const auto& entry = kUnits[static_cast<std::size_t>(sampler)];
  return BoundTexture{entry.name, entry.unit, 0};
}

void SamplerRows::Offer(MainSampler sampler, GLuint texture) {
  BoundTexture row = MainSamplerUnit(sampler);
  row.texture = texture;
  for (std::size_t i = 0; i < count_; ++i) {
    if (rows_[i].unit == row.unit) {
      rows_[i] = row;
      return;
    }
  }
  rows_[count_++] = row;
}

GLint SamplerRows::FreeUnit() const {
  GLint unit = 0;
  while (std::any_of(begin(), end(), [unit](const BoundTexture& row) { return row.unit == unit; })) ++unit;
  return unit;
}

float PerFrameFactor(float k, float dt) {
  const float exponent = 60.f * dt;
  return static_cast<float>(std::pow(static_cast<double>(k), static_cast<double>(exponent)));
}

float TrailDecay(float decayParam, float dt) {
  return PerFrameFactor(std::clamp(decayParam, 0.f, 0.999f), dt);
}

}  // namespace zub
