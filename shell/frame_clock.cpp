#include "shell/frame_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace zub {

bool DemoClockEnabled() {
  static const bool enabled = std::getenv("FX_DEMO_CLOCK") != nullptr;
  return enabled;
}

std::int64_t WallClockNanoseconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

void FrameClock::Update(bool demoClock, double hostTime, std::int64_t nowNanoseconds) {
  ++frame_;
  if (demoClock) {
    const float t = static_cast<float>(std::fmod(hostTime, kDemoClockWrap));
    float d = t - lastTime_;
    if (d > 0.25f) {
      d = 0.25f;
    } else if (!(d > 0.f)) {
      d = 0.f;  // zero, negative or NaN
    }
    time_ = t;
    deltaTime_ = d;
    lastTime_ = t;
  } else {
    // Exact to the nanosecond in double for 104 days.
    const double seconds = static_cast<double>(nowNanoseconds - start_) / 1e9;
    deltaTime_ = static_cast<float>(seconds - lastWallSeconds_);
    time_ = static_cast<float>(seconds);
    lastWallSeconds_ = seconds;
  }
}

float FrameClock::AdvanceBeatClock(float barPhase) {
  if (barPhase < previousBarPhase_ - 0.5f) barCount_ += 1.0;
  previousBarPhase_ = barPhase;
  beatClock_ = static_cast<float>(barCount_ + barPhase);
  return beatClock_;
}

float FrameClock::UpdateFrameTimeStep(double hostTime) {
  if (previousHostTime_ < 0.0 || !(previousHostTime_ < hostTime)) {
    frameTimeStep_ = 1.f / 60.f;
  } else {
    frameTimeStep_ = std::clamp(static_cast<float>(hostTime - previousHostTime_), 1.f / 240.f, 1.f / 15.f);
  }
  previousHostTime_ = hostTime;
  return frameTimeStep_;
}

}  // namespace zub
