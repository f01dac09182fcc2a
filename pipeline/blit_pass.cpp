#include "pipeline/blit_pass.h"

#include "zub_glsl.h"

namespace zub {

void BlitPass::Release() {
  program_.Release();
  programFailed_ = false;
  withKept_.Release();
  keptInput_.Release();
  keptWeights_.Release();
  blitSlot_.Release();
}

bool BlitPass::MakeKeptTargets(const RenderTarget& render) {
  withKept_.Release();
  if ((keptInput_.width() != render.width() || keptInput_.height() != render.height() || !keptInput_.Exists() ||
       !keptWeights_.Exists()) &&
      !(keptInput_.Create(render.width(), render.height(), TargetFormat::RGBA8) &&
        keptWeights_.Create(render.width(), render.height(), TargetFormat::RGBA16F))) {
    keptInput_.Release();
    keptWeights_.Release();
    return false;
  }
  return withKept_.Create({render, keptInput_, keptWeights_});
}

const RenderTarget* BlitPass::TargetForMainPass(const RenderScale& scale) {
  if (!scale.BelowFull()) return nullptr;
  if (!program_.Ready() && !programFailed_) programFailed_ = !program_.Compile("blit", glsl::kBlitFS);
  const RenderTarget* held = blitSlot_.target();
  if (!program_.Ready() || !blitSlot_.Acquire(scale.width, scale.height)) {
    withKept_.Release();
    return nullptr;
  }
  // The framebuffer holds the pool's texture: made again whenever the slot holds another entry.
  const RenderTarget* render = blitSlot_.target();
  if (render != held || !withKept_.Exists() || keptInput_.width() != render->width() ||
      keptInput_.height() != render->height()) {
    MakeKeptTargets(*render);
  }
  return render;
}

void BlitPass::BindForMainPass() const {
  if (withKept_.Exists()) {
    withKept_.BindForDrawing();
    withKept_.ClearBound();
  } else {
    blitSlot_.target()->BindForDrawing();
    ClearBoundColour();
  }
}

void BlitPass::Run(FrameState& frame) {
  if (!frame.mainTarget) return;
  const GLint* viewport = frame.hostViewport;
  const ScopedScissor hostScissor(frame.hostScissor);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glUseProgram(program_.id());
  // Without the kept input's targets the weights read as zero: a plain upscale.
  const GLuint weights = withKept_.Exists() ? keptWeights_.texture() : 0;
  BindTextureUnit(0, frame.mainTarget->texture());
  BindTextureUnit(1, keptInput_.texture());
  BindTextureUnit(2, weights);
  BindTextureUnit(3, frame.host.Handle);
  program_.SetInt("src", 0);
  program_.SetInt("keptInput", 1);
  program_.SetInt("keptWeights", 2);
  program_.SetInt("hostInput", 3);
  program_.Set("maxUV", frame.maxU, frame.maxV);
  frame.quad->Draw();
  for (GLint unit : {3, 2, 1, 0}) BindTextureUnit(unit, 0);
  glUseProgram(0);
}

}  // namespace zub
