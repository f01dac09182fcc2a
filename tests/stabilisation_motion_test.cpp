// The input stabilisation, the motion field and the reveal history on real driver output: each pass
// is driven through its class with small RGBA8 inputs, and texels of its targets are read back and
// compared with the pass's formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/reveal_change_fs.h"
#include "fixtures/reveal_nine_pairs_fs.h"
#include "pipeline/input_stabilisation.h"
#include "pipeline/mask_field.h"
#include "pipeline/motion_field.h"
#include "shell/screen_quad.h"
#include "support/gl_probe.h"

namespace zub::test {
namespace {

// One step of an 8-bit channel. Tolerances are written as multiples of it: 0.5 or 0.6 of a step
// accepts just the nearest stored level, while 1.1 also allows a neighbouring level.
constexpr float kByte = 1.f / 255.f;

struct Rgba {
  float r, g, b, a;
};

// 8-bit premultiplied texel from a straight colour and an alpha in 255ths, as the input holds it.
Rgba Premultiplied(float r, float g, float b, int alpha) {
  // The colour is rounded after the multiplication, to the level the texture will store, so the
  // result also serves as an expected value. For example (1, 0.5, 0.25) at alpha 255 gives blue
  // 63.75, stored as 64. Alpha comes in as a whole level and needs no rounding.
  const float a = alpha * kByte;
  auto q = [](float v) { return std::round(v * 255.f) * kByte; };
  return {q(r * a), q(g * a), q(b * a), a};
}

Rgba Grey(int level) {
  return {level * kByte, level * kByte, level * kByte, 1.f};
}

// Read-back of a texture as four floats per texel, row after row. At does no bounds check, so x
// and y must lie inside width and height.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<float> px;
  Rgba At(int x, int y) const {
    const float* p = &px[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Takes the size from level 0 of the texture itself, so tests can also check the size a pass
// chose. A row of RGBA floats is a multiple of 16 bytes, so the pack alignment adds no padding. It
// leaves no 2D texture bound on the active unit.
Image Read(GLuint texture) {
  Image image;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &image.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &image.height);
  image.px.resize(static_cast<size_t>(image.width) * image.height * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, image.px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return image;
}

// Calls texel row by row with y in the outer loop, the same order Image::At indexes, so texel(x,
// y) describes the texel later read at (x, y). Values above 1 saturate when stored in RGBA8.
GlHandle Texture(int width, int height, const std::function<Rgba(int, int)>& texel) {
  std::vector<float> rgba;
  rgba.reserve(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba t = texel(x, y);
      rgba.insert(rgba.end(), {t.r, t.g, t.b, t.a});
    }
  }
  return MakeTexture(width, height, rgba, TexelFormat::kRgba8);
}

GlHandle Solid(int width, int height, Rgba texel) {
  return Texture(width, height, [texel](int, int) { return texel; });
}

float Smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
  return t * t * (3.f - 2.f * t);
}

void ExpectRgba(const Rgba& got, const Rgba& want, float tol) {
  EXPECT_NEAR(got.r, want.r, tol);
  EXPECT_NEAR(got.g, want.g, tol);
  EXPECT_NEAR(got.b, want.b, tol);
  EXPECT_NEAR(got.a, want.a, tol);
}

// Makes the shared context current and builds the quad. Derived fixtures call this SetUp first,
// because compiling programs and creating targets need a current context.
class PassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SharedGL().MakeCurrent());
    ASSERT_TRUE(quad_.Create());
  }
  ScreenQuad quad_;
};

// ---- input stabilisation ----

constexpr int kSide = 8;

// The reveal is off here, so the edge smoothing alone decides whether the block runs. The last two
// values are the reveal's sensitivity and decay, which matter once a test requests the reveal.
InputStabilisation::Settings PersonSettings(float edgeSmooth = 0.8f) {
  return {edgeSmooth, true, false, 0.6f, 0.92f};
}

// The reveal's change threshold for a Motion_Sens.
float RevealThreshold(float sens) {
  // A higher sensitivity lowers the threshold: 0.6 gives 0.074 (18.9 levels of 255) and 1 gives
  // 0.03 (7.65 levels). The reference passes get their thr uniform from here, so this must stay
  // equal to the formula the stabilisation block applies.
  return 0.14f - 0.11f * sens;
}

// stab_ carries its history from one Frame call to the next. Tests that run several cases
// therefore replace or release it, or change the size, before a case that has to start cold.
class StabilisationTest : public PassTest {
 protected:
  void SetUp() override {
    PassTest::SetUp();
    ASSERT_TRUE(stab_.CompilePrograms());
  }
  void TearDown() override { stab_.Release(); }

  // Reports the picture and the allocation as the same square, so side must be the texture's real
  // size. The false argument keeps the 1920x1080 render size from limiting the result. The
  // returned texture is the input itself when the block is skipped.
  GLuint Frame(GLuint input, const InputStabilisation::Settings& s, float dt = 1.f / 60.f, int side = kSide) {
    const ffgl::FFGLTextureStruct host{static_cast<ffgl::FFUInt32>(side), static_cast<ffgl::FFUInt32>(side),
                                       static_cast<ffgl::FFUInt32>(side), static_cast<ffgl::FFUInt32>(side), input};
    return stab_.Draw(quad_, host, 1920, 1080, false, dt, s);
  }
  // Runs `from` twice (the cold frames) and then `to`; returns the third output's centre texel.
  Rgba ThirdFrame(Rgba from, Rgba to, const InputStabilisation::Settings& s, float dt = 1.f / 60.f) {
    const GlHandle a = Solid(kSide, kSide, from);
    const GlHandle b = Solid(kSide, kSide, to);
    // Both cold frames take their input unsmoothed, so the third frame blends from exactly `from`.
    // With a single frame beforehand, the third result would be a cold copy of `to`.
    Frame(a.get(), s, dt);
    Frame(a.get(), s, dt);
    return Read(Frame(b.get(), s, dt)).At(4, 4);
  }

  // Must be declared before stab_, which is constructed from it.
  FrameworkFeatures features_;
  InputStabilisation stab_{features_};
};

// Alpha steps below 0.1 move by the minimum share amin alone, in both directions. The steps here
// are 13 levels, or 0.051.
TEST_F(StabilisationTest, SmallAlphaStepsMoveByAmin) {
  struct Case {
    float edgeSmooth, dt;
    int from, to;  // alpha in 255ths, a step below 0.1
    // The share of the step taken in one frame, already adjusted to dt. From 0.28 at 60 frames a
    // second, 1/30 s gives 1 - 0.72^2 = 0.4816 and 1/240 s gives 1 - 0.72^(1/4) = 0.0788, so the
    // settling speed does not depend on the frame rate.
    float amin;
  };
  const Case cases[] = {
      {0.8f, 1.f / 60.f, 128, 141, 0.28f},   {0.8f, 1.f / 60.f, 141, 128, 0.28f},
      {0.8f, 1.f / 30.f, 128, 141, 0.4816f}, {0.8f, 1.f / 30.f, 141, 128, 0.4816f},
      {1.0f, 1.f / 60.f, 128, 141, 0.1f},    {0.8f, 1.f / 240.f, 141, 128, 0.0788f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Edge_Smooth " + std::to_string(c.edgeSmooth) + " dt " + std::to_string(c.dt) + " " +
                 std::to_string(c.from) + "->" + std::to_string(c.to));
    // A new object starts cold, so the previous case leaves no history behind. It has no programs
    // yet, hence the second compile.
    stab_ = InputStabilisation(features_);
    ASSERT_TRUE(stab_.CompilePrograms());
    const Rgba got = ThirdFrame(Premultiplied(1.f, 1.f, 1.f, c.from), Premultiplied(1.f, 1.f, 1.f, c.to),
                                PersonSettings(c.edgeSmooth), c.dt);
    // For 128 to 141 with amin 0.28 this is 128 + 3.64 = 131.64, which the 8-bit target stores as
    // 132. The 0.6 step tolerance covers that rounding.
    const float want = (c.from + c.amin * (c.to - c.from)) * kByte;
    EXPECT_NEAR(got.a, want, 0.6f * kByte);
    EXPECT_NEAR(got.r, want, 0.6f * kByte);  // white stays white: colour re-premultiplied by the new alpha
  }
}

// Above a step of 0.1 the share grows from amin by a smoothstep that ends at 0.45. A nearly
// transparent input contributes its alpha but not its colour, so a fading edge keeps the hue it
// had.
TEST_F(StabilisationTest, LargeChangesAndFadingEdges) {
  struct Case {
    const char* name;
    Rgba from, to, want;
  };
  const Rgba orange = Premultiplied(1.f, 0.5f, 0.25f, 255);
  const Rgba dimOrange = Premultiplied(1.f, 0.5f, 0.f, 26);
  // 26 - 0.28 x 23 = 19.56 levels. The step of 23 levels stays below 0.1, so the smoothstep adds
  // nothing.
  const float fade = (26 - 0.28f * 23) * kByte;                                           // a step of 0.09: amin only
  // 70 levels are 0.2745, which puts the smoothstep at about 0.498. The share is then about 0.778
  // and alpha lands near 154.5 levels.
  const float band = (100 + (0.28f + Smoothstep(0.1f, 0.45f, 70 * kByte)) * 70) * kByte;  // 0.275: partly
  // The first two cases also show that the share stops at 1: 0.28 + 1 would overshoot, yet alpha
  // is expected to land exactly on the target. In the fading cases the green input must not
  // appear; the expected colour is the previous colour divided by its own alpha and multiplied by
  // the new one.
  const Case cases[] = {
      {"alpha 0 to 1 is taken at once", Premultiplied(0.f, 0.f, 0.f, 0), Premultiplied(0.2f, 0.6f, 1.f, 255),
       Premultiplied(0.2f, 0.6f, 1.f, 255)},
      {"alpha 1 to 0.01 keeps the previous colour",
       orange,
       Premultiplied(0.f, 1.f, 0.f, 3),
       {orange.r * 3 * kByte, orange.g * 3 * kByte, orange.b * 3 * kByte, 3 * kByte}},
      {"fading edge keeps its colour while alpha settles",
       dimOrange,
       Premultiplied(0.f, 1.f, 0.f, 3),
       {dimOrange.r / dimOrange.a * fade, dimOrange.g / dimOrange.a * fade, 0.f, fade}},
      {"mid-size step moves partly",
       Premultiplied(1.f, 1.f, 1.f, 100),
       Premultiplied(1.f, 1.f, 1.f, 170),
       {band, band, band, band}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stab_ = InputStabilisation(features_);
    ASSERT_TRUE(stab_.CompilePrograms());
    // The tolerance is wider than for alpha alone, because the colour is rebuilt from texels
    // already rounded to 8 bits and is then rounded again.
    ExpectRgba(ThirdFrame(c.from, c.to, PersonSettings()), c.want, 1.1f * kByte);
  }
}

// Walks one block through start, a size change and a skipped frame. Each of these must be followed
// by two cold frames, since the old history no longer belongs to the current picture.
TEST_F(StabilisationTest, ColdAfterStartRemakeAndSkip) {
  enum class Expect { kCold, kWarm, kSkipped };
  struct Step {
    int side;
    int alpha;
    bool person;
    Expect expect;
  };
  // Alpha alternates between 128 and 141 so that a cold copy and a warm blend give different
  // levels. On the first warm step the output moves from 141 toward 128 by 3.64 and should be 137;
  // a cold frame would show 128.
  const Step steps[] = {
      {8, 128, true, Expect::kCold},  {8, 141, true, Expect::kCold},      {8, 128, true, Expect::kWarm},
      {8, 128, true, Expect::kWarm},  {16, 141, true, Expect::kCold},     {16, 128, true, Expect::kCold},
      {16, 141, true, Expect::kWarm}, {16, 128, false, Expect::kSkipped}, {16, 128, true, Expect::kCold},
      {16, 141, true, Expect::kCold}, {16, 128, true, Expect::kWarm},
  };
  float previous = 0.f;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    const GlHandle input = Solid(step.side, step.side, Premultiplied(1.f, 1.f, 1.f, step.alpha));
    InputStabilisation::Settings s = PersonSettings();
    s.personScope = step.person;
    const GLuint out = Frame(input.get(), s, 1.f / 60.f, step.side);
    if (step.expect == Expect::kSkipped) {
      // A skipped frame hands back the host's texture without drawing. The continue leaves
      // previous untouched, which does no harm because the next step is cold and sets it anew.
      EXPECT_EQ(out, input.get());
      EXPECT_FALSE(stab_.Active());
      continue;
    }
    EXPECT_TRUE(stab_.Active());
    EXPECT_NE(out, input.get());
    const float c = step.alpha * kByte;
    const float want = step.expect == Expect::kCold ? c : previous + 0.28f * (c - previous);
    const float got = Read(out).At(step.side / 2, step.side / 2).a;
    EXPECT_NEAR(got, want, 0.6f * kByte);
    // Keeps the level read back, not the computed one. The next blend starts from the stored 8-bit
    // value, so rounding errors do not add up in the expectation.
    previous = got;
  }
}

// The block runs when the reveal is requested, or when the person scope is on with edge smoothing
// above 0.001. The cases cover both sides of each condition.
TEST_F(StabilisationTest, RunsForPersonSmoothingOrReveal) {
  enum class Expect { kSkipped, kSmoothed, kInputAsIs };
  struct Case {
    const char* name;
    float edgeSmooth;
    bool person, reveal;
    Expect expect;
  };
  const Case cases[] = {
      {"person, smoothing", 0.8f, true, false, Expect::kSmoothed},
      {"full frame, no reveal", 0.8f, false, false, Expect::kSkipped},
      {"full frame with reveal", 0.8f, false, true, Expect::kSmoothed},
      {"person, no smoothing", 0.f, true, false, Expect::kSkipped},
      {"smoothing at the 0.001 floor", 0.001f, true, false, Expect::kSkipped},
      {"person, no smoothing, reveal", 0.f, true, true, Expect::kInputAsIs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stab_ = InputStabilisation(features_);
    ASSERT_TRUE(stab_.CompilePrograms());
    const InputStabilisation::Settings s{c.edgeSmooth, c.person, c.reveal, 0.6f, 0.92f};
    const GlHandle a = Solid(kSide, kSide, Premultiplied(0.5f, 1.f, 0.f, 128));
    const GlHandle b = Solid(kSide, kSide, Premultiplied(0.5f, 1.f, 0.f, 141));
    Frame(a.get(), s);
    Frame(a.get(), s);
    const GLuint out = Frame(b.get(), s);
    if (c.expect == Expect::kSkipped) {
      EXPECT_EQ(out, b.get());
      EXPECT_FALSE(stab_.Active());
      // A skipped block also reports no reveal field, so a caller can test the handle for 0.
      EXPECT_EQ(stab_.RevealField(), 0u);
      continue;
    }
    ASSERT_NE(out, b.get());
    EXPECT_EQ(stab_.RevealActive(), c.reveal);
    EXPECT_EQ(stab_.RevealField() != 0, c.reveal);
    // With zero smoothing the reveal still makes the block draw, but the whole alpha step is taken
    // and the output equals the input. Otherwise alpha moves 0.28 of the 13 levels, to 131.64.
    const float want = c.expect == Expect::kInputAsIs ? 141 * kByte : (128 + 0.28f * 13) * kByte;
    const Rgba got = Read(out).At(4, 4);
    EXPECT_NEAR(got.a, want, 0.6f * kByte);
    EXPECT_NEAR(got.g, want, 0.6f * kByte);
    // Red at half strength falls between two levels, since 0.5 x 141 = 70.5. The input already
    // carries half a step of rounding before the pass adds its own, hence the wider tolerance.
    EXPECT_NEAR(got.r, 0.5f * want, 1.1f * kByte);
  }
}

// The targets follow the allocated size, not the picture size. Below full scale each axis is
// limited separately: 64x48 with a 100x20 render size gives min(64, 100) by min(48, 20), so 64x20.
TEST_F(StabilisationTest, SizeFollowsAllocatedTextureAndRenderSize) {
  struct Case {
    const char* name;
    int hardwareW, hardwareH, pictureW, pictureH;
    int renderW, renderH;
    bool below;
    int wantW, wantH;
  };
  const Case cases[] = {
      {"picture inside a larger allocation", 32, 32, 20, 10, 64, 64, false, 32, 32},
      {"limited to the render size below full scale", 64, 48, 64, 48, 32, 24, true, 32, 24},
      {"render size ignored at full scale", 64, 48, 64, 48, 32, 24, false, 64, 48},
      {"limited per axis", 64, 48, 64, 48, 100, 20, true, 64, 20},
      {"zero hardware size counts as 1", 0, 0, 0, 0, 64, 64, false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A texture needs at least one texel to exist, so the case that reports a zero hardware size
    // is backed by a 1x1 texture.
    const int texW = std::max(1, c.hardwareW), texH = std::max(1, c.hardwareH);
    // Picture texels carry their position; the unused allocation is transparent blue.
    const GlHandle input = Texture(texW, texH, [&](int x, int y) -> Rgba {
      // The ramp reaches 255 at about x = 32, and texels beyond that saturate on upload. The
      // comparison below uses the uploaded texture read back, so the saturation does not disturb
      // it.
      if (x < c.pictureW && y < c.pictureH) return {x * 8 * kByte, y * 8 * kByte, 0.f, 1.f};
      return {0.f, 0.f, 0.2f, 0.2f};
    });
    const ffgl::FFGLTextureStruct host{static_cast<ffgl::FFUInt32>(c.pictureW), static_cast<ffgl::FFUInt32>(c.pictureH),
                                       static_cast<ffgl::FFUInt32>(c.hardwareW),
                                       static_cast<ffgl::FFUInt32>(c.hardwareH), input.get()};
    // stab_ is kept between cases. Neighbouring cases want different sizes, so the targets are
    // remade and each output is a cold copy. Two cases of equal size in a row would blend with the
    // one before.
    const GLuint out = stab_.Draw(quad_, host, c.renderW, c.renderH, c.below, 1.f / 60.f, PersonSettings());
    ASSERT_NE(out, input.get());
    EXPECT_EQ(stab_.Width(), c.wantW);
    EXPECT_EQ(stab_.Height(), c.wantH);
    const Image image = Read(out);
    EXPECT_EQ(image.width, c.wantW);
    EXPECT_EQ(image.height, c.wantH);
    if (c.wantW == texW && c.wantH == texH) {  // same layout as the host texture, texel for texel
      const Image source = Read(input.get());
      // Every third texel in both axes is enough to expose a shift or a scale. In the first case
      // the samples also reach the unused part of the allocation, beyond 20x10.
      for (int y = 0; y < texH; y += 3) {
        for (int x = 0; x < texW; x += 3) ExpectRgba(image.At(x, y), source.At(x, y), 0.6f * kByte);
      }
    }
  }
}

// Release must drop handles, size and flags together, so that no caller keeps using a deleted
// target. Drawing without programs then falls back to passing the input through, and a new compile
// is enough to start again.
TEST_F(StabilisationTest, CleanDropsTargetsAndFlags) {
  const InputStabilisation::Settings s{0.8f, true, true, 0.6f, 0.92f};
  const GlHandle input = Solid(kSide, kSide, Grey(90));
  Frame(input.get(), s);
  ASSERT_NE(stab_.RevealField(), 0u);
  ASSERT_NE(stab_.RevealChangeMask(), 0u);
  stab_.Release();
  EXPECT_FALSE(stab_.Active());
  EXPECT_FALSE(stab_.RevealActive());
  EXPECT_EQ(stab_.Width(), 0);
  EXPECT_EQ(stab_.RevealField(), 0u);
  EXPECT_EQ(stab_.RevealChangeMask(), 0u);
  EXPECT_EQ(Frame(input.get(), s), input.get());  // no program until compiled again
  ASSERT_TRUE(stab_.CompilePrograms());
  const GLuint out = Frame(input.get(), s);
  ASSERT_NE(out, input.get());
  // The first frame after the restart is cold, so grey 90 comes out unsmoothed.
  EXPECT_NEAR(Read(out).At(1, 1).g, 90 * kByte, 0.6f * kByte);
  EXPECT_NE(stab_.RevealField(), 0u);
}

// The reveal inside the stabilisation block: the threshold from Motion_Sens and the warm-up when
// the reveal starts, with or without a running stabilisation.
TEST_F(StabilisationTest, RevealThresholdFollowsSensitivity) {
  struct Case {
    float sens;
    int step;    // grey change in 255ths
    float want;  // raw of a solid change
  };
  // Each pair holds the two grey levels on either side of a threshold: 0.074 x 255 = 18.87, 0.085
  // x 255 = 21.7 and 0.03 x 255 = 7.65.
  const Case cases[] = {
      {0.6f, 18, 0.f}, {0.6f, 19, 1.f}, {0.5f, 21, 0.f}, {0.5f, 22, 1.f}, {1.f, 7, 0.f}, {1.f, 8, 1.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sens " + std::to_string(c.sens) + " step " + std::to_string(c.step));
    stab_ = InputStabilisation(features_);
    ASSERT_TRUE(stab_.CompilePrograms());
    const InputStabilisation::Settings s{0.8f, true, true, c.sens, 0.92f};
    // The returned texel is not needed; the call is made for the reveal field it leaves in stab_.
    // The third frame is the first on which the reveal counts motion.
    ThirdFrame(Grey(100), Grey(100 + c.step), s);
    const Rgba got = Read(stab_.RevealField()).At(4, 4);
    EXPECT_NEAR(got.g, c.want, 0.5f * kByte);
    // Red holds the trail and green this frame's raw motion. They agree here because the trail was
    // still empty.
    EXPECT_NEAR(got.r, c.want, 0.5f * kByte);
  }
}

TEST_F(StabilisationTest, RevealAddsNoMotionInItsFirstTwoFrames) {
  const GlHandle dark = Solid(kSide, kSide, Grey(50));
  const GlHandle light = Solid(kSide, kSide, Grey(200));
  InputStabilisation::Settings s{0.8f, true, true, 0.6f, 0.f};  // decay 0: r is this frame's raw
  struct Step {
    bool reveal;
    float wantRaw;  // -1: no reveal this frame
  };
  // Starting with the reveal, then turning it on while the stabilisation already runs.
  const Step steps[] = {{true, 0.f},   {true, 0.f}, {true, 1.f}, {true, 1.f}, {false, -1.f},
                        {false, -1.f}, {true, 0.f}, {true, 0.f}, {true, 1.f}};
  int frame = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    s.revealRequested = step.reveal;
    // Dark and light alternate on every frame, including those without the reveal, so a change of
    // 150 levels is always present. A raw value of 0 can then come only from the warm-up.
    Frame((frame++ % 2 ? light : dark).get(), s);
    EXPECT_EQ(stab_.RevealActive(), step.reveal);
    if (step.wantRaw < 0.f) continue;
    const Rgba got = Read(stab_.RevealField()).At(4, 4);
    EXPECT_NEAR(got.g, step.wantRaw, 0.5f * kByte);
    EXPECT_NEAR(got.r, step.wantRaw, 0.5f * kByte);
  }
}

// The change mask the stabilise draw writes as its second output against the change pass it
// replaced, which read both stabilised frames back from their RGBA8 targets: noisy moving pictures
// whose luma and alpha steps sit on both sides of the threshold, with alpha below 1, nearly
// transparent texels and colours that premultiply to odd bytes, give the same bits with the
// stabilisation cold and warm, with and without edge smoothing.
TEST_F(StabilisationTest, ChangeMaskMatchesTheChangePassBitForBit) {
  constexpr int kPictureSide = 101;  // texel centres that are not binary fractions
  PassProgram changePass;
  ASSERT_TRUE(changePass.Compile("reveal change", kRevealChangeFS));
  RenderTarget wantMask;
  ASSERT_TRUE(wantMask.Create(kPictureSide, kPictureSide, TargetFormat::RGBA8));
  auto picture = [](int frame) {
    return Texture(kPictureSide, kPictureSide, [frame](int x, int y) {
      // Repeatable noise from position and frame number. The arithmetic is unsigned because
      // overflow then wraps by definition, where signed overflow would be undefined.
      const unsigned h = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^
                         (static_cast<unsigned>(frame) * 83492791u);
      // A gradient moving two texels a frame under noise of up to 39 levels (thr x 255 is 13 to 30).
      const int level = 60 + ((x + 2 * frame) * 5 + y * 3) % 60 + static_cast<int>(h % 40u);
      // About one texel in 29 gets an alpha of 0 to 5, the nearly transparent case; the others get
      // 150 to 255.
      const int alpha = h % 29u == 0 ? static_cast<int>((h >> 8) % 6u) : 150 + static_cast<int>((h >> 8) % 106u);
      return Premultiplied(level * kByte, (40 + level / 2) * kByte, (255 - level) * kByte, alpha);
    });
  };
  struct Case {
    float edgeSmooth, sens;
  };
  const Case cases[] = {{0.8f, 0.6f}, {0.f, 0.6f}, {0.5f, 0.2f}, {1.f, 0.8f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Edge_Smooth " + std::to_string(c.edgeSmooth) + " sens " + std::to_string(c.sens));
    stab_ = InputStabilisation(features_);
    ASSERT_TRUE(stab_.CompilePrograms());
    const InputStabilisation::Settings s{c.edgeSmooth, true, true, c.sens, 0.92f};
    GlHandle input = picture(0);
    GLuint previous = Frame(input.get(), s, 1.f / 60.f, kPictureSide);
    for (int frame = 1; frame <= 8; ++frame) {  // frame 1 is the stabilisation's second cold frame
      SCOPED_TRACE("frame " + std::to_string(frame));
      input = picture(frame);
      const GLuint newest = Frame(input.get(), s, 1.f / 60.f, kPictureSide);
      // The reference reads the two newest stabilised textures, so it has to run before the next
      // Frame call, which draws over the older of the pair. Both passes then see the same pixels
      // and must agree exactly.
      DrawPass(changePass, wantMask, {{"curTex", 0, newest}, {"prevTex", 1, previous}}, quad_,
               [&] { changePass.Set("thr", RevealThreshold(c.sens)); });
      const Image want = Read(wantMask.texture());
      const Image got = Read(stab_.RevealChangeMask());
      ASSERT_EQ(got.px.size(), want.px.size());
      int differing = 0, changed = 0;
      for (std::size_t i = 0; i < got.px.size(); i += 4) {
        // A texel counts once if one or more of its four channels differ. Exact float comparison
        // is right here, as both masks come from RGBA8 targets and equal bytes read back as equal
        // floats.
        differing += std::equal(&got.px[i], &got.px[i] + 4, &want.px[i]) ? 0 : 1;
        changed += want.px[i] > 0.f ? 1 : 0;
      }
      EXPECT_EQ(differing, 0);
      // Keeps the agreement meaningful: of 10201 texels, more than 1020 and fewer than 9180 must
      // have changed. Two masks that are entirely on or entirely off would otherwise match without
      // testing the threshold.
      EXPECT_GT(changed, kPictureSide * kPictureSide / 10);
      EXPECT_LT(changed, kPictureSide * kPictureSide * 9 / 10);
      previous = newest;
    }
  }
}

// ---- motion field ----

constexpr int kFieldHeight = 16;

// Drives the motion field through the mask block, whose first pass draws it. Tests look at the
// motion target: red is the trail, green the raw motion, blue the stored luma.
class MotionFieldTest : public PassTest {
 protected:
  void SetUp() override {
    PassTest::SetUp();
    features_.motionField = true;
    ASSERT_TRUE(mask_.CompilePrograms());
    Remake();
  }
  // New motion targets, and the mask pass's framebuffers over them.
  void Remake() {
    // The motion targets come first because the mask block builds framebuffers over them. In the
    // other order those framebuffers would still refer to the old textures. Remaking also restarts
    // the warm-up, so tests use this as a reset.
    ASSERT_TRUE(motion_.MakeTargets({kFieldWidth, kFieldHeight}));
    ASSERT_TRUE(mask_.MakeTargets({kFieldWidth, kFieldHeight}));
  }

  Image Frame(const GlHandle& input, float sens, float dt = 1.f / 60.f, float decay = 0.92f) {
    FrameState frame;
    frame.quad = &quad_;
    frame.field = {kFieldWidth, kFieldHeight};
    frame.fieldTexelY = 1.f / kFieldHeight;
    frame.input = input.get();
    frame.dt = dt;
    // Only the last two settings, sensitivity and decay, vary here. The result is read from the
    // motion field, not from the mask drawn in the same call.
    mask_.Draw(frame, {2, 0.12f, 0.8f, sens, decay});
    return Read(motion_.Newest());
  }
  GlHandle Field(int grey) { return Solid(kFieldWidth, kFieldHeight, Grey(grey)); }

  FrameworkFeatures features_;
  MotionField motion_{features_};
  MaskField mask_{motion_};  // its first pass draws the motion field
};

TEST_F(MotionFieldTest, AllocationClearsAndKeepsTheViewport) {
  // An unusual viewport, so that one left behind by clearing the new targets would be noticed. The
  // caller's viewport has to survive an allocation.
  glViewport(3, 4, 50, 60);
  ASSERT_TRUE(motion_.MakeTargets({kFieldWidth, kFieldHeight}));
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 3);
  EXPECT_EQ(viewport[3], 60);
  const Image image = Read(motion_.Newest());
  EXPECT_EQ(image.width, kFieldWidth);
  EXPECT_EQ(image.height, kFieldHeight);
  ExpectRgba(image.At(100, 5), {0.f, 0.f, 0.f, 0.f}, 0.f);
}

TEST_F(MotionFieldTest, ThresholdFollowsSensitivity) {
  struct Case {
    float sens;
    float thr, full;  // where raw motion starts and where it is fully on
    int from, to;     // grey in 255ths
  };
  // The steps lie below, inside and above the ramp from thr to full. At sensitivity 0.5, 18 levels
  // (0.071) give 0, 38 levels (0.149) give about 0.57 and 54 levels (0.212) give 1. The 89 to 51
  // case shows that darkening counts like brightening.
  const Case cases[] = {
      {0.5f, 0.076f, 0.21f, 51, 69}, {0.5f, 0.076f, 0.21f, 51, 75},  {0.5f, 0.076f, 0.21f, 51, 89},
      {0.5f, 0.076f, 0.21f, 89, 51}, {0.5f, 0.076f, 0.21f, 51, 103}, {0.5f, 0.076f, 0.21f, 51, 105},
      {1.f, 0.012f, 0.05f, 51, 53},  {1.f, 0.012f, 0.05f, 51, 56},   {1.f, 0.012f, 0.05f, 51, 63},
      {1.f, 0.012f, 0.05f, 51, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sens " + std::to_string(c.sens) + " " + std::to_string(c.from) + "->" + std::to_string(c.to));
    Remake();
    const GlHandle from = Field(c.from);
    const GlHandle to = Field(c.to);
    Frame(from, c.sens);
    // The second frame ends the warm-up, and the third is compared with the luma the second one
    // stored.
    Frame(from, c.sens);
    const Rgba got = Frame(to, c.sens).At(240, 8);
    const float want = Smoothstep(c.thr, c.full, std::fabs(c.to - c.from) * kByte);
    EXPECT_NEAR(got.g, want, 2e-3f);
    EXPECT_NEAR(got.r, want, 2e-3f);
    EXPECT_NEAR(got.b, c.to * kByte, 1e-3f);
    EXPECT_EQ(got.a, 1.f);
  }
}

TEST_F(MotionFieldTest, FirstTwoFramesStoreLumaWithoutMotion) {
  // The second frame differs from the first by 150 levels but must report no motion. Its luma is
  // stored all the same, so the third frame has the right picture to compare with.
  const int greys[] = {200, 50, 200};
  const float wantRaw[] = {0.f, 0.f, 1.f};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const GlHandle input = Field(greys[i]);
    const Rgba got = Frame(input, 0.5f).At(17, 3);
    EXPECT_NEAR(got.g, wantRaw[i], 1e-3f);
    EXPECT_NEAR(got.b, greys[i] * kByte, 1e-3f);
  }
}

TEST_F(MotionFieldTest, TrailDecaysPerFrameAndSpreads) {
  struct Case {
    float dt;
    float decay;  // per frame
  };
  // 0.8464 is 0.92 squared: a frame twice as long fades the trail as much as two short ones.
  const Case cases[] = {{1.f / 60.f, 0.92f}, {1.f / 30.f, 0.8464f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("dt " + std::to_string(c.dt));
    // A uniform trail only fades.
    Remake();
    const GlHandle dark = Field(50);
    const GlHandle light = Field(200);
    Frame(dark, 0.5f, c.dt);
    Frame(dark, 0.5f, c.dt);
    // Every Frame call advances the trail, so the order of these lines matters: the change sets it
    // to 1, and two still frames take it to 0.92 and then 0.8464 at 60 frames a second.
    EXPECT_NEAR(Frame(light, 0.5f, c.dt).At(240, 8).r, 1.f, 1e-3f);
    EXPECT_NEAR(Frame(light, 0.5f, c.dt).At(240, 8).r, c.decay, 2e-3f);
    const Rgba second = Frame(light, 0.5f, c.dt).At(240, 8);
    EXPECT_NEAR(second.r, c.decay * c.decay, 2e-3f);
    EXPECT_NEAR(second.g, 0.f, 1e-4f);

    // A one-texel column of motion spreads half toward its neighbours' mean.
    Remake();
    const GlHandle column = Texture(kFieldWidth, kFieldHeight, [](int x, int) { return Grey(x == 240 ? 200 : 50); });
    Frame(dark, 0.5f, c.dt);
    Frame(dark, 0.5f, c.dt);
    const Image fresh = Frame(column, 0.5f, c.dt);
    EXPECT_NEAR(fresh.At(240, 8).r, 1.f, 1e-3f);
    // Raw motion is decided per texel here, and spreading acts on the previous frame's trail. The
    // neighbouring column therefore stays at 0 until the next frame.
    EXPECT_NEAR(fresh.At(241, 8).r, 0.f, 1e-4f);
    const Image after = Frame(column, 0.5f, c.dt);
    EXPECT_NEAR(after.At(240, 8).r, 0.75f * c.decay, 2e-3f);  // own 1, neighbours' mean 0.5
    // Own value 0 and one of four neighbours at 1 give 0.5 x 0.25 = 0.125 before the decay. The
    // trail spreads one texel a frame, which is why column 242 is still 0.
    EXPECT_NEAR(after.At(241, 8).r, 0.125f * c.decay, 1e-3f);
    EXPECT_NEAR(after.At(239, 0).r, 0.125f * c.decay, 1e-3f);
    EXPECT_NEAR(after.At(242, 8).r, 0.f, 1e-4f);
  }
}

// ---- reveal history ----

constexpr int kRevealSide = 16;

constexpr float kRevealSens = 0.6f;  // a threshold of 0.074

// The reveal history driven through the stabilisation block with no edge smoothing, so each
// stabilised frame is the input itself and each frame's change is against the input before it.
class RevealTest : public PassTest {
 protected:
  void SetUp() override {
    PassTest::SetUp();
    ASSERT_TRUE(stab_.CompilePrograms());
  }
  void TearDown() override { stab_.Release(); }

  // A new stabilisation pair and history, both warm-ups restarted.
  void Restart() {
    // Release drops the history along with the programs, so the programs have to be compiled again
    // before the next Frame.
    stab_.Release();
    ASSERT_TRUE(stab_.CompilePrograms());
  }
  Image Frame(const GlHandle& input, float dt = 1.f / 60.f, int side = kRevealSide) {
    const auto size = static_cast<ffgl::FFUInt32>(side);
    const ffgl::FFGLTextureStruct host{size, size, size, size, input.get()};
    stab_.Draw(quad_, host, 1920, 1080, false, dt, {0.f, true, true, kRevealSens, 0.92f});
    return Read(stab_.RevealField());
  }
  // Two frames of a still picture end the warm-up; the next frame is compared with it.
  void WarmUp(const GlHandle& still) {
    Frame(still);
    Frame(still);
  }

  FrameworkFeatures features_;
  InputStabilisation stab_{features_};
};

using Pixels = std::vector<std::pair<int, int>>;

// Paints the listed texels in one colour and the rest in the other, so a test can state exactly
// which places changed.
GlHandle Changed(const Pixels& pixels, Rgba base, Rgba changed) {
  return Texture(kRevealSide, kRevealSide, [&](int x, int y) {
    return std::find(pixels.begin(), pixels.end(), std::make_pair(x, y)) != pixels.end() ? changed : base;
  });
}

// Raw motion is Smoothstep(2.5, 5, n), where n counts changed texels in the 3x3 square around a
// place, itself included. Up to two give 0, which drops isolated noise, and five or more give 1.
// An unchanged texel can still report motion: (8, 8) in the three pixel case has three changed
// neighbours.
TEST_F(RevealTest, MotionNeedsItsNeighbourhood) {
  struct Probe {
    int x, y;
    float want;
  };
  struct Case {
    const char* name;
    Pixels changed;
    std::vector<Probe> probes;
  };
  Pixels all;
  for (int y = 0; y < kRevealSide; ++y)
    for (int x = 0; x < kRevealSide; ++x) all.emplace_back(x, y);
  const float three = Smoothstep(2.5f, 5.f, 3.f);  // 0.104
  const float four = Smoothstep(2.5f, 5.f, 4.f);   // 0.648
  // In the solid case, corner (0, 0) has just four real texels in its square, which alone would
  // give 0.648. The expected 1 means that lookups past the border must repeat the edge texels.
  const Case cases[] = {
      {"single pixel", {{8, 8}}, {{8, 8, 0.f}, {7, 7, 0.f}, {9, 8, 0.f}}},
      {"two pixels", {{8, 8}, {9, 8}}, {{8, 8, 0.f}, {9, 9, 0.f}}},
      {"three pixels", {{7, 7}, {8, 7}, {7, 8}}, {{7, 7, three}, {8, 8, three}, {6, 6, 0.f}}},
      {"2x2 block",
       {{7, 7}, {8, 7}, {7, 8}, {8, 8}},
       {{7, 7, four}, {8, 8, four}, {9, 9, 0.f}, {6, 6, 0.f}, {6, 7, 0.f}, {9, 8, 0.f}}},
      {"3x3 block",
       {{6, 6}, {7, 6}, {8, 6}, {6, 7}, {7, 7}, {8, 7}, {6, 8}, {7, 8}, {8, 8}},
       {{7, 7, 1.f}, {8, 8, four}, {6, 6, four}, {5, 7, three}, {5, 5, 0.f}, {9, 8, 0.f}}},
      {"solid", all, {{0, 0, 1.f}, {15, 15, 1.f}, {8, 3, 1.f}}},
  };
  const GlHandle prev = Solid(kRevealSide, kRevealSide, Grey(128));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    WarmUp(prev);
    const Image image = Frame(Changed(c.changed, Grey(128), Grey(255)));
    for (const Probe& p : c.probes) {
      SCOPED_TRACE("at " + std::to_string(p.x) + "," + std::to_string(p.y));
      EXPECT_NEAR(image.At(p.x, p.y).g, p.want, 0.6f * kByte);
      EXPECT_NEAR(image.At(p.x, p.y).r, p.want, 0.6f * kByte);
    }
    // No 3x3 square can hold three changed texels here, so the whole image is scanned, not just
    // the probes, and must be exactly 0 in both trail and raw.
    if (c.changed.size() <= 2) {
      float most = 0.f;  // trail and raw anywhere
      for (int y = 0; y < kRevealSide; ++y)
        for (int x = 0; x < kRevealSide; ++x) most = std::max({most, image.At(x, y).r, image.At(x, y).g});
      EXPECT_EQ(most, 0.f);
    }
  }
}

// The change-mask form against the program it replaced, which compared the two pictures at all nine
// places of each count: noisy pictures whose luma and alpha changes sit on both sides of the threshold,
// over warm-up and trail frames, give the same bits.
TEST_F(RevealTest, ChangeMaskMatchesNinePairComparisonsBitForBit) {
  PassProgram ninePairs;
  ASSERT_TRUE(ninePairs.Compile("reveal nine pairs", kRevealNinePairsFS));
  PingPongPair history;
  ASSERT_TRUE(history.Create(kRevealSide, kRevealSide, TargetFormat::RGBA8));
  // The reference history has to start empty, as the block's own history does, or the first trails
  // would already differ.
  history.Clear();
  // The namespace is needed because the fixture's WarmUp method hides the type of that name.
  zub::WarmUp warmUp;
  warmUp.CountDown();  // the first picture, against the empty pair, only counts the warm-up down
  auto picture = [](int frame) {
    return Texture(kRevealSide, kRevealSide, [frame](int x, int y) {
      const unsigned h = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^
                         (static_cast<unsigned>(frame) * 83492791u);
      const int level = 100 + static_cast<int>(h % 40u);  // steps of up to 39: around thr x 255 = 19
      const int alpha = 200 + static_cast<int>((h >> 8) % 56u);
      return Premultiplied(level * kByte, level * kByte, level * kByte, alpha);
    });
  };
  constexpr float kDecayParam = 0.92f, kDt = 1.f / 60.f;
  GlHandle prev = picture(0);
  Frame(prev, kDt);
  for (int frame = 1; frame <= 8; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    GlHandle cur = picture(frame);
    // Taken before the count goes down, because it describes the frame about to be drawn.
    const bool warm = warmUp.Warm();
    // Fetched before the draw, while Newest is still the previous frame. The pass writes to Next,
    // so it does not sample the target it draws to; Flip then makes the result the newest.
    const GLuint previousHistory = history.Newest().texture();
    DrawPass(ninePairs, history.Next(),
             {{"curTex", 0, cur.get()}, {"prevTex", 1, prev.get()}, {"histTex", 2, previousHistory}}, quad_, [&] {
               ninePairs.Set("texel", 1.f / kRevealSide, 1.f / kRevealSide);
               ninePairs.Set("thr", RevealThreshold(kRevealSens));
               ninePairs.Set("decay", TrailDecay(kDecayParam, kDt));
               ninePairs.Set("warm", warmUp.Uniform());
             });
    history.Flip();
    warmUp.CountDown();
    const Image want = Read(history.Newest().texture());
    // Edge smoothing is 0, so the block compares the same two pictures, cur and prev, as the
    // reference. The call must come once per frame to keep both histories in step.
    const Image got = Frame(cur, kDt);
    ASSERT_EQ(got.px.size(), want.px.size());
    EXPECT_TRUE(std::equal(got.px.begin(), got.px.end(), want.px.begin()));
    if (warm) {  // some pixels are confirmed and some are not
      int confirmed = 0;
      // Starts at 1 to walk the green channel, the raw motion. Requiring some but not all texels
      // above 0 rules out a match between two uniform results.
      for (std::size_t i = 1; i < got.px.size(); i += 4) confirmed += got.px[i] > 0.f ? 1 : 0;
      EXPECT_GT(confirmed, 0);
      EXPECT_LT(confirmed, kRevealSide * kRevealSide);
    }
    // The current picture has to outlive this iteration, because the reference samples it as
    // prevTex on the next frame.
    prev = std::move(cur);
  }
}

TEST_F(RevealTest, AlphaChangeCountsAtFourFifths) {
  struct Case {
    int drop;  // alpha change of black pixels in 255ths; their luma stays 0
    float want;
  };
  // 0.8 x 23/255 = 0.072 < 0.074 <= 0.8 x 25/255 = 0.078
  const Case cases[] = {{23, 0.f}, {25, 1.f}, {255, 1.f}};
  // Black stays at luma 0 whatever its alpha, so the weighted alpha change alone can cross the
  // threshold.
  const GlHandle prev = Solid(kRevealSide, kRevealSide, {0.f, 0.f, 0.f, 1.f});
  for (const Case& c : cases) {
    SCOPED_TRACE("drop " + std::to_string(c.drop));
    Restart();
    WarmUp(prev);
    const GlHandle cur = Solid(kRevealSide, kRevealSide, {0.f, 0.f, 0.f, (255 - c.drop) * kByte});
    EXPECT_NEAR(Frame(cur).At(8, 8).g, c.want, 0.5f * kByte);
  }
}

// From the start, and again when a new input size remakes the pair, the history and the change mask.
TEST_F(RevealTest, FirstTwoFramesAddNoMotion) {
  // There is no Restart between the sizes: going from 16 to 12 must by itself remake the targets
  // and begin a new warm-up. Frame 1 differs from frame 0 by 127 levels and still has to read 0.
  for (const int side : {kRevealSide, 12}) {
    SCOPED_TRACE("side " + std::to_string(side));
    const GlHandle dark = Solid(side, side, Grey(128));
    const GlHandle light = Solid(side, side, Grey(255));
    const float wantRaw[] = {0.f, 0.f, 1.f};
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      const Image image = Frame(frame % 2 ? light : dark, 1.f / 60.f, side);
      EXPECT_EQ(image.width, side);
      EXPECT_NEAR(image.At(side / 2, side / 2).g, wantRaw[frame], 0.5f * kByte);
    }
  }
}

TEST_F(RevealTest, TrailDecaysPerFrameAndSpreadsTwoTexels) {
  struct Case {
    float dt;
    float decay;
  };
  const Case cases[] = {{1.f / 60.f, 0.92f}, {1.f / 30.f, 0.8464f}};
  const GlHandle still = Solid(kRevealSide, kRevealSide, Grey(128));
  Pixels left;  // columns 0..7 change
  for (int y = 0; y < kRevealSide; ++y)
    for (int x = 0; x < 8; ++x) left.emplace_back(x, y);
  const GlHandle half = Changed(left, Grey(128), Grey(255));
  // The trail lives in an 8-bit target, so each frame decays a value already rounded. At 0.92 that
  // is 255 to 234.6, stored as 235, and then 216.2, stored as 216.
  auto stored = [](float v) { return std::round(v * 255.f) * kByte; };
  for (const Case& c : cases) {
    SCOPED_TRACE("dt " + std::to_string(c.dt));
    Restart();
    WarmUp(still);
    const Image fresh = Frame(half, c.dt);
    EXPECT_NEAR(fresh.At(3, 8).r, 1.f, 0.5f * kByte);
    // Column 8 is unchanged but touches three changed texels in column 7, which gives 0.104.
    // Column 9 touches none.
    EXPECT_NEAR(fresh.At(8, 8).r, Smoothstep(2.5f, 5.f, 3.f), 0.6f * kByte);
    EXPECT_NEAR(fresh.At(9, 8).r, 0.f, 0.5f * kByte);

    float inside = 1.f;
    // Two still frames are as many as column 3 can fade uniformly. Spreading reaches two texels a
    // frame, so the weaker trail near column 8 lowers column 7 first, then column 5, and would
    // reach column 3 on the third.
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE("still frame " + std::to_string(frame));
      const Image image = Frame(half, c.dt);  // the same picture again: no change
      inside = stored(inside * c.decay);
      EXPECT_NEAR(image.At(3, 8).r, inside, 0.6f * kByte);
      EXPECT_NEAR(image.At(3, 8).g, 0.f, 0.5f * kByte);
      if (frame == 0) {
        // Column 9 sees the full trail two texels to its left with weight 1/8.
        EXPECT_NEAR(image.At(9, 8).r, 0.125f * c.decay, 0.6f * kByte);
        // Column 6: half its own, 1/8 of columns 4 and 8 and of its vertical neighbours two rows away.
        const float six = (0.5f + 0.125f * (3.f + stored(Smoothstep(2.5f, 5.f, 3.f)))) * c.decay;
        // The 0.104 of column 8 is stored as 27/255, so at a decay of 0.92 the expected value is
        // (0.5 + 0.125 x 3.106) x 0.92 = 0.817.
        EXPECT_NEAR(image.At(6, 8).r, six, 0.6f * kByte);
        // The nearest texel with a trail is in column 8, four columns away and out of reach of one
        // frame's spread.
        EXPECT_NEAR(image.At(12, 8).r, 0.f, 0.5f * kByte);
      }
    }
  }
}

}  // namespace
}  // namespace zub::test
