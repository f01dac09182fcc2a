// The memory passes: history frames ("hist"), the pre pass ("pre") and the persistent state ("state").
// An effect switches them on before its set-up; the pre and state programs are built from the effect's
// own code with the effect's vertex stage. Until a pass has a target, the main pass reads its samplers
// as zero.
#ifndef ZUB_PIPELINE_MEMORY_PASSES_H
#define ZUB_PIPELINE_MEMORY_PASSES_H

#include <array>
#include <string>
#include <vector>

#include "pipeline/frame_pass.h"
#include "shell/plugin_base.h"

namespace zub {

struct TargetSize {
  int width = 0;
  int height = 0;
  bool operator==(const TargetSize& other) const { return width == other.width && height == other.height; }
  bool operator!=(const TargetSize& other) const { return !(*this == other); }
};

struct HistorySettings {
  int frames = 0;  // 0..4; 0 is off
  double scale = 0.5;
  double interval = 0.1;  // seconds; an effect's "Delay" parameter stands in for it
};

struct PreSettings {
  double scale = 0.5;
  int pixelBudget = 1036800;
  TargetSize fixedSize;  // width 0: none; otherwise this size in RGBA32F
};

struct StateSettings {
  double scale = 1.0;
  int passesPerFrame = 1;
};

// The size of the history frames and of the state for a viewport: `scale` of it, at least 8 x 8, and
// no more than 1920 x 1080 pixels' worth.
TargetSize ViewportScaledSize(int width, int height, double scale);
// The pre pass's size for the render size, `renderHeight0` being the render height before its minimum
// of 16: never below 720 rows (or the render height when that is lower), within the pixel budget.
TargetSize PreSize(int renderWidth, int renderHeight, int renderHeight0, const PreSettings& settings);

// Every parameter uniform of one program, at locations found once when it was linked.
class ParameterUniforms {
 public:
  void Locate(const ParameterSet& parameters, const SharedProgram& program);
  void Upload(const ParameterSet& parameters) const;

 private:
  std::vector<GLint> locations_;
};

class HistoryPass : public FramePass {
 public:
  void Configure(const HistorySettings& settings);

  PassStage Stage() const override { return PassStage::Hist; }
  bool CompilePrograms() override;
  void Release() override;
  void Run(FrameState& frame) override;
  void OfferSamplers(SamplerRows& rows, GLuint empty) const override;
  void SetMainUniforms(const SharedProgram& program) const override;

  // The slot echoTex`i` shows: the newest first, the oldest repeated when there are fewer than four.
  static int SlotShown(int writeIndex, int frames, int i);

 private:
  bool On() const { return settings_.frames > 0 && size_.width > 0; }

  HistorySettings settings_;
  PassProgram copyInput_;
  std::array<RenderTarget, 4> slots_;
  std::array<double, 4> captureTimes_{};
  TargetSize size_;
  int writeIndex_ = 0;
  double lastCapture_ = -1.0;
  double now_ = 0.0;  // this frame's host time, for the ages
};

// What the pre and state programs share: the effect's standard and parameter uniforms, the input and
// the fields, set on every draw (programs are shared between instances).
class EffectMemoryPass : public FramePass {
 public:
  explicit EffectMemoryPass(const PluginBase& plugin, const char* name) : plugin_(plugin), name_(name) {}

  // The complete fragment source of the effect's program; empty leaves the pass off.
  void SetSource(std::string fragmentSource) { source_ = std::move(fragmentSource); }
  bool On() const { return !source_.empty(); }

  bool CompilePrograms() override;
  void Release() override;

 protected:
  // Makes the program current and sets everything but the pass's own uniforms; `resolution` as given.
  void UseProgram(const FrameState& frame, float resolutionX, float resolutionY) const;
  // Unbinds the field samplers UseProgram bound and the program.
  void EndDraw(const FrameState& frame) const;
  const SharedProgram& Program() const { return program_; }
  void SetInt(const char* name, int value) const { glUniform1i(program_.Location(name), value); }
  void Set(const char* name, float x, float y) const { glUniform2f(program_.Location(name), x, y); }
  void Set(const char* name, float value) const { glUniform1f(program_.Location(name), value); }

 private:
  const PluginBase& plugin_;
  const char* name_;
  std::string source_;
  SharedProgram program_;
  ParameterUniforms parameters_;
};

class PrePass : public EffectMemoryPass {
 public:
  explicit PrePass(const PluginBase& plugin) : EffectMemoryPass(plugin, "pre") {}
  void Configure(const PreSettings& settings) { settings_ = settings; }

  PassStage Stage() const override { return PassStage::Pre; }
  void Release() override;
  void Run(FrameState& frame) override;
  void OfferSamplers(SamplerRows& rows, GLuint empty) const override;
  void SetMainUniforms(const SharedProgram& program) const override;

  // The pre target when it has a size, else 0.
  GLuint Texture() const { return size_.width > 0 ? target_.texture() : 0; }
  TargetSize Size() const { return size_; }

 private:
  PreSettings settings_;
  RenderTarget target_;
  TargetSize size_;
};

class StatePass : public EffectMemoryPass {
 public:
  StatePass(const PluginBase& plugin, const PrePass& pre) : EffectMemoryPass(plugin, "state"), pre_(pre) {}
  void Configure(const StateSettings& settings) { settings_ = settings; }

  PassStage Stage() const override { return PassStage::State; }
  void Release() override;
  void Run(FrameState& frame) override;
  void OfferSamplers(SamplerRows& rows, GLuint empty) const override;
  void SetMainUniforms(const SharedProgram& program) const override;

 private:
  // The state clock: whether this frame starts the state afresh, and its time step.
  bool AdvanceClock(double now, bool remade);

  const PrePass& pre_;
  StateSettings settings_;
  PingPongPair pair_;
  TargetSize size_;
  double lastTime_ = -1.0;
  float dt_ = 1.f / 60.f;
};

}  // namespace zub

#endif
