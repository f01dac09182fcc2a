#include "host/ffgl_host.h"

#include <cstring>
#include <mutex>

namespace zub::host {

using namespace ffgl;

namespace {

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& LogMessages() {
  static std::vector<std::string> messages;
  return messages;
}

void HostLog(const char* message) {
  std::lock_guard<std::mutex> lock(LogMutex());
  LogMessages().emplace_back(message ? message : "");
}

std::string CopyString(const char* text) {
  return text ? std::string(text) : std::string();
}

// Codes 50 and 51: the plugin writes at most maxToWrite characters and no NUL into our zeroed buffer.
std::string QueryStringBuffer(const PluginLibrary& library, FFUInt32 code, FFUInt32 index) {
  char buffer[64] = {};
  GetStringStruct query{};
  query.parameterNumber = index;
  query.stringBuffer.address = buffer;
  query.stringBuffer.maxToWrite = sizeof buffer - 1;
  if (IsFail(library.CallPointer(code, &query))) return std::string();
  return std::string(buffer);
}

int FindIn(const std::vector<ParameterInfo>& parameters, const std::string& name) {
  for (const ParameterInfo& p : parameters) {
    if (p.name == name) return static_cast<int>(p.index);
  }
  for (const ParameterInfo& p : parameters) {
    if (p.displayName == name) return static_cast<int>(p.index);
  }
  return -1;
}

}  // namespace

std::string ParameterTypeName(FFUInt32 type) {
  switch (type) {
    case FF_TYPE_BOOLEAN: return "boolean";
    case FF_TYPE_EVENT: return "event";
    case FF_TYPE_STANDARD: return "standard";
    case FF_TYPE_OPTION: return "option";
    case FF_TYPE_TEXT: return "text";
    default: return "type " + std::to_string(type);
  }
}

std::unique_ptr<PluginHost> PluginHost::Load(const std::string& path, std::string* error) {
  std::unique_ptr<PluginLibrary> library = PluginLibrary::Open(path, error);
  if (!library) return nullptr;
  std::unique_ptr<PluginHost> host(new PluginHost());
  host->library_ = std::move(library);
  host->library_->SetLogCallback(&HostLog);
  if (host->library_->CallValue(FF_INITIALISE_V2, 0).UIntValue != FF_SUCCESS) {
    if (error) *error = "'" + path + "': FF_INITIALISE_V2 failed";
    return nullptr;
  }
  if (!host->ReadIdentity(error)) return nullptr;
  for (FFUInt32 cap : {FF_CAP_SET_TIME, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, FF_CAP_MINIMUM_INPUT_FRAMES,
                       FF_CAP_MAXIMUM_INPUT_FRAMES}) {
    host->capabilities_[cap] = host->library_->CallValue(FF_GET_PLUGIN_CAPS, cap).UIntValue;
  }
  if (!host->ReadParameters(error)) return nullptr;
  return host;
}

PluginHost::~PluginHost() {
  if (library_) library_->CallValue(FF_DEINITIALISE, 0);
}

bool PluginHost::ReadIdentity(std::string* error) {
  const auto* info = static_cast<const PluginInfoStruct*>(AsPointer(library_->CallValue(FF_GET_INFO, 0)));
  if (!info) {
    if (error) *error = "'" + library_->path() + "': FF_GET_INFO gave no identity";
    return false;
  }
  identity_.apiMajor = info->APIMajorVersion;
  identity_.apiMinor = info->APIMinorVersion;
  identity_.id.assign(info->PluginUniqueID, sizeof info->PluginUniqueID);
  identity_.name.assign(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
  identity_.type = info->PluginType;
  const auto* extended =
      static_cast<const PluginExtendedInfoStruct*>(AsPointer(library_->CallValue(FF_GET_EXTENDED_INFO, 0)));
  if (extended) {
    identity_.versionMajor = extended->PluginMajorVersion;
    identity_.versionMinor = extended->PluginMinorVersion;
    identity_.description = CopyString(extended->Description);
    identity_.about = CopyString(extended->About);
  }
  return true;
}

bool PluginHost::ReadParameters(std::string* error) {
  const FFMixed count = library_->CallValue(FF_GET_NUM_PARAMETERS, 0);
  if (IsFail(count)) {
    if (error) *error = "'" + library_->path() + "': FF_GET_NUM_PARAMETERS failed";
    return false;
  }
  for (FFUInt32 i = 0; i < count.UIntValue; ++i) {
    ParameterInfo p;
    p.index = i;
    p.name = CopyString(AsString(library_->CallValue(FF_GET_PARAMETER_NAME, i)));
    p.type = library_->CallValue(FF_GET_PARAMETER_TYPE, i).UIntValue;
    const FFMixed defaultValue = library_->CallValue(FF_GET_PARAMETER_DEFAULT, i);
    if (p.isText()) {
      p.defaultText = CopyString(AsString(defaultValue));
    } else {
      p.defaultValue = AsFloat(defaultValue);
    }
    GetRangeStruct range{};
    range.parameterNumber = i;
    if (!IsFail(library_->CallPointer(FF_GET_RANGE, &range))) {
      p.min = range.range.min;
      p.max = range.range.max;
    }
    p.group = QueryStringBuffer(*library_, FF_GET_PARAM_GROUP, i);
    p.displayName = QueryStringBuffer(*library_, FF_GET_PARAM_DISPLAY_NAME, i);
    if (p.isOption()) {
      const FFMixed elements = library_->CallValue(FF_GET_NUM_PARAMETER_ELEMENTS, i);
      p.elementCount = IsFail(elements) ? 0 : elements.UIntValue;
      for (FFUInt32 e = 0; e < p.elementCount; ++e) {
        ParameterElementStruct element{i, e};
        p.optionLabels.push_back(CopyString(AsString(library_->CallPointer(FF_GET_PARAMETER_ELEMENT_NAME, &element))));
        p.optionValues.push_back(AsFloat(library_->CallPointer(FF_GET_PARAMETER_ELEMENT_VALUE, &element)));
      }
    }
    parameters_.push_back(std::move(p));
  }
  return true;
}

int PluginHost::FindParameter(const std::string& name) const {
  return FindIn(parameters_, name);
}

std::unique_ptr<PluginInstance> PluginHost::Instantiate(int width, int height, std::string* error, int x, int y) {
  FFGLViewportStruct viewport{static_cast<FFUInt32>(x), static_cast<FFUInt32>(y), static_cast<FFUInt32>(width),
                              static_cast<FFUInt32>(height)};
  const FFMixed result = library_->CallPointer(FF_INSTANTIATE_GL, &viewport);
  if (IsFail(result) || result.PointerValue == nullptr) {
    if (error) *error = "'" + library_->path() + "': FF_INSTANTIATE_GL failed";
    return nullptr;
  }
  std::unique_ptr<PluginInstance> instance(new PluginInstance());
  instance->library_ = library_;
  instance->parameters_ = parameters_;
  instance->id_ = result.PointerValue;
  return instance;
}

std::vector<std::string> PluginHost::TakeLogMessages() {
  std::lock_guard<std::mutex> lock(LogMutex());
  std::vector<std::string> messages;
  messages.swap(LogMessages());
  return messages;
}

PluginInstance::~PluginInstance() {
  Deinstantiate();
}

FFResult PluginInstance::Deinstantiate() {
  if (!id_) return FF_SUCCESS;
  const FFResult result = library_->CallValue(FF_DEINSTANTIATE_GL, 0, id_).UIntValue;
  id_ = nullptr;
  return result;
}

int PluginInstance::Find(const std::string& name) const {
  return FindIn(parameters_, name);
}

bool PluginInstance::SetParameter(FFUInt32 index, float value) {
  SetParameterStruct set{};
  set.ParameterNumber = index;
  set.NewParameterValue.PointerValue = nullptr;
  set.NewParameterValue.UIntValue = FloatBits(value);
  return library_->CallPointer(FF_SET_PARAMETER, &set, id_).UIntValue == FF_SUCCESS;
}

bool PluginInstance::SetParameter(const std::string& name, float value) {
  const int index = Find(name);
  return index >= 0 && SetParameter(static_cast<FFUInt32>(index), value);
}

std::optional<float> PluginInstance::GetParameter(FFUInt32 index) const {
  const FFMixed result = library_->CallValue(FF_GET_PARAMETER, index, id_);
  if (IsFail(result)) return std::nullopt;
  return AsFloat(result);
}

std::optional<float> PluginInstance::GetParameter(const std::string& name) const {
  const int index = Find(name);
  if (index < 0) return std::nullopt;
  return GetParameter(static_cast<FFUInt32>(index));
}

std::optional<std::string> PluginInstance::DisplayText(FFUInt32 index) const {
  const char* text = AsString(library_->CallValue(FF_GET_PARAMETER_DISPLAY, index, id_));
  if (!text) return std::nullopt;
  return std::string(text, strnlen(text, 16));
}

bool PluginInstance::SetTime(double seconds) {
  return library_->CallPointer(FF_SET_TIME, &seconds, id_).UIntValue == FF_SUCCESS;
}

bool PluginInstance::SetBeatInfo(float bpm, float barPhase) {
  SetBeatinfoStruct beat{bpm, barPhase};
  return library_->CallPointer(FF_SET_BEATINFO, &beat, id_).UIntValue == FF_SUCCESS;
}

bool PluginInstance::SetHostInfo(const char* name, const char* version) {
  SetHostinfoStruct info{name, version};
  return library_->CallPointer(FF_SET_HOSTINFO, &info, id_).UIntValue == FF_SUCCESS;
}

bool PluginInstance::Resize(int width, int height, int x, int y) {
  FFGLViewportStruct viewport{static_cast<FFUInt32>(x), static_cast<FFUInt32>(y), static_cast<FFUInt32>(width),
                              static_cast<FFUInt32>(height)};
  return library_->CallPointer(FF_RESIZE, &viewport, id_).UIntValue == FF_SUCCESS;
}

FFResult PluginInstance::Process(const InputTexture& input, const HostFramebuffer& target, std::string* stateProblems) {
  return Process(input.description(), target, stateProblems);
}

FFResult PluginInstance::Process(const FFGLTextureStruct& input, const HostFramebuffer& target,
                                 std::string* stateProblems) {
  target.Bind();
  const std::array<GLint, 4> viewport = CurrentViewport();
  FFGLTextureStruct texture = input;
  FFGLTextureStruct* textures[1] = {&texture};
  ProcessOpenGLStruct frame{};
  frame.numInputTextures = 1;
  frame.inputTextures = textures;
  frame.HostFBO = target.framebuffer();
  const FFResult result = ProcessRaw(&frame);
  if (stateProblems) *stateProblems = CheckGLStateContract(target.framebuffer(), viewport);
  return result;
}

FFResult PluginInstance::ProcessRaw(const ProcessOpenGLStruct* frame) {
  return library_->CallPointer(FF_PROCESS_OPENGL, frame, id_).UIntValue;
}

}  // namespace zub::host
