#include "platform/gl_api.h"

#include "tools/ffgl_play/player.h"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>

#include "host/video_io.h"
#include "platform/gl_loader.h"
#include "tools/ffgl_render/matte.h"
#include "tools/ffgl_render/parameter_table.h"
#include "tools/ffgl_render/plugin_path.h"
#include "tools/ffgl_render/preset.h"

namespace zub::play {

volatile std::sig_atomic_t gStopRequested = 0;

namespace {

// OSC datagrams and MIDI messages taken per drawn frame: a flood waits in the socket or port buffer
// (and overflows there) instead of stalling a frame.
constexpr int kOscPerFrame = 256;
constexpr int kMidiPerFrame = 64;
constexpr size_t kLogLines = 200;
// The controls' window with --screen: the panel's column and the previews beside it.
constexpr int kControlsWidth = 960, kControlsHeight = 760;

std::string GlfwProblem() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description ? description : "unknown GLFW error";
}

// A new frame into its texture, made at the first.
void Upload(const host::GLImage& frame, host::InputTexture* texture) {
  if (texture->name() == 0) {
    *texture = host::InputTexture::Create(frame);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, texture->name());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

std::string MonitorText(GLFWmonitor* monitor) {
  int x = 0, y = 0;
  glfwGetMonitorPos(monitor, &x, &y);
  const GLFWvidmode* mode = glfwGetVideoMode(monitor);
  const char* name = glfwGetMonitorName(monitor);
  return std::string(name ? name : "?") + " " +
         (mode ? std::to_string(mode->width) + "x" + std::to_string(mode->height) : "") + " at " + std::to_string(x) +
         "," + std::to_string(y);
}

std::string Timestamped(const char* prefix, const char* extension) {
  char text[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", std::localtime(&now));
  return std::string(prefix) + text + extension;
}

}  // namespace

void Beat::Tap(double seconds) {
  if (tapCount_ > 0 && seconds - taps_[static_cast<size_t>((tapCount_ - 1) % 4)] > 2.0) tapCount_ = 0;
  taps_[static_cast<size_t>(tapCount_ % 4)] = seconds;
  ++tapCount_;
  const int used = std::min(tapCount_, 4);
  if (used >= 2) {
    const double first = taps_[static_cast<size_t>((tapCount_ - used) % 4)];
    const double interval = (seconds - first) / (used - 1);
    if (interval > 0.06) bpm_ = std::min(1000.0, 60.0 / interval);
  }
  origin_ = seconds;
}

float Beat::BarPhase(double seconds) const {
  const double bars = (seconds - origin_) * bpm_ / 240.0;
  return static_cast<float>(bars - std::floor(bars));
}

void OnKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
  auto* player = static_cast<Player*>(glfwGetWindowUserPointer(window));
  if (!player) return;
  // The panel takes its keys a transition a frame, so a press and release between two frames both count.
  if (player->imgui_ && action != GLFW_REPEAT && player->keyCount_ < Player::kKeyEvents) {
    player->keyEvents_[(player->keyHead_ + player->keyCount_++) % Player::kKeyEvents] = {key, scancode, action, mods};
  }
  if (action != GLFW_PRESS) return;
  // Keys typed into a panel field (the preset name) are the panel's.
  if (player->imgui_ && PanelWantsKeyboard()) return;
  switch (key) {
    case GLFW_KEY_TAB: player->showPanel_ = !player->showPanel_; break;
    case GLFW_KEY_F: player->ToggleFullscreen(); break;
    case GLFW_KEY_ESCAPE:
      if (player->fullscreen_) player->ToggleFullscreen();
      break;
    case GLFW_KEY_T:
      // Timed now, as the key event comes in, not when the frame gets to it.
      player->beat_.Tap(player->HostSeconds());
      player->Log("tap: " + std::to_string(std::lround(player->beat_.bpm())) + " bpm");
      break;
    case GLFW_KEY_S: player->screenshotWanted_ = true; break;
    default:
      if (key >= GLFW_KEY_1 && key <= GLFW_KEY_9) player->RecallPreset(key - GLFW_KEY_1 + 1);
  }
}

Player::Player(const PlayerOptions& options) : options_(options), beat_(options.render.bpm) {}

Player::~Player() {
  // The panel goes in its own context; the instance and every other GL object while the output window's
  // context is current.
  if (imgui_) {
    glfwMakeContextCurrent(controls_ ? controls_ : window_);
    ShutdownPanel();
  }
  if (window_) glfwMakeContextCurrent(window_);
  recording_.reset();
  if (instance_) instance_->Deinstantiate();
  instance_.reset();
  target_ = host::HostFramebuffer();
  recordTarget_ = host::HostFramebuffer();
  fittedInput_ = host::HostFramebuffer();
  fittedUnder_ = host::HostFramebuffer();
  composed_ = host::HostFramebuffer();
  inputTexture_ = host::InputTexture();
  underTexture_ = host::InputTexture();
  textureReader_.Reset();
  over_.Reset();
  gpuTimer_.Reset();
  if (controls_) glfwDestroyWindow(controls_);
  if (window_) glfwDestroyWindow(window_);
  glfwTerminate();
}

void Player::Log(const std::string& line) {
  summaries_.clear();
  const bool shown = collapser_.Admit(line, Clock::now(), &summaries_);
  for (const std::string& summary : summaries_) Show(summary);
  if (shown) Show(line);
}

void Player::Show(const std::string& line) {
  logOut_.Add(line);
  log_.push_back(line);
  while (log_.size() > kLogLines) log_.pop_front();
}

double Player::HostSeconds() const {
  return HostSecondsAt(Clock::now());
}

double Player::HostSecondsAt(Clock::time_point when) const {
  if (options_.render.frames > 0) return static_cast<double>(frame_) / fps_;
  return std::chrono::duration<double>(when - started_).count();
}

void Player::WriteFrameTimes() {
  std::FILE* out = std::fopen(options_.frameTimes.c_str(), "w");
  if (!out) {
    std::fprintf(stderr, "ffgl_play: cannot write '%s'\n", options_.frameTimes.c_str());
    return;
  }
  for (const double seconds : frameTimes_) std::fprintf(out, "%.6f\n", seconds);
  std::fclose(out);
}

bool Player::Start(std::string* error) {
  const render::Options& o = options_.render;
  const std::string pluginPath = o.plugin.empty() ? render::DefaultPluginPath() : o.plugin;
  host_ = host::PluginHost::Load(pluginPath, error);
  if (!host_) return false;
  const auto& identity = host_->identity();
  if (identity.apiMajor < 2 || identity.type != ffgl::FF_EFFECT) {
    *error = "'" + pluginPath + "' is not an FFGL 2 effect plugin";
    return false;
  }
  if (o.listOnly) return true;

  // Every --set and --preset is checked before a window opens.
  for (const std::string& path : options_.presets) {
    render::Preset preset;
    std::vector<std::pair<ffgl::FFUInt32, float>> values;
    if (!render::LoadPreset(path, &preset, error) || !render::ResolvePreset(*host_, preset, &values, error)) {
      return false;
    }
  }
  std::vector<std::pair<ffgl::FFUInt32, float>> settings;
  for (const auto& [name, text] : o.settings) {
    ffgl::FFUInt32 index = 0;
    float value = 0;
    if (!render::ResolveSetting(*host_, name, text, &index, &value, error)) return false;
    settings.emplace_back(index, value);
  }

  int sourceWidth = 0, sourceHeight = 0;
  double sourceFps = 0;
  if (!LiveInput::Probe(o.input, o.startNumber, &sourceWidth, &sourceHeight, &sourceFps, error)) return false;
  width_ = o.width > 0 ? o.width : 640;
  height_ = o.height > 0 ? o.height : 360;
  if (o.width <= 0 && sourceWidth > 0) {
    const double scale = std::min(1.0, std::min(1280.0 / sourceWidth, 720.0 / sourceHeight));
    width_ = std::max(2, static_cast<int>(std::lround(sourceWidth * scale)));
    height_ = std::max(2, static_cast<int>(std::lround(sourceHeight * scale)));
  }
  fps_ = o.fps > 0 ? o.fps : sourceFps > 0 ? sourceFps : 30.0;

  glfwSetErrorCallback(nullptr);
  if (!glfwInit()) {
    *error = "no display: cannot open a window (" + GlfwProblem() +
             "); run on a desktop, or under xvfb-run for a virtual one";
    return false;
  }
  if (options_.screen > 0) {
    // The output at the stage monitor's own size, the input fitted to it.
    GLFWmonitor* monitor = StageMonitor(error);
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return false;
    width_ = mode->width;
    height_ = mode->height;
  }
  inputWidth_ = width_;
  inputHeight_ = height_;

  if (options_.oscPort > 0) {
    osc_ = OscInput::Open(options_.oscBind, options_.oscPort, error);
    if (!osc_) return false;
    // Messages sent from now on wait for the first frame.
    Log("OSC on udp " + osc_->Describe());
  }
  if (!options_.oscReply.empty()) {
    oscReply_ = OscReply::Open(options_.oscReply, error);
    if (!oscReply_) return false;
  }
  if (!options_.record.empty()) {
    render::OutputSettings recordSettings;
    recordSettings.width = width_ & ~1;
    recordSettings.height = height_ & ~1;
    recordSettings.fps = fps_;
    recordSettings.frames = 0;
    recordSettings.framesExact = false;
    recordSettings.overwrite = o.overwrite;
    if (host::VideoContainerFor(options_.record).empty()) {
      *error = "--record needs a video name (.mp4, .mov, .mkv or .webm), not '" + options_.record + "'";
      return false;
    }
    recording_ = render::OpenOutput(options_.record, recordSettings, error);
    if (!recording_) return false;
  }

  if (!OpenWindows(identity.name, error)) return false;
  // The panel's context is the controls' window's when there is one.
  if (controls_) glfwMakeContextCurrent(controls_);
  InitPanel();
  imgui_ = true;
  // After the panel's own, which it replaces: OnKey hands the panel its keys (FeedPanelKeys).
  if (controls_) glfwSetKeyCallback(controls_, OnKey);
  glfwSetKeyCallback(window_, OnKey);
  glfwMakeContextCurrent(window_);
  // A show of up to an hour at 60 fps without growing.
  if (!options_.frameTimes.empty()) frameTimes_.reserve(216000);
  showPanel_ = !options_.hidePanel;

  // The input starts at the first window size and keeps it; the plugin scales it to its viewport.
  input_ = LiveInput::Open(o, inputWidth_, inputHeight_, fps_, o.frames <= 0, error);
  if (!input_) return false;

  glfwGetFramebufferSize(window_, &width_, &height_);
  instance_ = host_->Instantiate(width_, height_, error);
  if (!instance_) {
    *error = "the plugin made no instance: " + *error;
    return false;
  }
  instance_->SetHostInfo("ffgl_play", render::kVersion);
  // The first preset, then --set on top of it.
  if (!options_.presets.empty()) ApplyPreset(options_.presets.front());
  for (const auto& [index, value] : settings) Send(index, value);
  const auto& parameters = host_->parameters();
  values_.resize(parameters.size());
  for (size_t i = 0; i < parameters.size(); ++i) {
    values_[i] = instance_->GetParameter(static_cast<ffgl::FFUInt32>(i)).value_or(parameters[i].defaultValue);
  }
  if (!input_->HasAlpha()) {
    // As the renderer warns: the features that follow the input's alpha, as the show starts.
    std::vector<std::pair<ffgl::FFUInt32, float>> started;
    for (size_t i = 0; i < values_.size(); ++i) started.emplace_back(static_cast<ffgl::FFUInt32>(i), values_[i]);
    const std::string warning = render::AlphaFeaturesWarning(*host_, started);
    if (!warning.empty()) Log(warning);
  }
  textureReader_ = MakeFramebuffer();
  if (o.overInput && !over_.Create(error)) return false;
  Resize(width_, height_);
  if (recording_) {
    recordTarget_ = host::HostFramebuffer::Create(width_ & ~1, height_ & ~1);
  }
  gpuTimer_.Create();
  if (options_.fullscreen || controls_) ToggleFullscreen();
  if (options_.midi) OpenMidi();
  Log(identity.name + " on " + input_->Describe() + ", " + std::to_string(width_) + "x" + std::to_string(height_) +
      ", " + reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  if (controls_)
    Log("output alone on monitor " + std::to_string(options_.screen) + ", " + MonitorText(StageMonitor(error)));
  if (recording_) Log("recording to " + recording_->Describe());
  return true;
}

bool Player::OpenWindows(const std::string& name, std::string* error) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
  const std::string title = "ffgl_play - " + name;
  window_ = glfwCreateWindow(width_, height_, title.c_str(), nullptr, nullptr);
  if (!window_) {
    *error = "no OpenGL 4.1 core window: " + GlfwProblem();
    return false;
  }
  if (options_.screen > 0) {
    const std::string controlsTitle = "ffgl_play controls - " + name;
    controls_ = glfwCreateWindow(kControlsWidth, kControlsHeight, controlsTitle.c_str(), nullptr, window_);
    if (!controls_) {
      *error = "no window for the controls (its context sharing the output's): " + GlfwProblem();
      return false;
    }
    // On a monitor other than the stage's when there is one.
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
      if (i == options_.screen - 1) continue;
      int x = 0, y = 0;
      glfwGetMonitorPos(monitors[i], &x, &y);
      glfwSetWindowPos(controls_, x + 40, y + 40);
      break;
    }
    glfwMakeContextCurrent(controls_);
    glfwSwapInterval(0);  // the output's swap paces the show; the controls never wait a second time
    glfwSetWindowUserPointer(controls_, this);
    // Nothing but the effect on the stage, the pointer included.
    glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
  }
  glfwMakeContextCurrent(window_);
  glfwSwapInterval(1);
  if (!platform::LoadGLEntryPoints(error)) return false;
  glfwSetWindowUserPointer(window_, this);
  return true;
}

GLFWmonitor* Player::StageMonitor(std::string* error) const {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  if (options_.screen >= 1 && options_.screen <= count) return monitors[options_.screen - 1];
  std::string list;
  for (int i = 0; i < count; ++i) list += (i > 0 ? "; " : "") + std::to_string(i + 1) + ": " + MonitorText(monitors[i]);
  *error = "no monitor " + std::to_string(options_.screen) + " for --screen: " +
           (count == 0 ? std::string("GLFW sees none") : "GLFW sees " + std::to_string(count) + " (" + list + ")");
  return nullptr;
}

void Player::Send(ffgl::FFUInt32 index, float value) {
  if (!instance_->SetParameter(index, value)) {
    Log("the plugin refused " + std::to_string(value) + " for " + host_->parameters()[index].name);
    return;
  }
  if (index < values_.size()) {
    const bool changed = values_[index] != value;
    values_[index] = value;
    if (oscReply_ && changed) {
      const host::ParameterInfo& p = host_->parameters()[index];
      oscReply_->Send("/param/" + p.name, value);
      oscReply_->Send("/param/" + p.name + "/norm", FractionOfValue(p, value));
    }
  }
}

void Player::SetByFraction(const std::string& name, const OscArgument& argument) {
  const host::ParameterInfo* p = render::FindParameter(*host_, name);
  float value = 0;
  if (!p) {
    Log("osc: ignored: unknown parameter '" + name.substr(0, 64) + "'");
  } else if (argument.kind != OscArgument::kNumber || !(argument.number >= 0 && argument.number <= 1)) {
    Log("osc: ignored /param/" + p->name + "/norm: expected one number from 0 to 1");
  } else if (!ValueForFraction(*p, static_cast<float>(argument.number), &value)) {
    Log("osc: ignored /param/" + p->name + "/norm: a " + host::ParameterTypeName(p->type) + " has no range");
  } else {
    Send(p->index, value);
    Log("osc: " + p->name + " = " + render::ValueText(*p, value));
  }
}

bool Player::SetByText(const std::string& name, const std::string& text, const char* from) {
  ffgl::FFUInt32 index = 0;
  float value = 0;
  std::string error;
  if (!render::ResolveSetting(*host_, name, text, &index, &value, &error)) {
    // The list of valid names or labels is left to --list-params: one short line per refusal.
    const size_t valid = error.find("; valid:");
    Log(std::string(from) + ": ignored: " + error.substr(0, valid));
    return false;
  }
  Send(index, value);
  Log(std::string(from) + ": " + host_->parameters()[index].name + " = " + text);
  return true;
}

void Player::OnOscMessage(const OscMessage& message, Clock::time_point arrived) {
  const std::string& path = message.path;
  const auto& args = message.arguments;
  if (path.rfind("/param/", 0) == 0 && path.size() > 7) {
    if (args.size() != 1) {
      Log("osc: ignored " + path.substr(0, 64) + ": expected one value, got " + std::to_string(args.size()));
      return;
    }
    const std::string name = path.substr(7);
    constexpr char kNorm[] = "/norm";
    if (name.size() > 5 && name.compare(name.size() - 5, 5, kNorm) == 0) {
      SetByFraction(name.substr(0, name.size() - 5), args[0]);
      return;
    }
    // A number for an on/off is on above 0.5, as a MIDI control's is.
    const host::ParameterInfo* p = render::FindParameter(*host_, name);
    if (p && p->type == ffgl::FF_TYPE_BOOLEAN && args[0].kind == OscArgument::kNumber) {
      SetByText(name, args[0].number > 0.5 ? "on" : "off", "osc");
      return;
    }
    SetByText(name, OscArgumentText(args[0]), "osc");
  } else if (path == "/preset") {
    if (args.size() != 1 || args[0].kind != OscArgument::kText) {
      Log("osc: ignored /preset: expected one preset name");
      return;
    }
    ApplyPreset(args[0].text);
  } else if (path == "/bpm") {
    if (args.size() != 1 || args[0].kind != OscArgument::kNumber || !(args[0].number > 0) || args[0].number > 1000) {
      Log("osc: ignored /bpm: expected one number above 0, at most 1000");
      return;
    }
    beat_.SetBpm(args[0].number);
    Log("osc: bpm = " + OscArgumentText(args[0]));
  } else if (path == "/tap") {
    beat_.Tap(HostSecondsAt(arrived));
    Log("osc: tap, " + std::to_string(std::lround(beat_.bpm())) + " bpm");
  } else {
    Log("osc: ignored unknown address " + path.substr(0, 64));
  }
}

void Player::TakeOsc() {
  if (!osc_) return;
  osc_->Take(kOscPerFrame, [this](const OscPacket& packet) {
    if (!packet.problem.empty()) Log("osc: ignored " + packet.problem);
    for (const OscMessage& message : packet.messages) OnOscMessage(message, packet.arrived);
  });
}

void Player::OpenMidi() {
  // RtMidi would complain on standard error itself; the one line says it.
  if (access("/dev/snd/seq", R_OK | W_OK) != 0) {
    Log("MIDI is off: no ALSA sequencer here (/dev/snd/seq)");
    return;
  }
  try {
    auto virtualPort = std::make_unique<RtMidiIn>(RtMidi::UNSPECIFIED, "ffgl_play");
    const unsigned count = virtualPort->getPortCount();
    virtualPort->openVirtualPort("ffgl_play in");
    virtualPort->ignoreTypes(true, true, true);
    midiPorts_.push_back(std::move(virtualPort));
    for (unsigned port = 0; port < count && port < 8; ++port) {
      auto in = std::make_unique<RtMidiIn>(RtMidi::UNSPECIFIED, "ffgl_play");
      const std::string name = in->getPortName(port);
      in->openPort(port, "ffgl_play in " + std::to_string(port));
      in->ignoreTypes(true, true, true);
      midiPorts_.push_back(std::move(in));
      Log("MIDI from " + name);
    }
    Log("MIDI: virtual port 'ffgl_play in' open; click learn on a control, then move a knob");
  } catch (const RtMidiError& problem) {
    midiPorts_.clear();
    Log("MIDI is off: " + problem.getMessage() + " (no ALSA sequencer? /dev/snd/seq)");
  }
}

void Player::TakeMidi() {
  for (auto& port : midiPorts_) {
    for (int n = 0; n < kMidiPerFrame; ++n) {
      port->getMessage(&midiBytes_);
      if (midiBytes_.empty()) break;
      MidiMap::Change change;
      if (!midiMap_.Feed(midiBytes_.data(), midiBytes_.size(), host_->parameters(), &change)) continue;
      if (change.learned) {
        const MidiMapping* m = midiMap_.ForParameter(host_->parameters()[change.index].name);
        Log("MIDI learn: channel " + std::to_string(m->channel) + " CC " + std::to_string(m->control) + " drives " +
            m->parameter);
      }
      Send(change.index, change.value);
    }
  }
}

void Player::Resize(int width, int height) {
  const bool resized = width != width_ || height != height_;
  width_ = width;
  height_ = height;
  if (resized) instance_->Resize(width, height);
  target_ = host::HostFramebuffer::Create(width, height);
  // The input stays at its first size; a copy fitted to the output's is what the plugin then reads.
  const bool fitted = width != inputWidth_ || height != inputHeight_;
  fittedInput_ = fitted ? host::HostFramebuffer::Create(width, height) : host::HostFramebuffer();
  fittedUnder_ =
      fitted && options_.render.overInput ? host::HostFramebuffer::Create(width, height) : host::HostFramebuffer();
  composed_ = options_.render.overInput ? host::HostFramebuffer::Create(width, height) : host::HostFramebuffer();
  fitStale_ = true;
}

void Player::UploadInput() {
  const bool fresh = input_->TakeNewest(&inputFrame_, &underFrame_);
  if (fresh) {
    Upload(inputFrame_, &inputTexture_);
    if (options_.render.overInput) Upload(underFrame_, &underTexture_);
  }
  if (fittedInput_.framebuffer() != 0 && (fresh || fitStale_)) {
    BlitFitted(textureReader_.get(), inputTexture_.name(), inputWidth_, inputHeight_, fittedInput_);
    if (options_.render.overInput) {
      BlitFitted(textureReader_.get(), underTexture_.name(), inputWidth_, inputHeight_, fittedUnder_);
    }
  }
  fitStale_ = false;
}

ffgl::FFGLTextureStruct Player::PluginInput() const {
  if (fittedInput_.framebuffer() == 0) return inputTexture_.description();
  ffgl::FFGLTextureStruct texture{};
  texture.Width = texture.HardwareWidth = static_cast<ffgl::FFUInt32>(width_);
  texture.Height = texture.HardwareHeight = static_cast<ffgl::FFUInt32>(height_);
  texture.Handle = fittedInput_.colourTexture();
  return texture;
}

ffgl::FFResult Player::ShowMatte() {
  const ffgl::FFGLTextureStruct input = PluginInput();
  BlitFitted(textureReader_.get(), input.Handle, static_cast<int>(input.Width), static_cast<int>(input.Height),
             target_);
  return ffgl::FF_SUCCESS;
}

void Player::ToggleFullscreen() {
  if (!fullscreen_) {
    std::string problem;
    GLFWmonitor* monitor = options_.screen > 0 ? StageMonitor(&problem) : glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) {
      Log("no monitor to go fullscreen on");
      return;
    }
    glfwGetWindowPos(window_, &windowedX_, &windowedY_);
    glfwGetWindowSize(window_, &windowedWidth_, &windowedHeight_);
    glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
  } else {
    glfwSetWindowMonitor(window_, nullptr, windowedX_, windowedY_, windowedWidth_, windowedHeight_, 0);
  }
  fullscreen_ = !fullscreen_;
  glfwSwapInterval(1);
}

// The output as the window shows it (opaque, without the panel), into readBack_.
void Player::SaveWindowPicture(const std::string& path) {
  readBack_ = Shown().ReadRGBA8();
  for (size_t i = 3; i < readBack_.rgba.size(); i += 4) readBack_.rgba[i] = 255;
  render::OutputSettings settings;
  settings.width = width_;
  settings.height = height_;
  settings.overwrite = true;
  std::string error;
  auto sink = render::OpenOutput(path, settings, &error);
  if (!sink || !sink->Write(readBack_, 0, &error) || !sink->Finish(&error)) {
    if (sink) sink->Abandon();
    Log("screenshot failed: " + error);
    return;
  }
  Log("screenshot " + path);
}

void Player::RecordFrame() {
  // Real time: as many copies of this frame as the video's clock has passed since the last one (none
  // when the window runs faster than the recording's rate); on the deterministic clock, one each.
  const long long due =
      options_.render.frames > 0 ? frame_ + 1 : static_cast<long long>(std::floor(HostSeconds() * fps_)) + 1;
  if (due <= recordedFrames_) return;
  const int w = recordTarget_.width(), h = recordTarget_.height();
  // The output alone, fitted into the recording's size after a resize (black around).
  BlitFitted(textureReader_.get(), Shown().colourTexture(), width_, height_, recordTarget_);
  glBindFramebuffer(GL_FRAMEBUFFER, recordTarget_.framebuffer());
  readBack_.width = w;
  readBack_.height = h;
  readBack_.rgba.resize(static_cast<size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, readBack_.rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (size_t i = 3; i < readBack_.rgba.size(); i += 4) readBack_.rgba[i] = 255;
  std::string error;
  for (; recordedFrames_ < due; ++recordedFrames_) {
    if (!recording_->Write(readBack_, recordedFrames_, &error)) {
      Log("recording stopped: " + error);
      recording_->Abandon();
      recording_.reset();
      return;
    }
  }
}

void Player::Frame() {
  const auto begun = Clock::now();
  TakeControls(begun);
  if (!FollowWindow()) return;
  UploadInput();
  const float cpu = DrawEffect();
  Present();
  CollectGpuTime();
  CountFrame(cpu);
}

void Player::TakeControls(Clock::time_point begun) {
  if (!options_.frameTimes.empty() && frameTimes_.size() < frameTimes_.capacity()) {
    frameTimes_.push_back(std::chrono::duration<double>(begun.time_since_epoch()).count());
  }
  // The counts of lines collapsed in a second just ended.
  summaries_.clear();
  collapser_.Expire(begun, &summaries_);
  for (const std::string& summary : summaries_) Show(summary);
  TakeOsc();
  TakeMidi();
  const std::string news = input_->TakeNews();
  if (!news.empty()) Log(news);
}

bool Player::FollowWindow() {
  int width = 0, height = 0;
  glfwGetFramebufferSize(window_, &width, &height);
  if (width <= 0 || height <= 0) {  // minimised
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return false;
  }
  if (width != width_ || height != height_) {
    Resize(width, height);
    Log("resized to " + std::to_string(width) + "x" + std::to_string(height));
  }
  return true;
}

float Player::DrawEffect() {
  const double seconds = HostSeconds();
  instance_->SetTime(seconds);
  instance_->SetBeatInfo(static_cast<float>(beat_.bpm()), beat_.BarPhase(seconds));
  gpuTimer_.Begin();
  const auto cpuStart = Clock::now();
  const ffgl::FFResult result = options_.render.viewMatte ? ShowMatte() : instance_->Process(PluginInput(), target_);
  const auto cpuEnd = Clock::now();
  gpuTimer_.End();
  if (result != ffgl::FF_SUCCESS) {
    ++failedFrames_;
    Log("the plugin failed to draw frame " + std::to_string(frame_ + 1));
  }
  if (options_.render.overInput) {
    over_.Draw(target_.colourTexture(),
               fittedUnder_.framebuffer() ? fittedUnder_.colourTexture() : underTexture_.name(), composed_);
  }
  return static_cast<float>(std::chrono::duration<double, std::milli>(cpuEnd - cpuStart).count());
}

void Player::Present() {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, Shown().framebuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(0, 0, width_, height_);
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  // One window: the panel over the output in its back buffer (recordings and screenshots read the output).
  if (!controls_) RenderPanel();

  if (recording_) RecordFrame();
  if (screenshotWanted_) {
    screenshotWanted_ = false;
    SaveWindowPicture(Timestamped("ffgl_play-", ".png"));
  }
  glfwSwapBuffers(window_);
  // Two windows: the controls drawn after the output is on its way, from the same textures.
  if (controls_) RenderPanel();
}

void Player::CollectGpuTime() {
  const std::optional<float> gpu = gpuTimer_.Collect();
  if (!gpu) return;
  gpuMs_.Add(*gpu);
  gpuAverage_ += (*gpu - gpuAverage_) * 0.1;
}

void Player::CountFrame(float cpu) {
  cpuMs_.Add(cpu);
  cpuAverage_ += (cpu - cpuAverage_) * 0.1;
  const auto now = Clock::now();
  frameMs_.Add(static_cast<float>(std::chrono::duration<double, std::milli>(now - lastFrame_).count()));
  lastFrame_ = now;
  ++frame_;
  ++rateFrames_;
  if (now - rateStart_ >= std::chrono::seconds(1)) {
    outputRate_ = rateFrames_ / std::chrono::duration<double>(now - rateStart_).count();
    rateStart_ = now;
    rateFrames_ = 0;
  }
  if (now - reported_ >= std::chrono::seconds(5)) {
    reported_ = now;
    char line[160];
    std::snprintf(line, sizeof line, "%.1f fps at %dx%d; plugin %.1f ms CPU, %.1f ms GPU; input %.1f fps", outputRate_,
                  width_, height_, cpuAverage_, gpuAverage_, input_->Rate());
    Log(line);
  }
}

int Player::Run() {
  std::string error;
  if (!Start(&error)) {
    std::fprintf(stderr, "ffgl_play: %s\n", error.c_str());
    return 1;
  }
  if (options_.render.listOnly) {
    render::PrintParameterTable(*host_, stdout);
    return 0;
  }
  started_ = lastFrame_ = rateStart_ = reported_ = Clock::now();
  while (!glfwWindowShouldClose(window_) && !(controls_ && glfwWindowShouldClose(controls_)) && !gStopRequested) {
    glfwPollEvents();
    Frame();
    if (options_.render.frames > 0 && frame_ >= options_.render.frames) break;
  }
  // The output still holds the last frame, however the show ended.
  if (!options_.screenshot.empty() && frame_ > 0) SaveWindowPicture(options_.screenshot);
  int status = 0;
  if (recording_) {
    if (recording_->Finish(&error)) {
      Log("recorded " + std::to_string(recordedFrames_) + " frames to " + recording_->Describe());
    } else {
      recording_->Abandon();
      std::fprintf(stderr, "ffgl_play: the recording failed: %s\n", error.c_str());
      status = 1;
    }
    recording_.reset();
  }
  if (!options_.frameTimes.empty()) WriteFrameTimes();
  const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  char closing[160];
  std::snprintf(closing, sizeof closing, "%lld frames in %.1f s, %.1f fps on average, %lld failed", frame_, seconds,
                seconds > 0 ? frame_ / seconds : 0.0, failedFrames_);
  // Through the log too, so an output that stays blocked holds the exit up for a second at most.
  logOut_.Add(closing);
  logOut_.Flush();
  if (options_.dumpParams) {
    for (const auto& p : host_->parameters()) {
      const auto value = instance_->GetParameter(p.index);
      const auto text = instance_->DisplayText(p.index);
      std::printf("param %s = %g (%s)\n", p.name.c_str(), value.value_or(NAN), text.value_or("").c_str());
    }
  }
  return failedFrames_ > 0 ? 1 : status;
}

}  // namespace zub::play
