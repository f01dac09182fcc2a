// The physics field: per field texel, the body's velocity (uv per second) and a damped spring that
// the body's acceleration drives, whose displacement gives the picture its lag and overshoot; and
// the low-passed displacement that generic inertia reads on big outputs.
#ifndef ZUB_BODIES_PHYSICS_FIELD_H
#define ZUB_BODIES_PHYSICS_FIELD_H

#include "pipeline/frame_context.h"
#include "pipeline/pass_program.h"

namespace zub {

class PhysicsField {
 public:
  // The physics program always; the low-pass only with generic inertia.
  bool CompilePrograms(bool genericInertia);
  void ReleasePrograms();

  // Makes physTex and physVTex (ping-pong pairs) at the field size and clears them, keeping the
  // caller's viewport; makes inertiaField (not cleared) with generic inertia; restarts the warm-up.
  bool AllocateTargets(int fieldHeight, bool genericInertia);
  void ReleaseTargets();
  bool TargetsExist() const { return phys_.Exists() && physV_.Exists(); }

  // Both physics stages from `maskField` (the newest smoothed mask field), with frame.dt already this
  // frame's step; then, when `lowPass` and inertiaField exists, the low-pass with the viewport's
  // height / width `aspYX`.
  void Run(const FrameContext& frame, GLuint maskField, float inertia, bool lowPass, float aspYX);

  // The newest physTex: rg body velocity, ba displacement.
  GLuint PhysTex() const { return phys_.Newest().texture(); }
  // The newest physVTex: rg spring velocity, b and a the mask signal (g, a) it was computed from.
  GLuint PhysVTex() const { return physV_.Newest().texture(); }
  // The low-passed displacement in rg, or 0 without generic inertia.
  GLuint InertiaField() const { return inertiaField_.texture(); }

 private:
  PassProgram physProgram_;
  PassProgram inertiaProgram_;
  PingPongPair phys_;   // physTex
  PingPongPair physV_;  // physVTex: spring velocity and the mask signal it was computed from
  RenderTarget inertiaField_;
  WarmUp warmUp_;
};

}  // namespace zub

#endif
