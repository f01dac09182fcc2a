#include "gpu/pass_program.h"

#include <algorithm>
#include <string>

#include "platform/debug_output.h"
#include "zub_glsl.h"

namespace zub {
namespace {

bool IsSampler(GLenum type) {
  switch (type) {
    case GL_SAMPLER_1D: case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE:
    case GL_SAMPLER_1D_SHADOW: case GL_SAMPLER_2D_SHADOW: case GL_SAMPLER_1D_ARRAY: case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_1D_ARRAY_SHADOW: case GL_SAMPLER_2D_ARRAY_SHADOW: case GL_SAMPLER_CUBE_SHADOW:
    case GL_SAMPLER_2D_RECT: case GL_SAMPLER_2D_RECT_SHADOW: case GL_SAMPLER_BUFFER:
    case GL_SAMPLER_2D_MULTISAMPLE: case GL_SAMPLER_2D_MULTISAMPLE_ARRAY:
    case GL_INT_SAMPLER_1D: case GL_INT_SAMPLER_2D: case GL_INT_SAMPLER_3D: case GL_INT_SAMPLER_CUBE:
    case GL_INT_SAMPLER_1D_ARRAY: case GL_INT_SAMPLER_2D_ARRAY: case GL_INT_SAMPLER_2D_RECT:
    case GL_INT_SAMPLER_BUFFER: case GL_INT_SAMPLER_2D_MULTISAMPLE: case GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_1D: case GL_UNSIGNED_INT_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_CUBE: case GL_UNSIGNED_INT_SAMPLER_1D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY: case GL_UNSIGNED_INT_SAMPLER_2D_RECT:
    case GL_UNSIGNED_INT_SAMPLER_BUFFER: case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY:
      return true;
    default:
      return false;
  }
}

// The texture units the linked program's active samplers take, arrays counted by their length.
GLint SamplerUnitsOf(GLuint program) {
  GLint uniforms = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
  GLint units = 0;
  for (GLint i = 0; i < uniforms; ++i) {
    GLint size = 0;
    GLenum type = GL_NONE;
    GLchar name[1];
    glGetActiveUniform(program, static_cast<GLuint>(i), 1, nullptr, &size, &type, name);
    if (IsSampler(type)) units += size;
  }
  return units;
}

}  // namespace

bool PassProgram::Compile(std::string_view name, std::string_view fragmentSource) {
  return Compile(name, glsl::kPassVertex, fragmentSource);
}

bool PassProgram::Compile(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource) {
  if (!program_.Acquire(name, vertexSource, fragmentSource)) return false;
  const GLint units = SamplerUnitsOf(program_.get());
  if (units <= TextureUnitLimit()) return true;
  platform::DebugOutput("Pass error: " + std::string(name) + " reads " + std::to_string(units) +
                        " textures in one draw, but this GL has " + std::to_string(TextureUnitLimit()) +
                        " texture units");
  program_.Release();
  return false;
}

void PassProgram::Set(const char* name, float value) const {
  glUniform1f(program_.Location(name), value);
}

void PassProgram::Set(const char* name, float x, float y) const {
  glUniform2f(program_.Location(name), x, y);
}

void PassProgram::SetInt(const char* name, int value) const {
  glUniform1i(program_.Location(name), value);
}

void BindTextureUnit(GLint unit, GLuint texture) {
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  glBindTexture(GL_TEXTURE_2D, texture);
}

GLint TextureUnitLimit() {
  static const GLint limit = [] {
    GLint fragment = 0, combined = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &fragment);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &combined);
    return std::min(fragment, combined);
  }();
  return limit;
}

void ScopedTextures::Bind(const PassProgram& program, const BoundTexture* textures, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    BoundTexture& bound = bound_[i];
    bound = textures[i];
    if (bound.unit < 0) bound.unit = static_cast<GLint>(i);
    BindTextureUnit(bound.unit, bound.texture);
    program.SetInt(bound.sampler, bound.unit);
  }
  count_ = count;
}

ScopedTextures::~ScopedTextures() {
  for (std::size_t i = 0; i < count_; ++i) BindTextureUnit(bound_[i].unit, 0);
  glActiveTexture(GL_TEXTURE0);
}

ProgramScope::ProgramScope(const PassProgram& program) {
  glUseProgram(program.id());
}

ProgramScope::~ProgramScope() {
  glUseProgram(0);
}

}  // namespace zub
