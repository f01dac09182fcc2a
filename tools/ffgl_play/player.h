// ffgl_play's windows and frame loop: one plugin instance drawn at the output window's size, fed from the
// live input, with the parameter panel, OSC, MIDI, the beat, recording and screenshots. The panel sits over
// the output in one window, or (--screen N) the output fills a monitor alone and the panel, with previews
// of the output and the input, has a window of its own whose context shares the output's textures.
#ifndef ZUB_TOOLS_FFGL_PLAY_PLAYER_H
#define ZUB_TOOLS_FFGL_PLAY_PLAYER_H

#include <array>
#include <chrono>
#include <csignal>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/ffgl_host.h"
#include "host/host_gl.h"
#include "tools/ffgl_play/gpu_timer.h"
#include "tools/ffgl_play/live_input.h"
#include "tools/ffgl_play/log_queue.h"
#include "tools/ffgl_play/midi_map.h"
#include "tools/ffgl_play/osc_input.h"
#include "tools/ffgl_play/output_gl.h"
#include "tools/ffgl_play/player_options.h"
#include "tools/ffgl_render/frame_sink.h"

struct GLFWwindow;
struct GLFWmonitor;
class RtMidiIn;

namespace zub::play {

// Tap tempo and the bar phase a host sends with FF_SET_BEATINFO: 4 beats a bar, the bar starting at the
// last tap (or at zero).
class Beat {
 public:
  explicit Beat(double bpm) : bpm_(bpm) {}
  void SetBpm(double bpm) { bpm_ = bpm; }
  // A tap at host time `seconds`: two or more taps less than two seconds apart give the tempo of their
  // mean interval; every tap starts a bar.
  void Tap(double seconds);
  double bpm() const { return bpm_; }
  float BarPhase(double seconds) const;

 private:
  double bpm_;
  double origin_ = 0;
  std::array<double, 4> taps_{};
  int tapCount_ = 0;
};

// Frame times over the last few seconds, for the panel's graph.
struct History {
  static constexpr int kLength = 120;
  std::array<float, kLength> values{};
  int next = 0;
  void Add(float value) {
    values[static_cast<size_t>(next)] = value;
    next = (next + 1) % kLength;
  }
};

// Set from a signal handler: the loop ends after the current frame.
extern volatile std::sig_atomic_t gStopRequested;

// Whether the panel takes the keyboard (a text field has focus).
bool PanelWantsKeyboard();

class Player {
 public:
  explicit Player(const PlayerOptions& options);
  ~Player();
  // 0 when the show ran and ended cleanly (window closed, Ctrl-C, --frames reached), else 1.
  int Run();

 private:
  friend void OnKey(GLFWwindow*, int, int, int, int);
  using Clock = std::chrono::steady_clock;

  bool Start(std::string* error);
  // The output window (and with --screen the controls' window); false with a reason.
  bool OpenWindows(const std::string& title, std::string* error);
  // The monitor --screen names; null with the monitors there are.
  GLFWmonitor* StageMonitor(std::string* error) const;
  // One frame: take controls, follow the window, upload, draw, present, collect GPU time, count.
  void Frame();
  // The log's collapsed lines, OSC, MIDI and the input's news, taken before the frame is drawn.
  void TakeControls(Clock::time_point begun);
  // The output's size after the window's; false while the window is minimised (after a short sleep).
  bool FollowWindow();
  // The plugin's frame (or the matte), then with --over input the output over the input; its CPU ms.
  float DrawEffect();
  // The output blitted to the window with the panel, recorded, screenshot and swapped.
  void Present();
  // An earlier frame's GPU time into the graph and the average, when it has landed.
  void CollectGpuTime();
  // The frame's CPU time and interval into the graphs, the output rate and the 5-second log line.
  void CountFrame(float cpu);
  void Resize(int width, int height);
  // The newest input frame (and the picture under it) into their textures, fitted to the output's size.
  void UploadInput();
  // The plugin's input: the input texture, or its copy fitted to the output's size.
  ffgl::FFGLTextureStruct PluginInput() const;
  // What the output shows, and what screenshots and recordings take: the plugin's output, or with --over
  // input that output over the input's own picture.
  const host::HostFramebuffer& Shown() const { return options_.render.overInput ? composed_ : target_; }
  // --view matte: the input (its alpha already turned grey) instead of the effect.
  ffgl::FFResult ShowMatte();
  void TakeOsc();
  void TakeMidi();
  // `arrived` is when the packet came in, for taps.
  void OnOscMessage(const OscMessage& message, Clock::time_point arrived);
  // /param/NAME/norm: 0..1 across the parameter's range, as a fader sends it.
  void SetByFraction(const std::string& name, const OscArgument& argument);
  // A parameter by name and value text, as --set takes them; refusals go to the log.
  bool SetByText(const std::string& name, const std::string& text, const char* from);
  void Send(ffgl::FFUInt32 index, float value);
  void InitPanel();
  void ShutdownPanel();
  // The panel over the effect (when shown), drawn into the window's back buffer; with --screen, the
  // controls' window drawn and shown.
  void RenderPanel();
  // The key presses and releases the panel has not seen yet, one transition of a key a frame.
  void FeedPanelKeys();
  void DrawPanel(float height);
  // The output and input previews beside the panel, in the controls' window.
  void DrawPreviews();
  void DrawParameter(size_t index);
  void DrawPresets();
  // With --print-layout, where the last control drawn is, once (for scripted tests).
  void PrintLayout(const std::string& name);
  void OpenMidi();
  void SaveWindowPicture(const std::string& path);
  void RecordFrame();
  void ToggleFullscreen();
  // A line for the log: to standard output (never waited for) and the panel, alike lines collapsed.
  void Log(const std::string& line);
  void Show(const std::string& line);
  double HostSeconds() const;
  double HostSecondsAt(Clock::time_point when) const;
  void WriteFrameTimes();
  void ApplyPreset(const std::string& name);
  void SavePreset(const std::string& name);
  void RecallPreset(int number);
  std::vector<std::string> PresetFiles() const;

  PlayerOptions options_;
  std::unique_ptr<host::PluginHost> host_;
  GLFWwindow* window_ = nullptr;    // the output's
  GLFWwindow* controls_ = nullptr;  // with --screen: the panel's, sharing the output's textures
  bool imgui_ = false;
  std::unique_ptr<host::PluginInstance> instance_;
  std::unique_ptr<LiveInput> input_;
  std::unique_ptr<OscInput> osc_;
  std::unique_ptr<OscReply> oscReply_;
  std::vector<std::unique_ptr<RtMidiIn>> midiPorts_;
  std::vector<unsigned char> midiBytes_;
  MidiMap midiMap_;
  Beat beat_;

  host::HostFramebuffer target_;
  host::InputTexture inputTexture_;
  host::InputTexture underTexture_;                  // with --over input
  GLFramebuffer textureReader_;                      // a texture attached for a blit's reading
  host::HostFramebuffer fittedInput_, fittedUnder_;  // when the output's size is not the input's
  host::HostFramebuffer composed_;                   // with --over input
  OverComposite over_;
  bool fitStale_ = false;  // the fitted copies wait for a fit after a resize
  host::GLImage inputFrame_, underFrame_;
  int width_ = 0, height_ = 0;
  int inputWidth_ = 0, inputHeight_ = 0;
  double fps_ = 30;
  GpuTimer gpuTimer_;  // the plugin's frame

  std::vector<float> values_;
  bool showPanel_ = true;
  std::string panelTitle_;
  bool layoutPrinted_ = false;
  std::deque<std::string> log_;
  LogQueue logOut_{1, "ffgl_play: "};
  LogCollapser collapser_;
  std::vector<std::string> summaries_;
  std::vector<double> frameTimes_;  // --frame-times: each frame's start on the steady clock, in seconds

  struct KeyEvent {
    int key, scancode, action, mods;
  };
  static constexpr size_t kKeyEvents = 128;
  std::array<KeyEvent, kKeyEvents> keyEvents_{};
  size_t keyHead_ = 0, keyCount_ = 0;
  char presetName_[64] = "preset";
  std::vector<std::string> presetList_;
  bool presetListStale_ = true;

  History cpuMs_, gpuMs_, frameMs_;
  double outputRate_ = 0, cpuAverage_ = 0, gpuAverage_ = 0;
  long long frame_ = 0;
  long long failedFrames_ = 0;
  std::chrono::steady_clock::time_point started_, lastFrame_, rateStart_, reported_;
  long long rateFrames_ = 0;

  std::unique_ptr<render::FrameSink> recording_;
  host::HostFramebuffer recordTarget_;
  host::GLImage readBack_;
  long long recordedFrames_ = 0;
  bool screenshotWanted_ = false;

  bool fullscreen_ = false;
  int windowedX_ = 0, windowedY_ = 0, windowedWidth_ = 0, windowedHeight_ = 0;
};

}  // namespace zub::play

#endif
