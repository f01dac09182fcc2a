// The mask field: where the effect applies (whole frame, alpha or luma key), its two blurs and the
// picture's luma, at the field size, smoothed over time. Its first pass also draws the motion field
// when the effect has one: both read the same four points of the input.
#ifndef ZUB_PIPELINE_MASK_FIELD_H
#define ZUB_PIPELINE_MASK_FIELD_H

#include <array>

#include "pipeline/frame_pass.h"
#include "pipeline/motion_field.h"

namespace zub {

class MaskField : public FramePass {
 public:
  MaskField() = default;
  // With `motion` drawn by the first pass while its feature is on; its targets are made first.
  explicit MaskField(MotionField& motion) : motion_(&motion) {}

  PassStage Stage() const override { return PassStage::Fields; }
  bool CompilePrograms() override;  // mask (with the motion field's output or without), blur, smoothing
  // Makes the work pair and the smoothed pair and restarts the smoothing; with the motion field, the
  // first pass's framebuffers over the work target and each member of the motion pair.
  bool MakeTargets(const FieldSize& field) override;
  bool TargetsExist() const override;
  void ReleaseTargets() override;
  void Release() override;
  void Run(FrameState& frame) override;
  void OfferSamplers(SamplerRows& rows, GLuint empty) const override;

  struct Settings {
    int mode;  // 0 alpha, 1 luma key, 2 full frame
    float lumaKey;
    float edgeSmooth;
    float motionSens = 0.5f;   // the motion field's, when it is drawn
    float motionDecay = 0.9f;  // per 1/60 s
  };
  // Mask pass (and motion field), horizontal blur, vertical blur with the temporal smoothing.
  void Draw(const FrameState& frame, const Settings& settings);

  // The newest smoothed field: r mask, g small blur, b large blur, a luma.
  GLuint Newest() const { return smoothed_.Newest().texture(); }

 private:
  bool DrawsMotion() const { return motion_ && motion_->On(); }

  MotionField* motion_ = nullptr;
  PassProgram maskProgram_;
  PassProgram blurProgram_;    // the horizontal blur
  PassProgram smoothProgram_;  // the vertical blur with the smoothing
  RenderTarget workA_;
  RenderTarget workB_;
  PingPongPair smoothed_;
  std::array<MultiTargetFramebuffer, 2> withMotion_;  // workA_ and motion member i
  WarmUp warmUp_;
};

}  // namespace zub

#endif
