// Frame benchmark: renders frames through the built plugin in the headless host and prints, per output
// size and parameter set, the median wall and process CPU time of a frame, each pipeline stage's time
// (from the plugin's pass timers), and the allocations, GL objects and uniform look-ups a run of steady
// frames makes. With --compare it loads a second build of the plugin into the same process and renders
// the two builds' frames interleaved, so that the ratio of their CPU times comes from one run.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/allocation_probe.h"
#include "host/ffgl_host.h"
#include "host/headless_gl.h"

namespace {

// The plugin and the host take their entry points from eglGetProcAddress, looked up in the process, where
// this executable's own definition (below) comes first: it hands out a glGetUniformLocation that counts
// calls while a UniformLookupCount is alive, so the plugin's look-ups in the steady frames are counted.
std::uint64_t gUniformLookups = 0;
bool gCountingLookups = false;
PFNGLGETUNIFORMLOCATIONPROC gRealGetUniformLocation = nullptr;

GLint APIENTRY CountedGetUniformLocation(GLuint program, const GLchar* name) {
  if (gCountingLookups) ++gUniformLookups;
  return gRealGetUniformLocation(program, name);
}

class UniformLookupCount {
 public:
  UniformLookupCount() { gCountingLookups = true; }
  ~UniformLookupCount() { gCountingLookups = false; }
  UniformLookupCount(const UniformLookupCount&) = delete;
  UniformLookupCount& operator=(const UniformLookupCount&) = delete;
};

}  // namespace

using EGLProcAddress = void (*)();

extern "C" __attribute__((visibility("default"))) EGLProcAddress eglGetProcAddress(const char* name) {
  static const auto real = reinterpret_cast<EGLProcAddress (*)(const char*)>(dlsym(RTLD_NEXT, "eglGetProcAddress"));
  const EGLProcAddress address = real ? real(name) : nullptr;
  if (address && std::strcmp(name, "glGetUniformLocation") == 0) {
    gRealGetUniformLocation = reinterpret_cast<PFNGLGETUNIFORMLOCATIONPROC>(address);
    return reinterpret_cast<EGLProcAddress>(CountedGetUniformLocation);
  }
  return address;
}

namespace {

using Settings = std::map<std::string, float>;

struct Config {
  const char* label;
  Settings settings;
  // A row only this build can draw: left out when comparing with a build from before the debris passes.
  bool debris = false;
};

struct Size {
  int width, height;
};

// A keyed disc on a transparent background that swings left and right, so that mask, motion and
// physics all see something.
void DrawFrame(std::vector<std::uint8_t>& rgba, int width, int height, int frame) {
  const float cx = width * (0.5f + 0.25f * std::sin(frame * 0.15f));
  const float cy = height * 0.5f, radius = height * 0.3f;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float d = std::hypot(x - cx, y - cy);
      const float a = std::clamp((radius - d) / 2.f, 0.f, 1.f);
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(a * (128 + 127 * std::sin(x * 0.05f)));
      p[1] = static_cast<std::uint8_t>(a * (128 + 127 * std::sin(y * 0.07f)));
      p[2] = static_cast<std::uint8_t>(a * 200);
      p[3] = static_cast<std::uint8_t>(a * 255);
    }
  }
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ProcessCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The median of each stage over the "passes ms: <stage> <ms> ..." lines the plugin printed, in the
// order the lines name the stages.
std::vector<std::pair<std::string, double>> StageTimes(const std::string& log) {
  std::vector<std::string> names;
  std::map<std::string, std::vector<double>> values;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string prefix = "passes ms:";
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::istringstream fields(line.substr(prefix.size()));
    std::string name;
    double ms = 0;
    while (fields >> name >> ms) {
      if (values.find(name) == values.end()) names.push_back(name);
      values[name].push_back(ms);
    }
  }
  std::vector<std::pair<std::string, double>> medians;
  for (const std::string& name : names) medians.emplace_back(name, Median(values[name]));
  return medians;
}

std::string StageLine(const std::vector<std::pair<std::string, double>>& stages) {
  std::string text;
  char part[64];
  for (const auto& [name, ms] : stages) {
    std::snprintf(part, sizeof part, " %s %.1f", name.c_str(), ms);
    text += part;
  }
  return stages.empty() ? " (no pass-timer report)" : text;
}

// One plugin build under test: its library, the instance of the current row, its captured standard
// error and its per-frame times.
struct Subject {
  std::string path;
  std::unique_ptr<zub::host::PluginHost> host;
  std::unique_ptr<zub::host::PluginInstance> instance;
  int logFd = -1;
  std::string logPath;
  std::vector<double> wallMs, cpuMs;
  std::uint64_t uniformLookups = 0;
};

std::string ReadLog(const Subject& subject) {
  std::ifstream logFile(subject.logPath);
  std::stringstream log;
  log << logFile.rdbuf();
  return log.str();
}

bool OpenLog(Subject& subject) {
  char logPath[] = "/tmp/frame_bench_XXXXXX";
  subject.logFd = mkstemp(logPath);
  if (subject.logFd < 0) return false;
  subject.logPath = logPath;
  return true;
}

void CloseLog(Subject& subject) {
  close(subject.logFd);
  unlink(subject.logPath.c_str());
}

int CountLines(const std::string& path) {
  std::ifstream file(path);
  int lines = 0;
  for (std::string line; std::getline(file, line);) ++lines;
  return lines;
}

// The host's side of one output size: a cycle of pictures made up front, played forwards and back so
// that drawing them costs nothing during the measured frames, the input texture and the output.
struct Scene {
  static constexpr int kCycle = 12;
  explicit Scene(Size size)
      : size(size),
        cycle(MakeCycle(size)),
        input(zub::host::InputTexture::Create(zub::host::GLImage{size.width, size.height, cycle[0]})),
        target(zub::host::HostFramebuffer::Create(size.width, size.height)) {}
  static std::vector<std::vector<std::uint8_t>> MakeCycle(Size size) {
    std::vector<std::vector<std::uint8_t>> pictures(kCycle);
    for (int n = 0; n < kCycle; ++n) {
      pictures[n].resize(static_cast<std::size_t>(size.width) * size.height * 4);
      DrawFrame(pictures[n], size.width, size.height, n);
    }
    return pictures;
  }
  const std::vector<std::uint8_t>& PictureAt(int n) const {
    const int phase = n % (2 * kCycle - 2);
    return cycle[phase < kCycle ? phase : 2 * kCycle - 2 - phase];
  }

  Size size;
  std::vector<std::vector<std::uint8_t>> cycle;
  zub::host::InputTexture input;
  zub::host::HostFramebuffer target;
};

// One row: a fresh instance of each subject with the row's parameters, 30 warm-up frames, then `frames`
// steady frames interleaved across the subjects; prints the row. False when an instance cannot be made.
bool MeasureRow(std::vector<Subject>& subjects, const Scene& scene, const Config& config, int frames, bool comparing) {
  const Size size = scene.size;
  std::string error;
  for (Subject& subject : subjects) {
    subject.instance = subject.host->Instantiate(size.width, size.height, &error);
    if (!subject.instance) {
      std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
      return false;
    }
    for (const auto& [name, value] : config.settings) subject.instance->SetParameter(name, value);
    subject.wallMs.clear();
    subject.cpuMs.clear();
    subject.uniformLookups = 0;
  }
  // Uploads the host's picture for frame n, then times the subject's frame alone; standard error goes
  // to the subject's log while it draws, so each build's pass-time lines stay apart.
  auto frameAt = [&](Subject& subject, int n, bool record) {
    glBindTexture(GL_TEXTURE_2D, scene.input.name());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    scene.PictureAt(n).data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glFinish();
    std::fflush(stderr);
    const int savedStderr = dup(2);
    dup2(subject.logFd, 2);
    const std::uint64_t lookupsBefore = gUniformLookups;
    const double cpuStart = ProcessCpuMs();
    const auto start = std::chrono::steady_clock::now();
    subject.instance->SetTime(n / 60.0);
    subject.instance->Process(scene.input, scene.target);
    glFinish();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ProcessCpuMs() - cpuStart;
    std::fflush(stderr);
    dup2(savedStderr, 2);
    close(savedStderr);
    if (!record) return;
    subject.wallMs.push_back(wall);
    subject.cpuMs.push_back(cpu);
    subject.uniformLookups += gUniformLookups - lookupsBefore;
  };
  for (int n = 0; n < 30; ++n) {  // warm-up: targets, programs, the first report
    for (Subject& subject : subjects) frameAt(subject, n, false);
  }
  for (Subject& subject : subjects) {  // the steady frames' reports only
    ftruncate(subject.logFd, 0);
    lseek(subject.logFd, 0, SEEK_SET);
  }

  const std::size_t objectsBefore = zub::host::CountLiveGLObjects();
  const std::uint64_t allocationsBefore = zub::probe::LibraryAllocations();
  {
    const UniformLookupCount countLookups;
    for (int n = 30; n < 30 + frames; ++n) {
      for (Subject& subject : subjects) frameAt(subject, n, true);
    }
  }
  const std::uint64_t allocations = zub::probe::LibraryAllocations() - allocationsBefore;
  const std::size_t objectsAfter = zub::host::CountLiveGLObjects();
  const long long newObjects = static_cast<long long>(objectsAfter) - static_cast<long long>(objectsBefore);
  const Subject& b = subjects.back();

  char sizeText[32];
  std::snprintf(sizeText, sizeof sizeText, "%dx%d", size.width, size.height);
  if (comparing) {
    const Subject& a = subjects.front();
    const double cpuA = Median(a.cpuMs), cpuB = Median(b.cpuMs);
    std::printf("%-11s %-28s %9.1f %9.1f %9.1f %9.1f %9.3f %14llu %+10lld %16llu\n", sizeText, config.label,
                Median(a.wallMs), Median(b.wallMs), cpuA, cpuB, cpuB / cpuA,
                static_cast<unsigned long long>(allocations), newObjects,
                static_cast<unsigned long long>(b.uniformLookups));
    std::printf("%-40s A stages ms:%s\n", "", StageLine(StageTimes(ReadLog(a))).c_str());
    std::printf("%-40s B stages ms:%s\n", "", StageLine(StageTimes(ReadLog(b))).c_str());
  } else {
    std::printf("%-11s %-28s %10.1f %10.1f %14llu %+10lld %16llu\n", sizeText, config.label, Median(b.wallMs),
                Median(b.cpuMs), static_cast<unsigned long long>(allocations), newObjects,
                static_cast<unsigned long long>(b.uniformLookups));
    std::printf("%-40s stages ms:%s\n", "", StageLine(StageTimes(ReadLog(b))).c_str());
  }
  std::fflush(stdout);
  for (Subject& subject : subjects) subject.instance.reset();
  return true;
}

// A first switch of Studio 3D as a host meets it, per subject in turn: the instantiation's wall and CPU
// time, then 20 frames at defaults, Studio 3D 1 from frame 20 on, and the wall and CPU time of the first
// two frames and of each of the 10 frames around the switch (15 to 24), with the longest of those.
bool MeasureFirstSwitch(std::vector<Subject>& subjects, const Scene& scene) {
  constexpr int kSwitchFrame = 20;
  const Size size = scene.size;
  for (Subject& subject : subjects) {
    std::string error;
    const double cpuStart = ProcessCpuMs();
    const auto start = std::chrono::steady_clock::now();
    subject.instance = subject.host->Instantiate(size.width, size.height, &error);
    glFinish();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ProcessCpuMs() - cpuStart;
    if (!subject.instance) {
      std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
      return false;
    }
    std::printf("%s\n  %dx%d instantiation: %.1f ms wall, %.1f ms CPU", subject.path.c_str(), size.width, size.height,
                wall, cpu);
    double longest = 0.0, longestCpu = 0.0;
    for (int n = 0; n < kSwitchFrame + 5; ++n) {
      if (n == kSwitchFrame) subject.instance->SetParameter("Studio_3D", 1.f);
      glBindTexture(GL_TEXTURE_2D, scene.input.name());
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE,
                      scene.PictureAt(n).data());
      glBindTexture(GL_TEXTURE_2D, 0);
      glFinish();
      const double frameCpuStart = ProcessCpuMs();
      const auto frameStart = std::chrono::steady_clock::now();
      subject.instance->SetTime(n / 60.0);
      subject.instance->Process(scene.input, scene.target);
      glFinish();
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count();
      const double frameCpu = ProcessCpuMs() - frameCpuStart;
      if (n == 0) std::printf("\n  first two frames wall (CPU) ms:");
      if (n == kSwitchFrame - 5) {
        std::printf("\n  frames %d-%d (Studio 3D 1 from %d) wall (CPU) ms:", n, n + 9, kSwitchFrame);
      }
      if (n < 2 || n >= kSwitchFrame - 5) std::printf(" %.0f (%.0f)", ms, frameCpu);
      if (n < kSwitchFrame - 5) continue;
      longest = std::max(longest, ms);
      longestCpu = std::max(longestCpu, frameCpu);
    }
    std::printf("\n  longest of those: %.0f ms wall, %.0f ms CPU\n", longest, longestCpu);
    std::fflush(stdout);
    subject.instance.reset();
  }
  return true;
}

// ---- The show: a scripted live set through the real plugin ----

// One step of the show: the discrete settings it changes (a parameter name and value), or a resize to
// `resize` (width 0: none), then kShowHold frames with the continuous parameters swept.
struct ShowStep {
  std::string label;
  Settings settings;
  Size resize{0, 0};
};

// Every option of every option parameter (back to the default after each parameter), each on/off
// feature toggled on and off, the Headers switch, and two resizes (to three quarters and back).
std::vector<ShowStep> ShowScript(const zub::host::PluginHost& host, Size size) {
  std::vector<ShowStep> steps;
  steps.push_back({"defaults", {}});
  for (const zub::host::ParameterInfo& parameter : host.parameters()) {
    if (!parameter.isOption()) continue;
    for (std::size_t i = 0; i < parameter.optionValues.size(); ++i) {
      if (parameter.optionValues[i] == parameter.defaultValue) continue;
      steps.push_back(
          {parameter.name + " " + parameter.optionLabels[i], {{parameter.name, parameter.optionValues[i]}}});
    }
    steps.push_back({parameter.name + " default", {{parameter.name, parameter.defaultValue}}});
  }
  for (const zub::host::ParameterInfo& parameter : host.parameters()) {
    if (parameter.type != ffgl::FF_TYPE_BOOLEAN) continue;
    const float flipped = parameter.defaultValue > 0.5f ? 0.f : 1.f;
    steps.push_back({parameter.name + " flipped", {{parameter.name, flipped}}});
    steps.push_back({parameter.name + " default", {{parameter.name, parameter.defaultValue}}});
  }
  // The effect's and the framework's stages that a range parameter switches on or off.
  const std::pair<const char*, float> features[] = {{"Studio_3D", 1.f}, {"Volume_3D", 0.7f}, {"Inertia", 0.f}};
  for (const auto& [name, value] : features) {
    const int index = host.FindParameter(name);
    if (index < 0) continue;
    char label[64];
    std::snprintf(label, sizeof label, "%s %g", name, value);
    steps.push_back({label, {{name, value}}});
    std::snprintf(label, sizeof label, "%s %g", name, host.parameters()[index].defaultValue);
    steps.push_back({label, {{name, host.parameters()[index].defaultValue}}});
  }
  const Size smaller{size.width * 3 / 4, size.height * 3 / 4};
  char label[64];
  std::snprintf(label, sizeof label, "resize to %dx%d", smaller.width, smaller.height);
  steps.push_back({label, {}, smaller});
  std::snprintf(label, sizeof label, "resize to %dx%d", size.width, size.height);
  steps.push_back({label, {}, size});
  return steps;
}

// The q-quantile of the values (nearest rank).
double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return -1.0;
  std::sort(values.begin(), values.end());
  const std::size_t rank = static_cast<std::size_t>(std::ceil(q * values.size()));
  return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

// The show at one size: a fresh instance plays the script twice. The first round meets each feature
// state for the first time; the second, where every state has been drawn before, gives each state its
// steady median. Prints the median, 99th percentile and maximum frame CPU time of each round, and per
// state of the first round that is new, its first frames against that steady median.
bool MeasureShow(Subject& subject, Size size) {
  constexpr int kShowHold = 6;
  constexpr int kFirstFramesShown = 3;
  const Scene full(size);
  const Scene smaller(Size{size.width * 3 / 4, size.height * 3 / 4});
  const std::vector<ShowStep> script = ShowScript(*subject.host, size);

  std::string error;
  const double instantiationStart = ProcessCpuMs();
  subject.instance = subject.host->Instantiate(size.width, size.height, &error);
  if (!subject.instance) {
    std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
    return false;
  }
  const double instantiationCpu = ProcessCpuMs() - instantiationStart;

  struct Frame {
    std::string state;  // the discrete settings and the size: what decides the programs and targets
    double cpuMs;
  };
  std::vector<Frame> rounds[2];
  std::vector<std::string> firstUseOrder;  // the states, as the first round meets them
  std::map<std::string, std::string> labelOf;
  Settings state;  // every setting the script makes, from its default
  for (const ShowStep& step : script) {
    for (const auto& [name, value] : step.settings) {
      state[name] = subject.host->parameters()[subject.host->FindParameter(name)].defaultValue;
    }
  }
  const Scene* scene = &full;
  int n = 0;
  for (int round = 0; round < 2; ++round) {
    for (const ShowStep& step : script) {
      for (const auto& [name, value] : step.settings) {
        subject.instance->SetParameter(name, value);
        state[name] = value;
      }
      if (step.resize.width > 0) {
        scene = step.resize.width == size.width ? &full : &smaller;
        subject.instance->Resize(scene->size.width, scene->size.height);
      }
      std::string key = std::to_string(scene->size.width) + "x" + std::to_string(scene->size.height);
      for (const auto& [name, value] : state) key += " " + name + "=" + std::to_string(value);
      if (round == 0 && labelOf.emplace(key, step.label).second) firstUseOrder.push_back(key);
      for (int hold = 0; hold < kShowHold; ++hold, ++n) {
        // The sweeps a performer rides between switches: none of them changes a program or a target.
        subject.instance->SetParameter("Color", 0.5f + 0.5f * std::sin(n * 0.11f));
        subject.instance->SetParameter("Cell_W", 56.f + 30.f * std::sin(n * 0.07f));
        subject.instance->SetParameter("Contrast", 0.5f + 0.4f * std::sin(n * 0.05f));
        subject.instance->SetParameter("Edge_Smooth", 0.6f + 0.3f * std::sin(n * 0.09f));
        const Size at = scene->size;
        glBindTexture(GL_TEXTURE_2D, scene->input.name());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, at.width, at.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        scene->PictureAt(n).data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
        const double cpuStart = ProcessCpuMs();
        subject.instance->SetTime(n / 60.0);
        subject.instance->Process(scene->input, scene->target);
        glFinish();
        rounds[round].push_back({key, ProcessCpuMs() - cpuStart});
      }
    }
  }
  subject.instance.reset();

  std::map<std::string, std::vector<double>> steadyOf;  // per state, its frames of the second round
  for (const Frame& frame : rounds[1]) steadyOf[frame.state].push_back(frame.cpuMs);
  std::map<std::string, double> medianOf;
  for (const auto& [key, values] : steadyOf) medianOf[key] = Median(values);
  auto summary = [&](const char* what, const std::vector<Frame>& frames) {
    std::vector<double> cpu;
    double worstRatio = 0.0;
    std::string worstState;
    for (const Frame& frame : frames) {
      cpu.push_back(frame.cpuMs);
      const double ratio = frame.cpuMs / medianOf[frame.state];
      if (ratio > worstRatio) worstRatio = ratio, worstState = frame.state;
    }
    std::printf(
        "  %-28s %5zu frames  median %6.1f  p99 %6.1f  max %6.1f ms CPU; worst frame %.2fx its state's median (%s)\n",
        what, cpu.size(), Median(cpu), Quantile(cpu, 0.99), Quantile(cpu, 1.0), worstRatio,
        labelOf[worstState].c_str());
  };
  std::printf("show %dx%d: %zu steps of %d frames, played twice; instantiation %.0f ms CPU\n", size.width, size.height,
              script.size(), kShowHold, instantiationCpu);
  summary("first round (first uses)", rounds[0]);
  summary("second round (all known)", rounds[1]);
  std::vector<double> all;
  for (const auto& round : rounds) {
    for (const Frame& frame : round) all.push_back(frame.cpuMs);
  }
  std::printf("  %-28s %5zu frames  median %6.1f  p99 %6.1f  max %6.1f ms CPU\n", "whole show", all.size(), Median(all),
              Quantile(all, 0.99), Quantile(all, 1.0));
  std::printf(
      "  first use: CPU ms of the state's first %d frames | its steady median | those frames / median | the\n"
      "  largest of the step's later frames / median (where the steady state prepares its neighbours)\n",
      kFirstFramesShown);
  std::size_t at = 0;
  for (const std::string& key : firstUseOrder) {
    while (at < rounds[0].size() && rounds[0][at].state != key) ++at;
    const double median = medianOf[key];
    std::string frames, ratios;
    char part[32];
    for (int k = 0; k < kFirstFramesShown && at + k < rounds[0].size(); ++k) {
      std::snprintf(part, sizeof part, " %6.0f", rounds[0][at + k].cpuMs);
      frames += part;
      std::snprintf(part, sizeof part, " %5.2f", rounds[0][at + k].cpuMs / median);
      ratios += part;
    }
    double later = 0.0;
    for (int k = kFirstFramesShown; k < kShowHold && at + k < rounds[0].size(); ++k) {
      later = std::max(later, rounds[0][at + k].cpuMs);
    }
    std::printf("  %-30s %s | %6.0f |%s | %5.2f\n", labelOf[key].c_str(), frames.c_str(), median, ratios.c_str(),
                later / median);
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pluginPath = std::string(argc > 0 ? argv[0] : ".");
  pluginPath = pluginPath.substr(0, pluginPath.find_last_of('/') + 1) + "Zub_LedgerGrid.so";
  std::string comparePath;
  std::string memoryEffectPath = pluginPath.substr(0, pluginPath.find_last_of('/') + 1) + "zub_echo_trail.so";
  int frames = 60;
  bool firstSwitch = false;
  bool show = false;
  std::vector<Size> sizes = {{640, 360}, {1280, 720}, {1920, 1080}, {3840, 2160}};
  bool sizesGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plugin" && i + 1 < argc) {
      pluginPath = argv[++i];
    } else if (arg == "--compare" && i + 1 < argc) {
      comparePath = argv[++i];
    } else if (arg == "--first-switch") {
      firstSwitch = true;
    } else if (arg == "--show") {
      show = true;
    } else if (arg == "--memory-effect" && i + 1 < argc) {
      memoryEffectPath = argv[++i];
    } else if (arg == "--frames" && i + 1 < argc) {
      frames = std::max(30, std::atoi(argv[++i]));
    } else if (arg == "--sizes" && i + 1 < argc) {
      sizesGiven = true;
      sizes.clear();
      std::istringstream list(argv[++i]);
      std::string item;
      Size size{};
      while (std::getline(list, item, ',')) {
        if (std::sscanf(item.c_str(), "%dx%d", &size.width, &size.height) != 2 || size.width < 1 || size.height < 1) {
          std::fprintf(stderr, "frame_bench: bad size '%s'\n", item.c_str());
          return 2;
        }
        sizes.push_back(size);
      }
    } else {
      std::fprintf(
          stderr,
          "usage: frame_bench [--plugin PATH] [--compare OTHER_PLUGIN.so] [--frames N (at least 30, default "
          "60)] [--sizes WxH,WxH...] [--memory-effect PLUGIN.so] [--first-switch] [--show]\n"
          "  --compare renders OTHER (A) and PATH (B) interleaved and prints CPU time B / A\n"
          "  --first-switch: instantiation time and the frames around a first switch of Studio 3D instead,\n"
          "    at the first size, with Mesa's shader disk cache off\n"
          "  --show: a scripted live show at each size (default 640x360,1280x720) instead, with Mesa's shader\n"
          "    disk cache off: every option, each feature toggled, two resizes; frame CPU time and first uses\n"
          "  --memory-effect: a framework effect with the memory passes on, measured at the first size\n"
          "    (default: zub_echo_trail.so beside the benchmark; its row is skipped when missing)\n");
      return 2;
    }
  }
  // A first switch as a fresh machine meets it: every program compiled, none read from Mesa's disk cache.
  // (MESA_SHADER_CACHE_DISABLE=false in the environment measures a machine that has run them before.)
  if (firstSwitch || show) setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  if (!show) setenv("FX_PASS_TIMES", "1", 1);  // read by the plugin when it loads
  setenv("FX_DEMO_CLOCK", "1", 1);             // frames follow host time
  // The performance log is on, into a folder of the run's own: steady frames include its work.
  char logFolder[] = "/tmp/frame_bench_documents_XXXXXX";
  if (!mkdtemp(logFolder)) return 1;
  const std::string zubFolder = std::string(logFolder) + "/ZubFX";
  const std::string perfLogPath = zubFolder + "/perf.log";
  mkdir(zubFolder.c_str(), 0700);
  setenv("FX_PERF", "1", 1);
  setenv("XDG_DOCUMENTS_DIR", logFolder, 1);

  std::string error;
  auto gl = zub::host::HeadlessGL::Create(&error);
  if (!gl) {
    std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
    return 1;
  }
  // A is the build compared against, B the build under test; frames alternate A, B, A, B...
  std::vector<Subject> subjects(comparePath.empty() ? 1 : 2);
  subjects.back().path = pluginPath;
  if (!comparePath.empty()) subjects.front().path = comparePath;
  for (Subject& subject : subjects) {
    subject.host = zub::host::PluginHost::Load(subject.path, &error);
    if (!subject.host) {
      std::fprintf(stderr, "frame_bench: %s: %s\n", subject.path.c_str(), error.c_str());
      return 1;
    }
    if (!OpenLog(subject)) return 1;
  }
  // Allocations are those of the build under test, found by its path.
  if (!zub::probe::WatchLibrary(pluginPath)) zub::probe::WatchLibrary("Zub_LedgerGrid");
  const bool comparing = subjects.size() == 2;
  if (firstSwitch) {
    const Scene scene(sizes.front());
    return MeasureFirstSwitch(subjects, scene) ? 0 : 1;
  }
  if (show) {
    if (!sizesGiven) sizes = {{640, 360}, {1280, 720}};
    std::printf("%s\n", gl->Description().c_str());
    for (const Size& size : sizes) {
      if (!MeasureShow(subjects.back(), size)) return 1;
    }
    for (Subject& subject : subjects) CloseLog(subject);
    return 0;
  }
  std::printf("%s, %d steady frames per row\n", gl->Description().c_str(), frames);
  if (comparing) {
    std::printf("A %s\nB %s\nframes interleaved A, B, A, B...; allocations and uniform look-ups are B's\n",
                subjects[0].path.c_str(), subjects[1].path.c_str());
    std::printf("%-11s %-28s %9s %9s %9s %9s %9s %14s %10s %16s\n", "output", "parameters", "A wall ms", "B wall ms",
                "A cpu ms", "B cpu ms", "cpu B/A", "plugin allocs", "GL objects", "uniform lookups");
  } else {
    std::printf("%-11s %-28s %10s %10s %14s %10s %16s\n", "output", "parameters", "frame ms", "cpu ms", "plugin allocs",
                "GL objects", "uniform lookups");
  }

  // The debris rows: after the warm-up the swinging disc under Person scope keeps all 96 Leaf Paper
  // pieces alive, and about 92 of the short-lived Sparks (a dead piece is born again a frame later at
  // the earliest).
  constexpr float kSparks = 9.f, kLeafPaper = 4.f;  // "Material" options
  constexpr float kScale75 = 2.f, kScale50 = 3.f;   // "Render_Scale" options
  const Config configs[] = {
      {"defaults", {}},
      {"Person + Motion + Studio 3D", {{"Scope", 1.f}, {"Motion_Mode", 1.f}, {"Studio_3D", 1.f}}},
      {"Render Scale 75%", {{"Render_Scale", kScale75}}},
      {"Render Scale 50%, Mix 0.5", {{"Render_Scale", kScale50}, {"Mix", 0.5f}}},
      {"Person + Debris 1 Sparks", {{"Scope", 1.f}, {"Debris", 1.f}, {"Material", kSparks}}, true},
      {"Person + Debris 1 Leaf Paper", {{"Scope", 1.f}, {"Debris", 1.f}, {"Material", kLeafPaper}}, true},
  };
  if (comparing) std::printf("(the debris rows are measured without --compare only)\n");
  for (const Size& size : sizes) {
    const Scene scene(size);
    for (const Config& config : configs) {
      if (comparing && config.debris) continue;
      if (!MeasureRow(subjects, scene, config, frames, comparing)) return 1;
    }
  }
  // The memory passes, on a framework effect that turns them all on: the build under test only.
  if (access(memoryEffectPath.c_str(), R_OK) == 0) {
    std::vector<Subject> memory(1);
    memory[0].path = memoryEffectPath;
    memory[0].host = zub::host::PluginHost::Load(memoryEffectPath, &error);
    if (!memory[0].host || !OpenLog(memory[0])) {
      std::fprintf(stderr, "frame_bench: %s: %s\n", memoryEffectPath.c_str(), error.c_str());
      return 1;
    }
    zub::probe::WatchLibrary(memoryEffectPath);
    std::printf("memory passes (4 echoes, pre, 2 state passes a frame), %s:\n", memoryEffectPath.c_str());
    const Scene scene(sizes.front());
    if (!MeasureRow(memory, scene, Config{"Echo Trail", {}}, frames, false)) return 1;
    CloseLog(memory[0]);
  }
  std::printf("performance log on: %d line(s) written to %s\n", CountLines(perfLogPath), perfLogPath.c_str());
  for (Subject& subject : subjects) CloseLog(subject);
  unlink(perfLogPath.c_str());
  rmdir(zubFolder.c_str());
  rmdir(logFolder);
  return 0;
}
