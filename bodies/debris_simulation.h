// The debris stage: up to 96 pieces shed by the moving body, one texel per piece in four RGBA32F
// 96 x 1 state textures (a ping-pong pair each), advanced once a frame by four draws of one program;
// the atlas of the pieces' pictures (RGBA8 384 x 256, a pair) refreshed for newborn pieces; then the
// renderer draws the pieces and the effect image into the host's framebuffer. The effect image is
// the pool's shared target of the render size below full scale and of the output's size at full scale,
// which the main pass fills when debris is on.
#ifndef ZUB_BODIES_DEBRIS_SIMULATION_H
#define ZUB_BODIES_DEBRIS_SIMULATION_H

#include <functional>
#include <string>
#include <utility>

#include "bodies/debris_materials.h"
#include "bodies/debris_render.h"
#include "gpu/render_target_pool.h"
#include "pipeline/frame_pass.h"

namespace zub {

class MotionField;
class PhysicsField;

// The frame seed of the debris hash for the frame counter `counter`: 1 plus 61.8 times the
// fractional part of counter x golden ratio, taken in double precision. It stays below 64, where the
// hash's fract(seed x 456.21) keeps a fine fraction in 32-bit float, and consecutive frames' seeds
// are spread over the whole range.
float DebrisSeed(int counter);

// One simulation step's inputs (textures not owned).
struct DebrisStepInputs {
  GLuint effectImage = 0;
  float aspect = 1.7778f;  // effect image width / height
  GLuint physTex = 0;      // rg body velocity
  GLuint maskField = 0;    // r mask, g small blur, b large blur
  GLuint motionField = 0;  // r motion history; 0 when there is no motion field (the mask field stands in)
  float dt = 1.f / 60.f;
  float amount = 0.35f;  // "Debris"
  float inertia = 1.f;   // "Inertia"
  float collide = 1.f;   // "Collide"
  float ground = 1.f;    // "Ground"
  float seed = 1.f;
  const DebrisMaterial* material = nullptr;
};

class DebrisSimulation : public FramePass {
 public:
  DebrisSimulation(const FrameworkFeatures& features, const PhysicsField& physics, const MotionField& motion)
      : features_(&features), physics_(&physics), motion_(&motion) {}

  PassStage Stage() const override { return PassStage::Debris; }
  // The debris programs are compiled by the first frame that wants debris.
  bool CompilePrograms() override { return true; }
  // Programs, state, atlas and the effect image slot; the failed flag and the stored size reset.
  // The frame counter and the particle clock carry on.
  void Release() override;
  // The per-frame values, the simulation, the atlas and the render pass, when the main pass drew into
  // the effect image this frame.
  void Run(FrameState& frame) override;

  // The automatic material row ("Material" "Auto"), given by the effect at set-up.
  void SetAutoMaterialRow(int row) { autoRow_ = row; }
  // Whether this frame has debris: "Material" not "None", "Debris" above 0.001 and the resources
  // prepared for the effect image's size. The effect image target to draw the main pass into, or null.
  const RenderTarget* Activate(const FrameState& frame);
  // Makes sure the programs (with the render program of the material row Activate chose), the state
  // and atlas pairs and the effect image target of this size exist. A failed compile switches debris
  // off without retrying until Release, keeping the pieces' state; partly made textures are released.
  bool Prepare(int width, int height);

  // Tests see each attempt to compile the simulation program and may change its fragment text (to one
  // that does not compile); nothing edits it otherwise.
  void EditSimulationSource(std::function<void(std::string&)> edit) { editSimulationSource_ = std::move(edit); }
  // The same for the shapes' render programs.
  void EditShapeSource(std::function<void(std::string&)> edit) { renderer_.EditShapeSource(std::move(edit)); }
  // Every material shaded at the output's resolution, for tests that compare with the exact render.
  void ShadeExactly(bool exact) { renderer_.ShadeExactly(exact); }

  // The four simulation draws from the current state into the other, the atlas pass, then the flip.
  void Step(const DebrisStepInputs& inputs, const ScreenQuad& quad);

  // The newest state texture of a stage (0 to 3) and the newest atlas; 0 before Prepare.
  GLuint StateTexture(int stage) const { return states_[index_][stage].texture(); }
  GLuint Atlas() const { return atlas_[index_].texture(); }
  int FrameCounter() const { return counter_; }
  float ParticleClock() const { return ptime_; }

 private:
  // The simulation, atlas and render programs, with the render program of this material's shape.
  bool CompileAll(const DebrisMaterial& material);
  bool MakeTextures();
  void ReleaseTextures();
  void Render(const FrameState& frame, const DebrisMaterial& material, float aspect);

  const FrameworkFeatures* features_;
  const PhysicsField* physics_;
  const MotionField* motion_;
  int autoRow_ = kDigitalMaterialRow;
  int row_ = 0;  // this frame's material row, set by Activate

  PassProgram simProgram_;
  PassProgram atlasProgram_;
  DebrisRenderer renderer_;
  bool programsFailed_ = false;
  std::function<void(std::string&)> editSimulationSource_;

  RenderTarget states_[2][4];  // [debris index][stage]
  RenderTarget atlas_[2];
  int index_ = 0;  // the newest state and atlas; flips after the atlas pass
  PoolSlot effectImage_;
  int preparedWidth_ = 0;
  int preparedHeight_ = 0;

  int counter_ = 0;    // frames simulated, never reset
  float ptime_ = 0.f;  // the particle clock, seconds modulo 4096
};

}  // namespace zub

#endif
