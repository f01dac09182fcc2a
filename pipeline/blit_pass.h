// The blit: when the render scale is below full size the main pass draws into a smaller target
// shared through the pool, and this pass upscales it into the host's framebuffer. Its program,
// pass, timer stage ("blit") and pool slot share the name.
// Beside its colour the reduced render keeps what of it is the input taken unchanged and the shares
// of that; the blit swaps that part, upscaled, for the host's input read at full size, so that
// wherever the look hands the input back the output is the input at its own size, and in between
// it moves from one to the other by the same shares.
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
  // Binds the main pass's target, with the kept input's targets beside it when they could be made,
  // and clears them all; the viewport is the render size.
  void BindForMainPass() const;

 private:
  // Makes the kept input's targets at the size of `render` and the framebuffer over all three;
  // false leaves none of them.
  bool MakeKeptTargets(const RenderTarget& render);

  PassProgram program_;  // the blit ("copy") program
  bool programFailed_ = false;
  PoolSlot blitSlot_;
  RenderTarget keptInput_;    // what of the render is the input unchanged, premultiplied
  RenderTarget keptWeights_;  // its shares at the pixel and at the effect's coordinate, and that offset
  MultiTargetFramebuffer withKept_;  // the pool's target and these two: colour attachments 0 to 2
};

}  // namespace zub

#endif
