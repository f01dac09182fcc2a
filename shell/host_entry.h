// The FFGL dispatch behind an effect library's plugMain: identity, parameter queries answered from a
// prototype instance, instance lifecycle and per-frame calls, with every input checked before use.
#ifndef ZUB_SHELL_HOST_ENTRY_H
#define ZUB_SHELL_HOST_ENTRY_H

#include "shell/ffgl_abi.h"
#include "shell/plugin_base.h"

namespace zub {

struct PluginDefinition {
  ffgl::PluginInfoStruct info;
  ffgl::PluginExtendedInfoStruct extendedInfo;
  // Makes a new instance with `new`; its constructor registers the parameters and makes no GL call.
  PluginBase* (*factory)();
};

// Builds the identity record: the id and name copied into their fixed fields (at most 4 and 16
// characters), API 2.1, type effect.
PluginDefinition MakeEffectDefinition(const char* uniqueId, const char* name, unsigned versionMajor,
                                      unsigned versionMinor, PluginBase* (*factory)());

// One call of plugMain. Never throws; unknown or retired codes answer FF_FAIL.
ffgl::FFMixed Dispatch(const PluginDefinition& plugin, ffgl::FFUInt32 functionCode, ffgl::FFMixed inputValue,
                       void* instanceID);

// Keeps the host's log function. Nothing in the plugin writes to the host's log.
void StoreLogCallback(ffgl::LogCallbackFunc callback);
ffgl::LogCallbackFunc StoredLogCallback();

}  // namespace zub

#endif
