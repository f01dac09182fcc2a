// The host-facing side of one plugin instance: what the host stores in it (parameter values, time,
// beat and host information, viewport) and the GL operations the dispatch drives.
#ifndef ZUB_SHELL_PLUGIN_BASE_H
#define ZUB_SHELL_PLUGIN_BASE_H

#include <cstddef>
#include <string>

#include "shell/ffgl_abi.h"
#include "shell/parameters.h"

namespace zub {

// A scissor rectangle in window coordinates, and whether it is on.
struct ScissorBox {
  bool enabled = false;
  int x = 0, y = 0, width = 0, height = 0;
};

class PluginBase {
 public:
  PluginBase() = default;
  virtual ~PluginBase() = default;
  PluginBase(const PluginBase&) = delete;
  PluginBase& operator=(const PluginBase&) = delete;

  // GL set-up in the host's context; on failure the implementation has already released whatever
  // it made.
  virtual ffgl::FFResult InitGL(const ffgl::FFGLViewportStruct& viewport) = 0;
  virtual ffgl::FFResult DeInitGL() = 0;
  virtual ffgl::FFResult ProcessOpenGL(const ffgl::ProcessOpenGLStruct& frame) = 0;

  virtual ffgl::FFResult Connect() { return ffgl::FF_SUCCESS; }
  virtual ffgl::FFResult Disconnect() { return ffgl::FF_SUCCESS; }
  virtual ffgl::FFResult Resize(const ffgl::FFGLViewportStruct& viewport) {
    viewport_ = viewport;
    return ffgl::FF_SUCCESS;
  }

  void SetHostTime(double seconds) { hostTime_ = seconds; }
  void SetBeatInfo(float bpm, float barPhase) {
    bpm_ = bpm;
    barPhase_ = barPhase;
  }
  void SetHostInfo(const char* name, const char* version) {
    hostName_ = name ? name : "";
    hostVersion_ = version ? version : "";
  }
  void SetSampleRate(ffgl::FFUInt32 rate) { sampleRate_ = rate; }
  // The scissor the host had on at the frame call: drawing into its framebuffer stays inside it.
  void SetHostScissor(const ScissorBox& scissor) { hostScissor_ = scissor; }
  // The name of the plugin's identity record (its 16 characters, not zero-terminated there).
  void SetPluginName(const char (&name)[16]) {
    for (std::size_t i = 0; i < sizeof name; ++i) pluginName_[i] = name[i];
  }
  // At most 16 characters, zero-terminated; "" until the dispatch names the instance.
  const char* PluginName() const { return pluginName_; }

  // 1 (in use) for an input index below the maximum input count, FF_FAIL for any other.
  ffgl::FFUInt32 InputStatus(ffgl::FFUInt32 index) const {
    return index < static_cast<ffgl::FFUInt32>(maxInputs_) ? ffgl::FF_INPUT_INUSE : ffgl::FF_FAIL;
  }
  int MinInputs() const { return minInputs_; }
  int MaxInputs() const { return maxInputs_; }

  // Connection bookkeeping of the dispatch: a frame without a prior connect connects first.
  bool connected = false;

  ParameterSet& Parameters() { return parameters_; }
  const ParameterSet& Parameters() const { return parameters_; }
  double HostTime() const { return hostTime_; }
  float Bpm() const { return bpm_; }
  float BarPhase() const { return barPhase_; }
  const ffgl::FFGLViewportStruct& Viewport() const { return viewport_; }
  const ScissorBox& HostScissor() const { return hostScissor_; }

 protected:
  void SetInputCounts(int minInputs, int maxInputs) {
    minInputs_ = minInputs;
    maxInputs_ = maxInputs;
  }
  void SetViewport(const ffgl::FFGLViewportStruct& viewport) { viewport_ = viewport; }

 private:
  ParameterSet parameters_;
  double hostTime_ = 0.0;
  float bpm_ = 120.f;
  float barPhase_ = 0.f;
  std::string hostName_;
  std::string hostVersion_;
  ffgl::FFUInt32 sampleRate_ = 0;
  char pluginName_[17] = {};
  ffgl::FFGLViewportStruct viewport_{};
  ScissorBox hostScissor_;
  int minInputs_ = 0;
  int maxInputs_ = 0;
};

}  // namespace zub

#endif
