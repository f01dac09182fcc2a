// The GPU time of a stretch of each frame's work, read back frames later without ever waiting for it.
#ifndef ZUB_TOOLS_FFGL_PLAY_GPU_TIMER_H
#define ZUB_TOOLS_FFGL_PLAY_GPU_TIMER_H

#include <array>
#include <cstddef>
#include <optional>

#include "shell/gl_objects.h"

namespace zub::play {

// A ring of timestamp pairs, one a frame. Timestamps rather than an elapsed-time query, so that the work
// timed (a plugin's frame) can time its own passes too. Made, used and let go in one context.
class GpuTimer {
 public:
  // The queries, made once; none are made or freed frame by frame.
  void Create();
  // Let go while the context is current; what was pending is forgotten.
  void Reset();
  // Around the work to time, once a frame.
  void Begin();
  void End();
  // The milliseconds between the oldest pending Begin and End once the GPU has got there; nothing while
  // it has not, or when nothing is pending. Each frame's time is returned once.
  std::optional<float> Collect();

 private:
  // Two frames: the one drawn last and the one before it, whose stamps have had a frame to land.
  static constexpr size_t kFrames = 2;
  struct Stamps {
    GLQuery begin, end;
    bool pending = false;
  };
  std::array<Stamps, kFrames> ring_;
  size_t next_ = 0;  // the entry the next Begin writes: after an End, the oldest
};

}  // namespace zub::play

#endif
