// The blit: when the render scale is below full size the main pass draws into a smaller target
// shared through the pool, and this pass upscales it into the host's framebuffer. Its program,
// pass, timer stage ("blit") and pool slot share the name.
#ifndef ZUB_PIPELINE_BLIT_PASS_H
#define ZUB_PIPELINE_BLIT_PASS_H

#include "pipeline/frame_pass.h"
#include "gpu/render_target_pool.h"

namespace zub {

class BlitPass : public FramePass {
 public:
  PassStage Stage() const override { return PassStage::Blit; }
  // The blit program is compiled when a frame first needs it.
  bool CompilePrograms() override { return true; }
  void Release() override;
  // Upscales the main pass's offscreen target into the host viewport.
  void Run(FrameState& frame) override;

  // Where the main pass draws at this scale: the pool's target of the render size when the scale
  // is below full size and both the program and the target can be had; otherwise null (draw
  // directly at full size).
  const RenderTarget* TargetForMainPass(const RenderScale& scale);

 private:
  PassProgram program_;  // the blit ("copy") program
  bool programFailed_ = false;
  PoolSlot blitSlot_;
};

}  // namespace zub

#endif
