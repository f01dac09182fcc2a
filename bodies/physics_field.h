// The physics field: per field texel, the body's velocity (uv per second) and a damped spring that
// the body's acceleration drives, whose displacement gives the picture its lag and overshoot; and
// the low-passed displacement that generic inertia reads on big outputs.
#ifndef ZUB_BODIES_PHYSICS_FIELD_H
#define ZUB_BODIES_PHYSICS_FIELD_H

#include "pipeline/frame_pass.h"

namespace zub {

class PhysicsField : public FramePass {
 public:
  explicit PhysicsField(const FrameworkFeatures& features) : features_(&features) {}

  PassStage Stage() const override { return PassStage::Fields; }
  // The gradient and physics programs always; the low-pass only with generic inertia.
  bool CompilePrograms() override;
  // Makes physTex and physVTex (ping-pong pairs) and the framebuffers that write both members of one
  // side at once, and clears them, keeping the caller's viewport; makes the gradient target;
  // makes inertiaField (not cleared) with generic inertia; restarts the warm-up.
  bool MakeTargets(const FieldSize& field) override;
  bool TargetsExist() const override {
    return phys_.Exists() && physV_.Exists() && stateTargets_[0].Exists() && stateTargets_[1].Exists() &&
           gradients_.Exists();
  }
  void ReleaseTargets() override;
  void Release() override;
  // The frame's time step advances here: the passes before it fade with the previous frame's.
  void Run(FrameState& frame) override;
  void OfferSamplers(SamplerRows& rows, GLuint empty) const override;

  // The mask signal's gradients, then both physics stages from `maskField` (the newest smoothed
  // mask field), with frame.dt this frame's step; then, when `lowPass` and inertiaField exists, the
  // low-pass with the output's height / width `aspYX`. True when the low-pass ran.
  bool Draw(const FrameState& frame, GLuint maskField, float inertia, bool lowPass, float aspYX);

  // The newest physTex: rg body velocity, ba displacement.
  GLuint PhysTex() const { return phys_.Newest().texture(); }
  // The newest physVTex: rg spring velocity, b and a the mask signal (g, a) it was computed from.
  GLuint PhysVTex() const { return physV_.Newest().texture(); }
  // The low-passed displacement in rg, or 0 without generic inertia.
  GLuint InertiaField() const { return inertiaField_.texture(); }
  // This frame's gradient target (see gradients_).
  GLuint Gradients() const { return gradients_.texture(); }

  // Border of the gradient target on each side: the physics window reaches three texels from its
  // centre, and a bilinear read one texel further.
  static constexpr int kGradientPad = 4;

 private:
  const FrameworkFeatures* features_;
  PassProgram gradProgram_;
  PassProgram physProgram_;
  PassProgram inertiaProgram_;
  PingPongPair phys_;   // physTex
  PingPongPair physV_;  // physVTex: spring velocity and the mask signal it was computed from
  // Member i of physV_ and of phys_ (colour attachments 0 and 1): the two pairs flip together.
  MultiTargetFramebuffer stateTargets_[2];
  // RGBA32F, the field grown by kGradientPad on every side: rg the mask signal's gradient (per uv),
  // b its change since the previous frame. Half floats would cost the flow estimate accuracy.
  RenderTarget gradients_;
  RenderTarget inertiaField_;
  WarmUp warmUp_;
  bool lowPassed_ = false;  // inertiaField holds this frame's low-pass
};

}  // namespace zub

#endif
