// A host session over one FFGL 2 effect library, in the order well-behaved hosts use: log callback,
// initialise, identity, capabilities and the whole parameter table up front; then instances that are
// created in a GL context, fed parameters, time and beat information, and asked to draw frames.
#ifndef ZUB_HOST_FFGL_HOST_H
#define ZUB_HOST_FFGL_HOST_H

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_gl.h"
#include "host/plugin_library.h"
#include "shell/ffgl_abi.h"

namespace zub::host {

struct PluginIdentity {
  ffgl::FFUInt32 apiMajor = 0;
  ffgl::FFUInt32 apiMinor = 0;
  std::string id;    // the four identifier characters
  std::string name;  // up to 16 characters, up to the first NUL
  ffgl::FFUInt32 type = 0;
  ffgl::FFUInt32 versionMajor = 0;
  ffgl::FFUInt32 versionMinor = 0;
  std::string description;
  std::string about;
};

struct ParameterInfo {
  ffgl::FFUInt32 index = 0;
  std::string name;         // code 5
  std::string displayName;  // code 51
  std::string group;        // code 50
  ffgl::FFUInt32 type = 0;  // code 15
  float defaultValue = 0;   // code 6, non-text types
  std::string defaultText;  // code 6, text types
  float min = 0;            // code 41
  float max = 1;
  ffgl::FFUInt32 elementCount = 0;        // code 31 (option parameters)
  std::vector<std::string> optionLabels;  // code 35
  std::vector<float> optionValues;        // code 36
  bool isOption() const { return type == ffgl::FF_TYPE_OPTION; }
  bool isText() const { return type == ffgl::FF_TYPE_TEXT; }
};

// "standard", "option", "boolean", ... for printing.
std::string ParameterTypeName(ffgl::FFUInt32 type);

class PluginInstance;

class PluginHost {
 public:
  // Opens the library and runs the whole load-time conversation. Returns null with a reason when the
  // library cannot be opened, initialise fails or the identity cannot be read.
  static std::unique_ptr<PluginHost> Load(const std::string& path, std::string* error);
  // Sends FF_DEINITIALISE. Instances must be gone first.
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  const PluginLibrary& library() const { return *library_; }
  const PluginIdentity& identity() const { return identity_; }
  const std::vector<ParameterInfo>& parameters() const { return parameters_; }
  // Index of the parameter with this name (or, failing that, display name); -1 when none.
  int FindParameter(const std::string& name) const;
  // Answers to FF_GET_PLUGIN_CAPS for 5, 10, 11 and 16, as read at load.
  const std::map<ffgl::FFUInt32, ffgl::FFUInt32>& capabilities() const { return capabilities_; }

  // FF_INSTANTIATE_GL with viewport {x, y, width, height}; needs the GL context current.
  // Null with a reason on failure.
  std::unique_ptr<PluginInstance> Instantiate(int width, int height, std::string* error = nullptr, int x = 0,
                                              int y = 0);

  // Messages the plugin sent to the host log (all sessions of this process), oldest first; clears them.
  static std::vector<std::string> TakeLogMessages();

 private:
  PluginHost() = default;
  bool ReadIdentity(std::string* error);
  bool ReadParameters(std::string* error);
  std::shared_ptr<PluginLibrary> library_;
  PluginIdentity identity_;
  std::map<ffgl::FFUInt32, ffgl::FFUInt32> capabilities_;
  std::vector<ParameterInfo> parameters_;
};

// One live instance; FF_DEINSTANTIATE_GL on destruction (the GL context must be current then).
class PluginInstance {
 public:
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  void* id() const { return id_; }
  const PluginLibrary& library() const { return *library_; }
  const std::vector<ParameterInfo>& parameters() const { return parameters_; }

  bool SetParameter(ffgl::FFUInt32 index, float value);
  // By name or display name; false when unknown or refused.
  bool SetParameter(const std::string& name, float value);
  std::optional<float> GetParameter(ffgl::FFUInt32 index) const;
  std::optional<float> GetParameter(const std::string& name) const;
  // Code 7; nullopt when the plugin answers FF_FAIL.
  std::optional<std::string> DisplayText(ffgl::FFUInt32 index) const;

  bool SetTime(double seconds);
  bool SetBeatInfo(float bpm, float barPhase);
  bool SetHostInfo(const char* name, const char* version);
  bool Resize(int width, int height, int x = 0, int y = 0);

  // Binds `target` (framebuffer and viewport), calls FF_PROCESS_OPENGL with the input and answers the
  // plugin's result. With `stateProblems`, the GL state contract is checked after the call.
  ffgl::FFResult Process(const InputTexture& input, const HostFramebuffer& target,
                         std::string* stateProblems = nullptr);
  // The same with any texture as the input.
  ffgl::FFResult Process(const ffgl::FFGLTextureStruct& input, const HostFramebuffer& target,
                         std::string* stateProblems = nullptr);
  // FF_PROCESS_OPENGL with any struct (or null), the host's framebuffer as currently bound.
  ffgl::FFResult ProcessRaw(const ffgl::ProcessOpenGLStruct* frame);

  // Destroys the instance now; answers the result of FF_DEINSTANTIATE_GL. Safe to call twice.
  ffgl::FFResult Deinstantiate();

 private:
  friend class PluginHost;
  PluginInstance() = default;
  std::shared_ptr<PluginLibrary> library_;
  std::vector<ParameterInfo> parameters_;
  int Find(const std::string& name) const;
  void* id_ = nullptr;
};

}  // namespace zub::host

#endif
