// An effect instance: one input texture, one fragment program built from the effect's code and
// drawn by the framework each frame. Owns the main program and the screen quad, runs the clock and
// the per-frame uniform upload, and leaves the passes to Init, Render and Clean.
#ifndef ZUB_SHELL_EFFECT_PLUGIN_H
#define ZUB_SHELL_EFFECT_PLUGIN_H

#include <string>

#include "shell/frame_clock.h"
#include "shell/plugin_base.h"
#include "shell/screen_quad.h"
#include "shell/shader_program.h"

namespace zub {

class EffectPlugin : public PluginBase {
 public:
  EffectPlugin();

  ffgl::FFResult InitGL(const ffgl::FFGLViewportStruct& viewport) final;
  ffgl::FFResult DeInitGL() final;
  ffgl::FFResult ProcessOpenGL(const ffgl::ProcessOpenGLStruct& frame) final;

  // Header, effect inputs and parameter uniforms in front of `code`: the complete fragment source.
  std::string BuildFragmentSource(std::string_view code) const;
  const std::string& FragmentCode() const { return fragmentCode_; }
  // The standard uniforms (resolution, time, deltaTime, frame, bpm, phase) on a program built from
  // the fragment code, current.
  void UploadStandardUniforms(const SharedProgram& program) const;

 protected:
  // Compiles the framework's own programs once the main program is linked.
  virtual ffgl::FFResult Init() { return ffgl::FF_SUCCESS; }
  virtual void Update() {}
  // Draws the frame with the main program current and its uniforms set.
  virtual ffgl::FFResult Render(const ffgl::ProcessOpenGLStruct& frame) = 0;
  // Releases every GL object the framework made; safe when some were never made.
  virtual void Clean() {}

  void SetFragmentCode(std::string code) { fragmentCode_ = std::move(code); }
  const SharedProgram& MainProgram() const { return mainProgram_; }
  const ScreenQuad& Quad() const { return quad_; }
  FrameClock& Clock() { return clock_; }

 private:
  std::string fragmentCode_;
  SharedProgram mainProgram_;
  ScreenQuad quad_;
  FrameClock clock_;
};

}  // namespace zub

#endif
