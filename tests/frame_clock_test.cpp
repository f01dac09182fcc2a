// The instance clock, the demo clock, the beat clock and the frame time step.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shell/frame_clock.h"

namespace {

constexpr std::int64_t kSecond = 1000000000;

TEST(FrameClock, WallClockRunsFromCreation) {
  const std::int64_t start = 1700000000 * kSecond;
  zub::FrameClock clock(start);
  clock.Update(false, 0.0, start + 2 * kSecond);
  EXPECT_EQ(clock.Frame(), 1);
  EXPECT_NEAR(clock.Time(), 2.f, 1e-6f);
  EXPECT_NEAR(clock.DeltaTime(), 2.f, 1e-6f);
  // The system clock set back a minute: time steps back and the delta goes negative, unlimited.
  clock.Update(false, 0.0, start + 2 * kSecond - 60 * kSecond);
  EXPECT_EQ(clock.Frame(), 2);
  EXPECT_NEAR(clock.Time(), -58.f, 1e-5f);
  EXPECT_NEAR(clock.DeltaTime(), -60.f, 1e-5f);
}

TEST(FrameClock, DemoClockFollowsHostTimeWrappedAndLimited) {
  struct Step {
    double hostTime;
    float time;
    float delta;
  };
  const std::vector<std::vector<Step>> runs = {
      {{0.0, 0.f, 0.f}, {0.0, 0.f, 0.f}},                       // no host time yet
      {{5000.0, 904.f, 0.25f}},                                  // wrapped at 4096 s; a jump is limited
      {{4095.9, 4095.9f, 0.25f}, {4096.1, 0.1f, 0.f}},           // wrap: no negative delta
      {{10.0, 10.f, 0.25f}, {10.0, 10.f, 0.f}, {13.0, 13.f, 0.25f}, {13.1, 13.1f, 0.1f}},
      {{-5.0, -5.f, 0.f}},                                       // fmod keeps the sign
  };
  for (const auto& run : runs) {
    zub::FrameClock clock(0);
    for (const Step& step : run) {
      clock.Update(true, step.hostTime, 0);
      EXPECT_NEAR(clock.Time(), step.time, 1e-3f) << step.hostTime;
      EXPECT_NEAR(clock.DeltaTime(), step.delta, 1e-3f) << step.hostTime;
    }
  }
}

TEST(FrameClock, BeatClockCountsBarsWhenThePhaseWraps) {
  struct Run {
    std::vector<float> phases;
    std::vector<float> beatClock;
  };
  const Run runs[] = {
      {{0.9f, 0.95f, 0.02f}, {0.9f, 0.95f, 1.02f}},
      {{0.8f, 0.29f}, {0.8f, 1.29f}},  // stepped back by more than half a bar: a new bar
      {{0.8f, 0.3f}, {0.8f, 0.3f}},    // exactly half a bar back: jitter, not a new bar
      {{0.f, 0.f}, {0.f, 0.f}},
  };
  for (const Run& run : runs) {
    zub::FrameClock clock(0);
    for (std::size_t i = 0; i < run.phases.size(); ++i) {
      EXPECT_NEAR(clock.AdvanceBeatClock(run.phases[i]), run.beatClock[i], 1e-6f) << i;
    }
  }
}

TEST(FrameClock, FrameTimeStepIsClampedAndRestartsAtASixtieth) {
  zub::FrameClock clock(0);
  struct Step {
    double hostTime;
    float step;
  };
  const Step steps[] = {
      {1.0, 1.f / 60.f},       // first frame
      {1.0, 1.f / 60.f},       // paused host
      {2.0, 1.f / 15.f},       // a second's gap
      {2.001, 1.f / 240.f},    // a millisecond
      {2.021, 0.02f},          // in range
      {1.5, 1.f / 60.f},       // ran backwards
  };
  for (const Step& s : steps) EXPECT_NEAR(clock.UpdateFrameTimeStep(s.hostTime), s.step, 1e-5f) << s.hostTime;
  clock.RestartFrameTimeStep();
  EXPECT_NEAR(clock.UpdateFrameTimeStep(1.6), 1.f / 60.f, 1e-7f);
  EXPECT_NEAR(clock.UpdateFrameTimeStep(1.62), 0.02f, 1e-5f);
}

}  // namespace
