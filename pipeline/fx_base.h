// The effect framework: registers the framework parameters around an effect's own, assembles the
// effect's programs, and drives every frame's passes in the host's GL context.
#ifndef ZUB_PIPELINE_FX_BASE_H
#define ZUB_PIPELINE_FX_BASE_H

#include <string>
#include <string_view>

#include "assembly/program_assembly.h"
#include "shell/effect_plugin.h"
#include "shell/gl_objects.h"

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
  void DrawMainPass(const ffgl::FFGLTextureStruct& input, int fieldHeight);

  // Feature switches, fixed by Setup.
  bool motionField_ = false;
  bool motionReveal_ = false;
  bool genericInertia_ = false;
  bool preEnabled_ = false;
  bool stateEnabled_ = false;
  int defaultMaterial_ = 0;
  std::string preCode_;
  std::string stateCode_;

  // Stands in for every analysis field until those passes run: a 1 x 1 all-zero texture.
  GLTexture emptyField_;
};

}  // namespace zub

#endif
