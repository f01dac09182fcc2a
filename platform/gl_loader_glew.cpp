#include "platform/gl_api.h"

#include "platform/gl_loader.h"

namespace zub::platform {
namespace {

// The GL 2.0+ functions the framework and the headless host call; GL 1.1 ones are linked directly.
bool RequiredEntryPointsPresent() {
  const void* const required[] = {
      reinterpret_cast<const void*>(glCreateShader),
      reinterpret_cast<const void*>(glShaderSource),
      reinterpret_cast<const void*>(glCompileShader),
      reinterpret_cast<const void*>(glCreateProgram),
      reinterpret_cast<const void*>(glLinkProgram),
      reinterpret_cast<const void*>(glUseProgram),
      reinterpret_cast<const void*>(glGetUniformLocation),
      reinterpret_cast<const void*>(glUniform1f),
      reinterpret_cast<const void*>(glUniform1i),
      reinterpret_cast<const void*>(glUniform2f),
      reinterpret_cast<const void*>(glActiveTexture),
      reinterpret_cast<const void*>(glGenVertexArrays),
      reinterpret_cast<const void*>(glBindVertexArray),
      reinterpret_cast<const void*>(glGenBuffers),
      reinterpret_cast<const void*>(glBufferData),
      reinterpret_cast<const void*>(glVertexAttribPointer),
      reinterpret_cast<const void*>(glEnableVertexAttribArray),
      reinterpret_cast<const void*>(glGenFramebuffers),
      reinterpret_cast<const void*>(glBindFramebuffer),
      reinterpret_cast<const void*>(glFramebufferTexture2D),
      reinterpret_cast<const void*>(glCheckFramebufferStatus),
      reinterpret_cast<const void*>(glDeleteFramebuffers),
      reinterpret_cast<const void*>(glGenQueries),
  };
  for (const void* entry : required) {
    if (entry == nullptr) return false;
  }
  return true;
}

}  // namespace

bool LoadGLEntryPoints(std::string* error) {
  glewExperimental = GL_TRUE;  // core profiles hide the extension string GLEW would otherwise trust
  const GLenum result = glewInit();
  // glewInit can leave GL_INVAL_ENUM behind from probing the extension string on a core context.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  const bool ok = result == GLEW_OK;
  if (ok && !RequiredEntryPointsPresent()) {
    if (error) *error = "OpenGL entry points missing after glewInit";
    return false;
  }
  if (!ok && error) {
    *error = std::string("glewInit failed: ") + reinterpret_cast<const char*>(glewGetErrorString(result));
  }
  return ok;
}

}  // namespace zub::platform
