// The mask field: where the effect applies (whole frame, alpha or luma key), its two blurs and the
// picture's luma, at the field size, smoothed over time.
#ifndef ZUB_PIPELINE_MASK_FIELD_H
#define ZUB_PIPELINE_MASK_FIELD_H

#include "pipeline/frame_pass.h"

namespace zub {

class MaskField : public FramePass {
 public:
  PassStage Stage() const override { return PassStage::Fields; }
  bool CompilePrograms() override;  // mask, blur, smoothing
  // Makes the work pair and the smoothed pair and restarts the smoothing.
  bool MakeTargets(const FieldSize& field) override;
  bool TargetsExist() const override { return workA_.Exists() && workB_.Exists() && smoothed_.Exists(); }
  void ReleaseTargets() override;
  void Release() override;
  void Run(FrameState& frame) override;
  void OfferSamplers(SamplerRows& rows, GLuint empty) const override;

  struct Settings {
    int mode;  // 0 alpha, 1 luma key, 2 full frame
    float lumaKey;
    float edgeSmooth;
  };
  // Mask pass, horizontal and vertical blur, temporal smoothing.
  void Draw(const FrameState& frame, const Settings& settings);

  // The newest smoothed field: r mask, g small blur, b large blur, a luma.
  GLuint Newest() const { return smoothed_.Newest().texture(); }

 private:
  PassProgram maskProgram_;
  PassProgram blurProgram_;
  PassProgram smoothProgram_;
  RenderTarget workA_;
  RenderTarget workB_;
  PingPongPair smoothed_;
  WarmUp warmUp_;
};

}  // namespace zub

#endif
