// Field sizes, the render scale, render targets and the pool that shares full-size targets.
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "frame/fx_base.h"
#include "gpu/render_target_pool.h"
#include "host/headless_gl.h"
#include "host/host_gl.h"
#include "pipeline/render_scale.h"
#include "support/gl_probe.h"

namespace {

TEST(FieldSize, FollowsTheOutputAspectWithinBounds) {
  struct Case {
    int width, height, fieldWidth, fieldHeight;
  };
  const Case cases[] = {{1920, 1080, 480, 270}, {1280, 720, 480, 270}, {1024, 768, 480, 360}, {1080, 1920, 480, 853},
                        {4000, 10, 480, 16},    {0, 0, 480, 480},      {1, 1, 480, 480},      {3840, 2160, 480, 270},
                        {480, 1920, 480, 1920},  // the tallest field that keeps 480 across
                        {7, 720, 19, 1920},     {16, 544, 56, 1920},   {64, 4096, 30, 1920},  {1, 16384, 16, 1920}};
  for (const Case& c : cases) {
    const zub::FieldSize field = zub::FXBase::FieldSizeFor(c.width, c.height);
    EXPECT_EQ(field.width, c.fieldWidth) << c.width << " x " << c.height;
    EXPECT_EQ(field.height, c.fieldHeight) << c.width << " x " << c.height;
  }
}

TEST(RenderScale, AutoKeepsFullSizeUpToAbout10MegapixelsAndFixedChoicesApply) {
  struct Case {
    std::optional<float> setting;
    int width, height;
    double scale;
    int renderWidth, renderHeight;
  };
  const Case cases[] = {
      {0.f, 3840, 2160, 1.0, 3840, 2160},
      {0.f, 4096, 2160, 1.0, 4096, 2160},  // c = 0.968 is not below 0.92
      {0.f, 5120, 2880, 0.75, 3840, 2160},
      {0.f, 7680, 4320, 0.5, 3840, 2160},
      {0.f, 4000, 2500, std::sqrt(8294400.0 / 1e7), 3643, 2277},
      {std::nullopt, 7680, 4320, 0.5, 3840, 2160},  // no parameter: Auto
      {1.f, 7680, 4320, 1.0, 7680, 4320},
      {2.f, 1920, 1080, 0.75, 1440, 810},
      {3.f, 1920, 1080, 0.5, 960, 540},
      {3.f, 20, 20, 0.5, 16, 16},          // never below 16
      {2.6f, 1920, 1080, 0.5, 960, 540},   // rounded to the nearest choice
      {7.f, 1920, 1080, 1.0, 1920, 1080},  // unknown: Auto
      {0.f, 0, 0, 1.0, 16, 16},
  };
  for (const Case& c : cases) {
    const zub::RenderScale s = zub::ChooseRenderScale(c.setting, c.width, c.height);
    EXPECT_NEAR(s.scale, c.scale, 1e-4) << c.width << " x " << c.height;
    EXPECT_EQ(s.width, c.renderWidth) << c.width << " x " << c.height;
    EXPECT_EQ(s.height, c.renderHeight) << c.width << " x " << c.height;
    EXPECT_EQ(s.BelowFull(), c.scale < 0.999);
  }
}

class RenderTargets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(zub::test::SharedGL().MakeCurrent()); }
};

TEST_F(RenderTargets, CreationFailsCleanlyBeyondTheTextureSizeLimit) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const size_t before = zub::host::CountLiveGLObjects();
  zub::RenderTarget target;
  EXPECT_FALSE(target.Create(maxSize + 1, 16, zub::TargetFormat::RGBA16F));
  EXPECT_FALSE(target.Exists());
  EXPECT_EQ(zub::host::CountLiveGLObjects(), before);
  EXPECT_EQ(zub::host::DrainGLErrors(), "");

  ASSERT_TRUE(target.Create(32, 16, zub::TargetFormat::RGBA8));
  EXPECT_NE(target.framebuffer(), 0u);
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);  // creation leaves the caller's binding alone
  target.Release();
  EXPECT_EQ(zub::host::CountLiveGLObjects(), before);
}

TEST_F(RenderTargets, PoolSharesOneTargetPerContextAndSize) {
  const size_t before = zub::host::CountLiveGLObjects();
  {
    zub::PoolSlot first, second, other;
    ASSERT_TRUE(first.Acquire(320, 180));
    ASSERT_TRUE(second.Acquire(320, 180));
    ASSERT_TRUE(other.Acquire(160, 90));
    EXPECT_EQ(first.target(), second.target());
    EXPECT_NE(first.target(), other.target());
    EXPECT_EQ(first.ReferenceCount(), 2);
    EXPECT_EQ(other.ReferenceCount(), 1);

    first.Release();  // the other holder keeps the target
    ASSERT_NE(second.target(), nullptr);
    EXPECT_TRUE(second.target()->Exists());
    EXPECT_EQ(second.ReferenceCount(), 1);

    EXPECT_TRUE(second.Acquire(320, 180));      // same size again: kept
    EXPECT_FALSE(second.Acquire(1 << 20, 16));  // impossible size: the slot ends up empty
    EXPECT_EQ(second.target(), nullptr);
  }
  EXPECT_EQ(zub::host::CountLiveGLObjects(), before);
}

TEST_F(RenderTargets, PoolNeverSharesAcrossContexts) {
  std::string error;
  auto otherContext = zub::host::HeadlessGL::Create(&error);
  ASSERT_TRUE(otherContext) << error;
  ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
  zub::PoolSlot here;
  ASSERT_TRUE(here.Acquire(64, 64));
  ASSERT_TRUE(otherContext->MakeCurrent());
  {
    zub::PoolSlot there;
    ASSERT_TRUE(there.Acquire(64, 64));
    EXPECT_NE(there.target(), here.target());
    EXPECT_EQ(here.ReferenceCount(), 1);
  }  // released while its own context is current
  ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
  otherContext.reset();
  EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);  // destroying another context keeps ours current
}

}  // namespace
