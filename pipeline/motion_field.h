// Where the picture moves: the motion field, luma change at the field size with a spreading, fading
// trail.
#ifndef ZUB_PIPELINE_MOTION_FIELD_H
#define ZUB_PIPELINE_MOTION_FIELD_H

#include "pipeline/frame_pass.h"

namespace zub {

class MotionField : public FramePass {
 public:
  explicit MotionField(const FrameworkFeatures& features) : features_(&features) {}

  PassStage Stage() const override { return PassStage::Fields; }
  bool CompilePrograms() override;
  // Makes the pair, cleared to 0 (the caller's viewport is kept), and restarts the warm-up. On
  // failure nothing is left. Nothing to make without the motion field feature.
  bool MakeTargets(const FieldSize& field) override;
  bool TargetsExist() const override { return !features_->motionField || pair_.Exists(); }
  void ReleaseTargets() override { pair_.Release(); }
  void Release() override;
  void Run(FrameState& frame) override;
  void OfferSamplers(SamplerRows& rows, GLuint empty) const override;

  // One motion pass from frame.input. `decayParam` is the per-1/60 s trail factor. Does nothing
  // without program or targets.
  void Draw(const FrameState& frame, float sens, float decayParam);

  // The newest field: r trail, g raw motion, b luma, a 1.
  GLuint Newest() const { return pair_.Newest().texture(); }

 private:
  const FrameworkFeatures* features_;
  PassProgram program_;
  PingPongPair pair_;
  WarmUp warmUp_;
};

}  // namespace zub

#endif
