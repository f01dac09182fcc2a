// Pixel probes for GLSL on a real headless context: compile a fragment program, draw it into a small
// float target, read the floats back. Shared by every test that checks shader output numerically.
#ifndef ZUB_TESTS_SUPPORT_GL_PROBE_H
#define ZUB_TESTS_SUPPORT_GL_PROBE_H

#include "platform/gl_api.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless_gl.h"

namespace zub::test {

// The one GL context of the test process, made current on first use and ended after the last test.
// Aborts with the reason when no context can be created: no pixel test can run without it. With
// ZUB_REQUIRE_RENDERER set (the runs on a second GL implementation), it also aborts unless the
// context's GL_RENDERER begins with it.
host::HeadlessGL& SharedGL();

// Move-only owner of one GL object name.
class GlHandle {
 public:
  enum class Kind { kTexture, kFramebuffer, kProgram, kShader, kVertexArray, kBuffer };

  GlHandle() = default;
  GlHandle(Kind kind, GLuint name) : kind_(kind), name_(name) {}
  ~GlHandle() { Reset(); }
  GlHandle(GlHandle&& other) noexcept : kind_(other.kind_), name_(other.Release()) {}
  GlHandle& operator=(GlHandle&& other) noexcept;
  GlHandle(const GlHandle&) = delete;
  GlHandle& operator=(const GlHandle&) = delete;

  GLuint get() const { return name_; }
  explicit operator bool() const { return name_ != 0; }
  GLuint Release();
  void Reset();

 private:
  Kind kind_ = Kind::kTexture;
  GLuint name_ = 0;
};

enum class TexelFormat { kRgba32f, kRgba8 };

// A width x height texture from RGBA floats, rows bottom-up (GL order); RGBA8 rounds v * 255.
// Clamp-to-edge wrapping; `filter` is used for both minification and magnification.
GlHandle MakeTexture(int width, int height, const std::vector<float>& rgba, TexelFormat format = TexelFormat::kRgba32f,
                     GLenum filter = GL_NEAREST);

// One fragment program drawn over a full-target quad. The vertex stage hands the fragment stage
// `i_uv` (0..1 across the target, times `maxUV`, which starts at (1, 1)).
class PixelProbe {
 public:
  PixelProbe();

  // Compiles and links; on failure fills `log` with the driver's log and the numbered source.
  bool Build(const std::string& fragment_source, std::string* log);
  bool Build(const std::string& fragment_source, std::string_view vertex_source, std::string* log);

  // Uniform setters answer false when the program has no active uniform of that name.
  bool SetFloat(const char* name, float v);
  bool SetVec2(const char* name, float x, float y);
  bool SetVec4(const char* name, float x, float y, float z, float w);
  bool SetInt(const char* name, int v);
  // Points `sampler` at `unit` and binds `texture` (not owned) there for every following Run.
  bool BindTexture(const char* sampler, int unit, GLuint texture);

  // Draws into a fresh width x height RGBA32F target and returns its RGBA floats, rows bottom-up.
  // Leaves framebuffer 0, program 0 and no textures bound. Empty when the target is incomplete.
  std::vector<float> Run(int width, int height);

  GLuint program() const { return program_.get(); }

 private:
  GLint Location(const char* name) const;

  GlHandle program_;
  GlHandle vertex_array_;
  GlHandle quad_buffer_;
  std::map<int, GLuint> unit_textures_;
};

// The source of a fragment program built like an effect program: program header, effect inputs, the
// framework parameters the library reads, the safe-math library, then the rewritten common library
// (with the brand and Studio 3D blocks) followed by `body`, which supplies `void main()` writing
// `fragColor`.
std::string LibraryProgramSource(std::string_view body);

}  // namespace zub::test

#endif
