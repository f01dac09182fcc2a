// The contract every pass family of the frame keeps, and what one frame hands its passes. A pass
// family (stabilisation, mask field, physics, ...) is one class behind `FramePass`; `FXBase` keeps
// them in one ordered table and walks it for compiling, target making, the frame sequence, the
// main pass's samplers and the release.
#ifndef ZUB_PIPELINE_FRAME_PASS_H
#define ZUB_PIPELINE_FRAME_PASS_H

#include "platform/gl_api.h"

#include <array>
#include <cstddef>

#include "gpu/pass_program.h"
#include "gpu/pass_timers.h"
#include "gpu/render_target.h"
#include "pipeline/framework_parameters.h"
#include "pipeline/render_scale.h"
#include "shell/ffgl_abi.h"
#include "shell/frame_clock.h"
#include "shell/screen_quad.h"

namespace zub {

inline constexpr int kFieldWidth = 480;

// Fixed by the effect when it is set up: which optional passes it has.
struct FrameworkFeatures {
  bool motionField = false;
  bool motionReveal = false;
  bool genericInertia = false;
  bool brand = false;
  bool pre = false;
  bool state = false;
};

// The size of the analysis fields.
struct FieldSize {
  int width = kFieldWidth;
  int height = 16;
  bool operator==(const FieldSize& other) const { return width == other.width && height == other.height; }
};

// The main program's samplers. Effect programs, and the pre and state programs beside them, are
// written against fixed units for these; every other texture of the main pass takes a free unit.
enum class MainSampler {
  InputTexture,
  MaskField,
  MotionField,
  PreTex,
  PhysField,
  RevealField,
  StateTex,
  EchoTex0,
  EchoTex1,
  EchoTex2,
  EchoTex3,
  InertiaField,
  Count
};

// The sampler uniform of `sampler` and its unit.
BoundTexture MainSamplerUnit(MainSampler sampler);

// The main pass's samplers, gathered from the passes each frame without allocating: a sampler
// offered again replaces its texture.
class SamplerRows {
 public:
  void Offer(MainSampler sampler, GLuint texture);
  const BoundTexture* begin() const { return rows_.data(); }
  const BoundTexture* end() const { return rows_.data() + count_; }
  // The lowest unit no row holds: where the main pass binds a texture of its own.
  GLint FreeUnit() const;

 private:
  std::array<BoundTexture, static_cast<std::size_t>(MainSampler::Count)> rows_{};
  std::size_t count_ = 0;
};

// One frame as its passes see it: built by `FXBase` before the first pass, filled in by the passes
// as they run (the steadied input, the mask field, this frame's time step, ...).
struct FrameState {
  const ScreenQuad* quad = nullptr;
  FrameworkParameters parameters;
  FieldSize field;
  float fieldTexelX = 1.f / kFieldWidth;
  float fieldTexelY = 1.f / 16.f;
  ffgl::FFGLTextureStruct host{};  // the host's input, its allocated size at least the picture's
  GLuint input = 0;                // the host's texture, or the newest stabilised input once that has run
  float maxU = 1.f;                // picture size / allocated texture size
  float maxV = 1.f;
  float dt = 1.f / 60.f;        // the frame time step: the previous frame's until the physics pass
  FrameClock* clock = nullptr;  // advances the time step at the physics pass
  double hostTime = 0.0;
  GLint hostViewport[4] = {0, 0, 0, 0};
  // Where drawing into the host's framebuffer may land, when it is on.
  ScissorBox hostScissor;
  float aspYX = 1.f;  // output height / width
  RenderScale scale;
  bool bigOutput = false;                     // render size above 4,000,000 pixels: inertia is low-passed per texel
  GLuint maskField = 0;                       // the newest smoothed mask field, once the mask pass has run
  bool inertiaLowPassed = false;              // inertiaField holds this frame's low-pass
  const RenderTarget* mainTarget = nullptr;   // the offscreen target the main pass drew into, if any
  const RenderTarget* effectImage = nullptr;  // the main pass's picture for the debris stage, when debris is on
  // Beside an offscreen main pass below full size: what of its picture is the input unchanged and the
  // shares of that (full_size_input.glsl); 0 when the main pass kept none.
  GLuint keptInput = 0;
  GLuint keptWeights = 0;
  SamplerRows fields;  // the input and the fields as the field passes offer them, once those have run
};

class FramePass {
 public:
  virtual ~FramePass() = default;

  // The pass-timer section the pass runs in; its name is the one the timers print.
  virtual PassStage Stage() const = 0;
  // Compiles the programs its features call for (at GL set-up). False fails the set-up.
  virtual bool CompilePrograms() = 0;
  // Makes or remakes its field-size targets; on failure it keeps none. Passes whose targets follow
  // another size make them while they run.
  virtual bool MakeTargets(const FieldSize& /*field*/) { return true; }
  virtual bool TargetsExist() const { return true; }
  virtual void ReleaseTargets() {}
  // Every program and target (GL tear-down). Warm-up counters and ping-pong indices survive.
  virtual void Release() = 0;
  // The pass's part of one frame.
  virtual void Run(FrameState& frame) = 0;
  // The samplers it offers the main pass; `empty` (a 1 x 1 zero texture) stands for any it has no
  // texture for this frame, so a field that is off reads as zero rather than as unit 0's picture.
  virtual void OfferSamplers(SamplerRows& /*rows*/, GLuint /*empty*/) const {}
  // Its other uniforms of the main program (current when this is called).
  virtual void SetMainUniforms(const SharedProgram& /*program*/) const {}
};

// A warm-up counter: 2 when a temporal pass's history restarts; the pass runs cold (does not trust
// its previous frame) while it is 1 or more, and counts down after each draw.
class WarmUp {
 public:
  void Restart() { count_ = 2; }
  bool Warm() const { return count_ < 1; }
  float Uniform() const { return Warm() ? 1.f : 0.f; }
  void CountDown() {
    if (count_ > 0) --count_;
  }

 private:
  int count_ = 2;
};

// Per-1/60-second factor k raised to 60 dt: the power in double precision, as the fading passes use.
float PerFrameFactor(float k, float dt);
// The per-frame factor of a trail whose per-1/60 s decay parameter is `decayParam` (kept below 1).
float TrailDecay(float decayParam, float dt);

}  // namespace zub

#endif
