#include "pipeline/mask_field.h"

#include <string>

#include "zub_glsl.h"

namespace zub {

namespace {

// The blur's text with the temporal smoothing after its vertical pass (the define goes after the
// #version line).
std::string BlurAndSmoothingSource() {
  std::string text(glsl::kBlurFS);
  text.insert(text.find('\n') + 1, "#define FX_SMOOTH 1\n");
  return text;
}

}  // namespace

bool MaskField::CompilePrograms() {
  return maskProgram_.Compile("mask", glsl::kMaskFS) && blurProgram_.Compile("blur", glsl::kBlurFS) &&
         smoothProgram_.Compile("vertical blur and smoothing", BlurAndSmoothingSource());
}

void MaskField::Release() {
  maskProgram_.Release();
  blurProgram_.Release();
  smoothProgram_.Release();
  ReleaseTargets();
}

bool MaskField::MakeTargets(const FieldSize& field) {
  if (!workA_.Create(field.width, field.height, TargetFormat::RGBA16F) ||
      !workB_.Create(field.width, field.height, TargetFormat::RGBA16F) ||
      !smoothed_.Create(field.width, field.height, TargetFormat::RGBA16F)) {
    ReleaseTargets();
    return false;
  }
  warmUp_.Restart();
  return true;
}

void MaskField::ReleaseTargets() {
  workA_.Release();
  workB_.Release();
  smoothed_.Release();
}

void MaskField::Run(FrameState& frame) {
  const FrameworkParameters& p = frame.parameters;
  Draw(frame, Settings{p.MaskMode(), p.lumaKey, p.edgeSmooth});
  frame.maskField = Newest();
}

void MaskField::OfferSamplers(SamplerRows& rows, GLuint empty) const {
  rows.Add("maskField", 1, smoothed_.Exists() ? Newest() : empty);
}

void MaskField::Draw(const FrameState& frame, const Settings& settings) {
  const ScreenQuad& quad = *frame.quad;
  DrawPass(maskProgram_, workA_, {{"inputTexture", 0, frame.input}}, quad, [&] {
    maskProgram_.Set("maxUV", frame.maxU, frame.maxV);
    maskProgram_.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
    maskProgram_.Set("maskMode", static_cast<float>(settings.mode));
    maskProgram_.Set("lumaKey", settings.lumaKey);
  });
  DrawPass(blurProgram_, workB_, {{"src", 0, workA_.texture()}}, quad, [&] { blurProgram_.Set("passIndex", 0.f); });
  const float k = PerFrameFactor(0.9f * settings.edgeSmooth, frame.dt);
  const float amin = settings.edgeSmooth > 0.001f ? 1.f - k : 1.f;
  DrawPass(smoothProgram_, smoothed_.Next(),
           {{"src", 0, workB_.texture()}, {"prevTex", 1, smoothed_.Newest().texture()}}, quad, [&] {
             smoothProgram_.Set("passIndex", 1.f);
             smoothProgram_.Set("amin", amin);
             smoothProgram_.Set("warm", warmUp_.Uniform());
           });
  smoothed_.Flip();
  warmUp_.CountDown();
}

}  // namespace zub
