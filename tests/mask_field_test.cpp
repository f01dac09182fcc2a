// The mask field passes on real pixels: the three mask modes, the two blurs at a hard edge and the
// temporal smoothing with its warm-up.
#include "pipeline/mask_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/gl_probe.h"

namespace {

constexpr int kFieldHeight = 32;
constexpr int kPictureWidth = 960;  // two picture pixels per field texel
constexpr int kPictureHeight = 64;

// An RGBA8 picture (premultiplied) filled by `pixel(x, y)`.
zub::GLTexture Picture(const std::function<std::array<float, 4>(int, int)>& pixel) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 4);
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const auto p = pixel(x, y);
      for (int c = 0; c < 4; ++c) {
        bytes[(static_cast<std::size_t>(y) * kPictureWidth + x) * 4 + c] =
            static_cast<std::uint8_t>(std::lround(p[c] * 255.f));
      }
    }
  }
  zub::GLTexture texture = zub::MakeTexture();
  glBindTexture(GL_TEXTURE_2D, texture.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kPictureWidth, kPictureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

std::array<float, 4> Uniform(float r, float g, float b, float a) {
  return {r, g, b, a};
}

std::vector<float> ReadField(GLuint texture) {
  std::vector<float> texels(static_cast<std::size_t>(zub::kFieldWidth) * kFieldHeight * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texels;
}

float At(const std::vector<float>& field, int x, int y, int channel) {
  return field[(static_cast<std::size_t>(y) * zub::kFieldWidth + x) * 4 + channel];
}

float Quantised(float v) {
  return std::round(v * 255.f) / 255.f;
}

class MaskFieldPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
    ASSERT_TRUE(quad_.Create());
    ASSERT_TRUE(mask_.CompilePrograms());
    ASSERT_TRUE(mask_.MakeTargets({zub::kFieldWidth, kFieldHeight}));
    frame_.quad = &quad_;
    frame_.field = {zub::kFieldWidth, kFieldHeight};
    frame_.fieldTexelY = 1.f / kFieldHeight;
  }

  std::vector<float> Run(GLuint picture, int mode, float lumaKey = 0.12f, float edgeSmooth = 0.8f) {
    frame_.input = picture;
    mask_.Draw(frame_, {mode, lumaKey, edgeSmooth});
    return ReadField(mask_.Newest());
  }

  zub::ScreenQuad quad_;
  zub::MaskField mask_;
  zub::FrameState frame_;
};

TEST_F(MaskFieldPasses, ModesGiveAlphaLumaKeyOrFullFrame) {
  struct Case {
    std::array<float, 4> pixel;  // premultiplied
    int mode;
    float lumaKey;
    float mask;
    float luma;
  };
  const float grey = Quantised(0.4f);
  const Case cases[] = {
      {Uniform(0, 0, 0, 0), 0, 0.12f, 0.f, 0.f},
      {Uniform(0, 0, 0, 0), 1, 0.12f, 0.f, 0.f},
      {Uniform(0, 0, 0, 0), 2, 0.12f, 1.f, 0.f},
      {Uniform(0.5f, 0.5f, 0.5f, 0.5f), 0, 0.12f, Quantised(0.5f), Quantised(0.5f)},  // white at half alpha
      {Uniform(0.5f, 0.5f, 0.5f, 0.5f), 1, 0.12f, 1.f, Quantised(0.5f)},
      {Uniform(grey, grey, grey, 1), 1, grey, 0.5f, grey},  // luma exactly at the key
      {Uniform(0, 0, 0, 1), 1, 0.f, 0.5f, 0.f},             // key 0: opaque black is half in
      {Uniform(0.2f, 0.6f, 0.1f, 1), 2, 0.12f, 1.f,
       Quantised(0.2f) * 0.299f + Quantised(0.6f) * 0.587f + Quantised(0.1f) * 0.114f},
  };
  for (const Case& c : cases) {
    const zub::GLTexture picture = Picture([&](int, int) { return c.pixel; });
    ASSERT_TRUE(
        mask_.MakeTargets({zub::kFieldWidth, kFieldHeight}));  // a fresh field: no smoothing towards the last case
    const auto field = Run(picture.get(), c.mode, c.lumaKey);
    for (auto [x, y] : {std::pair{240, 16}, std::pair{0, 0}, std::pair{479, 31}}) {
      EXPECT_NEAR(At(field, x, y, 0), c.mask, 2e-3f) << "mode " << c.mode;
      EXPECT_NEAR(At(field, x, y, 1), c.mask, 2e-3f) << "small blur, mode " << c.mode;
      EXPECT_NEAR(At(field, x, y, 2), c.mask, 2e-3f) << "large blur, mode " << c.mode;
      EXPECT_NEAR(At(field, x, y, 3), c.luma, 2e-3f) << "luma, mode " << c.mode;
    }
  }
}

TEST_F(MaskFieldPasses, BlursSpreadAHardEdgeOverTheirKernels) {
  // Opaque on the left half, transparent on the right: the mask steps between texels 239 and 240.
  const zub::GLTexture picture =
      Picture([](int x, int) { return x < kPictureWidth / 2 ? Uniform(1, 1, 1, 1) : Uniform(0, 0, 0, 0); });
  const auto field = Run(picture.get(), 0);
  auto step = [](int x) { return x < 240 ? 1.f : 0.f; };
  auto blur = [&](int x, int taps, float spacing, float twoSigmaSquared) {
    float sum = 0.f, weights = 0.f;
    for (int i = -taps; i <= taps; ++i) {
      const float w = std::exp(-static_cast<float>(i * i) / twoSigmaSquared);
      const int at = std::clamp(x + static_cast<int>(i * spacing), 0, zub::kFieldWidth - 1);
      sum += w * step(at);
      weights += w;
    }
    return sum / weights;
  };
  int smallChanged = 0, largeChanged = 0;
  for (int x = 200; x < 280; ++x) {
    EXPECT_NEAR(At(field, x, 16, 0), step(x), 1e-3f) << x;
    const float small = blur(x, 4, 1.f, 8.f), large = blur(x, 7, 3.f, 32.f);
    EXPECT_NEAR(At(field, x, 16, 1), small, 2e-3f) << x;
    EXPECT_NEAR(At(field, x, 16, 2), large, 2e-3f) << x;
    smallChanged += std::abs(At(field, x, 16, 1) - step(x)) > 1e-3f;
    largeChanged += std::abs(At(field, x, 16, 2) - step(x)) > 1e-3f;
  }
  EXPECT_EQ(smallChanged, 8);   // within 4 texels of the edge on either side
  EXPECT_LE(largeChanged, 42);  // within 21 texels
  EXPECT_GE(largeChanged, 30);
}

TEST_F(MaskFieldPasses, SmoothingWaitsTwoFramesThenMovesSmallChangesByAmin) {
  const float high = 1.f, low = Quantised(0.95f);
  const zub::GLTexture opaque = Picture([&](int, int) { return Uniform(high, high, high, high); });
  const zub::GLTexture dimmer = Picture([&](int, int) { return Uniform(low, low, low, low); });
  struct Frame {
    GLuint picture;
    float edgeSmooth;
    float expected;
  };
  const float amin = 1.f - static_cast<float>(std::pow(0.9 * 0.8, 1.0));  // Edge_Smooth 0.8 at 60 fps: 0.28
  const Frame frames[] = {
      {opaque.get(), 0.8f, high},                       // cold
      {dimmer.get(), 0.8f, low},                        // still cold: taken whole
      {opaque.get(), 0.8f, low + (high - low) * amin},  // warm: a 0.05 step moves by amin
      {opaque.get(), 0.f, high},                        // no smoothing: the current field
  };
  for (const Frame& f : frames) {
    const auto field = Run(f.picture, 0, 0.12f, f.edgeSmooth);
    EXPECT_NEAR(At(field, 100, 10, 0), f.expected, 2e-3f);
  }
  EXPECT_NEAR(amin, 0.28f, 1e-6f);
  // A large change (opaque to transparent) is taken whole even when warm.
  const zub::GLTexture clear = Picture([](int, int) { return Uniform(0, 0, 0, 0); });
  EXPECT_NEAR(At(Run(clear.get(), 0), 100, 10, 0), 0.f, 1e-3f);
}

// The vertical blur hands its texel to the smoothing in the same draw, cut as a half-float target
// stores it: this driver stores half floats by cutting towards zero (to 11 significant bits, below
// 2^-14 to whole steps of 2^-24), which a half-float target shows here on values a rounding to
// nearest would store otherwise.
TEST(HalfFloatTargets, StoreTheirValuesCutTowardsZero) {
  ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
  const std::vector<float> values = {0.1f,  0.3f,  1.f / 3.f, 2.f / 3.f, 0.7f,      0.9999f, 0.49999f,
                                     1e-5f, 3e-5f, 5.9e-5f,   7e-5f,     0.012345f, 0.75f,   0.f};
  auto cut = [](float x) {
    if (std::fabs(x) < std::ldexp(1.f, -14)) return std::trunc(x * std::ldexp(1.f, 24)) / std::ldexp(1.f, 24);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, 4);
    bits &= 0xFFFFE000u;
    float y = 0.f;
    std::memcpy(&y, &bits, 4);
    return y;
  };
  const int width = static_cast<int>(values.size());
  std::vector<float> texels;
  int roundedUp = 0;  // values that a rounding to nearest would store above the cut
  for (float v : values) {
    for (int c = 0; c < 4; ++c) texels.push_back(v);
    // The half above the cut: one step of 2^-24 below 2^-14, else one of the 11th significant bit.
    int exponent = 0;
    std::frexp(cut(v), &exponent);
    const float upper = cut(v) + std::ldexp(1.f, std::fabs(v) < std::ldexp(1.f, -14) ? -24 : exponent - 11);
    roundedUp += upper - v < v - cut(v) ? 1 : 0;
  }
  ASSERT_GE(roundedUp, 4);
  zub::GLTexture source = zub::MakeTexture();
  glBindTexture(GL_TEXTURE_2D, source.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, 1, 0, GL_RGBA, GL_FLOAT, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  zub::ScreenQuad quad;
  ASSERT_TRUE(quad.Create());
  zub::PassProgram copy;
  ASSERT_TRUE(copy.Compile("half store probe", R"(#version 410 core
out vec4 fragColor;
uniform sampler2D src;
void main() { fragColor = texelFetch(src, ivec2(gl_FragCoord.xy), 0); }
)"));
  zub::RenderTarget target;
  ASSERT_TRUE(target.Create(width, 1, zub::TargetFormat::RGBA16F));
  zub::DrawPass(copy, target, {{"src", 0, source.get()}}, quad, [] {});
  std::vector<float> stored(texels.size());
  glBindTexture(GL_TEXTURE_2D, target.texture());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, stored.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  for (int i = 0; i < width; ++i) EXPECT_EQ(stored[i * 4], cut(values[i])) << "value " << values[i];
}

}  // namespace
