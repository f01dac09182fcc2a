// A framework pass: one program of the pass vertex stage and a fragment text, drawn as the screen
// quad into a render target with its inputs bound to texture units.
#ifndef ZUB_GPU_PASS_PROGRAM_H
#define ZUB_GPU_PASS_PROGRAM_H

#include <array>
#include <cstddef>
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
  // same text; a failure is reported on the debugger output under `name` (a program that reads more
  // textures than the GL has units for fails to link).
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

// A texture bound for a draw: on `unit`, with the sampler uniform `sampler` set to that unit. A pass
// names only the sampler and the texture, and its list hands out the units in order; a unit is
// given where programs are written against it (the main program's samplers).
struct BoundTexture {
  BoundTexture() = default;
  BoundTexture(const char* samplerName, GLuint textureName) : sampler(samplerName), texture(textureName) {}
  BoundTexture(const char* samplerName, GLint fixedUnit, GLuint textureName)
      : sampler(samplerName), unit(fixedUnit), texture(textureName) {}
  const char* sampler = nullptr;
  GLint unit = -1;  // -1 until bound: the next unit of its list
  GLuint texture = 0;
};

// Texture units every GL 4.1 context has for one fragment stage: a pass's list never asks for more.
inline constexpr std::size_t kPassTextureUnits = 16;

// The units one draw can read textures from in this GL (fragment and combined limits, queried the
// first time it is asked, with a context current).
GLint TextureUnitLimit();

// Binds a pass's textures, each to the next unit in the list unless it names its own, and sets
// their samplers in the current program; unbinds them when it goes (unit 0 left active).
class ScopedTextures {
 public:
  template <std::size_t N>
  ScopedTextures(const PassProgram& program, const BoundTexture (&textures)[N]);
  ~ScopedTextures();
  ScopedTextures(const ScopedTextures&) = delete;
  ScopedTextures& operator=(const ScopedTextures&) = delete;

 private:
  void Bind(const PassProgram& program, const BoundTexture* textures, std::size_t count);

  std::array<BoundTexture, kPassTextureUnits> bound_{};
  std::size_t count_ = 0;
};

// Binds the target (a RenderTarget or a MultiTargetFramebuffer; saving and restoring the framebuffer
// bindings and the viewport), uses the program, binds the textures as ScopedTextures does, lets
// `setUniforms` set the rest, draws the geometry (the screen quad, or anything else with a Draw())
// once, then unbinds the textures (unit 0 left active) and the program.
template <typename Target, std::size_t N, typename Geometry, typename SetUniforms>
void DrawPass(const PassProgram& program, const Target& target, const BoundTexture (&textures)[N],
              const Geometry& geometry, SetUniforms&& setUniforms);

// Binds `texture` to `unit`; the active unit is left at `unit`.
void BindTextureUnit(GLint unit, GLuint texture);

// ---- implementation ----

template <std::size_t N>
ScopedTextures::ScopedTextures(const PassProgram& program, const BoundTexture (&textures)[N]) {
  static_assert(N <= kPassTextureUnits, "a pass reads at most as many textures as every GL has units");
  Bind(program, textures, N);
}

// The program in use for its lifetime, after the framebuffer bindings and the viewport are saved.
class ProgramScope {
 public:
  explicit ProgramScope(const PassProgram& program);
  ~ProgramScope();
  ProgramScope(const ProgramScope&) = delete;
  ProgramScope& operator=(const ProgramScope&) = delete;

 private:
  ScopedFramebufferBinding framebuffers_;
  ScopedViewport viewport_;
};

template <typename Target, std::size_t N, typename Geometry, typename SetUniforms>
void DrawPass(const PassProgram& program, const Target& target, const BoundTexture (&textures)[N],
              const Geometry& geometry, SetUniforms&& setUniforms) {
  const ProgramScope scope(program);
  const ScopedTextures bound(program, textures);
  target.BindForDrawing();
  setUniforms();
  geometry.Draw();
}

}  // namespace zub

#endif
