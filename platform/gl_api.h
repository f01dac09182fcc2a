// The OpenGL API as the framework, the host and the tools call it: ordinary glName(...) calls. On Linux
// every entry point of OpenGL 4.1 core is a pointer that LoadGLEntryPoints fills in from the current
// context's API, so the plugin links no GL library, and a call beyond 4.1 core does not compile. On
// Windows GLEW, compiled into the binary, provides them.
#ifndef ZUB_PLATFORM_GL_API_H
#define ZUB_PLATFORM_GL_API_H

#ifdef _WIN32
#include <GL/glew.h>
#else
#ifdef __gl_h_
#error "GL/gl.h declares the GL functions itself; include only platform/gl_api.h"
#endif
#include <GL/glcorearb.h>

#include "gl_core_functions.h"

#define ZUB_GL_DECLARE_POINTER(type, name) extern type name;
ZUB_GL_CORE_FUNCTIONS(ZUB_GL_DECLARE_POINTER)
#undef ZUB_GL_DECLARE_POINTER

// A later GL/gl.h is skipped and a later GL/glew.h stops with an error, rather than either redeclaring
// the entry points as functions.
#define __gl_h_
#endif

#endif
