#include "bodies/physics_field.h"

#include "zub_glsl.h"

namespace zub {

bool PhysicsField::CompilePrograms() {
  if (!gradProgram_.Compile("physics gradients", glsl::kPhysGradFS) ||
      !physProgram_.Compile("physics", glsl::kPhysFS)) {
    return false;
  }
  return !features_->genericInertia || inertiaProgram_.Compile("inertia", glsl::kInertiaFS);
}

void PhysicsField::Release() {
  gradProgram_.Release();
  physProgram_.Release();
  inertiaProgram_.Release();
  ReleaseTargets();
}

bool PhysicsField::MakeTargets(const FieldSize& field) {
  if (!phys_.Create(field.width, field.height, TargetFormat::RGBA16F) ||
      !physV_.Create(field.width, field.height, TargetFormat::RGBA16F) ||
      !stateTargets_[0].Create({physV_.Member(0), phys_.Member(0)}) ||
      !stateTargets_[1].Create({physV_.Member(1), phys_.Member(1)}) ||
      !gradients_.Create(field.width + 2 * kGradientPad, field.height + 2 * kGradientPad, TargetFormat::RGBA32F)) {
    ReleaseTargets();
    return false;
  }
  inertiaField_.Release();
  if (features_->genericInertia && !inertiaField_.Create(field.width, field.height, TargetFormat::RGBA16F)) {
    ReleaseTargets();
    return false;
  }
  phys_.Clear();
  physV_.Clear();
  warmUp_.Restart();
  return true;
}

void PhysicsField::ReleaseTargets() {
  stateTargets_[0].Release();
  stateTargets_[1].Release();
  phys_.Release();
  physV_.Release();
  gradients_.Release();
  inertiaField_.Release();
  lowPassed_ = false;
}

void PhysicsField::Run(FrameState& frame) {
  frame.dt = frame.clock->UpdateFrameTimeStep(frame.hostTime);
  const float inertia = frame.parameters.inertia;
  lowPassed_ = Draw(frame, frame.maskField, inertia, frame.bigOutput && inertia > 0.f, frame.aspYX);
  frame.inertiaLowPassed = lowPassed_;
}

void PhysicsField::OfferSamplers(SamplerRows& rows, GLuint empty) const {
  rows.Offer(MainSampler::PhysField, phys_.Exists() ? PhysTex() : empty);
  rows.Offer(MainSampler::InertiaField, lowPassed_ ? InertiaField() : empty);
}

bool PhysicsField::Draw(const FrameState& frame, GLuint maskField, float inertia, bool lowPass, float aspYX) {
  const ScreenQuad& quad = *frame.quad;
  const GLuint previous = phys_.Newest().texture();
  const GLuint previousV = physV_.Newest().texture();
  DrawPass(gradProgram_, gradients_, {{"fieldTex", maskField}, {"physVTex", previousV}}, quad, [&] {
    gradProgram_.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
    gradProgram_.Set("gradPad", static_cast<float>(kGradientPad));
  });
  // One draw writes both next members (physVTex's and physTex's) from the old state.
  const MultiTargetFramebuffer& next = stateTargets_[phys_.index() ^ 1];
  DrawPass(physProgram_, next,
           {{"fieldTex", maskField}, {"physTex", previous}, {"physVTex", previousV}, {"gradTex", gradients_.texture()}},
           quad, [&] {
             physProgram_.Set("gradTexel", 1.f / gradients_.width(), 1.f / gradients_.height());
             physProgram_.Set("gradPad", static_cast<float>(kGradientPad));
             physProgram_.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
             physProgram_.Set("dt", frame.dt);
             physProgram_.Set("warm", warmUp_.Uniform());
             physProgram_.Set("inertia", inertia);
           });
  phys_.Flip();
  physV_.Flip();
  warmUp_.CountDown();

  if (!lowPass || !inertiaField_.Exists() || !inertiaProgram_.Ready()) return false;
  DrawPass(inertiaProgram_, inertiaField_, {{"physTex", phys_.Newest().texture()}}, quad,
           [&] { inertiaProgram_.Set("aspYX", aspYX); });
  return true;
}

}  // namespace zub
