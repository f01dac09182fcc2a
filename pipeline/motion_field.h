// Where the picture moves: the motion field, luma change at the field size with a spreading, fading
// trail. It is drawn by the mask field's first pass (`MaskField`), which reads the same four points of
// the input; this class keeps its pair, its warm-up and its uniforms.
#ifndef ZUB_PIPELINE_MOTION_FIELD_H
#define ZUB_PIPELINE_MOTION_FIELD_H

#include "gpu/pass_program.h"
#include "pipeline/frame_pass.h"

namespace zub {

class MotionField : public FramePass {
 public:
  explicit MotionField(const FrameworkFeatures& features) : features_(&features) {}

  PassStage Stage() const override { return PassStage::Fields; }
  bool CompilePrograms() override { return true; }  // its program is the mask field's
  // Makes the pair, cleared to 0 (the caller's viewport is kept), and restarts the warm-up. On
  // failure nothing is left. Nothing to make without the motion field feature.
  bool MakeTargets(const FieldSize& field) override;
  bool TargetsExist() const override { return !On() || pair_.Exists(); }
  void ReleaseTargets() override { pair_.Release(); }
  void Release() override { pair_.Release(); }
  void Run(FrameState& /*frame*/) override {}  // drawn by the mask field's first pass
  void OfferSamplers(SamplerRows& rows, GLuint empty) const override;

  // Whether the effect has the motion field.
  bool On() const { return features_->motionField; }
  // Member i of the pair, which the mask pass's framebuffers take as their second attachment, and
  // the index of the one the next draw writes.
  const RenderTarget& Member(int i) const { return pair_.Member(i); }
  int NextIndex() const { return pair_.index() ^ 1; }
  // The motion uniforms of the mask pass's program for one draw: `decayParam` is the per-1/60 s trail
  // factor, `prevTex` (unit 1) is to be bound to Newest().
  void SetUniforms(const PassProgram& program, const FrameState& frame, float sens, float decayParam) const;
  // After that draw: the next member becomes the newest and the warm-up counts down.
  void Drawn();

  // The newest field: r trail, g raw motion, b luma, a 1.
  GLuint Newest() const { return pair_.Newest().texture(); }

 private:
  const FrameworkFeatures* features_;
  PingPongPair pair_;
  WarmUp warmUp_;
};

}  // namespace zub

#endif
