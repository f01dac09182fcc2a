#include "platform/current_context.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zub::platform {

#ifdef _WIN32

const void* CurrentContextKey() {
  return wglGetCurrentContext();
}

#else

namespace {
using GetCurrentContextFunc = void* (*)();

// Looked up in the process rather than linked: the host decides whether it uses EGL or GLX.
GetCurrentContextFunc Lookup(const char* name) {
  return reinterpret_cast<GetCurrentContextFunc>(dlsym(RTLD_DEFAULT, name));
}
}  // namespace

const void* CurrentContextKey() {
  static const GetCurrentContextFunc egl = Lookup("eglGetCurrentContext");
  static const GetCurrentContextFunc glx = Lookup("glXGetCurrentContext");
  if (egl) {
    if (const void* context = egl()) return context;
  }
  if (glx) return glx();
  return nullptr;
}

#endif

}  // namespace zub::platform
