// Soak: one instance of the plugin rendering frame after frame at a small size while every parameter
// sweeps its range and every option comes round, the output resized every few hundred frames, the input
// the built-in performer. Every 1000 frames it prints the process's memory, the live GL objects of the
// context, the plugin's live heap blocks and the frame time, so that growth over a long run shows.
//
// Usage: soak [--plugin PATH] [--frames N] [--resize-every N] [--report-every N]
// Exit status 0 when every frame drew and kept the GL state contract with no GL error left.
#include "platform/gl_api.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/allocation_probe.h"
#include "host/ffgl_host.h"
#include "host/headless_gl.h"
#include "host/host_gl.h"
#include "tools/ffgl_render/performer.h"

namespace {

using zub::host::GLImage;
using zub::host::HostFramebuffer;
using zub::host::InputTexture;
using zub::host::ParameterInfo;

struct Size {
  int width, height;
};

// Outputs the instance goes through, one after another: landscape, square, wide, portrait.
constexpr Size kOutputs[] = {{96, 54}, {64, 64}, {120, 40}, {54, 96}, {160, 90}};
constexpr Size kInput = {96, 54};

struct Options {
  std::string plugin = ZUB_PLUGIN_PATH;
  long long frames = 20000;
  long long resizeEvery = 300;
  long long reportEvery = 1000;
};

// Kilobytes of a field of /proc/self/status ("VmRSS:", "VmHWM:").
long long StatusKilobytes(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long long kilobytes = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, length) == 0) {
      kilobytes = std::strtoll(line + length, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kilobytes;
}

// Parameter values at frame n: a standard parameter runs up and down its range, a switch flips and an
// option steps through its labels, each with its own period so that the combinations keep changing.
float SweptValue(const ParameterInfo& p, long long n) {
  const long long index = static_cast<long long>(p.index);
  if (p.isOption()) {
    const long long count = std::max<long long>(1, static_cast<long long>(p.elementCount));
    return static_cast<float>((n / (150 + 37 * index)) % count);
  }
  if (p.type == ffgl::FF_TYPE_BOOLEAN) return static_cast<float>((n / (200 + 41 * index)) % 2);
  const long long period = 500 + 97 * index;
  const double phase = static_cast<double>(n % period) / static_cast<double>(period);
  const double triangle = phase < 0.5 ? 2 * phase : 2 - 2 * phase;
  return static_cast<float>(p.min + (p.max - p.min) * triangle);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (option == "--plugin") {
      options->plugin = value;
      continue;
    }
    char* end = nullptr;
    const long long number = std::strtoll(value, &end, 10);
    if (!end || *end != '\0' || number <= 0) return false;
    if (option == "--frames") {
      options->frames = number;
    } else if (option == "--resize-every") {
      options->resizeEvery = number;
    } else if (option == "--report-every") {
      options->reportEvery = number;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: %s [--plugin PATH] [--frames N] [--resize-every N] [--report-every N]\n", argv[0]);
    return 2;
  }
  std::string error;
  auto gl = zub::host::HeadlessGL::Create(&error);
  if (!gl) {
    std::fprintf(stderr, "soak: no GL context: %s\n", error.c_str());
    return 2;
  }
  auto host = zub::host::PluginHost::Load(options.plugin, &error);
  if (!host) {
    std::fprintf(stderr, "soak: %s\n", error.c_str());
    return 2;
  }

  // The host's own GL objects, made before the count starts.
  std::vector<HostFramebuffer> targets;
  for (const Size& s : kOutputs) targets.push_back(HostFramebuffer::Create(s.width, s.height));
  GLImage picture;
  zub::render::DrawPerformer(0, kInput.width, kInput.height, &picture);
  const InputTexture input = InputTexture::Create(picture);
  glFinish();
  const size_t hostObjects = zub::host::CountLiveGLObjects();

  auto instance = host->Instantiate(kOutputs[0].width, kOutputs[0].height, &error);
  if (!instance) {
    std::fprintf(stderr, "soak: %s\n", error.c_str());
    return 2;
  }
  zub::probe::WatchLibrary("Zub_LedgerGrid");
  std::printf("soak: %lld frames, the output resized every %lld frames through", options.frames, options.resizeEvery);
  for (const Size& s : kOutputs) std::printf(" %dx%d", s.width, s.height);
  std::printf(", the performer at %dx%d in, %zu parameters swept; the host's own GL objects: %zu\n", kInput.width,
              kInput.height, host->parameters().size(), hostObjects);

  long long failedFrames = 0, stateProblems = 0, errorFrames = 0, resizes = 0;
  size_t objectsMin = SIZE_MAX, objectsMax = 0;
  long long rssFirst = -1, rssLast = -1;
  std::vector<double> frameMilliseconds;
  size_t output = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long long n = 0; n < options.frames; ++n) {
    if (n > 0 && n % options.resizeEvery == 0) {
      output = (output + 1) % targets.size();
      if (!instance->Resize(targets[output].width(), targets[output].height())) ++failedFrames;
      ++resizes;
    }
    for (const ParameterInfo& p : host->parameters()) instance->SetParameter(p.index, SweptValue(p, n));
    const double seconds = static_cast<double>(n) / 60.0;
    instance->SetTime(seconds);
    zub::render::DrawPerformer(seconds, kInput.width, kInput.height, &picture);
    glBindTexture(GL_TEXTURE_2D, input.name());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kInput.width, kInput.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    picture.rgba.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);

    std::string problems;
    const auto frameStart = std::chrono::steady_clock::now();
    if (instance->Process(input, targets[output], &problems) != ffgl::FF_SUCCESS) ++failedFrames;
    glFinish();
    frameMilliseconds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count());
    if (!problems.empty()) {
      if (stateProblems++ == 0) std::printf("frame %lld: GL state contract broken: %s", n, problems.c_str());
    }
    const std::string errors = zub::host::DrainGLErrors();
    if (!errors.empty()) {
      if (errorFrames++ == 0) std::printf("frame %lld: GL errors left pending: %s\n", n, errors.c_str());
    }

    if ((n + 1) % options.reportEvery == 0 || n + 1 == options.frames) {
      const size_t objects = zub::host::CountLiveGLObjects();
      objectsMin = std::min(objectsMin, objects);
      objectsMax = std::max(objectsMax, objects);
      rssLast = StatusKilobytes("VmRSS:");
      if (rssFirst < 0) rssFirst = rssLast;
      std::printf(
          "frame %6lld  %3dx%-3d  RSS %7.1f MB (peak %7.1f MB)  GL objects %4zu (plugin %4zu)  "
          "plugin heap blocks %6llu  frame %6.1f ms median  failed %lld\n",
          n + 1, targets[output].width(), targets[output].height(), rssLast / 1024.0,
          StatusKilobytes("VmHWM:") / 1024.0, objects, objects - hostObjects,
          static_cast<unsigned long long>(zub::probe::LiveLibraryAllocations()), Median(frameMilliseconds),
          failedFrames);
      std::fflush(stdout);
      frameMilliseconds.clear();
    }
  }
  const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;
  instance->Deinstantiate();
  glFinish();
  const size_t objectsAfter = zub::host::CountLiveGLObjects();
  std::printf(
      "soak: %lld frames and %lld resizes in %.1f min; RSS %.1f MB at the first report, %.1f MB at the "
      "last; GL objects between %zu and %zu, %zu after the instance (the host's own %zu); %lld failed "
      "frames, %lld with the GL state contract broken, %lld with GL errors left\n",
      options.frames, resizes, minutes, rssFirst / 1024.0, rssLast / 1024.0, objectsMin, objectsMax, objectsAfter,
      hostObjects, failedFrames, stateProblems, errorFrames);
  return failedFrames == 0 && stateProblems == 0 && errorFrames == 0 && objectsAfter == hostObjects ? 0 : 1;
}
