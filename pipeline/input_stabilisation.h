// Input stabilisation: the host's alpha edge steadied over time into a ping-pong pair that covers
// the host's whole allocated texture, and the reveal history that compares its two newest frames.
// The newest stabilised frame replaces the host's texture for every later pass of the frame.
#ifndef ZUB_PIPELINE_INPUT_STABILISATION_H
#define ZUB_PIPELINE_INPUT_STABILISATION_H

#include "pipeline/motion_field.h"
#include "pipeline/pass_program.h"
#include "shell/ffgl_abi.h"

namespace zub {

class InputStabilisation {
 public:
  struct Settings {
    float edgeSmooth;
    bool personScope;      // "Scope" is "Person" or absent
    bool revealRequested;  // motion reveal on, "Motion_Mode" on and "Motion" above 0.001
    float motionSens;      // 0.6 when absent
    float motionDecay;     // 0.92 when absent
  };

  bool CompileProgram();
  // Releases the program, the pair and the reveal history; clears the size and the active flags.
  // Warm-up counters and ping-pong indices survive.
  void Clean();

  // The whole stabilisation block of a frame. Returns the texture later passes sample as
  // `inputTexture`: the newest stabilised frame, or the host's texture when the block is skipped or
  // its targets cannot be made.
  GLuint Run(const ScreenQuad& quad, const ffgl::FFGLTextureStruct& host, int renderWidth, int renderHeight,
             bool belowFullScale, float dt, const Settings& s);

  GLuint RevealField() const { return reveal_.Newest(); }
  bool Active() const { return active_; }
  bool RevealActive() const { return revealActive_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  PassProgram program_;
  PingPongPair pair_;
  int width_ = 0;
  int height_ = 0;
  WarmUp warmUp_;
  bool active_ = false;
  bool revealActive_ = false;
  RevealHistory reveal_;
};

}  // namespace zub

#endif
