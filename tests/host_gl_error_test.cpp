// A GL error the host left pending when it calls the plugin is the host's, not the plugin's: frames that
// make or remake targets (the first frame, the one after a resize, the first at a reduced render scale)
// must still draw. Each case runs two instances through the same calls and host times; only one of them
// meets the host's stray error, and both must draw the same pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/ffgl_host.h"
#include "host/host_gl.h"
#include "shell/ffgl_abi.h"
#include "support/gl_probe.h"
#include "support/host_support.h"
#include "support/plugin_suite.h"

namespace {

using ffgl::FF_SUCCESS;
using zub::host::DrainGLErrors;
using zub::host::GLImage;
using zub::host::HostFramebuffer;
using zub::host::InputTexture;
using zub::host::PluginHost;
using zub::host::PluginInstance;

// Both instances must animate from the host's time, not the wall clock; read once by the plugin.
const bool kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1) == 0;

constexpr int kWidth = 64;
constexpr int kHeight = 36;

// What a careless host leaves in its context: an enum no GL call accepts.
void RaiseStrayHostError() {
  glEnable(0xFFFF);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
  glEnable(0xFFFF);  // left pending for the plugin's call
}

struct StrayErrorCase {
  const char* name;
  // Called on each instance before the frame that makes targets; the stray error is raised just before
  // it for one instance.
  std::function<bool(PluginInstance&)> before;
  int width = kWidth;  // of that frame's output
  int height = kHeight;
};

class StrayHostError : public zub::test::PluginSuite<::testing::TestWithParam<StrayErrorCase>> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kDemoClock);
    PluginSuite::SetUpTestSuite();
  }
  void SetUp() override {
    PluginSuite::SetUp();
    DrainGLErrors();
  }
};

TEST_P(StrayHostError, FrameThatMakesTargetsStillDraws) {
  const StrayErrorCase& c = GetParam();
  const auto smallInput = InputTexture::Create(zub::test::RampPicture(kWidth, kHeight));
  const auto input = InputTexture::Create(zub::test::RampPicture(c.width, c.height));
  std::string error;
  auto hit = host_->Instantiate(kWidth, kHeight, &error);
  auto clean = host_->Instantiate(kWidth, kHeight, &error);
  ASSERT_TRUE(hit && clean) << error;

  const auto hitTarget = HostFramebuffer::Create(c.width, c.height);
  const auto cleanTarget = HostFramebuffer::Create(c.width, c.height);
  hitTarget.Clear(0, 0, 0, 0);
  cleanTarget.Clear(0, 0, 0, 0);
  if (c.before) {
    // A steady frame first, then the call after which the next frame makes targets.
    for (PluginInstance* instance : {hit.get(), clean.get()}) {
      instance->SetTime(0.5);
      ASSERT_EQ(instance->Process(smallInput, HostFramebuffer::Create(kWidth, kHeight)), FF_SUCCESS);
    }
    ASSERT_EQ(DrainGLErrors(), "");
    ASSERT_TRUE(c.before(*clean));
    RaiseStrayHostError();
    ASSERT_TRUE(c.before(*hit));
  } else {
    RaiseStrayHostError();
  }
  hit->SetTime(0.5 + 1.0 / 60.0);
  clean->SetTime(0.5 + 1.0 / 60.0);
  std::string problems;
  EXPECT_EQ(hit->Process(input, hitTarget, &problems), FF_SUCCESS);
  EXPECT_EQ(problems, "");
  // GL keeps no way to put the host's error back: making targets takes it out of the queue.
  EXPECT_EQ(DrainGLErrors(), "");
  ASSERT_EQ(clean->Process(input, cleanTarget), FF_SUCCESS);

  const GLImage drawn = hitTarget.ReadRGBA8();
  const GLImage expected = cleanTarget.ReadRGBA8();
  EXPECT_NE(expected.rgba, std::vector<std::uint8_t>(expected.rgba.size(), 0)) << "the clean instance drew nothing";
  EXPECT_EQ(drawn.rgba, expected.rgba) << "the frame after the host's stray error differs from the clean one";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, StrayHostError,
    ::testing::Values(StrayErrorCase{"FirstFrame", nullptr},
                      StrayErrorCase{"AfterResize", [](PluginInstance& i) { return i.Resize(80, 60); }, 80, 60},
                      StrayErrorCase{"HalfRenderScale",
                                     [](PluginInstance& i) { return i.SetParameter("Render_Scale", 3.f); }}),
    [](const ::testing::TestParamInfo<StrayErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
