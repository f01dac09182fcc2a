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
  bool enabled_;
  long long total_;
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

int Run(const Options& options) {
  std::string error;
  const std::string pluginPath = options.plugin.empty() ? DefaultPluginPath() : options.plugin;
  auto host = zub::host::PluginHost::Load(pluginPath, &error);
  if (!host) return Fail(error);
  const auto& identity = host->identity();
  if (identity.apiMajor < 2) {
    return Fail("'" + pluginPath + "' is an FFGL " + std::to_string(identity.apiMajor) + "." +
                std::to_string(identity.apiMinor) + " plugin; this tool drives FFGL 2 effects");
  }
  if (identity.type != ffgl::FF_EFFECT) {
    return Fail("'" + pluginPath + "' is a " + (identity.type == ffgl::FF_SOURCE ? "source" : "mixer") +
                " plugin, not an effect");
  }
  if (options.listOnly) {
    PrintParameterTable(*host, stdout);
    return 0;
  }

  // Everything that can be checked is checked before any GL work, so a typo costs nothing and writes nothing.
  const std::string clash = CheckOutputNamesApart(options);
  if (!clash.empty()) return Fail(clash);
  // A preset's values stand where --preset stands among the --set values: a later --set overrides them.
  Preset preset;
  auto settingsInOrder = options.settings;
  if (!options.preset.empty()) {
    if (!LoadPreset(options.preset, &preset, &error)) return Fail(error);
    // Resolved here for the file's own errors (plugin, names, values, MIDI); applied below with --set.
    std::vector<std::pair<ffgl::FFUInt32, float>> presetValues;
    if (!ResolvePreset(*host, preset, &presetValues, &error)) return Fail(error);
    settingsInOrder.insert(settingsInOrder.begin() + static_cast<std::ptrdiff_t>(options.presetAt),
                           preset.parameters.begin(), preset.parameters.end());
  }
  ParameterSettings resolved;
  if (!ResolveSettings(*host, settingsInOrder, &resolved, &error)) return Fail(error);
  if (!options.savePreset.empty()) {
    if (access(options.savePreset.c_str(), F_OK) == 0 && !options.overwrite) {
      return Fail("'" + options.savePreset + "' exists; add -y to overwrite it");
    }
    // A preset holds one value a parameter, as a live player sets them.
    if (!resolved.timed.empty()) {
      const auto& timed = host->parameters()[resolved.timed.front().index];
      return Fail("--save-preset keeps one value a parameter; " + ShownName(timed) + "=" + resolved.timed.front().text +
                  " changes over time");
    }
    Preset saved = CapturePreset(*host, resolved.values);
    saved.midi = preset.midi;
    if (!SavePreset(options.savePreset, saved, &error)) return Fail(error);
    if (!options.outputGiven) {
      if (!options.quiet) {
        std::printf("wrote %s: %zu parameters\n", options.savePreset.c_str(), saved.parameters.size());
      }
      return 0;
    }
  }
  // The input with its key; opened again for each pass of a sweep.
  auto openSource = [&options](std::string* error) -> std::unique_ptr<FrameSource> {
    auto opened = OpenSource(options.input, options.startNumber, error);
    if (!opened || options.key.empty()) return opened;
    zub::host::VideoKey key;
    if (!zub::host::ParseVideoKey(options.key, &key, error) || !opened->Key(key, error)) return nullptr;
    return opened;
  };
  auto source = openSource(&error);
  if (!source) return Fail(error);
  std::unique_ptr<Matte> matte;
  if (!options.matte.empty() && !(matte = Matte::Open(options.matte, -1, &error))) return Fail(error);
  if (!source->HasAlpha() && !matte) {
    std::vector<std::pair<ffgl::FFUInt32, float>> firstFrame;
    for (ffgl::FFUInt32 index = 0; index < resolved.values.size(); ++index) {
      if (resolved.set[index]) firstFrame.emplace_back(index, resolved.values[index]);
    }
    const std::string warning = AlphaFeaturesWarning(*host, firstFrame);
    if (!warning.empty()) std::fprintf(stderr, "ffgl_render: %s\n", warning.c_str());
  }

  const bool builtIn = source->Width() <= 0;
  int width = options.width > 0 ? options.width : builtIn ? 1280 : source->Width();
  int height = options.height > 0 ? options.height : builtIn ? 720 : source->Height();
  if (width > kMaxOutputSide || height > kMaxOutputSide) {
    // An input larger than -s allows gives the largest output -s allows, aspect kept.
    const double scale = static_cast<double>(kMaxOutputSide) / std::max(width, height);
    width = std::max(1, static_cast<int>(std::lround(width * scale)));
    height = std::max(1, static_cast<int>(std::lround(height * scale)));
  }
  const double fps = options.fps > 0 ? options.fps : source->Fps() > 0 ? source->Fps() : 30.0;
  if (options.seek > 0 && !source->Seek(options.seek, fps, &error)) return Fail(error);
  long long frames = options.frames;
  const double duration = options.to > 0 ? options.to - options.seek : options.duration;
  if (frames <= 0 && duration > 0) frames = std::max(1LL, std::llround(duration * fps));
  // A length asked for beyond the input's end is a length the input cannot give: the render stops there.
  const bool lengthAsked = frames > 0;
  if (frames <= 0 && source->Frames() > 0) {
    frames = source->Fps() > 0 ? std::max(1LL, std::llround(source->Frames() * fps / source->Fps())) : source->Frames();
  }
  if (frames <= 0) frames = options.input == ":testcard" ? 1 : std::llround(6.0 * fps);
  const bool framesExact = source->FramesExact();
  PartSpan span;
  if (!PlanPart(frames, options.part, options.parts, options.warmup >= 0 ? options.warmup : kDefaultWarmupSeconds,
                options.replay, fps, &span, &error)) {
    return Fail(error);
  }
  if (options.parts > 0 && (!options.sweep.empty() || !options.sheet.empty())) {
    return Fail(std::string(options.sweep.empty() ? "--sheet" : "--sweep") + " needs the whole render, not --part");
  }
  // The input starts where the part's warm-up does.
  const double seek = options.seek + static_cast<double>(span.warmupFirst) / fps;
  const long long readFrames = span.end - span.warmupFirst;
  if (span.warmupFirst > 0 && !source->Seek(seek, fps, &error)) return Fail(error);

  OutputSettings settings;
  settings.width = width;
  settings.height = height;
  settings.fps = fps;
  settings.frames = span.end - span.first;
  if (options.parts > 0) {
    settings.partFirst = span.first;
    settings.partEnd = span.end;
  }
  settings.framesExact = framesExact;
  settings.codec = options.codec;
  settings.background = options.background;
  settings.overwrite = options.overwrite;
  settings.sheetFrames = options.sheetFrames;
  // A part's segment goes without audio: the join lays the input's audio over the whole span once.
  if (options.audio && options.parts == 0 && !source->AudioFile().empty() && !zub::host::VideoContainerFor(options.output).empty() &&
      !IsFramePattern(options.output)) {
    zub::host::FfmpegPrograms programs;
    if (zub::host::FindFfmpeg(&programs, nullptr)) {
      settings.audio.codec = zub::host::ProbeAudioCodec(programs, source->AudioFile());
      if (!settings.audio.codec.empty()) {
        settings.audio.path = source->AudioFile();
        settings.audio.start = options.seek;
        settings.audio.length = static_cast<double>(frames) / fps;
      }
    }
  }
  settings.encoder.crf = options.crf;
  settings.encoder.preset = options.encoderPreset;
  settings.encoder.pixelFormat = options.pixelFormat;
  Outputs outputs;
  // A sweep renders the clip once a value, into one sheet of each pass's last frame.
  Sweep sweep;
  WedgeSheet* wedge = nullptr;
  if (!options.sweep.empty()) {
    if (!ParseSweep(*host, options.sweep, &sweep, &error)) return Fail(error);
    if (!options.sheet.empty()) return Fail("--sweep writes its sheet to -o; --sheet has no place beside it");
    auto sheet = OpenWedgeSheet(options.output, settings, sweep.labels, &error);
    if (!sheet) return Fail(error);
    wedge = sheet.get();
    outputs.sinks.push_back(std::move(sheet));
  } else {
    auto output = OpenOutput(options.output, settings, &error);
    if (!output) return Fail(error);
    outputs.sinks.push_back(std::move(output));
  }
  if (!options.sheet.empty()) {
    auto sheet = OpenContactSheet(options.sheet, settings, &error);
    if (!sheet) return Fail(error);
    outputs.sinks.push_back(std::move(sheet));
  }

  // The input starts before the GL context exists, so a large still is fitted and let go first and the
  // two never share the peak of memory.
  if (!source->Start(width, height, fps, readFrames, &error)) return Fail(error);
  if (matte && !matte->Start(width, height, fps, seek, readFrames, &error)) return Fail(error);
  auto gl = zub::host::HeadlessGL::Create(&error);
  if (!gl) return Fail("no OpenGL context: " + error);

  long long rendered = 0;
  const auto started = Clock::now();
  auto firstDone = started;
  const size_t passes = wedge ? sweep.values.size() : 1;
  long long passFrames = 0;
  std::string inputProblem;
  for (size_t pass = 0; pass < passes && !gInterrupted; ++pass) {
    if (pass > 0) {
      source = openSource(&error);
      if (!source || (options.seek > 0 && !source->Seek(options.seek, fps, &error)) ||
          !source->Start(width, height, fps, frames, &error)) {
        return Fail(error);
      }
      if (matte && (!(matte = Matte::Open(options.matte, -1, &error)) ||
                    !matte->Start(width, height, fps, options.seek, frames, &error))) {
        return Fail(error);
      }
    }
    passFrames = 0;
    auto instance = host->Instantiate(width, height, &error);
    if (!instance) return Fail("the plugin made no instance: " + error);
    instance->SetHostInfo("ffgl_render", kVersion);
    for (ffgl::FFUInt32 index = 0; index < resolved.values.size(); ++index) {
      if (resolved.set[index] && !instance->SetParameter(index, resolved.values[index])) {
        return Fail("the plugin refused the value for '" + host->parameters()[index].name + "'");
      }
    }
    const auto target = zub::host::HostFramebuffer::Create(width, height);
    zub::host::InputTexture input;
    zub::host::GLImage frame;
    zub::host::GLImage under;  // with --over input: the input's own picture, before its key or matte
    zub::host::GLImage result;
    if (!ReplayFrames(*instance, span.replayed, width, height, fps, options.bpm, resolved.timed, &error)) {
      return Fail(error);
    }
    Progress progress(!options.quiet && isatty(STDERR_FILENO), (span.end - span.first) * static_cast<long long>(passes));
    for (long long i = span.warmupFirst; i < span.end && !gInterrupted; ++i) {
      if (!source->Next(&frame, &error)) {
        if (!error.empty()) {
          progress.Clear();
          return Fail(outputs.Stopped(error));
        }
        break;  // the input ended
      }
      if (options.overInput) source->Unkeyed(frame, &under);
      if (matte && !matte->Apply(&frame, i - span.warmupFirst, &error)) {
        progress.Clear();
        return Fail(outputs.Stopped(error));
      }
      if (i == span.warmupFirst) {
        input = zub::host::InputTexture::Create(frame);
      } else {
        glBindTexture(GL_TEXTURE_2D, input.name());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
      }
      const double seconds = static_cast<double>(i) / fps;
      SetFrameTime(*instance, resolved.timed, seconds, options.bpm);
      if (wedge) instance->SetParameter(sweep.index, sweep.values[pass]);
      if (options.viewMatte) {
        result = frame;
        ShowAlphaAsGrey(&result);
      } else {
        if (instance->Process(input, target) != ffgl::FF_SUCCESS) {
          progress.Clear();
          return Fail(outputs.Stopped("the plugin failed to draw frame " + std::to_string(i + 1)));
        }
        if (i >= span.first) {
          result = target.ReadRGBA8();
          if (options.overInput) CompositeOver(under, &result);
        }
      }
      if (i < span.first) continue;  // the warm-up is drawn, not written
      for (auto& sink : outputs.sinks) {
        if (!sink->Write(result, i, &error)) {
          progress.Clear();
          return Fail(outputs.Stopped(error));
        }
      }
      ++passFrames;
      if (++rendered == 1) firstDone = Clock::now();
      progress.Frame(rendered);
    }
    progress.Clear();
    inputProblem = source->Finish();
    // The frames drawn before a damaged input's end are kept, completed as an interrupt completes them;
    // the status still says the render failed.
    if (!inputProblem.empty() && (wedge || passFrames == 0)) return Fail(outputs.Stopped(inputProblem));
    if (!inputProblem.empty() || gInterrupted) break;
    if (passFrames == 0) return Fail("the input " + source->Describe() + " gave no frames");
    if (wedge) wedge->EndPass();
  }
  const std::string matteProblem = matte ? matte->Finish() : "";
  if (!matteProblem.empty()) return Fail(outputs.Stopped(matteProblem));
  const int stopSignal = gInterrupted;
  if (rendered == 0 && stopSignal) {
    std::fprintf(stderr, "ffgl_render: stopped before the first frame; nothing was written\n");
    return 128 + stopSignal;
  }
  if (!stopSignal && inputProblem.empty() && lengthAsked && passFrames < span.end - span.first) {
    std::fprintf(stderr, "ffgl_render: note: the input %s ended after %lld frame%s, before the %lld asked for\n",
                 source->Describe().c_str(), passFrames, passFrames == 1 ? "" : "s", span.end - span.first);
  }
  for (auto& sink : outputs.sinks) {
    if (!sink->Finish(&error)) return Fail(outputs.Stopped(error));
  }
  outputs.completed = true;
  if (!inputProblem.empty()) {
    return Fail("the input " + source->Describe() + ": " + inputProblem + "; " + outputs.Describe() + " holds the " +
                std::to_string(rendered) + " frame" + (rendered == 1 ? "" : "s") + " before it");
  }
  // Quiet or not, an interrupted render says so in its status (128 + the signal), as a shell expects.
  const int status = stopSignal ? 128 + stopSignal : 0;
  if (options.quiet) return status;
  const auto finished = Clock::now();
  const double seconds = std::chrono::duration<double>(finished - started).count();
  const double steady = std::chrono::duration<double>(finished - firstDone).count();
  if (stopSignal) std::printf("stopped after %lld frame%s; ", rendered, rendered == 1 ? "" : "s");
  std::printf("wrote %s: %lld frame%s %dx%d at %g fps from %s in %.1f s", outputs.Describe().c_str(), rendered,
              rendered == 1 ? "" : "s", width, height, fps, source->Describe().c_str(), seconds);
  if (rendered > 1 && steady > 0) std::printf(" (%.2f frames a second after the first)", (rendered - 1) / steady);
  std::printf("\n");
  return status;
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
