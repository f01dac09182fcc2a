#include "pipeline/frame_pass.h"

#include <algorithm>
#include <cmath>

namespace zub {

float PerFrameFactor(float k, float dt) {
  const float exponent = 60.f * dt;
  return static_cast<float>(std::pow(static_cast<double>(k), static_cast<double>(exponent)));
}

float TrailDecay(float decayParam, float dt) {
  return PerFrameFactor(std::clamp(decayParam, 0.f, 0.999f), dt);
}

}  // namespace zub
