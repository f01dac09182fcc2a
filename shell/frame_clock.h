// The per-instance clocks: the instance clock behind `time` and `deltaTime` (wall clock since
// creation, or the host's own time when FX_DEMO_CLOCK is set), the bar counter behind `beatClock`
// and the frame time step that fading, physics and particles run on.
//
// The wall clock and the bar count never wrap: a wrap would move every animation on `time` or
// `beatClock` to another place at once, a visible jump in the middle of a show. Both are kept in double
// and rounded to float only for the shaders; `deltaTime` is the difference of the double readings, so
// it keeps its fine steps however long the show runs. Only the demo clock wraps, at 4096 s of host time.
#ifndef ZUB_SHELL_FRAME_CLOCK_H
#define ZUB_SHELL_FRAME_CLOCK_H

#include <cstdint>

namespace zub {

// Whether FX_DEMO_CLOCK exists in the environment (any value, empty too). Read once per process.
bool DemoClockEnabled();

// Wall clock in nanoseconds since 1970.
std::int64_t WallClockNanoseconds();

class FrameClock {
 public:
  static constexpr double kDemoClockWrap = 4096.0;  // seconds

  FrameClock() : FrameClock(WallClockNanoseconds()) {}
  explicit FrameClock(std::int64_t startNanoseconds) : start_(startNanoseconds) {}

  // Advances frame, time and delta time; once per host frame, before anything is drawn.
  void Update(bool demoClock, double hostTime, std::int64_t nowNanoseconds);
  float Time() const { return time_; }
  float DeltaTime() const { return deltaTime_; }
  int Frame() const { return frame_; }

  // Counts a new bar when the phase steps back by more than half a bar; returns bars + phase.
  float AdvanceBeatClock(float barPhase);
  float BeatClock() const { return beatClock_; }

  // Host-time step since the previous call, clamped to [1/240, 1/15]; 1/60 when time stood still,
  // ran backwards or after a restart.
  float UpdateFrameTimeStep(double hostTime);
  void RestartFrameTimeStep() { previousHostTime_ = -1.0; }
  float FrameTimeStep() const { return frameTimeStep_; }

 private:
  std::int64_t start_;
  float time_ = 0.f;
  float deltaTime_ = 0.f;
  float lastTime_ = 0.f;          // the demo clock's previous time
  double lastWallSeconds_ = 0.0;  // the wall clock's previous reading, unwrapped
  int frame_ = 0;
  double barCount_ = 0.0;
  float previousBarPhase_ = 0.f;
  float beatClock_ = 0.f;
  double previousHostTime_ = -1.0;
  float frameTimeStep_ = 1.f / 60.f;
};

}  // namespace zub

#endif
