#include "pipeline/blit_pass.h"

#include "zub_glsl.h"

namespace zub {

void BlitPass::Release() {
  program_.Release();
  programFailed_ = false;
  blitSlot_.Release();
}

const RenderTarget* BlitPass::TargetForMainPass(const RenderScale& scale) {
  if (!scale.BelowFull()) return nullptr;
  if (!program_.Ready() && !programFailed_) programFailed_ = !program_.Compile("blit", glsl::kBlitFS);
  if (program_.Ready() && blitSlot_.Acquire(scale.width, scale.height)) return blitSlot_.target();
  return nullptr;
}

void BlitPass::Run(FrameState& frame) {
  if (!frame.mainTarget) return;
  const GLint* viewport = frame.hostViewport;
  const ScopedScissor hostScissor(frame.hostScissor);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glUseProgram(program_.id());
  BindTextureUnit(0, frame.mainTarget->texture());
  program_.SetInt("src", 0);
  frame.quad->Draw();
  BindTextureUnit(0, 0);
  glUseProgram(0);
}

}  // namespace zub
