// ffgl_render: renders stills, picture sequences and video clips through an FFGL 2 effect plugin in a
// headless GL context, one instance, the way a host drives it, and writes PNGs or a video.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "host/child_process.h"
#include "host/ffgl_host.h"
#include "host/headless_gl.h"
#include "host/host_gl.h"
#include "tools/ffgl_render/frame_sink.h"
#include "tools/ffgl_render/frame_source.h"
#include "tools/ffgl_render/matte.h"
#include "tools/ffgl_render/options.h"
#include "tools/ffgl_render/output_names.h"
#include "tools/ffgl_render/parameter_settings.h"
#include "tools/ffgl_render/parameter_table.h"
#include "tools/ffgl_render/part_span.h"
#include "tools/ffgl_render/picture.h"
#include "tools/ffgl_render/plugin_path.h"
#include "tools/ffgl_render/preset.h"

namespace {

using namespace zub::render;
using Clock = std::chrono::steady_clock;

// The signal that asked the render to stop (SIGINT or SIGTERM), 0 while none has.
volatile std::sig_atomic_t gInterrupted = 0;

// The first stop lets the render complete its outputs with the frames it has; a second one gives up at once.
void OnInterrupt(int signal) {
  if (gInterrupted == 0) {
    gInterrupted = signal;
    return;
  }
  // The encoder first, so that nothing writes the temporary file after it is removed.
  zub::host::KillChildrenNow();
  RemoveTemporaryFilesNow();
  _exit(128 + gInterrupted);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "ffgl_render: %s\n", message.c_str());
  return 1;
}

std::string MinutesSeconds(double seconds) {
  const long long whole = std::llround(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// One line on standard error, rewritten in place a few times a second; only on a terminal.
class Progress {
 public:
  Progress() = default;
  Progress(bool enabled, long long total) : enabled_(enabled), total_(total) {}
  void Frame(long long done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (done > 1 && done < total_ && now - shown_ < std::chrono::milliseconds(200)) return;
    shown_ = now;
    // The rate counts from the end of the first frame, which also compiles the plugin's programs.
    if (done == 1) first_ = now;
    const double seconds = std::chrono::duration<double>(now - first_).count();
    const double fps = done > 1 && seconds > 0 ? (done - 1) / seconds : 0;
    char text[160];
    if (total_ > 0) {
      std::snprintf(text, sizeof text, "\rframe %lld/%lld  %5.1f fps  %s left   ", done, total_, fps,
                    MinutesSeconds(fps > 0 ? (total_ - done) / fps : 0).c_str());
    } else {
      std::snprintf(text, sizeof text, "\rframe %lld  %5.1f fps   ", done, fps);
    }
    std::fputs(text, stderr);
    std::fflush(stderr);
    dirty_ = true;
  }
  void Clear() {
    if (dirty_) std::fputs("\r\033[K", stderr);
    dirty_ = false;
  }

 private:
  bool enabled_ = false;
  long long total_ = 0;
  Clock::time_point first_{};
  Clock::time_point shown_{};
  bool dirty_ = false;
};

// Removes the outputs' temporary files unless they were completed.
struct Outputs {
  std::vector<std::unique_ptr<FrameSink>> sinks;
  bool completed = false;
  ~Outputs() {
    if (!completed) {
      for (auto& sink : sinks) sink->Abandon();
    }
  }
  // The outputs' names, for the closing line.
  std::string Describe() const {
    std::string names;
    for (const auto& sink : sinks) names += (names.empty() ? "" : ", ") + sink->Describe();
    return names;
  }
  // The error line of a render that stopped part way, with what stays written (a sequence's frames).
  std::string Stopped(const std::string& reason) const {
    std::string line = reason;
    for (const auto& sink : sinks) {
      const std::string kept = sink->Kept();
      if (!kept.empty()) line += "; " + kept;
    }
    return line;
  }
};

// One render, step by step, in the order Run takes them. A step that fails says why in error_ and returns
// false; Run reports it once, in Failed.
class Render {
 public:
  explicit Render(const Options& options) : options_(options) {}
  int Run();

 private:
  // The plugin, which must be an FFGL 2 effect.
  bool LoadEffect();
  // The --preset and --set values, checked against the plugin before any GL work.
  bool ResolveParameters();
  // --save-preset: the resolved values into a preset file.
  bool SavePresetFile();
  // The input with its key and matte.
  bool OpenInput();
  // The input with its key, opened again for each pass of a sweep.
  bool OpenKeyedSource();
  // The output's size, rate and length, and which frames this part draws and writes.
  bool PlanLength();
  // The output, and the sheet beside it; a sweep's sheet in the output's place.
  bool OpenSinks();
  // The input started, then the GL context.
  bool StartInput();
  // The clip once through a fresh instance: once for a render, once a value for a sweep.
  bool RenderPass(size_t pass);
  // An instance at the output's size with the resolved values set; null with a reason.
  std::unique_ptr<zub::host::PluginInstance> NewInstance();
  // The frames a pass draws from the input, written from span_.first on.
  bool RenderFrames(zub::host::PluginInstance& instance, size_t pass);
  // The input's account of the pass: a damaged input ends the render, an input that gave nothing fails it.
  bool EndPass();
  // The matte's input closed; a damaged matte fails the render.
  bool FinishMatte();
  // A length asked for that the input ended before.
  void NoteShortInput() const;
  // The outputs completed; until then they are abandoned on the way out.
  bool FinishSinks();
  // The closing line; the status the render ends with, 128 + the signal of an interrupted one.
  int Report(int stopSignal);
  // A failure after frames have been written says what stays written.
  bool StoppedPartWay() {
    partWay_ = true;
    return false;
  }
  int Failed() {
    progress_.Clear();
    return Fail(partWay_ ? outputs_.Stopped(error_) : error_);
  }

  const Options& options_;
  std::string error_;
  bool partWay_ = false;
  std::unique_ptr<zub::host::PluginHost> host_;
  Preset preset_;
  ParameterSettings resolved_;
  std::unique_ptr<FrameSource> source_;
  std::unique_ptr<Matte> matte_;
  int width_ = 0, height_ = 0;
  double fps_ = 0;
  long long frames_ = 0;
  bool framesExact_ = false;
  bool lengthAsked_ = false;  // a length asked for beyond the input's end is one the input cannot give
  PartSpan span_;
  double seek_ = 0;  // where the input starts: where the part's warm-up does
  OutputSettings settings_;
  Outputs outputs_;
  Sweep sweep_;
  WedgeSheet* wedge_ = nullptr;  // a sweep's sheet, among outputs_
  std::unique_ptr<zub::host::HeadlessGL> gl_;
  Progress progress_;
  long long rendered_ = 0;
  long long passFrames_ = 0;
  std::string inputProblem_;
  Clock::time_point started_, firstDone_;
};

int Render::Run() {
  if (!LoadEffect()) return Failed();
  if (options_.listOnly) {
    PrintParameterTable(*host_, stdout);
    return 0;
  }
  if (!ResolveParameters()) return Failed();
  if (!options_.savePreset.empty()) {
    if (!SavePresetFile()) return Failed();
    if (!options_.outputGiven) return 0;
  }
  if (!OpenInput() || !PlanLength() || !OpenSinks() || !StartInput()) return Failed();
  started_ = firstDone_ = Clock::now();
  const size_t passes = wedge_ ? sweep_.values.size() : 1;
  progress_ =
      Progress(!options_.quiet && isatty(STDERR_FILENO), (span_.end - span_.first) * static_cast<long long>(passes));
  for (size_t pass = 0; pass < passes && !gInterrupted && inputProblem_.empty(); ++pass) {
    if (!RenderPass(pass)) return Failed();
  }
  if (!FinishMatte()) return Failed();
  const int stopSignal = gInterrupted;
  if (rendered_ == 0 && stopSignal) {
    std::fprintf(stderr, "ffgl_render: stopped before the first frame; nothing was written\n");
    return 128 + stopSignal;
  }
  if (!stopSignal) NoteShortInput();
  if (!FinishSinks()) return Failed();
  if (!inputProblem_.empty()) {
    error_ = "the input " + source_->Describe() + ": " + inputProblem_ + "; " + outputs_.Describe() + " holds the " +
             std::to_string(rendered_) + " frame" + (rendered_ == 1 ? "" : "s") + " before it";
    return Failed();
  }
  return Report(stopSignal);
}

bool Render::LoadEffect() {
  const std::string pluginPath = options_.plugin.empty() ? DefaultPluginPath() : options_.plugin;
  host_ = zub::host::PluginHost::Load(pluginPath, &error_);
  if (!host_) return false;
  const auto& identity = host_->identity();
  if (identity.apiMajor < 2) {
    error_ = "'" + pluginPath + "' is an FFGL " + std::to_string(identity.apiMajor) + "." +
             std::to_string(identity.apiMinor) + " plugin; this tool drives FFGL 2 effects";
    return false;
  }
  if (identity.type != ffgl::FF_EFFECT) {
    error_ = "'" + pluginPath + "' is a " + (identity.type == ffgl::FF_SOURCE ? "source" : "mixer") +
             " plugin, not an effect";
    return false;
  }
  return true;
}

bool Render::ResolveParameters() {
  // Everything that can be checked is checked before any GL work, so a typo costs nothing and writes nothing.
  error_ = CheckOutputNamesApart(options_);
  if (!error_.empty()) return false;
  // A preset's values stand where --preset stands among the --set values: a later --set overrides them.
  auto settingsInOrder = options_.settings;
  if (!options_.preset.empty()) {
    if (!LoadPreset(options_.preset, &preset_, &error_)) return false;
    // Resolved here for the file's own errors (plugin, names, values, MIDI); applied below with --set.
    std::vector<std::pair<ffgl::FFUInt32, float>> presetValues;
    if (!ResolvePreset(*host_, preset_, &presetValues, &error_)) return false;
    settingsInOrder.insert(settingsInOrder.begin() + static_cast<std::ptrdiff_t>(options_.presetAt),
                           preset_.parameters.begin(), preset_.parameters.end());
  }
  return ResolveSettings(*host_, settingsInOrder, &resolved_, &error_);
}

bool Render::SavePresetFile() {
  if (access(options_.savePreset.c_str(), F_OK) == 0 && !options_.overwrite) {
    error_ = "'" + options_.savePreset + "' exists; add -y to overwrite it";
    return false;
  }
  // A preset holds one value a parameter, as a live player sets them.
  if (!resolved_.timed.empty()) {
    const auto& timed = host_->parameters()[resolved_.timed.front().index];
    error_ = "--save-preset keeps one value a parameter; " + ShownName(timed) + "=" + resolved_.timed.front().text +
             " changes over time";
    return false;
  }
  Preset saved = CapturePreset(*host_, resolved_.values);
  saved.midi = preset_.midi;
  if (!SavePreset(options_.savePreset, saved, &error_)) return false;
  if (!options_.outputGiven && !options_.quiet) {
    std::printf("wrote %s: %zu parameters\n", options_.savePreset.c_str(), saved.parameters.size());
  }
  return true;
}

bool Render::OpenKeyedSource() {
  source_ = OpenSource(options_.input, options_.startNumber, &error_);
  if (!source_) return false;
  if (options_.key.empty()) return true;
  zub::host::VideoKey key;
  return zub::host::ParseVideoKey(options_.key, &key, &error_) && source_->Key(key, &error_);
}

bool Render::OpenInput() {
  if (!OpenKeyedSource()) return false;
  if (!options_.matte.empty() && !(matte_ = Matte::Open(options_.matte, -1, &error_))) return false;
  if (!source_->HasAlpha() && !matte_) {
    std::vector<std::pair<ffgl::FFUInt32, float>> firstFrame;
    for (ffgl::FFUInt32 index = 0; index < resolved_.values.size(); ++index) {
      if (resolved_.set[index]) firstFrame.emplace_back(index, resolved_.values[index]);
    }
    const std::string warning = AlphaFeaturesWarning(*host_, firstFrame);
    if (!warning.empty()) std::fprintf(stderr, "ffgl_render: %s\n", warning.c_str());
  }
  return true;
}

bool Render::PlanLength() {
  const bool builtIn = source_->Width() <= 0;
  width_ = options_.width > 0 ? options_.width : builtIn ? 1280 : source_->Width();
  height_ = options_.height > 0 ? options_.height : builtIn ? 720 : source_->Height();
  if (width_ > kMaxOutputSide || height_ > kMaxOutputSide) {
    // An input larger than -s allows gives the largest output -s allows, aspect kept.
    const double scale = static_cast<double>(kMaxOutputSide) / std::max(width_, height_);
    width_ = std::max(1, static_cast<int>(std::lround(width_ * scale)));
    height_ = std::max(1, static_cast<int>(std::lround(height_ * scale)));
  }
  fps_ = options_.fps > 0 ? options_.fps : source_->Fps() > 0 ? source_->Fps() : 30.0;
  if (options_.seek > 0 && !source_->Seek(options_.seek, fps_, &error_)) return false;
  frames_ = options_.frames;
  const double duration = options_.to > 0 ? options_.to - options_.seek : options_.duration;
  if (frames_ <= 0 && duration > 0) frames_ = std::max(1LL, std::llround(duration * fps_));
  lengthAsked_ = frames_ > 0;
  if (frames_ <= 0 && source_->Frames() > 0) {
    frames_ =
        source_->Fps() > 0 ? std::max(1LL, std::llround(source_->Frames() * fps_ / source_->Fps())) : source_->Frames();
  }
  if (frames_ <= 0) frames_ = options_.input == ":testcard" ? 1 : std::llround(6.0 * fps_);
  framesExact_ = source_->FramesExact();
  if (!PlanPart(frames_, options_.part, options_.parts, options_.warmup >= 0 ? options_.warmup : kDefaultWarmupSeconds,
                options_.replay, fps_, &span_, &error_)) {
    return false;
  }
  if (options_.parts > 0 && (!options_.sweep.empty() || !options_.sheet.empty())) {
    error_ = std::string(options_.sweep.empty() ? "--sheet" : "--sweep") + " needs the whole render, not --part";
    return false;
  }
  seek_ = options_.seek + static_cast<double>(span_.warmupFirst) / fps_;
  return span_.warmupFirst == 0 || source_->Seek(seek_, fps_, &error_);
}

bool Render::OpenSinks() {
  settings_.width = width_;
  settings_.height = height_;
  settings_.fps = fps_;
  settings_.frames = span_.end - span_.first;
  if (options_.parts > 0) {
    settings_.partFirst = span_.first;
    settings_.partEnd = span_.end;
  }
  settings_.framesExact = framesExact_;
  settings_.codec = options_.codec;
  settings_.background = options_.background;
  settings_.overwrite = options_.overwrite;
  settings_.sheetFrames = options_.sheetFrames;
  // A part's segment goes without audio: the join lays the input's audio over the whole span once.
  if (options_.audio && options_.parts == 0 && !source_->AudioFile().empty() &&
      !zub::host::VideoContainerFor(options_.output).empty() && !IsFramePattern(options_.output)) {
    zub::host::FfmpegPrograms programs;
    if (zub::host::FindFfmpeg(&programs, nullptr)) {
      settings_.audio.codec = zub::host::ProbeAudioCodec(programs, source_->AudioFile());
      if (!settings_.audio.codec.empty()) {
        settings_.audio.path = source_->AudioFile();
        settings_.audio.start = options_.seek;
        settings_.audio.length = static_cast<double>(frames_) / fps_;
      }
    }
  }
  settings_.encoder.crf = options_.crf;
  settings_.encoder.preset = options_.encoderPreset;
  settings_.encoder.pixelFormat = options_.pixelFormat;
  // A sweep renders the clip once a value, into one sheet of each pass's last frame.
  if (!options_.sweep.empty()) {
    if (!ParseSweep(*host_, options_.sweep, &sweep_, &error_)) return false;
    if (!options_.sheet.empty()) {
      error_ = "--sweep writes its sheet to -o; --sheet has no place beside it";
      return false;
    }
    auto sheet = OpenWedgeSheet(options_.output, settings_, sweep_.labels, &error_);
    if (!sheet) return false;
    wedge_ = sheet.get();
    outputs_.sinks.push_back(std::move(sheet));
  } else {
    auto output = OpenOutput(options_.output, settings_, &error_);
    if (!output) return false;
    outputs_.sinks.push_back(std::move(output));
  }
  if (options_.sheet.empty()) return true;
  auto sheet = OpenContactSheet(options_.sheet, settings_, &error_);
  if (!sheet) return false;
  outputs_.sinks.push_back(std::move(sheet));
  return true;
}

bool Render::StartInput() {
  // The input starts before the GL context exists, so a large still is fitted and let go first and the
  // two never share the peak of memory.
  const long long readFrames = span_.end - span_.warmupFirst;
  if (!source_->Start(width_, height_, fps_, readFrames, &error_)) return false;
  if (matte_ && !matte_->Start(width_, height_, fps_, seek_, readFrames, &error_)) return false;
  gl_ = zub::host::HeadlessGL::Create(&error_);
  if (!gl_) error_ = "no OpenGL context: " + error_;
  return gl_ != nullptr;
}

bool Render::RenderPass(size_t pass) {
  // A sweep's later passes read the input again from the start.
  if (pass > 0) {
    if (!OpenKeyedSource() || (options_.seek > 0 && !source_->Seek(options_.seek, fps_, &error_)) ||
        !source_->Start(width_, height_, fps_, frames_, &error_)) {
      return false;
    }
    if (matte_ && (!(matte_ = Matte::Open(options_.matte, -1, &error_)) ||
                   !matte_->Start(width_, height_, fps_, options_.seek, frames_, &error_))) {
      return false;
    }
  }
  passFrames_ = 0;
  auto instance = NewInstance();
  if (!instance || !RenderFrames(*instance, pass)) return false;
  return EndPass();
}

std::unique_ptr<zub::host::PluginInstance> Render::NewInstance() {
  auto instance = host_->Instantiate(width_, height_, &error_);
  if (!instance) {
    error_ = "the plugin made no instance: " + error_;
    return nullptr;
  }
  instance->SetHostInfo("ffgl_render", kVersion);
  for (ffgl::FFUInt32 index = 0; index < resolved_.values.size(); ++index) {
    if (resolved_.set[index] && !instance->SetParameter(index, resolved_.values[index])) {
      error_ = "the plugin refused the value for '" + host_->parameters()[index].name + "'";
      return nullptr;
    }
  }
  return instance;
}

bool Render::RenderFrames(zub::host::PluginInstance& instance, size_t pass) {
  const auto target = zub::host::HostFramebuffer::Create(width_, height_);
  zub::host::InputTexture input;
  zub::host::GLImage frame;
  zub::host::GLImage under;  // with --over input: the input's own picture, before its key or matte
  zub::host::GLImage result;
  if (!ReplayFrames(instance, span_.replayed, width_, height_, fps_, options_.bpm, resolved_.timed, &error_)) {
    return false;
  }
  for (long long i = span_.warmupFirst; i < span_.end && !gInterrupted; ++i) {
    if (!source_->Next(&frame, &error_)) {
      if (!error_.empty()) return StoppedPartWay();
      break;  // the input ended
    }
    if (options_.overInput) source_->Unkeyed(frame, &under);
    if (matte_ && !matte_->Apply(&frame, i - span_.warmupFirst, &error_)) return StoppedPartWay();
    if (i == span_.warmupFirst) {
      input = zub::host::InputTexture::Create(frame);
    } else {
      glBindTexture(GL_TEXTURE_2D, input.name());
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    SetFrameTime(instance, resolved_.timed, static_cast<double>(i) / fps_, options_.bpm);
    if (wedge_) instance.SetParameter(sweep_.index, sweep_.values[pass]);
    if (options_.viewMatte) {
      result = frame;
      ShowAlphaAsGrey(&result);
    } else {
      if (instance.Process(input, target) != ffgl::FF_SUCCESS) {
        error_ = "the plugin failed to draw frame " + std::to_string(i + 1);
        return StoppedPartWay();
      }
      if (i >= span_.first) {
        result = target.ReadRGBA8();
        if (options_.overInput) CompositeOver(under, &result);
      }
    }
    if (i < span_.first) continue;  // the warm-up is drawn, not written
    for (auto& sink : outputs_.sinks) {
      if (!sink->Write(result, i, &error_)) return StoppedPartWay();
    }
    ++passFrames_;
    if (++rendered_ == 1) firstDone_ = Clock::now();
    progress_.Frame(rendered_);
  }
  progress_.Clear();
  return true;
}

bool Render::EndPass() {
  inputProblem_ = source_->Finish();
  // The frames drawn before a damaged input's end are kept, completed as an interrupt completes them;
  // the status still says the render failed.
  if (!inputProblem_.empty()) {
    if (!wedge_ && passFrames_ > 0) return true;
    error_ = inputProblem_;
    return StoppedPartWay();
  }
  if (gInterrupted) return true;
  if (passFrames_ == 0) {
    error_ = "the input " + source_->Describe() + " gave no frames";
    return false;
  }
  if (wedge_) wedge_->EndPass();
  return true;
}

bool Render::FinishMatte() {
  error_ = matte_ ? matte_->Finish() : "";
  return error_.empty() || StoppedPartWay();
}

void Render::NoteShortInput() const {
  if (!inputProblem_.empty() || !lengthAsked_ || passFrames_ >= span_.end - span_.first) return;
  std::fprintf(stderr, "ffgl_render: note: the input %s ended after %lld frame%s, before the %lld asked for\n",
               source_->Describe().c_str(), passFrames_, passFrames_ == 1 ? "" : "s", span_.end - span_.first);
}

bool Render::FinishSinks() {
  for (auto& sink : outputs_.sinks) {
    if (!sink->Finish(&error_)) return StoppedPartWay();
  }
  outputs_.completed = true;
  return true;
}

int Render::Report(int stopSignal) {
  // Quiet or not, an interrupted render says so in its status (128 + the signal), as a shell expects.
  const int status = stopSignal ? 128 + stopSignal : 0;
  if (options_.quiet) return status;
  const auto finished = Clock::now();
  const double seconds = std::chrono::duration<double>(finished - started_).count();
  const double steady = std::chrono::duration<double>(finished - firstDone_).count();
  if (stopSignal) std::printf("stopped after %lld frame%s; ", rendered_, rendered_ == 1 ? "" : "s");
  std::printf("wrote %s: %lld frame%s %dx%d at %g fps from %s in %.1f s", outputs_.Describe().c_str(), rendered_,
              rendered_ == 1 ? "" : "s", width_, height_, fps_, source_->Describe().c_str(), seconds);
  if (rendered_ > 1 && steady > 0) std::printf(" (%.2f frames a second after the first)", (rendered_ - 1) / steady);
  std::printf("\n");
  return status;
}

int Run(const Options& options) {
  return Render(options).Run();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const std::string complaint = ParseArguments(argc, argv, &options);
  if (options.help) {
    std::fputs(RenderUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("ffgl_render %s, an offline FFGL 2 host (headless OpenGL 4.1 core; video through ffmpeg)\n", kVersion);
    return 0;
  }
  if (!complaint.empty()) return Fail(complaint);
  // The plugin's animation clock follows host time when this is set; read once, when the plugin starts.
  setenv("FX_DEMO_CLOCK", "1", 1);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  try {
    return Run(options);
  } catch (const std::bad_alloc&) {
    // Pictures, frames and outputs are all sized by the request; a failed allocation is a refusal in one
    // line (with temporary files removed on the way out), never an abort.
    return Fail("out of memory; a smaller output size (-s) may fit");
  }
}
