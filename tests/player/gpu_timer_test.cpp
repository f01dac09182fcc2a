// The player's GPU timer on a real context: nothing until a frame's stamps have had a frame to land,
// each frame's time once, and a time the wall clock around the same work bounds.
#include "tools/ffgl_play/gpu_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "host/headless_gl.h"
#include "shell/gl_objects.h"

namespace {

using Clock = std::chrono::steady_clock;

class GpuTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    gl_ = zub::host::HeadlessGL::Create(&error);
    ASSERT_TRUE(gl_) << error;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    framebuffer_ = zub::MakeFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  }
  void TearDown() override {
    timer_.Reset();
    framebuffer_.Reset();
    glDeleteTextures(1, &texture_);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // A frame of real work between the timer's stamps, finished before it returns; its wall time in ms.
  double TimedFrame() {
    const auto start = Clock::now();
    timer_.Begin();
    for (int i = 0; i < 8; ++i) {
      glClearColor(i / 8.0f, 0.5f, 0.25f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    timer_.End();
    glFinish();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

  static constexpr int kSide = 2048;
  std::unique_ptr<zub::host::HeadlessGL> gl_;
  GLuint texture_ = 0;
  zub::GLFramebuffer framebuffer_;
  zub::play::GpuTimer timer_;
};

TEST_F(GpuTimerTest, GivesEachFrameItsTimeOnceAFrameLater) {
  timer_.Create();
  EXPECT_FALSE(timer_.Collect()) << "a time before any frame was drawn";
  const double firstWall = TimedFrame();
  // The newest frame is never read: its stamps get a frame to land before anyone asks.
  EXPECT_FALSE(timer_.Collect()) << "the frame just drawn was read back";
  const double secondWall = TimedFrame();
  const std::optional<float> first = timer_.Collect();
  ASSERT_TRUE(first) << "no time for a frame finished a frame ago";
  EXPECT_GE(*first, 0.0f);
  EXPECT_LE(*first, firstWall) << "the GPU took longer than the wall clock around the same work";
  EXPECT_FALSE(timer_.Collect()) << "one frame's time given twice";
  TimedFrame();
  const std::optional<float> second = timer_.Collect();
  ASSERT_TRUE(second);
  EXPECT_LE(*second, secondWall);
  std::printf("GPU %.3f ms, %.3f ms for frames of %.3f ms, %.3f ms on the wall clock\n", *first, *second, firstWall,
              secondWall);
}

TEST_F(GpuTimerTest, ForgetsWhatWasPendingWhenReset) {
  timer_.Create();
  TimedFrame();
  TimedFrame();
  timer_.Reset();
  timer_.Create();
  EXPECT_FALSE(timer_.Collect()) << "a time from before the reset";
}

}  // namespace
