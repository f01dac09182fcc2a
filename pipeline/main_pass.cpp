#include "pipeline/main_pass.h"

#include "pipeline/fx_base.h"

namespace zub {

void MainPass::Run(FrameState& frame) {
  FXBase& fx = effect_;
  // With debris on, the effect image takes the picture and the debris stage upscales it: no blit.
  frame.effectImage = fx.debris_.Activate(frame);
  frame.mainTarget = frame.effectImage ? nullptr : fx.blit_.TargetForMainPass(frame.scale);
  const RenderTarget* target = frame.effectImage ? frame.effectImage : frame.mainTarget;

  ScopedFramebufferBinding keepFramebuffers;
  const MainVariantKey key = variants_.KeyFor(fx.Parameters(), frame.parameters, frame.inertiaLowPassed);
  const SharedProgram& program = variants_.Use(key, fx, fx.MainProgram());
  if (target) {
    target->BindForDrawing();
    ClearBoundColour();
    glUniform2f(program.Location("resolution"), static_cast<float>(target->width()),
                static_cast<float>(target->height()));
  }
  SamplerRows samplers;
  for (const FramePass* pass : fx.passes_) pass->OfferSamplers(samplers, fx.emptyField_.get());
  for (const SamplerRow& row : samplers) {
    BindTextureUnit(row.unit, row.texture);
    glUniform1i(program.Location(row.uniform), row.unit);
  }
  for (const FramePass* pass : fx.passes_) pass->SetMainUniforms(program);
  glUniform2f(program.Location("maxUV"), frame.maxU, frame.maxV);
  glUniform2f(program.Location("fieldTexel"), frame.fieldTexelX, frame.fieldTexelY);
  glUniform1f(program.Location("beatClock"), fx.Clock().BeatClock());
  if (fx.features_.genericInertia) {
    glUniform1f(program.Location("fxInertiaPre"), frame.inertiaLowPassed ? 1.f : 0.f);
  }

  if (fx.features_.brand) fx.BrandUniforms(program.get());
  fx.PreDraw();
  frame.quad->Draw();
  fx.PostDraw();
  if (fx.features_.brand) fx.PostBrandDraw();

  for (const SamplerRow& row : samplers) BindTextureUnit(row.unit, 0);
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
}

bool MainPass::CompilePrograms() {
  FXBase& fx = effect_;
  // The inertia's form follows the output size, which the first frame brings: taps until then.
  const FrameworkParameters parameters = fx.parameterReader_.Read(fx.Parameters());
  variants_.Prepare(variants_.KeyFor(fx.Parameters(), parameters, false));
  return true;
}

}  // namespace zub
