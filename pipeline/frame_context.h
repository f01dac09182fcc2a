// What every analysis pass of one frame shares: the quad, the field size, the frame's input texture
// and how much of it holds the picture.
#ifndef ZUB_PIPELINE_FRAME_CONTEXT_H
#define ZUB_PIPELINE_FRAME_CONTEXT_H

#include <GL/glew.h>

#include "shell/screen_quad.h"

namespace zub {

inline constexpr int kFieldWidth = 480;

struct FrameContext {
  const ScreenQuad* quad = nullptr;
  int fieldHeight = 16;
  float fieldTexelX = 1.f / kFieldWidth;
  float fieldTexelY = 1.f / 16.f;
  GLuint input = 0;  // the host's texture, or the newest stabilised input once that has run
  float maxU = 1.f;  // picture size / allocated texture size
  float maxV = 1.f;
  float dt = 1.f / 60.f;  // frame time step (the previous frame's before the physics block)
};

// A warm-up counter: 2 when a temporal pass's history restarts; the pass runs cold (does not trust
// its previous frame) while it is 1 or more, and counts down after each draw.
class WarmUp {
 public:
  void Restart() { count_ = 2; }
  bool Warm() const { return count_ < 1; }
  float Uniform() const { return Warm() ? 1.f : 0.f; }
  void CountDown() {
    if (count_ > 0) --count_;
  }

 private:
  int count_ = 2;
};

// Per-1/60-second factor k raised to 60 dt: the power in double precision, as the fading passes use.
float PerFrameFactor(float k, float dt);

}  // namespace zub

#endif
