// An opaque key for the GL context current on this thread, so that GL objects can be shared
// between plugin instances of one context and never across contexts.
#ifndef ZUB_PLATFORM_CURRENT_CONTEXT_H
#define ZUB_PLATFORM_CURRENT_CONTEXT_H

namespace zub::platform {

// WGL's current context on Windows; elsewhere EGL's, or GLX's when no EGL context is current.
// Null when none can be found.
const void* CurrentContextKey();

}  // namespace zub::platform

#endif
