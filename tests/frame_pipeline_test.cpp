// Whole frames through the built plugin: the framework's parameters acting on the picture (scope and
// mask, motion reveal, Studio 3D, inertia, render scale), and a framework program that fails to compile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frame/fx_base.h"
#include "host/ffgl_host.h"
#include "host/host_gl.h"
#include "shell/host_entry.h"
#include "support/gl_probe.h"
#include "support/host_support.h"
#include "support/plugin_suite.h"

namespace {

using zub::host::GLImage;
using zub::host::GLImageF;

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// A premultiplied picture: a disc of radius `radius` centred at (cx, cy) with a soft one-pixel edge,
// textured in luma so cells vary (or flat), over a transparent or an opaque dark grey background.
GLImage Disc(float cx, float cy, float radius, bool opaqueBackground, bool textured = true) {
  GLImage image{kWidth, kHeight, std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight * 4)};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float inside = std::clamp(radius - std::hypot(x + 0.5f - cx, y + 0.5f - cy) + 0.5f, 0.f, 1.f);
      const float shade = textured ? 0.55f + 0.4f * std::sin(x * 0.21f) * std::cos(y * 0.17f) : 0.55f;
      const float back = opaqueBackground ? 1.f : 0.f;
      const float alpha = inside + back * (1.f - inside);
      const float grey = inside * shade + back * (1.f - inside) * 0.15f;  // premultiplied
      std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::lround(grey * 255.f));
      p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255.f));
    }
  }
  return image;
}

const float* Pixel(const GLImageF& image, int x, int y) {
  return image.At(x, y);
}

float Difference(const GLImageF& a, const GLImageF& b, int x, int y) {
  float d = 0.f;
  for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(a.At(x, y)[c] - b.At(x, y)[c]));
  return d;
}

class FramePipeline : public zub::test::PluginSuite<> {
 protected:
  // Frames of a fresh instance, one picture per frame at 60 frames a second; returns the last output.
  GLImageF Render(const std::map<std::string, float>& settings, int frames,
                  const std::function<GLImage(int)>& pictureAt) {
    std::string error;
    auto instance = host_->Instantiate(kWidth, kHeight, &error);
    EXPECT_TRUE(instance) << error;
    if (!instance) return {};
    std::map<std::string, float> all = {{"Rate", 0.f}, {"Headers", 0.f}};
    for (const auto& [name, value] : settings) all[name] = value;
    for (const auto& [name, value] : all) EXPECT_TRUE(instance->SetParameter(name, value)) << name;
    auto input = zub::host::InputTexture::Create(pictureAt(0));
    const auto target = zub::host::HostFramebuffer::Create(kWidth, kHeight, GL_RGBA32F);
    for (int n = 0; n < frames; ++n) zub::test::DrawFrame(*instance, input, pictureAt(n), target, 1.0 + n / 60.0, n);
    return target.ReadFloat();
  }
};

TEST_F(FramePipeline, VolumeLightingFollowsThePersonMask) {
  auto still = [](int) { return Disc(160.f, 90.f, 60.f, false, false); };
  const GLImageF plain = Render({{"Volume_3D", 0.f}, {"Color", 0.f}, {"Scope", 1.f}}, 3, still);
  const GLImageF lit = Render({{"Volume_3D", 1.f}, {"Color", 0.f}, {"Scope", 1.f}}, 3, still);
  // Along the rim the relief lights and shades; at the flat centre of the body nothing changes.
  float rimChange = 0.f;
  for (int degrees = 0; degrees < 360; degrees += 15) {
    const float a = degrees * 3.14159265f / 180.f;
    for (float r = 44.f; r <= 58.f; r += 2.f) {
      rimChange = std::max(rimChange, Difference(plain, lit, static_cast<int>(160 + r * std::cos(a)),
                                                 static_cast<int>(90 + r * std::sin(a))));
    }
  }
  EXPECT_GT(rimChange, 0.08f);
  EXPECT_LT(Difference(plain, lit, 160, 90), 2e-3f);
  EXPECT_LT(Difference(plain, lit, 5, 5), 1e-6f);  // far outside the person
}

TEST_F(FramePipeline, ScopeDecidesWhereTheStudioShadowFalls) {
  auto still = [](int) { return Disc(160.f, 90.f, 50.f, false); };
  // Small cells, so that the sheet ends close to the body's edge.
  const std::map<std::string, float> studio = {{"Studio_3D", 1.f}, {"Cell_W", 16.f}, {"Cell_H", 6.f}};
  auto with = [&](float scope, float amount) {
    auto settings = studio;
    settings["Scope"] = scope;
    settings["Studio_3D"] = amount;
    return Render(settings, 4, still);
  };
  const float diagonal = (50.f + 8.f) / std::sqrt(2.f);
  const int lowerRightX = static_cast<int>(160 + diagonal), lowerRightY = static_cast<int>(90 - diagonal);
  const int upperLeftX = static_cast<int>(160 - diagonal), upperLeftY = static_cast<int>(90 + diagonal);

  const GLImageF person = with(1.f, 1.f);
  const float* lowerRight = Pixel(person, lowerRightX, lowerRightY);
  EXPECT_GT(lowerRight[3], 0.1f) << "shadow below right of the figure";
  EXPECT_LT(std::max({lowerRight[0], lowerRight[1], lowerRight[2]}), 0.01f) << "the shadow is black";
  EXPECT_LT(Pixel(person, upperLeftX, upperLeftY)[3], lowerRight[3] * 0.25f);
  EXPECT_EQ(Pixel(person, 5, 5)[3], 0.f);

  // The whole frame is the body: the shadow covers every transparent pixel at clamp(0.9 x 0.7).
  const GLImageF fullFrame = with(0.f, 1.f);
  EXPECT_NEAR(Pixel(fullFrame, 5, 5)[3], 0.63f, 0.01f);
  EXPECT_NEAR(Pixel(fullFrame, upperLeftX, upperLeftY)[3], 0.63f, 0.01f);

  const GLImageF off = with(1.f, 0.f);
  EXPECT_EQ(Pixel(off, lowerRightX, lowerRightY)[3], 0.f);
}

TEST_F(FramePipeline, MotionRevealShowsTheLookOnlyWhereThePictureMoves) {
  // A bright disc moving right by 8 pixels a frame over an opaque dark background.
  auto moving = [](int n) { return Disc(80.f + 8.f * n, 90.f, 30.f, true); };
  const int frames = 8;
  const GLImageF look = Render({{"Motion_Mode", 0.f}}, frames, moving);
  const GLImageF revealed = Render({{"Motion_Mode", 1.f}, {"Motion", 1.f}}, frames, moving);
  const GLImage last = moving(frames - 1);

  // Far from the path the output is the untouched input.
  for (auto [x, y] : {std::pair{300, 170}, std::pair{20, 10}, std::pair{300, 10}}) {
    const std::uint8_t* in = last.At(x, y);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(Pixel(revealed, x, y)[c], in[c] / 255.f, 2.5e-3f) << x << "," << y;
  }
  // In the band the leading edge swept through this frame, the look shows in full.
  const int leadingEdge = static_cast<int>(80 + 8 * (frames - 1) + 30);
  const int x = leadingEdge - 4, y = 90;
  EXPECT_LT(Difference(look, revealed, x, y), 0.02f);
  EXPECT_GT(Difference(look, revealed, 300, 170), 0.05f);  // and the look differs from the input there
}

TEST_F(FramePipeline, InertiaMakesTheGridLagAJerkedBody) {
  // A small body at rest for four frames, then jerked to the right at 4 pixels a frame. (The body's
  // velocity spreads inwards from its edges, so a small one moves as a whole within a few frames.)
  constexpr float kSpeed = 4.f;
  auto jerked = [](int n) { return Disc(100.f + kSpeed * std::max(0, n - 4), 90.f, 25.f, false); };
  const int frames = 10;
  const std::map<std::string, float> base = {{"Scope", 1.f}, {"Color", 0.6f}};
  auto with = [&](float inertia) {
    auto settings = base;
    settings["Inertia"] = inertia;
    return Render(settings, frames, jerked);
  };
  const GLImageF rigid = with(0.f);
  const GLImageF riding = with(2.f);
  // The horizontal shift that best maps the rigid grid onto the riding one, inside the body.
  const int centre = 100 + static_cast<int>(kSpeed * (frames - 1 - 4));
  auto mismatch = [&](int shift) {
    float sum = 0.f;
    for (int y = 70; y <= 110; y += 4) {
      for (int x = centre - 45; x <= centre + 45; ++x) {
        sum += std::abs(rigid.At(x, y)[0] - riding.At(x + shift, y)[0]) +
               std::abs(rigid.At(x, y)[3] - riding.At(x + shift, y)[3]);
      }
    }
    return sum;
  };
  int best = 0;
  for (int shift = -12; shift <= 12; ++shift) {
    if (mismatch(shift) < mismatch(best)) best = shift;
  }
  std::printf("[ measured ] grid shift with Inertia 2 after the jerk: %d px\n", best);
  EXPECT_GT(mismatch(0), 1.f) << "the riding grid moved";
  // Lagging behind a body moving right, by at most the limit of 0.02 picture widths times Inertia 2.
  EXPECT_LE(best, -4) << "the grid lags behind a body moving right";
  EXPECT_GE(best, -13);
}

TEST_F(FramePipeline, HalfRenderScaleDrawsSmallerAndFillsTheOutput) {
  auto still = [](int) { return Disc(160.f, 90.f, 70.f, true); };
  // Grey cells only: a half-size pass draws the dashes of text bars differently.
  const std::map<std::string, float> look = {{"Cell_W", 120.f}, {"Cell_H", 60.f}, {"Color", 0.f}};
  auto at = [&](float scale) {
    auto settings = look;
    settings["Render_Scale"] = scale;
    return Render(settings, 2, still);
  };
  const GLImageF full = at(1.f);
  const GLImageF half = at(3.f);
  float mean = 0.f;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Grey cells everywhere: any magenta left from the host's clear would be a hole in the upscale.
      ASSERT_LT(Pixel(half, x, y)[0] - Pixel(half, x, y)[1], 0.2f) << x << "," << y;
      mean += Difference(full, half, x, y);
    }
  }
  mean /= kWidth * kHeight;
  // Cells are measured in picture heights, so their centres agree; edges and lines are softer.
  const float cellW = 120.f / 1080.f * kHeight, cellH = 60.f / 1080.f * kHeight;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      const int x = static_cast<int>((i + 0.5f) * cellW), y = static_cast<int>((j + 0.5f) * cellH);
      EXPECT_LT(Difference(full, half, x, y), 0.03f) << "cell " << i << "," << j;
    }
  }
  EXPECT_GT(mean, 0.003f) << "the half-size pass really ran";
}

// Programs that fail: an effect that asks for the pre pass but has no fxPre, and an effect whose own
// code names an undeclared variable.
class PreWithoutItsFunction : public zub::FXBase {
 public:
  PreWithoutItsFunction() {
    Parameters().AddRange("Amount", 0.5f, 0.f, 1.f);
    EnablePre();
    Setup("void main() { fragColor = srcPM( i_uv ); }\n", false, 0, 2);
  }
};

class UndeclaredName : public zub::FXBase {
 public:
  UndeclaredName() {
    Parameters().AddRange("Amount", 0.5f, 0.f, 1.f);
    Setup("void main()\n{\n  float kept = 1.0;\n  fragColor = vec4( undeclaredName );\n}\n", false, 0, 2);
  }
};

struct BrokenProgram {
  const char* what;
  zub::PluginBase* (*make)();
  const char* header;         // how the report starts
  const char* offendingText;  // on the marked, numbered source line
};

class BrokenPrograms : public FramePipeline, public ::testing::WithParamInterface<BrokenProgram> {};

// Instantiates once; answers the FFGL result and what went to the debugger output.
ffgl::FFUInt32 Instantiate(const zub::PluginDefinition& plugin, std::string* log) {
  zub::test::StderrCapture capture;
  ffgl::FFGLViewportStruct viewport{0, 0, 64, 36};
  ffgl::FFMixed input;
  input.PointerValue = &viewport;
  const ffgl::FFMixed result = zub::Dispatch(plugin, ffgl::FF_INSTANTIATE_GL, input, nullptr);
  *log = capture.Text();
  return result.UIntValue;
}

TEST_P(BrokenPrograms, FailTheInstantiationNamedWithNumberedLinesAndAreNotCompiledAgain) {
  const BrokenProgram& c = GetParam();
  const zub::PluginDefinition plugin = zub::MakeEffectDefinition("ZTST", "Zub Test", 1, 0, c.make);
  const std::size_t objectsBefore = zub::host::CountLiveGLObjects();
  std::string log;
  EXPECT_EQ(Instantiate(plugin, &log), ffgl::FF_FAIL);
  EXPECT_EQ(log.rfind(c.header, 0), 0u) << log;
  // The driver's message points at a line ("0:N(..)"); that line is shown marked with its number.
  bool marked = false;
  for (std::size_t at = log.find("\n>"); at != std::string::npos; at = log.find("\n>", at + 1)) {
    const std::string line = log.substr(at + 1, log.find('\n', at + 1) - at - 1);
    const std::size_t colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    EXPECT_GT(std::atoi(line.substr(1, colon - 1).c_str()), 0) << line;
    marked = marked || line.find(c.offendingText) != std::string::npos;
  }
  EXPECT_TRUE(marked) << log;
  EXPECT_EQ(zub::host::CountLiveGLObjects(), objectsBefore) << "the failed instance left GL objects behind";

  // A second instance in the same context fails at once: nothing is compiled or reported again.
  EXPECT_EQ(Instantiate(plugin, &log), ffgl::FF_FAIL);
  EXPECT_EQ(log, "");
  ffgl::FFMixed none;
  none.PointerValue = nullptr;
  zub::Dispatch(plugin, ffgl::FF_DEINITIALISE, none, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, BrokenPrograms,
    ::testing::Values(BrokenProgram{"pre", [] { return static_cast<zub::PluginBase*>(new PreWithoutItsFunction()); },
                                    "Fragment Shader error: program \"pre\"", "fxPre"},
                      BrokenProgram{"main", [] { return static_cast<zub::PluginBase*>(new UndeclaredName()); },
                                    "Fragment Shader error: program \"main\"", "undeclaredName"}),
    [](const ::testing::TestParamInfo<BrokenProgram>& info) { return std::string(info.param.what); });

}  // namespace
