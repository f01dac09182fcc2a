// Frame benchmark: renders frames through the built plugin in the headless host and prints, per output
// size and parameter set, the median whole-frame time, the main pass and the analysis passes (from the
// plugin's pass timers), and the allocations, GL objects and uniform look-ups a run of steady frames makes.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/allocation_probe.h"
#include "host/ffgl_host.h"
#include "host/headless_gl.h"

namespace {

// The plugin reaches GL through the process's one GLEW, so replacing GLEW's entry point counts the
// plugin's calls too. Installed only around the steady frames, after the plugin has loaded GLEW.
std::uint64_t gUniformLookups = 0;
PFNGLGETUNIFORMLOCATIONPROC gRealGetUniformLocation = nullptr;

GLint GLAPIENTRY CountedGetUniformLocation(GLuint program, const GLchar* name) {
  ++gUniformLookups;
  return gRealGetUniformLocation(program, name);
}

class UniformLookupCounter {
 public:
  UniformLookupCounter() : before_(gUniformLookups) {
    gRealGetUniformLocation = glGetUniformLocation;
    glGetUniformLocation = CountedGetUniformLocation;
  }
  ~UniformLookupCounter() { glGetUniformLocation = gRealGetUniformLocation; }
  UniformLookupCounter(const UniformLookupCounter&) = delete;
  UniformLookupCounter& operator=(const UniformLookupCounter&) = delete;
  std::uint64_t Count() const { return gUniformLookups - before_; }

 private:
  std::uint64_t before_;
};

using Settings = std::map<std::string, float>;

struct Config {
  const char* label;
  Settings settings;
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

// The "passes ms:" lines the plugin printed: median of main and of stab + fields.
void PassTimes(const std::string& log, double* mainMs, double* analysisMs) {
  std::vector<double> mains, analyses;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    double stab, fields, hist, pre, state, main, blit, debris;
    if (std::sscanf(line.c_str(), "passes ms: stab %lf fields %lf hist %lf pre %lf state %lf main %lf blit %lf debris %lf",
                    &stab, &fields, &hist, &pre, &state, &main, &blit, &debris) == 8) {
      mains.push_back(main);
      analyses.push_back(stab + fields);
    }
  }
  *mainMs = Median(mains);
  *analysisMs = Median(analyses);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pluginPath = std::string(argc > 0 ? argv[0] : ".");
  pluginPath = pluginPath.substr(0, pluginPath.find_last_of('/') + 1) + "Zub_LedgerGrid.so";
  int frames = 60;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plugin" && i + 1 < argc) {
      pluginPath = argv[++i];
    } else if (arg == "--frames" && i + 1 < argc) {
      frames = std::max(30, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: frame_bench [--plugin PATH] [--frames N (at least 30, default 60)]\n");
      return 2;
    }
  }
  setenv("FX_PASS_TIMES", "1", 1);   // read by the plugin when it loads
  setenv("FX_DEMO_CLOCK", "1", 1);   // frames follow host time

  std::string error;
  auto gl = zub::host::HeadlessGL::Create(&error);
  if (!gl) {
    std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
    return 1;
  }
  auto host = zub::host::PluginHost::Load(pluginPath, &error);
  if (!host) {
    std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
    return 1;
  }
  zub::probe::WatchLibrary("Zub_LedgerGrid");
  std::printf("%s, %d steady frames per row\n", gl->Description().c_str(), frames);
  std::printf("%-11s %-28s %10s %10s %12s %14s %10s %16s\n", "output", "parameters", "frame ms", "main ms",
              "analysis ms", "plugin allocs", "GL objects", "uniform lookups");

  const Size sizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
  const Config configs[] = {
      {"defaults", {}},
      {"Person + Motion + Studio 3D", {{"Scope", 1.f}, {"Motion_Mode", 1.f}, {"Studio_3D", 1.f}}},
  };
  char logPath[] = "/tmp/frame_bench_XXXXXX";
  const int logFd = mkstemp(logPath);
  if (logFd < 0) return 1;
  for (const Size& size : sizes) {
    // A cycle of pictures made up front, played forwards and back, so that drawing them costs nothing
    // during the measured frames.
    constexpr int kCycle = 12;
    std::vector<std::vector<std::uint8_t>> cycle(kCycle);
    for (int n = 0; n < kCycle; ++n) {
      cycle[n].resize(static_cast<std::size_t>(size.width) * size.height * 4);
      DrawFrame(cycle[n], size.width, size.height, n);
    }
    zub::host::GLImage picture{size.width, size.height, cycle[0]};
    const auto input = zub::host::InputTexture::Create(picture);
    const auto target = zub::host::HostFramebuffer::Create(size.width, size.height);
    for (const Config& config : configs) {
      auto instance = host->Instantiate(size.width, size.height, &error);
      if (!instance) {
        std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
        return 1;
      }
      for (const auto& [name, value] : config.settings) instance->SetParameter(name, value);
      // Uploads the host's picture for frame n, then times the plugin's frame alone.
      auto frameAt = [&](int n) {
        const int phase = n % (2 * kCycle - 2);
        const auto& pixels = cycle[phase < kCycle ? phase : 2 * kCycle - 2 - phase];
        glBindTexture(GL_TEXTURE_2D, input.name());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
        const auto start = std::chrono::steady_clock::now();
        instance->SetTime(n / 60.0);
        instance->Process(input, target);
        glFinish();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      };
      for (int n = 0; n < 30; ++n) frameAt(n);  // warm-up: targets, programs, the first report

      // Steady frames, with the plugin's pass-time lines captured from standard error.
      std::fflush(stderr);
      const int savedStderr = dup(2);
      ftruncate(logFd, 0);
      lseek(logFd, 0, SEEK_SET);
      dup2(logFd, 2);
      const std::size_t objectsBefore = zub::host::CountLiveGLObjects();
      const std::uint64_t allocationsBefore = zub::probe::LibraryAllocations();
      std::vector<double> frameMs;
      std::uint64_t uniformLookups = 0;
      {
        const UniformLookupCounter lookups;
        for (int n = 30; n < 30 + frames; ++n) frameMs.push_back(frameAt(n));
        uniformLookups = lookups.Count();
      }
      const std::uint64_t allocations = zub::probe::LibraryAllocations() - allocationsBefore;
      const std::size_t objectsAfter = zub::host::CountLiveGLObjects();
      std::fflush(stderr);
      dup2(savedStderr, 2);
      close(savedStderr);
      std::ifstream logFile(logPath);
      std::stringstream log;
      log << logFile.rdbuf();
      double mainMs = -1, analysisMs = -1;
      PassTimes(log.str(), &mainMs, &analysisMs);

      char sizeText[32];
      std::snprintf(sizeText, sizeof sizeText, "%dx%d", size.width, size.height);
      std::printf("%-11s %-28s %10.1f %10.1f %12.1f %14llu %+10lld %16llu\n", sizeText, config.label, Median(frameMs),
                  mainMs, analysisMs, static_cast<unsigned long long>(allocations),
                  static_cast<long long>(objectsAfter) - static_cast<long long>(objectsBefore),
                  static_cast<unsigned long long>(uniformLookups));
      std::fflush(stdout);
    }
  }
  close(logFd);
  unlink(logPath);
  return 0;
}
