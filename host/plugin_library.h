// One FFGL 2 plugin library opened by path: its two entry points and typed calls through plugMain.
// Every call zeroes the whole input union before writing the member it uses, the way a careful host does,
// so that results can be read from the member their function code defines.
#ifndef ZUB_HOST_PLUGIN_LIBRARY_H
#define ZUB_HOST_PLUGIN_LIBRARY_H

#include <memory>
#include <string>

#include "shell/ffgl_abi.h"

namespace zub::host {

class PluginLibrary {
 public:
  // dlopen with RTLD_NOW | RTLD_LOCAL. `plugMain` is required, `SetLogCallback` optional.
  // Returns null and a one-line reason in `error` when the file is missing, is no library or lacks plugMain.
  static std::unique_ptr<PluginLibrary> Open(const std::string& path, std::string* error);

  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& path() const { return path_; }
  bool HasSetLogCallback() const { return setLogCallback_ != nullptr; }
  // Calls SetLogCallback when the library exports it; answers whether it did.
  bool SetLogCallback(ffgl::LogCallbackFunc callback) const;

  // The raw entry point: the union goes in and comes back unchanged.
  ffgl::FFMixed Call(ffgl::FFUInt32 code, ffgl::FFMixed input, void* instance = nullptr) const;
  // Input as an integer (or float bits) in UIntValue, the upper half zero.
  ffgl::FFMixed CallValue(ffgl::FFUInt32 code, ffgl::FFUInt32 value, void* instance = nullptr) const;
  // Input as a pointer to a struct, a double or a string.
  ffgl::FFMixed CallPointer(ffgl::FFUInt32 code, const void* pointer, void* instance = nullptr) const;
  ffgl::FFMixed CallFloat(ffgl::FFUInt32 code, float value, void* instance = nullptr) const {
    return CallValue(code, ffgl::FloatBits(value), instance);
  }

 private:
  PluginLibrary() = default;
  std::string path_;
  void* handle_ = nullptr;
  ffgl::PluginMainFunc plugMain_ = nullptr;
  ffgl::SetLogCallbackFunc setLogCallback_ = nullptr;
};

// Reading results. Integer and float results live in the low 32 bits only.
inline bool IsFail(ffgl::FFMixed result) {
  return result.UIntValue == ffgl::FF_FAIL;
}
inline float AsFloat(ffgl::FFMixed result) {
  return ffgl::BitsToFloat(result.UIntValue);
}
// A pointer result, or null when the call failed (FF_FAIL as a pointer is 0x00000000FFFFFFFF).
inline const void* AsPointer(ffgl::FFMixed result) {
  return IsFail(result) ? nullptr : result.PointerValue;
}
inline const char* AsString(ffgl::FFMixed result) {
  return static_cast<const char*>(AsPointer(result));
}
// The upper half of the union, which must be zero for integer results of a well-behaved plugin.
ffgl::FFUInt32 UpperBits(ffgl::FFMixed result);

}  // namespace zub::host

#endif
