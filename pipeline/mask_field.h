// The mask field: where the effect applies (whole frame, alpha or luma key), its two blurs and the
// picture's luma, at the field size, smoothed over time.
#ifndef ZUB_PIPELINE_MASK_FIELD_H
#define ZUB_PIPELINE_MASK_FIELD_H

#include "pipeline/frame_pass.h"

namespace zub {

class MaskField : public FramePass {
 public:
  PassStage Stage() const override { return PassStage::Fields; }
  bool CompilePrograms() override;  // mask, blur (with and without its large kernel), smoothing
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
    bool largeBlur = true;  // false: nobody reads b this frame, so its blur is left out
  };
  // Mask pass, horizontal and vertical blur, temporal smoothing. The first frame with the large
  // blur after frames without it takes b unsmoothed: its history is not this field's.
  void Draw(const FrameState& frame, const Settings& settings);

  // The newest smoothed field: r mask, g small blur, b large blur, a luma.
  GLuint Newest() const { return smoothed_.Newest().texture(); }

 private:
  PassProgram maskProgram_;
  PassProgram blurProgram_;
  PassProgram smallBlurProgram_;  // the blur without its large kernel: b is 0
  PassProgram smoothProgram_;
  RenderTarget workA_;
  RenderTarget workB_;
  PingPongPair smoothed_;
  WarmUp warmUp_;
  bool largeBlurStale_ = false;  // b was left out since the last smoothing that had it
};

}  // namespace zub

#endif
