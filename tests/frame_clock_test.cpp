// The instance clock, the demo clock, the beat clock and the frame time step.
#include "shell/frame_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_support.h"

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
      {{0.0, 0.f, 0.f}, {0.0, 0.f, 0.f}},               // no host time yet
      {{5000.0, 904.f, 0.25f}},                         // wrapped at 4096 s; a jump is limited
      {{4095.9, 4095.9f, 0.25f}, {4096.1, 0.1f, 0.f}},  // wrap: no negative delta
      {{10.0, 10.f, 0.25f}, {10.0, 10.f, 0.f}, {13.0, 13.f, 0.25f}, {13.1, 13.1f, 0.1f}},
      {{-5.0, -5.f, 0.f}},  // fmod keeps the sign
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
      {1.0, 1.f / 60.f},     // first frame
      {1.0, 1.f / 60.f},     // paused host
      {2.0, 1.f / 15.f},     // a second's gap
      {2.001, 1.f / 240.f},  // a millisecond
      {2.021, 0.02f},        // in range
      {1.5, 1.f / 60.f},     // ran backwards
  };
  for (const Step& s : steps) EXPECT_NEAR(clock.UpdateFrameTimeStep(s.hostTime), s.step, 1e-5f) << s.hostTime;
  clock.RestartFrameTimeStep();
  EXPECT_NEAR(clock.UpdateFrameTimeStep(1.6), 1.f / 60.f, 1e-7f);
  EXPECT_NEAR(clock.UpdateFrameTimeStep(1.62), 0.02f, 1e-5f);
}

// ---- A night's show: 12 hours of host time, 2.6 million frames at 60 per second ----

constexpr double kShowSeconds = 12 * 3600.0;
constexpr std::int64_t kSixtieth = kSecond / 60;  // 16.666666 ms

// Half the distance between `value` and the next float above it: the most a rounding to float moves it.
double HalfFloatStep(double value) {
  const float f = static_cast<float>(value);
  return (std::nextafter(f, 2.f * f + 1.f) - f) / 2.0;
}

// Frames 1/60 s apart after 12 hours, and across 45,056 s (11 x 4096, where a wrap of `time` at 4096 s
// would fall): `time` is the seconds since creation itself, only rounded to float, so it never jumps
// back; every `deltaTime` is the sixtieth, however coarse a float of 12 hours is (3.9 ms).
TEST(FrameClockAtShowLength, TimeRunsOnUnwrappedAndDeltaTimeKeepsItsFineSteps) {
  const std::int64_t start = 1700000000 * kSecond;
  for (const double from : {kShowSeconds, 11 * 4096.0 - 0.5}) {
    zub::FrameClock clock(start);
    const std::int64_t first = start + static_cast<std::int64_t>(from * kSecond);
    clock.Update(false, 0.0, first);
    float previous = clock.Time();
    for (int k = 1; k <= 120; ++k) {
      clock.Update(false, 0.0, first + k * kSixtieth);
      const double exact = from + static_cast<double>(k * kSixtieth) / kSecond;
      EXPECT_NEAR(clock.DeltaTime(), 1.0 / 60.0, 2e-6) << from << " s, frame " << k;
      EXPECT_NEAR(clock.Time(), exact, HalfFloatStep(exact) * 1.0001) << from << " s, frame " << k;
      EXPECT_GE(clock.Time(), previous) << from << " s, frame " << k;
      previous = clock.Time();
    }
    EXPECT_GT(clock.Time(), from + 1.9);
  }
}

// 21,600 bars of a 120-bpm host, one frame at a time: the bar count still counts every bar and never
// starts again, and `beatClock` is bars + phase rounded to float (a float of 21,600 resolves 1/512 bar).
TEST(FrameClockAtShowLength, BeatClockCountsEveryBarAfterTwelveHours) {
  zub::FrameClock clock(0);
  constexpr int kFramesPerBar = 120;  // two seconds a bar
  const int frames = static_cast<int>(kShowSeconds * 60.0);
  for (int k = 0; k < frames; ++k) clock.AdvanceBeatClock(static_cast<float>(k % kFramesPerBar) / kFramesPerBar);
  float previous = clock.BeatClock();
  for (int k = frames; k < frames + 3 * kFramesPerBar; ++k) {
    const float phase = static_cast<float>(k % kFramesPerBar) / kFramesPerBar;
    const float beat = clock.AdvanceBeatClock(phase);
    const double exact = k / kFramesPerBar + static_cast<double>(phase);
    EXPECT_NEAR(beat, exact, HalfFloatStep(exact) * 1.0001) << "frame " << k;
    EXPECT_GT(beat, previous) << "frame " << k;
    previous = beat;
  }
  EXPECT_GT(clock.BeatClock(), 21600.f);
}

// The frame time step runs on the host's double time: 12 hours in, a sixtieth is still a sixtieth.
TEST(FrameClockAtShowLength, FrameTimeStepIsExactAfterTwelveHours) {
  zub::FrameClock clock(0);
  clock.UpdateFrameTimeStep(kShowSeconds);
  for (int k = 1; k < 60; ++k) {
    EXPECT_NEAR(clock.UpdateFrameTimeStep(kShowSeconds + k / 60.0), 1.0 / 60.0, 1e-7) << k;
  }
}

// ---- The built plugin on a steered wall clock ----

// Frames of a still performer 1/60 s apart on the plugin's own wall clock, around 101 s, the old wraps
// at 4096 s and 8192 s, and 45,056 s (past 12 hours, also a multiple of 4096): the step across each
// stretch's middle changes no more pixels than the steps beside it. The Studio 3D outline's lumps drift
// with `time`, and at "Rate" 0.3 the cells are drawn anew only when time x 0.3 passes a whole number,
// which none of these stretches holds.
TEST(FrameClockInThePlugin, NoJumpOnTheWallClockThroughAShow) {
  struct Case {
    const char* name;
    const char* settings;
  };
  const Case cases[] = {
      {"Studio 3D outline", "Studio_3D=1 Scope=1 Rate=0 Debris=0"},
      {"Rate re-roll", "Rate=0.3 Debris=0"},
  };
  const double stretches[] = {101.0, 4096.0, 8192.0, 45056.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string command =
        std::string("'") + ZUB_WALL_CLOCK_FRAMES_PATH + "' '" + ZUB_PLUGIN_PATH + "' 320 180 " + c.settings + " --";
    for (const double seconds : stretches) command += " " + std::to_string(seconds);
    std::string printed;
    ASSERT_EQ(zub::test::RunCommand(command + " 2>&1", &printed), 0) << printed;
    std::printf("%s:\n%s", c.name, printed.c_str());
    std::istringstream lines(printed);
    int stretchesRead = 0;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line.substr(line.find(':') + 1));
      std::vector<int> steps;
      for (int changed = 0; fields >> changed;) steps.push_back(changed);
      ASSERT_EQ(steps.size(), 6u) << line;
      int neighbours = 0;
      for (std::size_t k = 0; k < steps.size(); ++k) {
        if (k != 3) neighbours = std::max(neighbours, steps[k]);
      }
      EXPECT_LE(steps[3], neighbours) << line;
      ++stretchesRead;
    }
    EXPECT_EQ(stretchesRead, 4);
  }
}

}  // namespace
