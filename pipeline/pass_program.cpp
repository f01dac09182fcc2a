#include "pipeline/pass_program.h"

#include "zub_glsl.h"

namespace zub {

bool PassProgram::Compile(std::string_view fragmentSource) {
  return program_.Acquire(glsl::kPassVertex, fragmentSource);
}

void PassProgram::Set(const char* name, float value) const {
  glUniform1f(glGetUniformLocation(program_.get(), name), value);
}

void PassProgram::Set(const char* name, float x, float y) const {
  glUniform2f(glGetUniformLocation(program_.get(), name), x, y);
}

void PassProgram::SetInt(const char* name, int value) const {
  glUniform1i(glGetUniformLocation(program_.get(), name), value);
}

void BindTextureUnit(GLint unit, GLuint texture) {
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  glBindTexture(GL_TEXTURE_2D, texture);
}

PassScope::PassScope(const PassProgram& program, const RenderTarget& target, std::initializer_list<PassInput> inputs)
    : inputs_(inputs) {
  target.BindForDrawing();
  glUseProgram(program.id());
  for (const PassInput& input : inputs_) {
    BindTextureUnit(input.unit, input.texture);
    program.SetInt(input.sampler, input.unit);
  }
}

PassScope::~PassScope() {
  for (const PassInput& input : inputs_) BindTextureUnit(input.unit, 0);
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
}

}  // namespace zub
