#include "pipeline/motion_field.h"

namespace zub {

bool MotionField::MakeTargets(const FieldSize& field) {
  if (!On()) return true;
  if (!pair_.Create(field.width, field.height, TargetFormat::RGBA16F)) return false;
  pair_.Clear();
  warmUp_.Restart();
  return true;
}

void MotionField::OfferSamplers(SamplerRows& rows, GLuint empty) const {
  rows.Offer(MainSampler::MotionField, On() && pair_.Exists() ? Newest() : empty);
}

void MotionField::SetUniforms(const PassProgram& program, const FrameState& frame, float sens, float decayParam) const {
  program.Set("sens", sens);
  program.Set("decay", TrailDecay(decayParam, frame.dt));
  program.Set("warm", warmUp_.Uniform());
}

void MotionField::Drawn() {
  pair_.Flip();
  warmUp_.CountDown();
}

}  // namespace zub
