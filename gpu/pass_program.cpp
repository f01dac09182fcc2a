/*
 * Compiles a pass's program, sets its uniforms by name, and brackets a draw: PassScope makes the
 * program current and binds its inputs, and its destructor undoes both once the geometry is drawn.
 */
#include "gpu/pass_program.h"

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

PassScope::PassScope(const PassProgram& program, std::initializer_list<PassInput> inputs) : inputs_(inputs) {
  // Made current first because glUniform1i in SetInt writes to the current program.
  glUseProgram(program.id());
  for (const PassInput& input : inputs_) {
    BindTextureUnit(input.unit, input.texture);
    program.SetInt(input.sampler, input.unit);
  }
}

PassScope::~PassScope() {
  // Each unit is left at texture 0, not at what it held before; the saved framebuffers and
  // viewport come back after this body, when the members are destroyed.
  for (const PassInput& input : inputs_) BindTextureUnit(input.unit, 0);
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
}

}  // namespace zub
