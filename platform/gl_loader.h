// Loading the OpenGL entry points beyond 1.1 through GLEW in the context that is current.
#ifndef ZUB_PLATFORM_GL_LOADER_H
#define ZUB_PLATFORM_GL_LOADER_H

#include <string>

namespace zub::platform {

// Runs glewInit in the current context. GLEW built for GLX reports GLEW_ERROR_NO_GLX_DISPLAY after
// loading the core entry points when the context comes from EGL; that one case is accepted when every
// entry point the framework calls is present. Any other error fails. On failure `error` says why.
bool LoadGLEntryPoints(std::string* error);

}  // namespace zub::platform

#endif
