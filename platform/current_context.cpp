#include "platform/current_context.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/gl_loader.h"
#endif

namespace zub::platform {

#ifdef _WIN32

const void* CurrentContextKey() {
  return wglGetCurrentContext();
}

#else

using GetCurrentContextFunc = void* (*)();

// Looked up in the process rather than linked: the host decides whether it uses EGL or GLX.
const void* CurrentContextKey() {
  static const auto egl = reinterpret_cast<GetCurrentContextFunc>(FindEGLFunction("eglGetCurrentContext"));
  static const auto glx = reinterpret_cast<GetCurrentContextFunc>(FindGLXFunction("glXGetCurrentContext"));
  if (egl) {
    if (const void* context = egl()) return context;
  }
  if (glx) return glx();
  return nullptr;
}

#endif

}  // namespace zub::platform
