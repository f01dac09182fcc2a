// The mask field: where the effect applies (whole frame, alpha or luma key), its two blurs and the
// picture's luma, at 480 x H_f, smoothed over time.
#ifndef ZUB_PIPELINE_MASK_FIELD_H
#define ZUB_PIPELINE_MASK_FIELD_H

#include "pipeline/frame_context.h"
#include "pipeline/pass_program.h"

namespace zub {

class MaskField {
 public:
  bool CompilePrograms();  // mask, blur, smoothing
  bool CompileSmoothing();
  void ReleasePrograms();

  // Makes the work pair and the smoothed pair at the field size and restarts the smoothing.
  bool AllocateTargets(int fieldHeight);
  void ReleaseTargets();
  bool TargetsExist() const { return workA_.Exists() && workB_.Exists(); }

  struct Settings {
    int mode;        // 0 alpha, 1 luma key, 2 full frame
    float lumaKey;
    float edgeSmooth;
  };
  // Mask pass, horizontal and vertical blur, temporal smoothing.
  void Run(const FrameContext& frame, const Settings& settings);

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
