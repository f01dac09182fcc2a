// GPU time of the eight stages of the frame pipeline, switched on by FX_PASS_TIMES when the library
// loads: every 30 frames the averages go to standard error as one "passes ms: ..." line. Measured
// between GPU timestamps, which leave a host's own elapsed-time query undisturbed.
#ifndef ZUB_PIPELINE_PASS_TIMERS_H
#define ZUB_PIPELINE_PASS_TIMERS_H

namespace zub {

enum class PassStage { Stab, Fields, Hist, Pre, State, Main, Blit, Debris };

class PassTimers {
 public:
  static bool Enabled();
  // Ends the running stage's timer and starts this one's. Every stage is begun every frame.
  static void Begin(PassStage stage);
  // Ends the running timer, collects this frame's results and prints every 30th report.
  static void Report();
};

}  // namespace zub

#endif
