// Move-only owners of GL object names. Each deletes its object when it goes out of scope, so a
// failure path part-way through a set-up leaves nothing behind. Destruction needs the owning
// context to be current, which holds for every owner the plugin keeps (they die inside GL tear-down).
#ifndef ZUB_SHELL_GL_OBJECTS_H
#define ZUB_SHELL_GL_OBJECTS_H

#include "platform/gl_api.h"

#include <utility>

namespace zub {

template <void (*Delete)(GLuint)>
class GLName {
 public:
  GLName() = default;
  explicit GLName(GLuint name) : name_(name) {}
  ~GLName() { Reset(); }
  GLName(GLName&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
  GLName& operator=(GLName&& other) noexcept {
    if (this != &other) {
      Reset();
      name_ = std::exchange(other.name_, 0);
    }
    return *this;
  }
  GLName(const GLName&) = delete;
  GLName& operator=(const GLName&) = delete;

  GLuint get() const { return name_; }
  explicit operator bool() const { return name_ != 0; }
  void Reset() {
    if (name_ != 0) Delete(name_);
    name_ = 0;
  }

 private:
  GLuint name_ = 0;
};

namespace gl_delete {
inline void Texture(GLuint name) {
  glDeleteTextures(1, &name);
}
inline void Buffer(GLuint name) {
  glDeleteBuffers(1, &name);
}
inline void VertexArray(GLuint name) {
  glDeleteVertexArrays(1, &name);
}
inline void Framebuffer(GLuint name) {
  glDeleteFramebuffers(1, &name);
}
inline void Program(GLuint name) {
  glDeleteProgram(name);
}
inline void Shader(GLuint name) {
  glDeleteShader(name);
}
inline void Query(GLuint name) {
  glDeleteQueries(1, &name);
}
}  // namespace gl_delete

using GLTexture = GLName<gl_delete::Texture>;
using GLBuffer = GLName<gl_delete::Buffer>;
using GLVertexArray = GLName<gl_delete::VertexArray>;
using GLFramebuffer = GLName<gl_delete::Framebuffer>;
using GLProgram = GLName<gl_delete::Program>;
using GLShader = GLName<gl_delete::Shader>;
using GLQuery = GLName<gl_delete::Query>;

inline GLTexture MakeTexture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  return GLTexture(name);
}

inline GLBuffer MakeBuffer() {
  GLuint name = 0;
  glGenBuffers(1, &name);
  return GLBuffer(name);
}

inline GLVertexArray MakeVertexArray() {
  GLuint name = 0;
  glGenVertexArrays(1, &name);
  return GLVertexArray(name);
}

inline GLFramebuffer MakeFramebuffer() {
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  return GLFramebuffer(name);
}

}  // namespace zub

#endif
