/*
 * Wraps a shared linked program with uniform setters and supplies the two guards that DrawPass
 * stacks. ProgramScope makes the program current first, because glUniform calls act on the current
 * program and ScopedTextures sets samplers as it binds. They unwind in reverse: textures are
 * unbound, then the program, and last the viewport and framebuffer bindings return.
 */
#include "gpu/pass_program.h"

#include <algorithm>

#include "zub_glsl.h"

namespace zub {

bool PassProgram::Compile(std::string_view name, std::string_view fragmentSource) {
  return Compile(name, glsl::kPassVertex, fragmentSource);
}

bool PassProgram::Compile(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource) {
  return program_.Acquire(name, vertexSource, fragmentSource);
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
    // The smaller limit governs: with 16 fragment units and 80 combined, units 0 to 15 are usable.
    return std::min(fragment, combined);
  }();
  return limit;
}

void ScopedTextures::Bind(const PassProgram& program, const BoundTexture* textures, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    BoundTexture& bound = bound_[i];
    bound = textures[i];
    // Two textures without units get 0 and 1; the resolved unit stays in bound_ so the destructor
    // unbinds the same one.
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
