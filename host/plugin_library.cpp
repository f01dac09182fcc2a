#include "host/plugin_library.h"

#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zub::host {

namespace {

// The loader of the platform: a library handle, a symbol in it and why the last open failed.
#ifdef _WIN32
void* OpenNative(const std::string& path) {
  return LoadLibraryA(path.c_str());
}
void* Symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseNative(void* handle) {
  FreeLibrary(static_cast<HMODULE>(handle));
}
std::string OpenError() {
  return "LoadLibrary error " + std::to_string(GetLastError());
}
#else
void* OpenNative(const std::string& path) {
  dlerror();
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* Symbol(void* handle, const char* name) {
  return dlsym(handle, name);
}
void CloseNative(void* handle) {
  dlclose(handle);
}
std::string OpenError() {
  const char* why = dlerror();
  return why ? why : "unknown dlopen error";
}
#endif

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<PluginLibrary> {
    if (error) *error = why;
    return nullptr;
  };
  if (path.empty()) return fail("no plugin path given");
  void* handle = OpenNative(path);
  if (!handle) return fail("cannot load plugin '" + path + "': " + OpenError());
  void* main = Symbol(handle, "plugMain");
  if (!main) {
    CloseNative(handle);
    return fail("'" + path + "' is not an FFGL plugin: it does not export plugMain");
  }
  std::unique_ptr<PluginLibrary> library(new PluginLibrary());
  library->path_ = path;
  library->handle_ = handle;
  library->plugMain_ = reinterpret_cast<ffgl::PluginMainFunc>(main);
  library->setLogCallback_ = reinterpret_cast<ffgl::SetLogCallbackFunc>(Symbol(handle, "SetLogCallback"));
  return library;
}

PluginLibrary::~PluginLibrary() {
  if (handle_) CloseNative(handle_);
}

bool PluginLibrary::SetLogCallback(ffgl::LogCallbackFunc callback) const {
  if (!setLogCallback_) return false;
  setLogCallback_(callback);
  return true;
}

ffgl::FFMixed PluginLibrary::Call(ffgl::FFUInt32 code, ffgl::FFMixed input, void* instance) const {
  return plugMain_(code, input, instance);
}

ffgl::FFMixed PluginLibrary::CallValue(ffgl::FFUInt32 code, ffgl::FFUInt32 value, void* instance) const {
  ffgl::FFMixed input;
  input.PointerValue = nullptr;
  input.UIntValue = value;
  return plugMain_(code, input, instance);
}

ffgl::FFMixed PluginLibrary::CallPointer(ffgl::FFUInt32 code, const void* pointer, void* instance) const {
  ffgl::FFMixed input;
  input.PointerValue = const_cast<void*>(pointer);
  return plugMain_(code, input, instance);
}

ffgl::FFUInt32 UpperBits(ffgl::FFMixed result) {
  if constexpr (sizeof(ffgl::FFMixed) <= sizeof(ffgl::FFUInt32)) {
    return 0;
  } else {
    std::uint64_t all = 0;
    std::memcpy(&all, &result, sizeof all);
    return static_cast<ffgl::FFUInt32>(all >> 32);
  }
}

}  // namespace zub::host
