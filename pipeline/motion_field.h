// Where the picture moves: the motion field (luma change at 480 x H_f with a spreading, fading
// trail) and the reveal history (neighbourhood-confirmed change between two stabilised frames at the
// stabilisation size, with its own trail).
#ifndef ZUB_PIPELINE_MOTION_FIELD_H
#define ZUB_PIPELINE_MOTION_FIELD_H

#include "pipeline/frame_context.h"
#include "pipeline/pass_program.h"

namespace zub {

class MotionField {
 public:
  bool CompileProgram();
  void ReleaseProgram() { program_.Release(); }

  // Makes the pair at the field size, cleared to 0 (the caller's viewport is kept), and restarts
  // the warm-up. On failure nothing is left.
  bool AllocateTargets(int fieldHeight);
  void ReleaseTargets() { pair_.Release(); }
  bool TargetsExist() const { return pair_.Exists(); }

  // One motion pass from frame.input. `decayParam` is the per-1/60 s trail factor; the caller
  // passes its fallbacks for absent parameters. Does nothing without program or targets.
  void Run(const FrameContext& frame, float sens, float decayParam);

  // The newest field: r trail, g raw motion, b luma, a 1.
  GLuint Newest() const { return pair_.Newest().texture(); }

 private:
  PassProgram program_;
  PingPongPair pair_;
  WarmUp warmUp_;
};

// The reveal history with its lazily compiled program. Its warm-up restarts whenever the pair is
// (re)made or the owner restarts it; the pass trusts its history only when this warm-up and the
// stabilisation's are both done.
class RevealHistory {
 public:
  // Compiles the program once (never again after a failure) and makes the pair when it is missing.
  // True when the pass can run.
  bool Prepare(int width, int height);
  void ReleaseTargets() { pair_.Release(); }
  // Targets, program and the failed flag; the warm-up and the ping-pong index survive.
  void Clean();
  void RestartWarmUp() { warmUp_.Restart(); }

  // One reveal pass comparing the two stabilised frames. Does nothing unless Prepare succeeded.
  void Run(const ScreenQuad& quad, GLuint newestStabilised, GLuint previousStabilised, int width, int height,
           float thr, float decayParam, float dt, bool stabilisationWarm);

  // The newest history (r trail, g confirmed raw motion), 0 while the pair does not exist.
  GLuint Newest() const { return pair_.Exists() ? pair_.Newest().texture() : 0; }
  bool ProgramFailed() const { return programFailed_; }

 private:
  PassProgram program_;
  bool programFailed_ = false;
  PingPongPair pair_;
  WarmUp warmUp_;
};

}  // namespace zub

#endif
