// The memory passes through a small effect of the framework that turns all three on: history frames
// with their slot order, ages and resets; the pre pass's size rule and what its program receives; the
// state accumulating over its passes and cleared after a pause. Pixels are read back in float.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "frame/fx_base.h"
#include "host/host_gl.h"
#include "support/gl_probe.h"

namespace {

using zub::host::GLImage;
using zub::host::GLImageF;

constexpr int kWidth = 64;
constexpr int kHeight = 36;
constexpr float kAmount = 0.25f;

// "Show" picks what the main program draws: 0 the four echoes side by side (colour, age in alpha),
// 1 the pre target, 2 the state, 3 (echoCount, stateDt, preTexel.x, stateTexel.x).
constexpr const char* kMemoryEffect = R"(
vec4 fxPre(vec2 uv) { return vec4(Amount, resolution.x, resolution.y, 1.0); }
vec4 fxState(vec2 uv) {
  vec4 previous = stateCell(uv);
  return vec4(previous.r + 1.0, float(stateIter), Amount, preCell(uv).r);
}
void main() {
  vec2 uv = i_uv / maxUV;
  if (Show < 0.5) {
    int i = int(clamp(uv.x * 4.0, 0.0, 3.0));
    fragColor = vec4(echoAt(i, uv).rgb, echoAge[i]);
  } else if (Show < 1.5) {
    fragColor = preCell(uv);
  } else if (Show < 2.5) {
    fragColor = stateCell(uv);
  } else {
    fragColor = vec4(float(echoCount), stateDt, preTexel.x, stateTexel.x);
  }
}
)";

class MemoryEffect : public zub::FXBase {
 public:
  // A negative `delay` leaves the effect without a "Delay" parameter.
  MemoryEffect(int historyFrames, int statePasses, float delay = -1.f) {
    Parameters().AddRange("Amount", kAmount, 0.f, 1.f);
    Parameters().AddRange("Show", 0.f, 0.f, 3.f);
    if (delay >= 0.f) Parameters().AddRange("Delay", delay, 0.f, 1.f);
    EnableHistory({historyFrames, 0.5, 0.1});
    EnablePre();
    EnableState({1.0, statePasses});
    Setup(kMemoryEffect, false, 0, 2);
    for (std::size_t i = 0; i < Parameters().Count(); ++i) Parameters().Set(i, Parameters().Info(i).defaultValue);
    Set("Debris", 0.f);
  }
  void Set(const char* name, float value) { Parameters().Set(*Parameters().Find(name), value); }
};

GLImage Solid(std::uint8_t level) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4, level);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return GLImage{kWidth, kHeight, rgba};
}

class MemoryPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
    target_.emplace(zub::host::HostFramebuffer::Create(kWidth, kHeight, GL_RGBA32F));
  }

  // One frame of `effect` at host time `seconds` with a solid grey input; the output in float.
  GLImageF Frame(MemoryEffect& effect, double seconds, std::uint8_t level, float show) {
    effect.Set("Show", show);
    effect.SetHostTime(seconds);
    const auto input = zub::host::InputTexture::Create(Solid(level));
    ffgl::FFGLTextureStruct texture = input.description();
    ffgl::FFGLTextureStruct* textures[] = {&texture};
    target_->Bind();
    const ffgl::ProcessOpenGLStruct frame{1, textures, target_->framebuffer()};
    EXPECT_EQ(effect.ProcessOpenGL(frame), ffgl::FF_SUCCESS);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return target_->ReadFloat();
  }

  std::optional<zub::host::HostFramebuffer> target_;
};

const ffgl::FFGLViewportStruct kViewport{0, 0, kWidth, kHeight};

TEST(MemoryPassSizes, PreSizeFollowsTheRenderSizeTable) {
  struct Case {
    int width, height;
    zub::TargetSize expected;
  };
  for (const Case& c : {Case{1920, 1080, {1280, 720}}, Case{1280, 720, {1280, 720}}, Case{3840, 2160, {1357, 763}},
                        Case{640, 360, {640, 360}}, Case{64, 10, {64, 16}}}) {
    const zub::TargetSize size = zub::PreSize(c.width, std::max(16, c.height), c.height, zub::PreSettings{});
    EXPECT_EQ(size.width, c.expected.width) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.expected.height) << c.width << "x" << c.height;
  }
  zub::PreSettings fixed;
  fixed.fixedSize = {300, 200};
  EXPECT_TRUE((zub::PreSize(1920, 1080, 1080, fixed) == zub::TargetSize{300, 200}));
  EXPECT_TRUE((zub::ViewportScaledSize(3840, 2160, 1.0) == zub::TargetSize{1920, 1080}));
  EXPECT_TRUE((zub::ViewportScaledSize(3840, 2160, 0.5) == zub::TargetSize{1920, 1080}));
  EXPECT_TRUE((zub::ViewportScaledSize(10, 6, 0.5) == zub::TargetSize{8, 8}));
}

TEST(MemoryPassSizes, EchoSlotsRunNewestFirstAndRepeatTheOldest) {
  // N = 3 with the next write at 2: slot 1 is newest, then 0, then 2, and 2 again.
  const int expected[4] = {1, 0, 2, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(zub::HistoryPass::SlotShown(2, 3, i), expected[i]) << i;
  EXPECT_EQ(zub::HistoryPass::SlotShown(0, 2, 0), 1);  // taken modulo N as a non-negative number
  EXPECT_EQ(zub::HistoryPass::SlotShown(0, 2, 3), 0);
}

TEST_F(MemoryPasses, EchoesHoldTheFramesCapturedAtTheIntervalWithTheirAges) {
  MemoryEffect effect(3, 1);
  ASSERT_EQ(effect.InitGL(kViewport), ffgl::FF_SUCCESS);
  struct Step {
    double time;
    std::uint8_t level;
  };
  // 0.0 fills every slot; 0.05 is within the interval; 0.12 and 0.30 each take one slot.
  for (const Step& step : {Step{0.0, 40}, Step{0.05, 80}, Step{0.12, 120}}) Frame(effect, step.time, step.level, 0.f);
  GLImageF out = Frame(effect, 0.30, 160, 0.f);
  struct Echo {
    float level;
    double age;
  };
  const Echo shown[4] = {{160, 0.0}, {120, 0.18}, {40, 0.30}, {40, 0.30}};
  for (int i = 0; i < 4; ++i) {
    const float* p = out.At(i * kWidth / 4 + kWidth / 8, kHeight / 2);
    EXPECT_NEAR(p[0], shown[i].level / 255.f, 1e-3f) << "echo " << i;
    EXPECT_NEAR(p[3], shown[i].age, 1e-5) << "echo " << i;
  }
  EXPECT_EQ(Frame(effect, 0.31, 160, 3.f).At(1, 1)[0], 3.f);  // echoCount
  // A jump of 2 s: every slot takes the current frame.
  out = Frame(effect, 2.31, 200, 0.f);
  for (int i = 0; i < 4; ++i) {
    const float* p = out.At(i * kWidth / 4 + kWidth / 8, kHeight / 2);
    EXPECT_NEAR(p[0], 200 / 255.f, 1e-3f) << "echo " << i;
    EXPECT_EQ(p[3], 0.f) << "echo " << i;
  }
  effect.DeInitGL();
}

TEST_F(MemoryPasses, ADelayParameterSetsTheIntervalNoShorterThanAFiftieth) {
  MemoryEffect effect(2, 1, 0.01f);
  ASSERT_EQ(effect.InitGL(kViewport), ffgl::FF_SUCCESS);
  Frame(effect, 0.0, 40, 0.f);
  const auto echo = [](const GLImageF& out, int i) { return out.At(i * kWidth / 4 + kWidth / 8, kHeight / 2); };
  // 0.015 s is within 0.02 s: nothing is taken. 0.021 s is not, though well within the default 0.1 s.
  EXPECT_NEAR(echo(Frame(effect, 0.015, 80, 0.f), 0)[0], 40 / 255.f, 1e-3f);
  const GLImageF out = Frame(effect, 0.021, 120, 0.f);
  EXPECT_NEAR(echo(out, 0)[0], 120 / 255.f, 1e-3f);
  EXPECT_NEAR(echo(out, 1)[0], 40 / 255.f, 1e-3f);
  EXPECT_NEAR(echo(out, 1)[3], 0.021, 1e-6);
  effect.DeInitGL();
}

TEST_F(MemoryPasses, ANegativeDelayAlsoGivesTheShortestInterval) {
  // A "Delay" whose range reaches below 0 (the instance's own interval here is 0.1 s).
  MemoryEffect effect(2, 1, 0.5f);
  effect.Set("Delay", -0.3f);
  ASSERT_EQ(effect.InitGL(kViewport), ffgl::FF_SUCCESS);
  Frame(effect, 0.0, 40, 0.f);
  const auto echo = [](const GLImageF& out, int i) { return out.At(i * kWidth / 4 + kWidth / 8, kHeight / 2); };
  EXPECT_NEAR(echo(Frame(effect, 0.015, 80, 0.f), 0)[0], 40 / 255.f, 1e-3f);
  const GLImageF out = Frame(effect, 0.021, 120, 0.f);
  EXPECT_NEAR(echo(out, 0)[0], 120 / 255.f, 1e-3f);
  EXPECT_NEAR(echo(out, 1)[0], 40 / 255.f, 1e-3f);
  effect.DeInitGL();
}

TEST_F(MemoryPasses, PreAndStateReceiveTheParametersAndTheStateAccumulatesUntilAPause) {
  MemoryEffect effect(0, 3);
  ASSERT_EQ(effect.InitGL(kViewport), ffgl::FF_SUCCESS);
  // 64 x 36 is under 720 rows: the pre pass runs at the render size.
  const GLImageF pre = Frame(effect, 0.0, 100, 1.f);
  const float* p = pre.At(10, 10);
  EXPECT_EQ(p[0], kAmount);
  EXPECT_EQ(p[1], static_cast<float>(kWidth));
  EXPECT_EQ(p[2], static_cast<float>(kHeight));
  // Three state passes a frame, each reading the one before: 3 after the first frame, 6 after the second.
  GLImageF state = Frame(effect, 0.05, 100, 2.f);
  EXPECT_EQ(state.At(5, 5)[0], 6.f);
  EXPECT_EQ(state.At(5, 5)[1], 2.f);  // the last stateIter
  EXPECT_EQ(state.At(5, 5)[2], kAmount);
  EXPECT_EQ(state.At(5, 5)[3], kAmount);  // the pre target, read by the state program
  GLImageF uniforms = Frame(effect, 0.10, 100, 3.f);
  EXPECT_FLOAT_EQ(uniforms.At(1, 1)[1], 0.05f);  // stateDt, within [1/240, 1/15]
  EXPECT_FLOAT_EQ(uniforms.At(1, 1)[2], 1.f / kWidth);
  EXPECT_FLOAT_EQ(uniforms.At(1, 1)[3], 1.f / kWidth);
  EXPECT_FLOAT_EQ(Frame(effect, 0.102, 100, 3.f).At(1, 1)[1], 1.f / 240.f);
  EXPECT_FLOAT_EQ(Frame(effect, 0.402, 100, 3.f).At(1, 1)[1], 1.f / 15.f);
  // A pause of 1.2 s clears it, with stateDt 1/60; so does the next one: one frame's three passes.
  EXPECT_FLOAT_EQ(Frame(effect, 1.602, 100, 3.f).At(1, 1)[1], 1.f / 60.f);
  EXPECT_EQ(Frame(effect, 2.802, 100, 2.f).At(5, 5)[0], 3.f);
  effect.DeInitGL();
}

}  // namespace
