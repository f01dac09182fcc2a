#include "support/gl_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>

#include "assembly/safe_math_rewriter.h"
#include "host/host_gl.h"
#include "zub_glsl.h"

namespace zub::test {

namespace {

std::unique_ptr<host::HeadlessGL>& SharedGLOwner() {
  static std::unique_ptr<host::HeadlessGL> gl;
  return gl;
}

// Ends the shared context once every test has run, before the process's exit handlers: a driver that
// compiles on threads of its own (zink over lavapipe) may still be compiling while the context goes, and
// must find the compiler's own statics still there.
class SharedGLEnding : public ::testing::Environment {
 public:
  void TearDown() override { SharedGLOwner().reset(); }
};
::testing::Environment* const kSharedGLEnding = ::testing::AddGlobalTestEnvironment(new SharedGLEnding);

}  // namespace

host::HeadlessGL& SharedGL() {
  std::unique_ptr<host::HeadlessGL>& gl = SharedGLOwner();
  if (gl) return *gl;
  gl = [] {
    std::string error;
    auto made = host::HeadlessGL::Create(&error);
    if (!made) {
      std::fprintf(stderr, "zub tests: no headless GL context: %s\n", error.c_str());
      std::abort();
    }
    // A run meant for another GL implementation must not pass on the default one it fell back to.
    const char* required = std::getenv("ZUB_REQUIRE_RENDERER");
    if (required && *required && !host::CurrentRendererIs(required)) {
      std::fprintf(stderr, "zub tests: the GL context is %s, not %s\n", made->Description().c_str(), required);
      std::abort();
    }
    return made;
  }();
  return *gl;
}

GlHandle& GlHandle::operator=(GlHandle&& other) noexcept {
  if (this != &other) {
    Reset();
    kind_ = other.kind_;
    name_ = other.Release();
  }
  return *this;
}

GLuint GlHandle::Release() {
  GLuint name = name_;
  name_ = 0;
  return name;
}

void GlHandle::Reset() {
  if (name_ == 0) return;
  switch (kind_) {
    case Kind::kTexture: glDeleteTextures(1, &name_); break;
    case Kind::kFramebuffer: glDeleteFramebuffers(1, &name_); break;
    case Kind::kProgram: glDeleteProgram(name_); break;
    case Kind::kShader: glDeleteShader(name_); break;
    case Kind::kVertexArray: glDeleteVertexArrays(1, &name_); break;
    case Kind::kBuffer: glDeleteBuffers(1, &name_); break;
  }
  name_ = 0;
}

GlHandle MakeTexture(int width, int height, const std::vector<float>& rgba, TexelFormat format, GLenum filter) {
  SharedGL();
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  GLuint name = 0;
  glGenTextures(1, &name);
  GlHandle texture(GlHandle::Kind::kTexture, name);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (format == TexelFormat::kRgba32f) {
    std::vector<float> texels(count, 0.0f);
    std::copy_n(rgba.begin(), std::min(count, rgba.size()), texels.begin());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, texels.data());
  } else {
    std::vector<unsigned char> texels(count, 0);
    for (size_t i = 0; i < std::min(count, rgba.size()); ++i) {
      const float v = std::clamp(rgba[i], 0.0f, 1.0f);
      texels[i] = static_cast<unsigned char>(std::lround(v * 255.0f));
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
  const auto gl_filter = static_cast<GLint>(filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

namespace {

std::string Numbered(const std::string& source) {
  std::istringstream in(source);
  std::ostringstream out;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) out << n << ": " << line << "\n";
  return out.str();
}

GlHandle CompileShader(GLenum stage, const std::string& source, std::string* log) {
  GlHandle shader(GlHandle::Kind::kShader, glCreateShader(stage));
  const char* text = source.c_str();
  glShaderSource(shader.get(), 1, &text, nullptr);
  glCompileShader(shader.get());
  GLint ok = GL_FALSE;
  glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  GLint length = 0;
  glGetShaderiv(shader.get(), GL_INFO_LOG_LENGTH, &length);
  std::string driver_log(static_cast<size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader.get(), length, nullptr, driver_log.data());
  if (log) {
    *log = std::string(stage == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader failed:\n" + driver_log.c_str() +
           "\n" + Numbered(source);
  }
  return GlHandle();
}

}  // namespace

PixelProbe::PixelProbe() {
  SharedGL();
  // Full-target quad as a triangle strip: position (x, y, 0, 1), then uv.
  static const float kQuad[] = {
      -1.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f,  //
      1.0f,  -1.0f, 0.0f, 1.0f, 1.0f, 0.0f,  //
      -1.0f, 1.0f,  0.0f, 1.0f, 0.0f, 1.0f,  //
      1.0f,  1.0f,  0.0f, 1.0f, 1.0f, 1.0f,
  };
  GLuint name = 0;
  glGenVertexArrays(1, &name);
  vertex_array_ = GlHandle(GlHandle::Kind::kVertexArray, name);
  glGenBuffers(1, &name);
  quad_buffer_ = GlHandle(GlHandle::Kind::kBuffer, name);
  glBindVertexArray(vertex_array_.get());
  glBindBuffer(GL_ARRAY_BUFFER, quad_buffer_.get());
  glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
  const GLsizei stride = 6 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(4 * sizeof(float)));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

bool PixelProbe::Build(const std::string& fragment_source, std::string* log) {
  return Build(fragment_source, glsl::kEffectVertex, log);
}

bool PixelProbe::Build(const std::string& fragment_source, std::string_view vertex_source, std::string* log) {
  program_.Reset();
  unit_textures_.clear();
  GlHandle vs = CompileShader(GL_VERTEX_SHADER, std::string(vertex_source), log);
  if (!vs) return false;
  GlHandle fs = CompileShader(GL_FRAGMENT_SHADER, fragment_source, log);
  if (!fs) return false;
  GlHandle program(GlHandle::Kind::kProgram, glCreateProgram());
  glAttachShader(program.get(), vs.get());
  glAttachShader(program.get(), fs.get());
  glLinkProgram(program.get());
  glDetachShader(program.get(), vs.get());
  glDetachShader(program.get(), fs.get());
  GLint ok = GL_FALSE;
  glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint length = 0;
    glGetProgramiv(program.get(), GL_INFO_LOG_LENGTH, &length);
    std::string driver_log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program.get(), length, nullptr, driver_log.data());
    if (log) *log = std::string("link failed:\n") + driver_log.c_str();
    return false;
  }
  program_ = std::move(program);
  SetVec2("maxUV", 1.0f, 1.0f);
  return true;
}

GLint PixelProbe::Location(const char* name) const {
  return program_ ? glGetUniformLocation(program_.get(), name) : -1;
}

bool PixelProbe::SetFloat(const char* name, float v) {
  const GLint at = Location(name);
  if (at >= 0) glProgramUniform1f(program_.get(), at, v);
  return at >= 0;
}

bool PixelProbe::SetVec2(const char* name, float x, float y) {
  const GLint at = Location(name);
  if (at >= 0) glProgramUniform2f(program_.get(), at, x, y);
  return at >= 0;
}

bool PixelProbe::SetVec4(const char* name, float x, float y, float z, float w) {
  const GLint at = Location(name);
  if (at >= 0) glProgramUniform4f(program_.get(), at, x, y, z, w);
  return at >= 0;
}

bool PixelProbe::SetInt(const char* name, int v) {
  const GLint at = Location(name);
  if (at >= 0) glProgramUniform1i(program_.get(), at, v);
  return at >= 0;
}

bool PixelProbe::BindTexture(const char* sampler, int unit, GLuint texture) {
  unit_textures_[unit] = texture;
  return SetInt(sampler, unit);
}

std::vector<float> PixelProbe::Run(int width, int height) {
  std::vector<float> pixels;
  if (!program_ || width <= 0 || height <= 0) return pixels;

  GLuint name = 0;
  glGenTextures(1, &name);
  GlHandle target(GlHandle::Kind::kTexture, name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);

  glGenFramebuffers(1, &name);
  GlHandle framebuffer(GlHandle::Kind::kFramebuffer, name);
  glBindFramebuffer(GL_FRAMEBUFFER, name);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.get(), 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glViewport(0, 0, width, height);
    glUseProgram(program_.get());
    for (const auto& [unit, texture] : unit_textures_) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      glBindTexture(GL_TEXTURE_2D, texture);
    }
    glBindVertexArray(vertex_array_.get());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    for (const auto& entry : unit_textures_) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(entry.first));
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);

    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixels;
}

std::string LibraryProgramSource(std::string_view body) {
  std::string library;
  for (std::string_view part : {glsl::kCommonLibrary, glsl::kBrand, glsl::kStudio3d, body}) {
    library += part;
    library += '\n';
  }
  std::string source;
  for (std::string_view part : {glsl::kFragmentHeader, glsl::kEffectInputs}) {
    source += part;
    source += '\n';
  }
  source += "uniform float Scope;\nuniform float Mask_Source;\nuniform float Luma_Key;\nuniform float Inertia;\n";
  source += glsl::kSafeMath;
  source += '\n';
  source += assembly::RewriteSafeMath(library);
  return source;
}

}  // namespace zub::test
