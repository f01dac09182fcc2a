#include "bodies/physics_field.h"

#include "zub_glsl.h"

namespace zub {

bool PhysicsField::CompilePrograms(bool genericInertia) {
  if (!physProgram_.Compile(glsl::kPhysFS)) return false;
  return !genericInertia || inertiaProgram_.Compile(glsl::kInertiaFS);
}

void PhysicsField::ReleasePrograms() {
  physProgram_.Release();
  inertiaProgram_.Release();
}

bool PhysicsField::AllocateTargets(int fieldHeight, bool genericInertia) {
  if (!phys_.Create(kFieldWidth, fieldHeight, TargetFormat::RGBA16F) ||
      !physV_.Create(kFieldWidth, fieldHeight, TargetFormat::RGBA16F)) {
    ReleaseTargets();
    return false;
  }
  inertiaField_.Release();
  if (genericInertia && !inertiaField_.Create(kFieldWidth, fieldHeight, TargetFormat::RGBA16F)) {
    ReleaseTargets();
    return false;
  }
  phys_.Clear();
  physV_.Clear();
  warmUp_.Restart();
  return true;
}

void PhysicsField::ReleaseTargets() {
  phys_.Release();
  physV_.Release();
  inertiaField_.Release();
}

void PhysicsField::Run(const FrameContext& frame, GLuint maskField, float inertia, bool lowPass, float aspYX) {
  const ScreenQuad& quad = *frame.quad;
  const GLuint previous = phys_.Newest().texture();
  const GLuint previousV = physV_.Newest().texture();
  // Both stages read the same old state; the second does not see what the first wrote.
  for (int stage = 0; stage < 2; ++stage) {
    const RenderTarget& target = stage == 0 ? physV_.Next() : phys_.Next();
    DrawPass(physProgram_, target,
             {{"fieldTex", 0, maskField}, {"physTex", 1, previous}, {"physVTex", 2, previousV}}, quad, [&] {
               physProgram_.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
               physProgram_.Set("dt", frame.dt);
               physProgram_.Set("warm", warmUp_.Uniform());
               physProgram_.Set("inertia", inertia);
               physProgram_.Set("stage", static_cast<float>(stage));
             });
  }
  phys_.Flip();
  physV_.Flip();
  warmUp_.CountDown();

  if (lowPass && inertiaField_.Exists() && inertiaProgram_.Ready()) {
    DrawPass(inertiaProgram_, inertiaField_, {{"physTex", 0, phys_.Newest().texture()}}, quad,
             [&] { inertiaProgram_.Set("aspYX", aspYX); });
  }
}

}  // namespace zub
