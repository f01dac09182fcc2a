// The instance clock, the demo clock, the beat clock and the frame time step.
#include <gtest/gtest.h>

#include <cmath>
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

// ---- A night's show: 12 hours of host time, 2.6 million frames at 60 per second ----

constexpr double kShowSeconds = 12 * 3600.0;
constexpr std::int64_t kSixtieth = kSecond / 60;  // 16.666666 ms

// Frames 1/60 s apart after 12 hours, and across the wrap of `time`: every `deltaTime` is the sixtieth
// (a float of 12 hours resolves only 3.9 ms), and `time` moves on by it, smoothly, within its wrap.
TEST(FrameClockAtShowLength, TimeAndDeltaTimeKeepTheirFineStepsAfterTwelveHours) {
  const std::int64_t start = 1700000000 * kSecond;
  for (const double from : {kShowSeconds, 11 * 4096.0 - 0.5}) {
    zub::FrameClock clock(start);
    const std::int64_t first = start + static_cast<std::int64_t>(from * kSecond);
    clock.Update(false, 0.0, first);
    float previous = clock.Time();
    for (int k = 1; k <= 120; ++k) {
      clock.Update(false, 0.0, first + k * kSixtieth);
      EXPECT_NEAR(clock.DeltaTime(), 1.0 / 60.0, 2e-6) << from << " s, frame " << k;
      EXPECT_GE(clock.Time(), 0.f);
      EXPECT_LE(clock.Time(), 4096.f);  // a reading just below the wrap may round to 4096 in float
      const float step = clock.Time() >= previous ? clock.Time() - previous : clock.Time() + 4096.f - previous;
      EXPECT_NEAR(step, 1.0 / 60.0, 1e-3) << from << " s, frame " << k;
      previous = clock.Time();
    }
  }
}

// 21,600 bars of a 120-bpm host, one frame at a time: the bar count still counts every bar, and
// `beatClock` still moves by a frame's share of a bar each frame, without stutter.
TEST(FrameClockAtShowLength, BeatClockStepsEvenlyAfterTwelveHours) {
  zub::FrameClock clock(0);
  constexpr int kFramesPerBar = 120;  // two seconds a bar
  const int frames = static_cast<int>(kShowSeconds * 60.0);
  for (int k = 0; k < frames; ++k) clock.AdvanceBeatClock(static_cast<float>(k % kFramesPerBar) / kFramesPerBar);
  float previous = clock.BeatClock();
  for (int k = frames; k < frames + 3 * kFramesPerBar; ++k) {
    const float beat = clock.AdvanceBeatClock(static_cast<float>(k % kFramesPerBar) / kFramesPerBar);
    const float phase = static_cast<float>(k % kFramesPerBar) / kFramesPerBar;
    EXPECT_NEAR(beat - std::floor(beat), phase, 1e-4f) << "frame " << k;
    float step = beat - previous;
    if (step < 0.f) step += zub::FrameClock::kBarWrap;
    EXPECT_NEAR(step, 1.0 / kFramesPerBar, 1e-4) << "frame " << k;
    previous = beat;
  }
}

// The frame time step runs on the host's double time: 12 hours in, a sixtieth is still a sixtieth.
TEST(FrameClockAtShowLength, FrameTimeStepIsExactAfterTwelveHours) {
  zub::FrameClock clock(0);
  clock.UpdateFrameTimeStep(kShowSeconds);
  for (int k = 1; k < 60; ++k) {
    EXPECT_NEAR(clock.UpdateFrameTimeStep(kShowSeconds + k / 60.0), 1.0 / 60.0, 1e-7) << k;
  }
}

}  // namespace
