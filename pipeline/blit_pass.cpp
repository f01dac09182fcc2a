#include "pipeline/blit_pass.h"

#include <string>

#include "zub_glsl.h"

namespace zub {

void BlitPass::Release() {
  program_.Release();
  programFailed_ = false;
  fullSizeProgram_.Release();
  fullSizeProgramFailed_ = false;
  withKept_.Reset();
  checkedRender_ = 0;
  keptInput_.Release();
  keptWeights_.Release();
  blitSlot_.Release();
}

const RenderTarget* BlitPass::TargetForMainPass(const RenderScale& scale) {
  if (!scale.BelowFull()) return nullptr;
  if (!program_.Ready() && !programFailed_) programFailed_ = !program_.Compile("blit", glsl::kBlitFS);
  // With the plain blit, in the frame that already builds one: a later change of "Mix" builds nothing.
  CompileFullSizeProgram();
  if (program_.Ready() && blitSlot_.Acquire(scale.width, scale.height)) return blitSlot_.target();
  return nullptr;
}

void BlitPass::CompileFullSizeProgram() {
  if (fullSizeProgram_.Ready() || fullSizeProgramFailed_) return;
  std::string text = "#version 410 core\n";
  text += glsl::kFullSizeInput;
  text += glsl::kBlitFullSizeInputFS;
  fullSizeProgramFailed_ = !fullSizeProgram_.Compile("blit with the full-size input", text);
}

bool BlitPass::KeptTargetsFor(const RenderTarget& render) {
  CompileFullSizeProgram();
  if (!fullSizeProgram_.Ready()) return false;
  const int width = render.width(), height = render.height();
  if (!keptInput_.Exists() || !keptWeights_.Exists() || keptInput_.width() != width || keptInput_.height() != height) {
    withKept_.Reset();
    checkedRender_ = 0;
    if (!keptInput_.Create(width, height, TargetFormat::RGBA8) ||
        !keptWeights_.Create(width, height, TargetFormat::RGBA16F) || !(withKept_ = MakeFramebuffer())) {
      keptInput_.Release();
      keptWeights_.Release();
      withKept_.Reset();
      return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, withKept_.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, keptInput_.texture(), 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_TEXTURE_2D, keptWeights_.texture(), 0);
    const GLenum buffers[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
    glDrawBuffers(3, buffers);  // framebuffer state: kept with this framebuffer
  }
  // Attached by name every frame: a pool target let go and made again may come back under the same name.
  glBindFramebuffer(GL_FRAMEBUFFER, withKept_.get());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, render.texture(), 0);
  if (checkedRender_ != render.texture()) {
    checkedRender_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE ? render.texture() : 0;
  }
  return checkedRender_ != 0;
}

void BlitPass::BindForMainPass(const RenderTarget& target, bool mayKeepInput, FrameState& frame) {
  frame.keptInput = frame.keptWeights = 0;
  if (mayKeepInput && frame.scale.BelowFull() && KeptTargetsFor(target)) {
    // Bound by KeptTargetsFor.
    glViewport(0, 0, target.width(), target.height());
    const GLfloat transparent[4] = {0.f, 0.f, 0.f, 0.f};
    for (GLint buffer = 0; buffer < 3; ++buffer) glClearBufferfv(GL_COLOR, buffer, transparent);
    frame.keptInput = keptInput_.texture();
    frame.keptWeights = keptWeights_.texture();
    return;
  }
  target.BindForDrawing();
  ClearBoundColour();
}

void BlitPass::Run(FrameState& frame) {
  if (!frame.mainTarget) return;
  const GLint* viewport = frame.hostViewport;
  const ScopedScissor hostScissor(frame.hostScissor);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  // The plain copy where nothing was kept: the cheapest draw there is, on a software rasteriser most.
  const bool kept = frame.keptWeights != 0;
  const PassProgram& program = kept ? fullSizeProgram_ : program_;
  glUseProgram(program.id());
  if (kept) {
    const ScopedTextures textures(program, {{"src", frame.mainTarget->texture()},
                                            {"keptInput", frame.keptInput},
                                            {"keptWeights", frame.keptWeights},
                                            {"hostInput", frame.host.Handle}});
    program.Set("hostMaxUV", frame.maxU, frame.maxV);
    frame.quad->Draw();
  } else {
    const ScopedTextures textures(program, {{"src", frame.mainTarget->texture()}});
    frame.quad->Draw();
  }
  glUseProgram(0);
}

}  // namespace zub
