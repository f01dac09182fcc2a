// Input stabilisation: the host's alpha edge steadied over time into a ping-pong pair that covers
// the host's whole allocated texture, and the reveal history that compares its two newest frames.
// The newest stabilised frame replaces the host's texture for every later pass of the frame.
#ifndef ZUB_PIPELINE_INPUT_STABILISATION_H
#define ZUB_PIPELINE_INPUT_STABILISATION_H

#include "pipeline/frame_pass.h"

namespace zub {

// The reveal history with its lazily compiled program: neighbourhood-confirmed change between the
// two newest stabilised frames at the stabilisation size, with its own fading trail. The stabilise
// draw marks each changed pixel once in the change mask, as its second output; the history pass counts
// the marks around each pixel. Its warm-up restarts whenever the pair is (re)made and whenever the
// stabilisation's does, and counts only frames the stabilisation also draws, so the history is never
// trusted before the stabilisation is warm.
class RevealHistory {
 public:
  // Compiles the program once (never again after a failure) and makes the pair and the change mask
  // when they are missing. True when the pass can run.
  bool Prepare(int width, int height);
  // Framebuffers that draw into the change mask must be released first.
  void ReleaseTargets() {
    pair_.Release();
    change_.Release();
  }
  // Targets, program and the failed flag; the warm-up and the ping-pong index survive.
  void Clean();
  void RestartWarmUp() { warmUp_.Restart(); }

  // r 1 where a pixel's luma or 0.8 x alpha moved by the threshold between the two newest stabilised
  // frames, else 0: written by the stabilise draw, read by Run.
  const RenderTarget& ChangeMask() const { return change_; }

  // One history pass over this frame's change mask. Does nothing unless Prepare succeeded.
  void Run(const ScreenQuad& quad, int width, int height, float decayParam, float dt);

  // The newest history (r trail, g confirmed raw motion), 0 while the pair does not exist.
  GLuint Newest() const { return pair_.Exists() ? pair_.Newest().texture() : 0; }
  bool ProgramFailed() const { return programFailed_; }

 private:
  PassProgram program_;
  bool programFailed_ = false;
  RenderTarget change_;  // this frame's change mask
  PingPongPair pair_;
  WarmUp warmUp_;
};

class InputStabilisation : public FramePass {
 public:
  explicit InputStabilisation(const FrameworkFeatures& features) : features_(&features) {}

  struct Settings {
    float edgeSmooth;
    bool personScope;      // "Scope" is "Person" or absent
    bool revealRequested;  // motion reveal on, "Motion_Mode" on and "Motion" above 0.001
    float motionSens;      // 0.6 when absent
    float motionDecay;     // 0.92 when absent
  };

  PassStage Stage() const override { return PassStage::Stab; }
  bool CompilePrograms() override;
  // Releases the program, the pair and the reveal history; clears the size and the active flags.
  // Warm-up counters and ping-pong indices survive. (Its targets follow the input's size and are
  // made as it runs.)
  void Release() override;
  // Steadies the frame's input, which then replaces the host's texture for every later pass.
  void Run(FrameState& frame) override;
  void OfferSamplers(SamplerRows& rows, GLuint empty) const override;

  // The whole stabilisation block of a frame. Returns the texture later passes sample as
  // `inputTexture`: the newest stabilised frame, or the host's texture when the block is skipped or
  // its targets cannot be made.
  GLuint Draw(const ScreenQuad& quad, const ffgl::FFGLTextureStruct& host, int renderWidth, int renderHeight,
              bool belowFullScale, float dt, const Settings& s);

  GLuint RevealField() const { return reveal_.Newest(); }
  // This frame's reveal change mask (see RevealHistory::ChangeMask), 0 while it does not exist.
  GLuint RevealChangeMask() const { return reveal_.ChangeMask().texture(); }
  bool Active() const { return active_; }
  bool RevealActive() const { return revealActive_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  const FrameworkFeatures* features_;
  PassProgram program_;
  PingPongPair pair_;
  GLuint output_ = 0;  // what this frame's later passes sample as the input
  int width_ = 0;
  int height_ = 0;
  WarmUp warmUp_;
  bool active_ = false;
  bool revealActive_ = false;
  RevealHistory reveal_;
  // The stabilise draw's targets while the reveal runs: member i of pair_ and the reveal's change
  // mask, as colour attachments 0 and 1. Released before either of their targets.
  MultiTargetFramebuffer withChangeMask_[2];

  // Makes the reveal's program and targets and the framebuffers over them when missing; on any
  // failure it keeps no framebuffer. True when this frame's reveal can run.
  bool PrepareReveal();
  // The framebuffers over the reveal's targets, then those targets.
  void ReleaseRevealTargets();
};

}  // namespace zub

#endif
