#include "shell/host_entry.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/debug_output.h"
#include "platform/gl_loader.h"
#include "shell/host_gl_state.h"

namespace zub {

using namespace ffgl;

namespace {

// Process-wide state of the library. All calls come from the host's render thread; the mutex keeps
// the books straight for hosts that query from another thread as well.
std::mutex gMutex;
std::unique_ptr<PluginBase> gPrototype;
std::unordered_set<const PluginBase*> gInstances;
std::atomic<LogCallbackFunc> gLogCallback{nullptr};
enum class GLLoad { NotTried, Loaded, Failed } gGLLoad = GLLoad::NotTried;

FFMixed UInt(FFUInt32 value) {
  FFMixed result;
  result.PointerValue = nullptr;  // clears all eight bytes
  result.UIntValue = value;
  return result;
}

FFMixed Pointer(const void* pointer) {
  FFMixed result;
  result.PointerValue = const_cast<void*>(pointer);
  return result;
}

FFMixed Float(float value) {
  return UInt(FloatBits(value));
}

const FFMixed kFail = UInt(FF_FAIL);

// Hosts pass structs by pointer; a null or tiny value is never a real one.
template <typename T>
T* StructAt(FFMixed input) {
  const auto address = reinterpret_cast<std::uintptr_t>(input.PointerValue);
  return address < 0x10000 ? nullptr : static_cast<T*>(input.PointerValue);
}

PluginBase* Prototype(const PluginDefinition& plugin) {
  if (!gPrototype) gPrototype.reset(plugin.factory());
  return gPrototype.get();
}

PluginBase* LiveInstance(void* instanceID) {
  auto* instance = static_cast<PluginBase*>(instanceID);
  return instance && gInstances.count(instance) ? instance : nullptr;
}

// The instance when the host names a live one, otherwise the prototype.
PluginBase* InstanceOrPrototype(const PluginDefinition& plugin, void* instanceID) {
  PluginBase* instance = LiveInstance(instanceID);
  return instance ? instance : Prototype(plugin);
}

bool LoadGLOnce() {
  if (gGLLoad == GLLoad::NotTried) {
    std::string error;
    gGLLoad = platform::LoadGLEntryPoints(&error) ? GLLoad::Loaded : GLLoad::Failed;
    if (gGLLoad == GLLoad::Failed) platform::DebugOutput(error);
  }
  return gGLLoad == GLLoad::Loaded;
}

FFMixed Instantiate(const PluginDefinition& plugin, const FFGLViewportStruct* viewport) {
  if (!viewport || !Prototype(plugin)) return kFail;
  std::unique_ptr<PluginBase> instance(plugin.factory());
  if (!instance) return kFail;
  instance->SetPluginName(plugin.info.PluginName);
  ParameterSet& parameters = instance->Parameters();
  for (std::size_t i = 0; i < parameters.Count(); ++i) {
    if (!parameters.Set(i, parameters.Info(i).defaultValue)) return kFail;
  }
  if (!LoadGLOnce()) return kFail;
  const ScopedPluginGLState glState;
  if (instance->InitGL(*viewport) != FF_SUCCESS) return kFail;
  gInstances.insert(instance.get());
  return Pointer(instance.release());
}

void Deinstantiate(PluginBase* instance) {
  if (instance->connected) instance->Disconnect();
  {
    const ScopedPluginGLState glState;
    instance->DeInitGL();
  }
  gInstances.erase(instance);
  delete instance;
}

FFMixed ProcessFrame(PluginBase* instance, const ProcessOpenGLStruct* frame) {
  if (!frame) return kFail;
  if (!instance->connected) {
    if (instance->Connect() != FF_SUCCESS) return kFail;
    instance->connected = true;
  }
  const ScopedPluginGLState glState;
  instance->SetHostScissor(glState.HostScissor());
  return UInt(instance->ProcessOpenGL(*frame));
}

FFMixed ParameterQuery(const PluginDefinition& plugin, FFUInt32 code, FFMixed input, void* instanceID) {
  // Codes whose input is a plain parameter index.
  PluginBase* source = InstanceOrPrototype(plugin, instanceID);
  if (!source) return kFail;
  const ParameterSet& parameters = source->Parameters();
  const FFUInt32 index = input.UIntValue;
  const bool valid = parameters.Valid(index);
  switch (code) {
    case FF_GET_PARAMETER_NAME: return Pointer(valid ? parameters.Info(index).name.c_str() : nullptr);
    case FF_GET_PARAMETER_DEFAULT: return valid ? Float(parameters.Info(index).defaultValue) : kFail;
    case FF_GET_PARAMETER_TYPE:
      if (!valid) return kFail;
      switch (parameters.Info(index).kind) {
        case ParamKind::Range: return UInt(FF_TYPE_STANDARD);
        case ParamKind::Option: return UInt(FF_TYPE_OPTION);
        case ParamKind::Bool: return UInt(FF_TYPE_BOOLEAN);
      }
      return kFail;
    case FF_GET_NUM_PARAMETER_ELEMENTS:
      if (!valid) return kFail;
      switch (parameters.Info(index).kind) {
        case ParamKind::Range: return UInt(1);
        case ParamKind::Option: return UInt(static_cast<FFUInt32>(parameters.Info(index).options.size()));
        case ParamKind::Bool: return UInt(0);
      }
      return kFail;
    case FF_GET_PARAMETER_USAGE: return valid ? UInt(FF_USAGE_STANDARD) : kFail;
    case FF_GET_PARAMETER_VISIBILITY: return valid ? UInt(1) : kFail;
    default: return kFail;
  }
}

FFMixed ElementQuery(const PluginDefinition& plugin, FFUInt32 code, FFMixed input, void* instanceID) {
  const auto* query = StructAt<ParameterElementStruct>(input);
  PluginBase* source = InstanceOrPrototype(plugin, instanceID);
  const bool isName = code == FF_GET_PARAMETER_ELEMENT_NAME;
  const FFMixed failure = isName ? Pointer(nullptr) : kFail;
  if (!query || !source || !source->Parameters().Valid(query->ParameterNumber)) return failure;
  const ParameterInfo& info = source->Parameters().Info(query->ParameterNumber);
  if (info.kind != ParamKind::Option || query->ElementNumber >= info.options.size()) return failure;
  if (isName) return Pointer(info.options[query->ElementNumber].c_str());
  return Float(static_cast<float>(query->ElementNumber));  // an option's value is its index
}

// Copies `text` into the host's buffer without a terminator, as the string queries do.
FFMixed CopyToHostBuffer(const GetStringStruct* query, const std::string& text) {
  if (!query || !query->stringBuffer.address || query->stringBuffer.maxToWrite == 0) return kFail;
  const std::size_t count = std::min<std::size_t>(text.size(), query->stringBuffer.maxToWrite);
  std::memcpy(query->stringBuffer.address, text.data(), count);
  return UInt(FF_SUCCESS);
}

FFMixed Capability(const PluginDefinition& plugin, FFUInt32 capability) {
  PluginBase* prototype = Prototype(plugin);
  if (!prototype) return kFail;
  switch (capability) {
    case FF_CAP_SET_TIME: return UInt(FF_TRUE);
    case FF_CAP_MINIMUM_INPUT_FRAMES: return UInt(static_cast<FFUInt32>(prototype->MinInputs()));
    case FF_CAP_MAXIMUM_INPUT_FRAMES: return UInt(static_cast<FFUInt32>(prototype->MaxInputs()));
    default: return UInt(FF_FALSE);
  }
}

FFMixed InstanceCall(FFUInt32 code, FFMixed input, PluginBase* instance) {
  switch (code) {
    case FF_GET_PARAMETER_DISPLAY: {
      ParameterSet& parameters = instance->Parameters();
      return parameters.Valid(input.UIntValue) ? Pointer(parameters.DisplayText(input.UIntValue)) : kFail;
    }
    case FF_SET_PARAMETER: {
      const auto* set = StructAt<SetParameterStruct>(input);
      if (!set) return kFail;
      const float value = BitsToFloat(set->NewParameterValue.UIntValue);
      return instance->Parameters().Set(set->ParameterNumber, value) ? UInt(FF_SUCCESS) : kFail;
    }
    case FF_GET_PARAMETER: {
      const ParameterSet& parameters = instance->Parameters();
      return parameters.Valid(input.UIntValue) ? Float(parameters.Value(input.UIntValue)) : kFail;
    }
    case FF_GET_INPUT_STATUS: return UInt(instance->InputStatus(input.UIntValue));
    case FF_PROCESS_OPENGL: return ProcessFrame(instance, StructAt<ProcessOpenGLStruct>(input));
    case FF_DEINSTANTIATE_GL: Deinstantiate(instance); return UInt(FF_SUCCESS);
    case FF_SET_TIME: {
      const auto* seconds = StructAt<double>(input);
      if (!seconds) return kFail;
      instance->SetHostTime(*seconds);
      return UInt(FF_SUCCESS);
    }
    case FF_CONNECT: {
      const FFResult result = instance->Connect();
      if (result == FF_SUCCESS) instance->connected = true;
      return UInt(result);
    }
    case FF_DISCONNECT: {
      const FFResult result = instance->Disconnect();
      if (result == FF_SUCCESS) instance->connected = false;
      return UInt(result);
    }
    case FF_RESIZE: {
      const auto* viewport = StructAt<FFGLViewportStruct>(input);
      if (!viewport) return kFail;
      return UInt(instance->Resize(*viewport));  // only stored: a host may resize with no context current
    }
    case FF_SET_BEATINFO: {
      const auto* beat = StructAt<SetBeatinfoStruct>(input);
      if (!beat) return kFail;
      instance->SetBeatInfo(beat->bpm, beat->barPhase);
      return UInt(FF_SUCCESS);
    }
    case FF_SET_HOSTINFO: {
      const auto* host = StructAt<SetHostinfoStruct>(input);
      if (!host) return kFail;
      instance->SetHostInfo(host->name, host->version);
      return UInt(FF_SUCCESS);
    }
    case FF_SET_SAMPLERATE: instance->SetSampleRate(input.UIntValue); return UInt(FF_SUCCESS);
    case FF_GET_PARAMETER_EVENTS: {
      auto* events = StructAt<GetParamEventsStruct>(input);
      if (!events) return kFail;
      events->numEvents = 0;  // parameters never change on their own
      return UInt(FF_SUCCESS);
    }
    default: return kFail;  // includes FF_SET_PARAMETER_ELEMENT_VALUE and FF_ENABLE_PLUGIN_CAP
  }
}

FFMixed DispatchLocked(const PluginDefinition& plugin, FFUInt32 code, FFMixed input, void* instanceID) {
  switch (code) {
    case FF_GET_INFO: return Pointer(&plugin.info);
    case FF_GET_EXTENDED_INFO: return Pointer(&plugin.extendedInfo);
    case FF_INITIALISE_V2: return Prototype(plugin) ? UInt(FF_SUCCESS) : kFail;
    case FF_DEINITIALISE:
      gPrototype.reset();  // live instances stay untouched
      return UInt(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS: {
      PluginBase* prototype = Prototype(plugin);
      return prototype ? UInt(static_cast<FFUInt32>(prototype->Parameters().Count())) : kFail;
    }
    case FF_GET_PARAMETER_NAME:
    case FF_GET_PARAMETER_DEFAULT:
    case FF_GET_PARAMETER_TYPE:
    case FF_GET_NUM_PARAMETER_ELEMENTS:
    case FF_GET_PARAMETER_USAGE:
    case FF_GET_PARAMETER_VISIBILITY: return ParameterQuery(plugin, code, input, instanceID);
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PARAMETER_ELEMENT_VALUE: return ElementQuery(plugin, code, input, instanceID);
    case FF_GET_PLUGIN_CAPS: return Capability(plugin, input.UIntValue);
    case FF_GET_PLUGIN_SHORT_NAME: return Pointer(nullptr);
    case FF_GET_RANGE: {
      auto* query = StructAt<GetRangeStruct>(input);
      PluginBase* prototype = Prototype(plugin);
      if (!query || !prototype || !prototype->Parameters().Valid(query->parameterNumber)) return kFail;
      const ParameterInfo& info = prototype->Parameters().Info(query->parameterNumber);
      query->range = info.kind == ParamKind::Range ? RangeStruct{info.min, info.max} : RangeStruct{0.f, 1.f};
      return UInt(FF_SUCCESS);
    }
    case FF_GET_THUMBNAIL: {
      auto* query = StructAt<GetThumbnailStruct>(input);
      if (query) query->width = query->height = 0;
      return kFail;  // no thumbnail
    }
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
    case FF_GET_NUM_ELEMENT_SEPARATORS: return UInt(0);
    case FF_GET_FILE_PARAMETER_EXTENSION: return Pointer(nullptr);
    case FF_GET_SEPARATOR_ELEMENT_INDEX: return UInt(0xFFFFFFFFu);
    case FF_GET_PARAM_GROUP:
    case FF_GET_PARAM_DISPLAY_NAME: {
      const auto* query = StructAt<GetStringStruct>(input);
      PluginBase* source = InstanceOrPrototype(plugin, instanceID);
      if (!query || !source || !source->Parameters().Valid(query->parameterNumber)) return kFail;
      const ParameterInfo& info = source->Parameters().Info(query->parameterNumber);
      return CopyToHostBuffer(query, code == FF_GET_PARAM_GROUP ? std::string() : info.displayName);
    }
    case FF_INSTANTIATE_GL: return Instantiate(plugin, StructAt<FFGLViewportStruct>(input));
    default: break;
  }
  PluginBase* instance = LiveInstance(instanceID);
  return instance ? InstanceCall(code, input, instance) : kFail;
}

// Fixed-size identity fields are NUL-padded and carry no terminator when full.
template <std::size_t N>
void CopyFixedField(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(N, std::strlen(text)));
}

}  // namespace

PluginDefinition MakeEffectDefinition(const char* uniqueId, const char* name, unsigned versionMajor,
                                      unsigned versionMinor, PluginBase* (*factory)()) {
  PluginDefinition plugin{};
  plugin.info.APIMajorVersion = 2;
  plugin.info.APIMinorVersion = 1;
  CopyFixedField(plugin.info.PluginUniqueID, uniqueId);
  CopyFixedField(plugin.info.PluginName, name);
  plugin.info.PluginType = FF_EFFECT;
  plugin.extendedInfo.PluginMajorVersion = versionMajor;
  plugin.extendedInfo.PluginMinorVersion = versionMinor;
  plugin.extendedInfo.Description = "";
  plugin.extendedInfo.About = "";
  plugin.extendedInfo.FreeFrameExtendedDataSize = 0;
  plugin.extendedInfo.FreeFrameExtendedDataBlock = nullptr;
  plugin.factory = factory;
  return plugin;
}

FFMixed Dispatch(const PluginDefinition& plugin, FFUInt32 functionCode, FFMixed inputValue, void* instanceID) {
  try {
    std::lock_guard<std::mutex> lock(gMutex);
    return DispatchLocked(plugin, functionCode, inputValue, instanceID);
  } catch (...) {
    return kFail;  // nothing may cross the plugin boundary
  }
}

void StoreLogCallback(LogCallbackFunc callback) {
  gLogCallback.store(callback);
}

LogCallbackFunc StoredLogCallback() {
  return gLogCallback.load();
}

}  // namespace zub
