#include "pipeline/motion_field.h"

#include "zub_glsl.h"

namespace zub {

bool MotionField::CompilePrograms() {
  return !features_->motionField || program_.Compile("motion", glsl::kMotionFS);
}

void MotionField::Release() {
  program_.Release();
  pair_.Release();
}

bool MotionField::MakeTargets(const FieldSize& field) {
  if (!features_->motionField) return true;
  if (!pair_.Create(field.width, field.height, TargetFormat::RGBA16F)) return false;
  pair_.Clear();
  warmUp_.Restart();
  return true;
}

void MotionField::Run(FrameState& frame) {
  if (features_->motionField) Draw(frame, frame.parameters.motionSensField, frame.parameters.motionDecayField);
}

void MotionField::OfferSamplers(SamplerRows& rows, GLuint empty) const {
  rows.Add("motionField", 3, features_->motionField && pair_.Exists() ? Newest() : empty);
}

void MotionField::Draw(const FrameState& frame, float sens, float decayParam) {
  if (!program_.Ready() || !pair_.Exists()) return;
  DrawPass(program_, pair_.Next(), {{"inputTexture", 0, frame.input}, {"prevTex", 1, pair_.Newest().texture()}},
           *frame.quad, [&] {
             program_.Set("maxUV", frame.maxU, frame.maxV);
             program_.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
             program_.Set("sens", sens);
             program_.Set("decay", TrailDecay(decayParam, frame.dt));
             program_.Set("warm", warmUp_.Uniform());
           });
  pair_.Flip();
  warmUp_.CountDown();
}

}  // namespace zub
