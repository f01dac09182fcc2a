#include "pipeline/mask_field.h"

#include <string>
#include <string_view>

#include "zub_glsl.h"

namespace zub {

namespace {

// A program text with `define` after its #version line.
std::string WithDefine(std::string_view text, const char* define) {
  std::string source(text);
  source.insert(source.find('\n') + 1, std::string(define) + "\n");
  return source;
}

}  // namespace

bool MaskField::CompilePrograms() {
  const bool mask = DrawsMotion()
                        ? maskProgram_.Compile("mask and motion", WithDefine(glsl::kMaskFS, "#define FX_WITH_MOTION 1"))
                        : maskProgram_.Compile("mask", glsl::kMaskFS);
  return mask && blurProgram_.Compile("horizontal blur", glsl::kBlurFS) &&
         smoothProgram_.Compile("vertical blur and smoothing", WithDefine(glsl::kBlurFS, "#define FX_SMOOTH 1"));
}

void MaskField::Release() {
  maskProgram_.Release();
  blurProgram_.Release();
  smoothProgram_.Release();
  ReleaseTargets();
}

bool MaskField::MakeTargets(const FieldSize& field) {
  if (!workA_.Create(field.width, field.height, TargetFormat::RG16F) ||
      !workB_.Create(field.width, field.height, TargetFormat::RG16F) ||
      !smoothed_.Create(field.width, field.height, TargetFormat::RGBA16F) ||
      (DrawsMotion() && (!withMotion_[0].Create({workA_, motion_->Member(0)}) ||
                         !withMotion_[1].Create({workA_, motion_->Member(1)})))) {
    ReleaseTargets();
    return false;
  }
  warmUp_.Restart();
  return true;
}

bool MaskField::TargetsExist() const {
  return workA_.Exists() && workB_.Exists() && smoothed_.Exists() &&
         (!DrawsMotion() || (withMotion_[0].Exists() && withMotion_[1].Exists()));
}

void MaskField::ReleaseTargets() {
  withMotion_[0].Release();
  withMotion_[1].Release();
  workA_.Release();
  workB_.Release();
  smoothed_.Release();
}

void MaskField::Run(FrameState& frame) {
  const FrameworkParameters& p = frame.parameters;
  Draw(frame, Settings{p.MaskMode(), p.lumaKey, p.edgeSmooth, p.motionSensField, p.motionDecayField});
  frame.maskField = Newest();
}

void MaskField::OfferSamplers(SamplerRows& rows, GLuint empty) const {
  rows.Offer(MainSampler::MaskField, smoothed_.Exists() ? Newest() : empty);
}

void MaskField::Draw(const FrameState& frame, const Settings& settings) {
  const ScreenQuad& quad = *frame.quad;
  auto maskUniforms = [&] {
    maskProgram_.Set("maxUV", frame.maxU, frame.maxV);
    maskProgram_.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
    maskProgram_.Set("maskMode", static_cast<float>(settings.mode));
    maskProgram_.Set("lumaKey", settings.lumaKey);
  };
  if (DrawsMotion()) {
    DrawPass(maskProgram_, withMotion_[motion_->NextIndex()],
             {{"inputTexture", frame.input}, {"prevTex", motion_->Newest()}}, quad, [&] {
               maskUniforms();
               motion_->SetUniforms(maskProgram_, frame, settings.motionSens, settings.motionDecay);
             });
    motion_->Drawn();
  } else {
    DrawPass(maskProgram_, workA_, {{"inputTexture", frame.input}}, quad, maskUniforms);
  }
  DrawPass(blurProgram_, workB_, {{"src", workA_.texture()}}, quad, [] {});
  const float k = PerFrameFactor(0.9f * settings.edgeSmooth, frame.dt);
  const float amin = settings.edgeSmooth > 0.001f ? 1.f - k : 1.f;
  DrawPass(smoothProgram_, smoothed_.Next(),
           {{"src", workB_.texture()}, {"prevTex", smoothed_.Newest().texture()}, {"maskTex", workA_.texture()}}, quad,
           [&] {
             smoothProgram_.Set("amin", amin);
             smoothProgram_.Set("warm", warmUp_.Uniform());
           });
  smoothed_.Flip();
  warmUp_.CountDown();
}

}  // namespace zub
