// Loading the OpenGL entry points in the context that is current.
#ifndef ZUB_PLATFORM_GL_LOADER_H
#define ZUB_PLATFORM_GL_LOADER_H

#include <string>

namespace zub::platform {

// Linux: fills every OpenGL 4.1 core entry point of platform/gl_api.h from the API that made the current
// context, EGL or GLX, found in the process; fails when none is current or an entry point is missing.
// Windows: runs glewInit and checks the entry points the framework calls. On failure `error` says why.
bool LoadGLEntryPoints(std::string* error);

#ifndef _WIN32
// A function of the process's EGL or GLX library by name, also when the host loaded that library
// privately (RTLD_LOCAL); null when it is not loaded. Loads nothing.
void* FindEGLFunction(const char* name);
void* FindGLXFunction(const char* name);
#endif

}  // namespace zub::platform

#endif
