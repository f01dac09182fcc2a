// A framework pass: one program of the pass vertex stage and a fragment text, drawn as the screen
// quad into a render target with its inputs bound to texture units.
#ifndef ZUB_GPU_PASS_PROGRAM_H
#define ZUB_GPU_PASS_PROGRAM_H

#include <initializer_list>
#include <string_view>

#include "gpu/render_target.h"
#include "shell/gl_objects.h"
#include "shell/screen_quad.h"
#include "shell/shader_program.h"

namespace zub {

// Instances in one context share a pass's linked program, so a second instance costs no compile.
class PassProgram {
 public:
  // Compiles and links with the pass vertex stage, or takes the context's existing program of the
  // same text; a failure is reported on the debugger output under `name`.
  bool Compile(std::string_view name, std::string_view fragmentSource);
  // The same with a vertex stage of the pass's own, for geometry other than the screen quad.
  bool Compile(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource);
  void Release() { program_.Release(); }
  bool Ready() const { return program_.get() != 0; }
  GLuint id() const { return program_.get(); }

  // Uniforms by name while the program is current, at locations found when the program was linked;
  // a name the program lacks is ignored.
  void Set(const char* name, float value) const;
  void Set(const char* name, float x, float y) const;
  void SetInt(const char* name, int value) const;

 private:
  SharedProgram program_;
};

// A texture read by a pass: bound to `unit`, with the sampler uniform `sampler` set to that unit.
struct PassInput {
  const char* sampler;
  GLint unit;
  GLuint texture;
};

// Binds the target (a RenderTarget or a MultiTargetFramebuffer; saving and restoring the framebuffer
// bindings and the viewport), uses the program, binds the inputs, lets `setUniforms` set the rest,
// draws the geometry (the screen quad, or anything else with a Draw()) once, then unbinds the
// textures (unit 0 left active) and the program.
template <typename Target, typename Geometry, typename SetUniforms>
void DrawPass(const PassProgram& program, const Target& target, std::initializer_list<PassInput> inputs,
              const Geometry& geometry, SetUniforms&& setUniforms);

// Binds `texture` to `unit`; the active unit is left at `unit`.
void BindTextureUnit(GLint unit, GLuint texture);

// ---- implementation ----

class PassScope {
 public:
  PassScope(const PassProgram& program, std::initializer_list<PassInput> inputs);
  ~PassScope();
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

 private:
  ScopedFramebufferBinding framebuffers_;
  ScopedViewport viewport_;
  std::initializer_list<PassInput> inputs_;
};

template <typename Target, typename Geometry, typename SetUniforms>
void DrawPass(const PassProgram& program, const Target& target, std::initializer_list<PassInput> inputs,
              const Geometry& geometry, SetUniforms&& setUniforms) {
  PassScope scope(program, inputs);
  target.BindForDrawing();
  setUniforms();
  geometry.Draw();
}

}  // namespace zub

#endif
