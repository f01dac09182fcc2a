#include "platform/gl_api.h"

#include "platform/gl_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#define ZUB_GL_DEFINE_POINTER(type, name) type name = nullptr;
ZUB_GL_CORE_FUNCTIONS(ZUB_GL_DEFINE_POINTER)
#undef ZUB_GL_DEFINE_POINTER

namespace zub::platform {
namespace {

// glXGetProcAddressARB and eglGetProcAddress, both returning a function pointer by name.
using ProcAddressLookup = void* (*)(const char* name);
using GetCurrent = void* (*)();
using EGLQueryString = const char* (*)(void* display, int name);

constexpr int kEGLVersion = 0x3054;     // EGL_VERSION
constexpr int kEGLExtensions = 0x3055;  // EGL_EXTENSIONS

// A symbol from the process's global scope, or from one of `libraries` when the host loaded it with
// RTLD_LOCAL. Loads nothing: the API that made the current context is loaded already.
void* FindLoaded(const char* name, std::initializer_list<const char*> libraries) {
  if (void* symbol = dlsym(RTLD_DEFAULT, name)) return symbol;
  for (const char* library : libraries) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) continue;
    void* symbol = dlsym(handle, name);
    dlclose(handle);  // drops only the reference RTLD_NOLOAD took; the host's own load keeps it mapped
    if (symbol) return symbol;
  }
  return nullptr;
}

bool HasToken(const char* list, const char* token) {
  const std::size_t length = std::strlen(token);
  for (const char* at = list; at && (at = std::strstr(at, token)) != nullptr; at += length) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// Before EGL 1.5, eglGetProcAddress need not answer for core functions unless an extension says so.
bool EGLAnswersForCoreFunctions() {
  const auto query = reinterpret_cast<EGLQueryString>(FindEGLFunction("eglQueryString"));
  const auto currentDisplay = reinterpret_cast<GetCurrent>(FindEGLFunction("eglGetCurrentDisplay"));
  if (!query || !currentDisplay) return false;
  void* display = currentDisplay();
  int major = 0;
  int minor = 0;
  const char* version = query(display, kEGLVersion);
  if (version && std::sscanf(version, "%d.%d", &major, &minor) == 2 && (major > 1 || minor >= 5)) return true;
  return HasToken(query(display, kEGLExtensions), "EGL_KHR_get_all_proc_addresses") ||
         HasToken(query(nullptr, kEGLExtensions), "EGL_KHR_client_get_all_proc_addresses");
}

// The GL library's own exports, loaded if the host has not: the source of core functions for an EGL
// that does not hand them out. Kept loaded for the life of the process, as the pointers point into it.
void* GLLibrary() {
  static void* const library = [] {
    for (const char* name : {"libOpenGL.so.0", "libGL.so.1"}) {
      if (void* handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL)) return handle;
    }
    return static_cast<void*>(nullptr);
  }();
  return library;
}

// Where the entry points come from for the context current on this thread: the GetProcAddress of
// the API that made it, or the GL library's exports.
struct EntryPointSource {
  ProcAddressLookup procAddress = nullptr;
  void* library = nullptr;

  void* Find(const char* name) const { return procAddress ? procAddress(name) : dlsym(library, name); }
};

bool FindEntryPointSource(EntryPointSource* source, std::string* error) {
  const auto eglContext = reinterpret_cast<GetCurrent>(FindEGLFunction("eglGetCurrentContext"));
  if (eglContext && eglContext()) {
    if (EGLAnswersForCoreFunctions()) {
      source->procAddress = reinterpret_cast<ProcAddressLookup>(FindEGLFunction("eglGetProcAddress"));
    } else {
      source->library = GLLibrary();
    }
  } else {
    const auto glxContext = reinterpret_cast<GetCurrent>(FindGLXFunction("glXGetCurrentContext"));
    if (!glxContext || !glxContext()) {
      if (error) *error = "No EGL or GLX context is current";
      return false;
    }
    source->procAddress = reinterpret_cast<ProcAddressLookup>(FindGLXFunction("glXGetProcAddressARB"));
  }
  if (!source->procAddress && !source->library) {
    if (error) *error = "Neither the context's GetProcAddress nor a GL library found";
    return false;
  }
  return true;
}

}  // namespace

void* FindEGLFunction(const char* name) {
  return FindLoaded(name, {"libEGL.so.1"});
}
void* FindGLXFunction(const char* name) {
  return FindLoaded(name, {"libGLX.so.0", "libGL.so.1"});
}

bool LoadGLEntryPoints(std::string* error) {
  EntryPointSource source;
  if (!FindEntryPointSource(&source, error)) return false;
  const char* missing = nullptr;
#define ZUB_GL_LOAD_POINTER(type, name)              \
  name = reinterpret_cast<type>(source.Find(#name)); \
  if (!name && !missing) missing = #name;
  ZUB_GL_CORE_FUNCTIONS(ZUB_GL_LOAD_POINTER)
#undef ZUB_GL_LOAD_POINTER
  if (missing) {
    if (error) *error = std::string("OpenGL 4.1 core entry point missing: ") + missing;
    return false;
  }
  return true;
}

}  // namespace zub::platform
