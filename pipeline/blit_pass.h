// The blit: when the render scale is below full size the main pass draws into a smaller target
// shared through the pool, and this pass upscales it into the host's framebuffer. Its program,
// pass, timer stage ("blit") and pool slot share the name.
// Below full size the main pass also writes what of its picture is the input taken unchanged and
// the shares of that, into two targets of the render size held here; the blit, and the debris stage
// when it upscales instead, swap that part for the host's input read at full size, so that wherever
// the look hands the input back the output is the input at its own size.
#ifndef ZUB_PIPELINE_BLIT_PASS_H
#define ZUB_PIPELINE_BLIT_PASS_H

#include "gpu/render_target_pool.h"
#include "pipeline/frame_pass.h"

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
  // Binds `target` for the main pass and clears it; below full size, when the frame may keep some of
  // the input (`mayKeepInput`), with the kept input's targets beside it when they can be had, which
  // the frame then names. The viewport is the target's.
  void BindForMainPass(const RenderTarget& target, bool mayKeepInput, FrameState& frame);

 private:
  // Compiles the blit with the full-size input unless it is ready or has failed.
  void CompileFullSizeProgram();
  // The kept input's targets at the size of `render` and the framebuffer that draws into `render`
  // and them; false when they cannot be had.
  bool KeptTargetsFor(const RenderTarget& render);

  PassProgram program_;  // the blit ("copy") program
  bool programFailed_ = false;
  // The blit of a frame that kept some of the input; compiled with the plain one.
  PassProgram fullSizeProgram_;
  bool fullSizeProgramFailed_ = false;
  PoolSlot blitSlot_;
  RenderTarget keptInput_;    // what of the render is the input unchanged, premultiplied
  RenderTarget keptWeights_;  // its shares at the pixel and at the effect's coordinate, and that offset
  // Colour attachments 0 to 2: the render (attached each frame: the pool's targets come and go) and
  // the two above.
  GLFramebuffer withKept_;
  GLuint checkedRender_ = 0;  // the render texture last found to complete it
};

}  // namespace zub

#endif
