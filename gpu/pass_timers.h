// GPU time of the eight stages of the frame pipeline, switched on by FX_PASS_TIMES when the library
// loads: every 30 frames the averages go to standard error as one "passes ms: ..." line. Measured
// between GPU timestamps, which leave a host's own elapsed-time query undisturbed.
#ifndef ZUB_GPU_PASS_TIMERS_H
#define ZUB_GPU_PASS_TIMERS_H

namespace zub {

enum class PassStage { Stab, Fields, Hist, Pre, State, Main, Blit, Debris };

struct ContextTimers;

// One instance's hold on the timestamp queries of its GL context. Query objects are not shared between
// contexts, so each context has its own set, made by its first instance's first frame and deleted when
// its last instance lets go; the sums and the report are the process's, mixing every instance.
class PassTimers {
 public:
  PassTimers() = default;
  PassTimers(const PassTimers&) = delete;
  PassTimers& operator=(const PassTimers&) = delete;

  static bool Enabled();
  // Ends the running stage's timer and starts this one's. Every stage is begun every frame.
  void Begin(PassStage stage);
  // Ends the running timer, collects this frame's results and prints every 30th report.
  void Report();
  // Lets go of the context's queries; the last holder deletes them (their context must be current).
  void Release();

 private:
  ContextTimers* timers_ = nullptr;
};

}  // namespace zub

#endif
