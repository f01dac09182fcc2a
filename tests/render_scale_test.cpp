// Whole frames of the built plugin below full render scale, on the built-in performer: where the look
// hands the input back (Mix 0, the motion reveal where nothing moves) the output is the host's input
// at its own size, and between Mix 0 and 1 the output lies between the input and the full look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/ffgl_host.h"
#include "host/host_gl.h"
#include "support/host_support.h"
#include "support/plugin_suite.h"
#include "tools/ffgl_render/performer.h"

namespace {

using zub::host::GLImage;
using zub::host::GLImageF;

// Options by index.
constexpr float kScale75 = 2.f;
constexpr float kScale50 = 3.f;

// Within the rounding of 8-bit targets: the reduced render, what it kept and the look are each
// rounded once, and filtered with weights of limited precision.
constexpr float kRounding = 3.f / 255.f;

struct ScaleCase {
  const char* label;
  float scale;
  int width;
  int height;
  int textureWidth = 0;  // the input texture's allocated size, when larger than the picture
  int textureHeight = 0;
};

std::ostream& operator<<(std::ostream& out, const ScaleCase& c) {
  return out << c.label;
}

// The performer walking right, 60 frames a second from this time.
constexpr double kWalkStart = 0.6;

class RenderScaleInput : public zub::test::PluginSuite<::testing::TestWithParam<ScaleCase>> {
 protected:
  // Frames of a fresh instance at the case's output size and render scale (or `scale`); the last
  // output, and its input in `last`. `moving` plays the performer on; otherwise every frame shows it
  // at kWalkStart. The sheet stays put and the edges are not smoothed unless the settings say so.
  GLImageF Render(std::map<std::string, float> settings, int frames, bool moving, GLImage* last,
                  std::optional<float> scale = std::nullopt) {
    const ScaleCase& c = GetParam();
    std::string error;
    auto instance = host_->Instantiate(c.width, c.height, &error);
    EXPECT_TRUE(instance) << error;
    if (!instance) return {};
    settings["Render_Scale"] = scale.value_or(c.scale);
    settings.emplace("Inertia", 0.f);
    settings.emplace("Edge_Smooth", 0.f);
    for (const auto& [name, value] : settings) EXPECT_TRUE(instance->SetParameter(name, value)) << name;
    GLImage picture;
    zub::render::DrawPerformer(kWalkStart, c.width, c.height, &picture);
    auto input = zub::host::InputTexture::Create(picture, c.textureWidth, c.textureHeight);
    const auto target = zub::host::HostFramebuffer::Create(c.width, c.height, GL_RGBA32F);
    for (int n = 0; n < frames; ++n) {
      zub::render::DrawPerformer(kWalkStart + (moving ? n / 60.0 : 0.0), c.width, c.height, &picture);
      zub::test::DrawFrame(*instance, input, picture, target, 1.0 + n / 60.0, n);
    }
    *last = picture;
    return target.ReadFloat();
  }
};

float InputAt(const GLImage& input, int x, int y, int channel) {
  return input.At(x, y)[channel] / 255.f;
}

// The largest difference of any channel from the input, and how many pixels differ beyond rounding.
struct FromInput {
  float largest = 0.f;
  int beyondRounding = 0;
};

FromInput CompareWithInput(const GLImageF& output, const GLImage& input) {
  FromInput found;
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) {
      float d = 0.f;
      for (int ch = 0; ch < 4; ++ch) d = std::max(d, std::abs(output.At(x, y)[ch] - InputAt(input, x, y, ch)));
      found.largest = std::max(found.largest, d);
      if (d > kRounding) ++found.beyondRounding;
    }
  }
  return found;
}

// Pixels where the input steps sharply from a neighbour: the detail a reduced render blurs.
int TexturedPixels(const GLImage& input) {
  int count = 0;
  for (int y = 1; y + 1 < input.height; ++y) {
    for (int x = 1; x + 1 < input.width; ++x) {
      const int here = input.At(x, y)[1];
      if (std::abs(here - input.At(x + 1, y)[1]) + std::abs(here - input.At(x, y + 1)[1]) > 24) ++count;
    }
  }
  return count;
}

TEST_P(RenderScaleInput, MixZeroGivesTheInputAndASmallMixStaysNearIt) {
  GLImage input;
  const GLImageF none = Render({{"Mix", 0.f}}, 6, true, &input);
  ASSERT_GT(TexturedPixels(input), 200) << "the performer's picture has detail to lose";
  const FromInput atZero = CompareWithInput(none, input);
  std::printf("[ measured ] %s Mix 0: largest difference from the input %.4f\n", GetParam().label, atZero.largest);
  EXPECT_EQ(atZero.beyondRounding, 0) << "largest difference " << atZero.largest;
  // Continuous from there: Mix 0.01 moves each channel by at most a hundredth of the way to the look.
  const GLImageF little = Render({{"Mix", 0.01f}}, 6, true, &input);
  EXPECT_LT(CompareWithInput(little, input).largest, 0.01f + kRounding);
}

TEST_P(RenderScaleInput, HalfMixLiesBetweenTheInputAndTheLook) {
  GLImage input;
  const GLImageF look = Render({{"Mix", 1.f}}, 6, true, &input);
  const GLImageF half = Render({{"Mix", 0.5f}}, 6, true, &input);
  int outside = 0, compared = 0;
  float worst = 0.f;
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) {
      // The blend is of straight colour and of coverage: the premultiplied colour lies between the two
      // where the coverages agree (at the reduced render's texels the pixel is filtered from, within
      // two pixels at 50%), the coverage everywhere.
      bool sameCoverage = true;
      for (int v = std::max(0, y - 2); v <= std::min(input.height - 1, y + 2); ++v) {
        for (int u = std::max(0, x - 2); u <= std::min(input.width - 1, x + 2); ++u) {
          sameCoverage = sameCoverage && std::abs(look.At(u, v)[3] - InputAt(input, u, v, 3)) < 1.f / 255.f;
        }
      }
      for (int ch = sameCoverage ? 0 : 3; ch < 4; ++ch) {
        const float a = InputAt(input, x, y, ch), b = look.At(x, y)[ch], v = half.At(x, y)[ch];
        const float beyond = std::max(std::min(a, b) - v, v - std::max(a, b));
        worst = std::max(worst, beyond);
        if (beyond > kRounding) ++outside;
      }
      compared += sameCoverage ? 1 : 0;
    }
  }
  std::printf("[ measured ] %s Mix 0.5: furthest outside the input and the look %.4f\n", GetParam().label, worst);
  EXPECT_GT(compared, input.width * input.height / 2);
  EXPECT_EQ(outside, 0) << "furthest outside " << worst;
}

TEST_P(RenderScaleInput, StandingFigureGivesTheInputWhereTheLookHandsItBack) {
  struct Row {
    const char* what;
    std::map<std::string, float> settings;
  };
  // The reveal at full strength where nothing moves; and with debris on, where the debris stage
  // upscales the reduced render instead of the blit, at Mix 0 (a figure that stands sheds nothing).
  const Row rows[] = {
      {"reveal at Motion 1", {{"Motion_Mode", 1.f}, {"Motion", 1.f}, {"Edge_Smooth", 0.8f}}},
      {"debris stage at Mix 0", {{"Mix", 0.f}, {"Debris", 1.f}, {"Material", 9.f}}},
  };
  for (const Row& row : rows) {
    GLImage input;
    const GLImageF output = Render(row.settings, 8, false, &input);
    const FromInput found = CompareWithInput(output, input);
    std::printf("[ measured ] %s %s, nothing moving: largest difference from the input %.4f\n", GetParam().label,
                row.what, found.largest);
    EXPECT_EQ(found.beyondRounding, 0) << row.what << ": largest difference " << found.largest;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scales, RenderScaleInput,
    ::testing::Values(ScaleCase{"75% at 640x360", kScale75, 640, 360}, ScaleCase{"50% at 640x360", kScale50, 640, 360},
                      ScaleCase{"75% at 427x241", kScale75, 427, 241}, ScaleCase{"50% at 427x241", kScale50, 427, 241},
                      ScaleCase{"75% at 427x241 in a 512x256 texture", kScale75, 427, 241, 512, 256}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) {
      std::string name = info.param.label;
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
      return name;
    });

}  // namespace
