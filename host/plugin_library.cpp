#include "host/plugin_library.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

namespace zub::host {

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<PluginLibrary> {
    if (error) *error = why;
    return nullptr;
  };
  if (path.empty()) return fail("no plugin path given");
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return fail("cannot load plugin '" + path + "': " + (why ? why : "unknown dlopen error"));
  }
  void* main = dlsym(handle, "plugMain");
  if (!main) {
    dlclose(handle);
    return fail("'" + path + "' is not an FFGL plugin: it does not export plugMain");
  }
  std::unique_ptr<PluginLibrary> library(new PluginLibrary());
  library->path_ = path;
  library->handle_ = handle;
  library->plugMain_ = reinterpret_cast<ffgl::PluginMainFunc>(main);
  library->setLogCallback_ = reinterpret_cast<ffgl::SetLogCallbackFunc>(dlsym(handle, "SetLogCallback"));
  return library;
}

PluginLibrary::~PluginLibrary() {
  if (handle_) dlclose(handle_);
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
