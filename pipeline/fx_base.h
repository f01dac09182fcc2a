// The effect framework: registers the framework parameters around an effect's own, assembles the
// effect's programs, and drives every frame's passes in the host's GL context.
#ifndef ZUB_PIPELINE_FX_BASE_H
#define ZUB_PIPELINE_FX_BASE_H

#include <string>
#include <string_view>

#include "assembly/program_assembly.h"
#include "bodies/physics_field.h"
#include "pipeline/input_stabilisation.h"
#include "pipeline/mask_field.h"
#include "pipeline/motion_field.h"
#include "pipeline/pass_program.h"
#include "pipeline/render_scale.h"
#include "pipeline/render_target_pool.h"
#include "shell/effect_plugin.h"
#include "shell/gl_objects.h"
#include "shell/shader_program.h"

namespace zub {

class FXBase : public EffectPlugin {
 public:
  FXBase();

  // The field size for an output: 480 texels across and the output's aspect, at least 16 high.
  static int FieldHeight(int outputWidth, int outputHeight);

 protected:
  // Adds the framework parameters after the effect's, sets every display name and assembles the
  // programs. No GL.
  void Setup(std::string_view effectCode, bool hasStudio3D, int defaultMaterial, int scopeDefault);
  // Memory features; an effect switches them on before Setup.
  void EnablePre() { preEnabled_ = true; }
  void EnableState() { stateEnabled_ = true; }

  ffgl::FFResult Init() override;
  ffgl::FFResult Render(const ffgl::ProcessOpenGLStruct& frame) override;
  void Clean() override;

  // Extension hooks around the main pass; the framework's versions do nothing.
  virtual void PreDraw() {}
  virtual void PostDraw() {}
  virtual void PostFields() {}
  virtual void BrandUniforms(GLuint /*program*/) {}
  virtual void PostBrandDraw() {}

  bool brandEnabled_ = false;

 private:
  void RegisterFrameworkParameters(bool hasStudio3D, int scopeDefault);

  // Frame steps.
  bool AllocateFieldTargets(int fieldHeight);
  bool PersonScope() const;
  void RunFieldPasses(FrameContext& frame, bool bigOutput);
  // Where the main pass draws: the render-scale target when the scale is below full size and the
  // target can be had, otherwise the host's framebuffer. Returns the offscreen target or null.
  const RenderTarget* ChooseMainTarget(const RenderScale& scale);
  void DrawMainPass(const FrameContext& frame, const RenderTarget* offscreen, bool bigOutput);
  void Blit(const RenderTarget& source, const GLint (&hostViewport)[4]);

  // Feature switches, fixed by Setup.
  bool motionField_ = false;
  bool motionReveal_ = false;
  bool genericInertia_ = false;
  bool preEnabled_ = false;
  bool stateEnabled_ = false;
  int defaultMaterial_ = 0;
  std::string preCode_;
  std::string stateCode_;
  // The memory programs, compiled with the effect's vertex stage when their features are on.
  SharedProgram preProgram_;
  SharedProgram stateProgram_;

  // Analysis passes and the targets they own.
  InputStabilisation stabilisation_;
  MaskField mask_;
  MotionField motion_;
  PhysicsField physics_;
  int fieldHeightInUse_ = 0;  // 0: the next frame allocates the field targets anew

  // The reduced-size main pass and its upscale.
  PassProgram copy_;
  bool copyFailed_ = false;
  PoolSlot renderScaleSlot_;

  // Stands in for any field a frame has no texture for: a 1 x 1 all-zero texture.
  GLTexture emptyField_;
};

}  // namespace zub

#endif
