// ffgl_render: loads an FFGL 2 effect, lists its parameters and renders one test picture through one
// instance in a headless GL context, writing the result as a PNG.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/ffgl_host.h"
#include "host/headless_gl.h"
#include "host/host_gl.h"
#include "host/png_io.h"

namespace {

using zub::host::GLImage;

const char kUsage[] =
    "usage: ffgl_render [--plugin PATH] [-o OUT.png] [-s WxH] [--set NAME=VALUE ...] [--time SECONDS]\n"
    "                   [--frames N] [--list-params] [--help]\n"
    "  --plugin PATH    the effect library (default: Zub_LedgerGrid.so next to this program)\n"
    "  -o OUT.png       where to write the rendered frame (default: ffgl_render.png)\n"
    "  -s WxH           output and test-picture size (default: 640x360)\n"
    "  --set NAME=VALUE set a parameter by name or display name; VALUE is a number or an option label\n"
    "  --time SECONDS   host time of the (last) frame (default: 1)\n"
    "  --frames N       frames to draw, 1/60 s apart, ending at --time (default: 1)\n"
    "  --list-params    print the parameter table and exit\n";

struct Options {
  std::string plugin;
  std::string output = "ffgl_render.png";
  int width = 640;
  int height = 360;
  std::vector<std::pair<std::string, std::string>> settings;
  double time = 1.0;
  int frames = 1;
  bool listOnly = false;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "ffgl_render: %s\n", message.c_str());
  return 1;
}

std::string DefaultPluginPath() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "Zub_LedgerGrid.so";
  std::string self(buffer.data(), static_cast<size_t>(length));
  const size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "Zub_LedgerGrid.so";
}

bool ParseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return errno == 0 && end && *end == '\0' && std::isfinite(*value);
}

// Returns "" on success, else the complaint.
std::string ParseArguments(int argc, char** argv, Options* options, bool* help) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&](std::string* value) {
      if (i + 1 >= argc) return false;
      *value = argv[++i];
      return true;
    };
    std::string value;
    if (arg == "--help" || arg == "-h") {
      *help = true;
    } else if (arg == "--list-params") {
      options->listOnly = true;
    } else if (arg == "--plugin") {
      if (!next(&options->plugin)) return "--plugin needs a path";
    } else if (arg == "-o" || arg == "--output") {
      if (!next(&options->output) || options->output.empty()) return arg + " needs a file name";
    } else if (arg == "-s" || arg == "--size") {
      int w = 0, h = 0;
      char extra = 0;
      if (!next(&value) || std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 1 || h < 1 ||
          w > 8192 || h > 8192) {
        return "bad size '" + value + "' (expected WxH, e.g. 640x360)";
      }
      options->width = w;
      options->height = h;
    } else if (arg == "--set") {
      const size_t equals = next(&value) ? value.find('=') : std::string::npos;
      if (equals == std::string::npos || equals == 0) return "--set needs NAME=VALUE";
      options->settings.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    } else if (arg == "--time") {
      if (!next(&value) || !ParseNumber(value, &options->time)) return "bad time '" + value + "'";
    } else if (arg == "--frames") {
      double frames = 0;
      if (!next(&value) || !ParseNumber(value, &frames) || frames < 1 || frames > 100000 ||
          frames != std::floor(frames)) {
        return "bad frame count '" + value + "'";
      }
      options->frames = static_cast<int>(frames);
    } else {
      return "unknown argument '" + arg + "' (see --help)";
    }
  }
  return "";
}

void PrintParameters(const zub::host::PluginHost& host) {
  const auto& id = host.identity();
  std::printf("%s [%s] API %u.%u, version %u.%u, %zu parameters\n", id.name.c_str(), id.id.c_str(), id.apiMajor,
              id.apiMinor, id.versionMajor, id.versionMinor, host.parameters().size());
  for (const auto& p : host.parameters()) {
    std::string detail;
    char text[96];
    if (p.isOption()) {
      detail = "options:";
      for (size_t e = 0; e < p.optionLabels.size(); ++e) {
        std::snprintf(text, sizeof text, " %g=\"%s\"", p.optionValues[e], p.optionLabels[e].c_str());
        detail += text;
      }
    } else if (p.type == ffgl::FF_TYPE_STANDARD) {
      std::snprintf(text, sizeof text, "range %g..%g", p.min, p.max);
      detail = text;
    }
    std::printf("  %2u  %-14s %-9s default %-6g %s\n", p.index, p.displayName.empty() ? p.name.c_str() : p.displayName.c_str(),
                zub::host::ParameterTypeName(p.type).c_str(), p.defaultValue, detail.c_str());
  }
}

// The value to send for --set: a number, or for an option parameter one of its labels.
bool ResolveValue(const zub::host::ParameterInfo& p, const std::string& text, float* value) {
  double number = 0;
  if (ParseNumber(text, &number)) {
    *value = static_cast<float>(number);
    return true;
  }
  if (p.isOption()) {
    for (size_t e = 0; e < p.optionLabels.size(); ++e) {
      if (p.optionLabels[e] == text) {
        *value = p.optionValues[e];
        return true;
      }
    }
  }
  if (p.type == ffgl::FF_TYPE_BOOLEAN && (text == "true" || text == "false")) {
    *value = text == "true" ? 1.0f : 0.0f;
    return true;
  }
  return false;
}

float Smooth(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// A premultiplied test card, rows bottom-up: a colourful, half-transparent gradient backdrop fading to
// fully transparent at the top, and an opaque, soft-edged disc "figure" with stripes and a darker ring.
GLImage TestCard(int width, int height) {
  GLImage card;
  card.width = width;
  card.height = height;
  card.rgba.resize(static_cast<size_t>(width) * height * 4);
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float u = (x + 0.5f) / width;
      const float v = (y + 0.5f) / height;
      // Backdrop: hue sweep left to right, alpha from 0.6 at the bottom to 0 at the top.
      float r = 0.5f + 0.5f * std::cos(6.2832f * (u + 0.00f));
      float g = 0.5f + 0.5f * std::cos(6.2832f * (u + 0.33f));
      float b = 0.5f + 0.5f * std::cos(6.2832f * (u + 0.67f));
      float a = 0.6f * (1.0f - v);
      // Figure: disc centred a little left of the middle, radius 0.35 of the height, 3-pixel soft edge.
      const float dx = (u - 0.45f) * aspect;
      const float dy = v - 0.5f;
      const float distance = std::sqrt(dx * dx + dy * dy);
      const float edge = 1.5f / height;
      const float cover = 1.0f - Smooth(0.35f - edge, 0.35f + edge, distance);
      const float stripe = 0.5f + 0.5f * std::sin(40.0f * (dx + 0.5f * dy));
      const float ring = Smooth(0.25f, 0.28f, distance) * (1.0f - Smooth(0.30f, 0.33f, distance));
      const float fr = (0.95f * stripe + 0.2f * (1 - stripe)) * (1 - 0.6f * ring);
      const float fg = (0.75f * (1 - v) + 0.2f) * (1 - 0.6f * ring);
      const float fb = (0.25f + 0.6f * v) * (1 - 0.6f * ring);
      // "Figure over backdrop" in straight colour, then premultiply.
      const float outA = cover + a * (1 - cover);
      const float pr = fr * cover + r * a * (1 - cover);
      const float pg = fg * cover + g * a * (1 - cover);
      const float pb = fb * cover + b * a * (1 - cover);
      std::uint8_t* out = &card.rgba[(static_cast<size_t>(y) * width + x) * 4];
      auto byte = [](float value) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
      };
      out[0] = byte(pr);
      out[1] = byte(pg);
      out[2] = byte(pb);
      out[3] = byte(outA);
      // Premultiplied bytes never exceed alpha.
      for (int c = 0; c < 3; ++c) out[c] = std::min(out[c], out[3]);
    }
  }
  return card;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool help = false;
  const std::string complaint = ParseArguments(argc, argv, &options, &help);
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!complaint.empty()) return Fail(complaint);
  if (options.plugin.empty()) options.plugin = DefaultPluginPath();

  std::string error;
  auto host = zub::host::PluginHost::Load(options.plugin, &error);
  if (!host) return Fail(error);
  PrintParameters(*host);
  if (options.listOnly) return 0;

  // Check every --set before any GL work, so a typo costs nothing and writes nothing.
  std::vector<std::pair<ffgl::FFUInt32, float>> values;
  for (const auto& [name, text] : options.settings) {
    const int index = host->FindParameter(name);
    if (index < 0) return Fail("unknown parameter '" + name + "'");
    float value = 0;
    if (!ResolveValue(host->parameters()[static_cast<size_t>(index)], text, &value)) {
      return Fail("bad value '" + text + "' for parameter '" + name + "'");
    }
    values.emplace_back(static_cast<ffgl::FFUInt32>(index), value);
  }

  auto gl = zub::host::HeadlessGL::Create(&error);
  if (!gl) return Fail("no OpenGL context: " + error);
  zub::host::PngImage picture;
  {
    auto instance = host->Instantiate(options.width, options.height, &error);
    if (!instance) return Fail(error);
    for (const auto& [index, value] : values) {
      if (!instance->SetParameter(index, value)) {
        return Fail("the plugin refused parameter '" + host->parameters()[index].name + "'");
      }
    }
    const auto input = zub::host::InputTexture::Create(TestCard(options.width, options.height));
    const auto target = zub::host::HostFramebuffer::Create(options.width, options.height);
    for (int frame = 0; frame < options.frames; ++frame) {
      instance->SetTime(options.time - (options.frames - 1 - frame) / 60.0);
      if (instance->Process(input, target) != ffgl::FF_SUCCESS) {
        return Fail("FF_PROCESS_OPENGL failed on frame " + std::to_string(frame + 1));
      }
    }
    const GLImage result = target.ReadRGBA8();
    picture = zub::host::FromPremultipliedBottomUp(result.width, result.height, result.rgba);
  }

  // Write next to the target and rename, so a failed write never leaves a partial picture behind.
  const std::string temporary = options.output + ".tmp" + std::to_string(getpid());
  if (!zub::host::WritePng(temporary, picture, &error)) {
    std::remove(temporary.c_str());
    return Fail(error);
  }
  if (std::rename(temporary.c_str(), options.output.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(temporary.c_str());
    return Fail("cannot write '" + options.output + "': " + why);
  }
  std::printf("wrote %s (%dx%d)\n", options.output.c_str(), options.width, options.height);
  return 0;
}
