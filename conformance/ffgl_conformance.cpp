// ffgl_conformance PLUGIN OUT.rgba [--compare REF.rgba] [--perf-seconds S] [--renderer NAME]
//
// Loads an FFGL 2 build of Zub LedgerGrid the way a host does and checks what a host sees: identity,
// capabilities, both exports and the whole parameter table. It then renders a fixed sequence of frames of
// a synthetic keyed input at 256x144 with fixed parameters (debris on, in "Sparks") and host time n/60,
// and writes the last frame's RGBA8 read-back to OUT.rgba; the same render with "Material" at "None" must
// differ from it (the pieces are there). With --compare, that frame is compared with a reference written
// by another build (the Linux one, for the Windows DLL under Wine) and must match within a small
// tolerance. With --renderer, the GL context's renderer must be the one named (its GL_RENDERER begins
// with NAME), so that a run meant for another GL implementation cannot pass on the default one.
// With --perf-seconds, a second instance then renders the same input for S seconds of real time, long
// enough for the plugin's performance log (when the environment switches it on) to write its lines.
//
// Everything that feeds the plugin is computed with integer arithmetic, so both platforms hand it the
// same bytes. Exit status 0 only when every check passes; each failure is one line starting "FAIL".
//
// OUT.rgba: "ZUBRGBA1", width and height as little-endian 32-bit integers, then width * height RGBA8
// pixels, rows bottom-up as glReadPixels returns them.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conformance/expected_parameters.h"
#include "host/ffgl_host.h"
#include "host/frame_compare.h"
#include "host/headless_gl.h"
#include "host/host_gl.h"

namespace {

using namespace zub::host;
using namespace ffgl;
using zub::conformance::ExpectedParameter;
using zub::conformance::ExpectedParameters;

constexpr int kWidth = 256;
constexpr int kHeight = 144;
constexpr int kFrames = 12;  // enough for the moving disc to shed debris
constexpr char kMagic[8] = {'Z', 'U', 'B', 'R', 'G', 'B', 'A', '1'};

int failures = 0;

void Fail(const std::string& message) {
  ++failures;
  std::printf("FAIL %s\n", message.c_str());
  std::fflush(stdout);
}

std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

bool Near(float a, float b) {
  return std::fabs(a - b) <= 1e-6f * std::fmax(1.f, std::fabs(b));
}

// The values the render runs with (options and booleans by element value).
struct Setting {
  const char* name;
  float value;
};
const Setting kSettings[] = {
    {"Color", 0.6f},     {"Rate", 0.f},       {"Headers", 1.f}, {"Scope", 1.f},
    {"Studio_3D", 0.5f}, {"Volume_3D", 0.4f}, {"Debris", 1.f},  {"Material", 9.f},  // "Sparks"
};

void CheckIdentity(const PluginHost& host) {
  const PluginIdentity& id = host.identity();
  if (id.name != "Zub LedgerGrid") Fail("identity: name is '" + id.name + "', expected 'Zub LedgerGrid'");
  if (id.id != "Z7C2") Fail("identity: id is '" + id.id + "', expected 'Z7C2'");
  if (id.apiMajor != 2 || id.apiMinor != 1) {
    Fail("identity: API " + std::to_string(id.apiMajor) + "." + std::to_string(id.apiMinor) + ", expected 2.1");
  }
  if (id.type != FF_EFFECT) Fail("identity: plugin type " + std::to_string(id.type) + ", expected 0 (effect)");
  std::printf("identity: %s [%s], API %u.%u, type %u, version %u.%u\n", id.name.c_str(), id.id.c_str(), id.apiMajor,
              id.apiMinor, id.type, id.versionMajor, id.versionMinor);
}

void CheckCapabilities(const PluginHost& host) {
  const std::pair<FFUInt32, FFUInt32> expected[] = {{FF_CAP_SET_TIME, 1},
                                                    {FF_CAP_MINIMUM_INPUT_FRAMES, 1},
                                                    {FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
                                                    {FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0}};
  for (const auto& [cap, answer] : expected) {
    auto found = host.capabilities().find(cap);
    const FFUInt32 got = found == host.capabilities().end() ? 0xFFFFFFFFu : found->second;
    if (got != answer) {
      Fail("capability " + std::to_string(cap) + " answers " + std::to_string(got) + ", expected " +
           std::to_string(answer));
    }
  }
  if (!host.library().HasSetLogCallback()) Fail("exports: SetLogCallback is missing");
}

void CheckParameters(const PluginHost& host) {
  const auto& found = host.parameters();
  const auto& expected = ExpectedParameters();
  if (found.size() != expected.size()) {
    Fail("parameters: " + std::to_string(found.size()) + " found, expected " + std::to_string(expected.size()));
  }
  for (size_t i = 0; i < found.size() && i < expected.size(); ++i) {
    const ParameterInfo& p = found[i];
    const ExpectedParameter& e = expected[i];
    const std::string where = "parameter " + std::to_string(i) + " (" + e.name + "): ";
    if (p.name != e.name) Fail(where + "name is '" + p.name + "'");
    if (p.displayName != e.displayName) Fail(where + "display name is '" + p.displayName + "'");
    if (p.type != e.type)
      Fail(where + "type is " + ParameterTypeName(p.type) + ", expected " + ParameterTypeName(e.type));
    if (!Near(p.defaultValue, e.defaultValue))
      Fail(where + "default is " + Num(p.defaultValue) + ", expected " + Num(e.defaultValue));
    if (e.type == FF_TYPE_STANDARD && (!Near(p.min, e.min) || !Near(p.max, e.max))) {
      Fail(where + "range is " + Num(p.min) + " .. " + Num(p.max) + ", expected " + Num(e.min) + " .. " + Num(e.max));
    }
    if (p.optionLabels != e.options) {
      std::string labels;
      for (const std::string& label : p.optionLabels) labels += (labels.empty() ? "" : " | ") + label;
      Fail(where + "options are '" + labels + "'");
    }
    for (size_t k = 0; k < p.optionValues.size(); ++k) {
      if (p.optionValues[k] != static_cast<float>(k)) {
        Fail(where + "option " + std::to_string(k) + " has value " + Num(p.optionValues[k]));
      }
    }
  }
  std::printf("parameters: %zu read\n", found.size());
}

// The input of frame n, premultiplied RGBA8, rows bottom-up: a colour gradient with a checker, keyed by a
// soft-edged disc that moves 4 pixels a frame to the right.
GLImage SyntheticInput(int frame) {
  GLImage image;
  image.width = kWidth;
  image.height = kHeight;
  image.rgba.resize(static_cast<size_t>(kWidth) * kHeight * 4);
  const int cx = 2 * (100 + 4 * frame);  // in half pixels, so pixel centres are integers
  const int cy = 2 * 72;
  const int inner = 2 * 44, outer = 2 * 50;
  const int inner2 = inner * inner, outer2 = outer * outer;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int dx = 2 * x + 1 - cx, dy = 2 * y + 1 - cy;
      const int d2 = dx * dx + dy * dy;
      int alpha = 0;
      if (d2 <= inner2) {
        alpha = 255;
      } else if (d2 < outer2) {
        alpha = (outer2 - d2) * 255 / (outer2 - inner2);
      }
      const int checker = ((x / 12) + (y / 12)) % 2;
      const int colour[3] = {x * 255 / (kWidth - 1), y * 255 / (kHeight - 1), 96 + 112 * checker};
      std::uint8_t* out = &image.rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((colour[c] * alpha + 127) / 255);
      out[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return image;
}

bool WriteFrame(const std::string& path, const GLImage& image) {
  std::ofstream file(path, std::ios::binary);
  if (!file) return false;
  std::uint8_t header[16];
  std::memcpy(header, kMagic, 8);
  for (int i = 0; i < 4; ++i) {
    header[8 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(image.width) >> (8 * i));
    header[12 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(image.height) >> (8 * i));
  }
  file.write(reinterpret_cast<const char*>(header), sizeof header);
  file.write(reinterpret_cast<const char*>(image.rgba.data()), static_cast<std::streamsize>(image.rgba.size()));
  return static_cast<bool>(file);
}

bool ReadFrame(const std::string& path, GLImage* image, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot open '" + path + "'";
    return false;
  }
  std::uint8_t header[16] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  if (!file || std::memcmp(header, kMagic, 8) != 0) {
    *error = "'" + path + "' is not a frame written by ffgl_conformance";
    return false;
  }
  std::uint32_t width = 0, height = 0;
  for (int i = 0; i < 4; ++i) {
    width |= static_cast<std::uint32_t>(header[8 + i]) << (8 * i);
    height |= static_cast<std::uint32_t>(header[12 + i]) << (8 * i);
  }
  if (width == 0 || height == 0 || width > 16384 || height > 16384) {
    *error = "'" + path + "' has a bad size";
    return false;
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->rgba.resize(static_cast<size_t>(width) * height * 4);
  file.read(reinterpret_cast<char*>(image->rgba.data()), static_cast<std::streamsize>(image->rgba.size()));
  if (!file) {
    *error = "'" + path + "' is truncated";
    return false;
  }
  return true;
}

void Compare(const GLImage& frame, const std::string& referencePath) {
  GLImage reference;
  std::string error;
  if (!ReadFrame(referencePath, &reference, &error)) {
    Fail("compare: " + error);
    return;
  }
  if (reference.width != frame.width || reference.height != frame.height) {
    Fail("compare: reference is " + std::to_string(reference.width) + "x" + std::to_string(reference.height) +
         ", frame is " + std::to_string(frame.width) + "x" + std::to_string(frame.height));
    return;
  }
  const FrameDifference difference = CompareFrames(frame, reference);
  std::printf("compare: %s\ncompare: %s\n", difference.HistogramLine().c_str(), difference.ShareLine().c_str());
  if (!difference.Matches()) {
    Fail("compare: only " + Num(100.0 * difference.ShareWithinTolerance()) + "% of bytes within " +
         std::to_string(kFrameTolerance) + "/255 of the reference");
  }
}

// Renders the frames and returns the read-back of the last one (empty when instantiation failed); without
// debris, "Material" is set to "None" after the fixed settings.
GLImage Render(PluginHost& host, bool debris) {
  std::string error;
  std::unique_ptr<PluginInstance> instance = host.Instantiate(kWidth, kHeight, &error);
  if (!instance) {
    Fail("instantiate " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ": " + error);
    return {};
  }
  instance->SetHostInfo("ffgl_conformance", "1.0");
  if (!instance->SetBeatInfo(120.f, 0.f)) Fail("FF_SET_BEATINFO refused");
  for (const Setting& setting : kSettings) {
    if (!instance->SetParameter(setting.name, setting.value)) {
      Fail(std::string("set ") + setting.name + " refused");
      continue;
    }
    const std::optional<float> value = instance->GetParameter(setting.name);
    if (!value || !Near(*value, setting.value)) {
      Fail(std::string("parameter ") + setting.name + " reads back " + (value ? Num(*value) : "FF_FAIL") + ", set to " +
           Num(setting.value));
    }
  }
  if (!debris && !instance->SetParameter("Material", 0.f)) Fail("set Material refused");
  HostFramebuffer target = HostFramebuffer::Create(kWidth, kHeight);
  GLImage lastInput;
  for (int n = 0; n < kFrames; ++n) {
    lastInput = SyntheticInput(n);
    InputTexture input = InputTexture::Create(lastInput);
    if (!instance->SetTime(static_cast<double>(n) / 60.0)) Fail("frame " + std::to_string(n) + ": FF_SET_TIME refused");
    target.Clear(0, 0, 0, 0);
    std::string stateProblems;
    const FFResult result = instance->Process(input, target, &stateProblems);
    if (result != FF_SUCCESS)
      Fail("frame " + std::to_string(n) + ": FF_PROCESS_OPENGL answered " + std::to_string(result));
    if (!stateProblems.empty()) {
      std::string oneLine = stateProblems;
      for (char& c : oneLine) c = c == '\n' ? ';' : c;
      Fail("frame " + std::to_string(n) + ": GL state left behind: " + oneLine);
    }
    const std::string errors = DrainGLErrors();
    if (!errors.empty()) Fail("frame " + std::to_string(n) + ": GL errors " + errors);
  }
  GLImage frame = target.ReadRGBA8();
  if (instance->Deinstantiate() != FF_SUCCESS) Fail("FF_DEINSTANTIATE_GL failed");

  size_t covered = 0, changed = 0;
  for (size_t i = 0; i < frame.rgba.size(); i += 4) {
    covered += frame.rgba[i + 3] != 0 ? 1 : 0;
    changed += std::memcmp(&frame.rgba[i], &lastInput.rgba[i], 4) != 0 ? 1 : 0;
  }
  std::printf("render: %d frames at %dx%d, last frame: %zu pixels with alpha, %zu differ from the input\n", kFrames,
              kWidth, kHeight, covered, changed);
  if (covered == 0) Fail("render: the last frame is fully transparent");
  if (changed < frame.rgba.size() / 4 / 20) Fail("render: the last frame hardly differs from its input");
  return frame;
}

// Frames for `seconds` of real time, one instance, nothing read back: the performance log's run.
void RenderFor(PluginHost& host, double seconds) {
  std::string error;
  std::unique_ptr<PluginInstance> instance = host.Instantiate(kWidth, kHeight, &error);
  if (!instance) {
    Fail("perf run: instantiate: " + error);
    return;
  }
  HostFramebuffer target = HostFramebuffer::Create(kWidth, kHeight);
  const InputTexture input = InputTexture::Create(SyntheticInput(0));
  const auto started = std::chrono::steady_clock::now();
  int frames = 0;
  double elapsed = 0.0;
  while (elapsed < seconds) {
    instance->SetTime(static_cast<double>(frames) / 60.0);
    if (instance->Process(input, target, nullptr) != FF_SUCCESS) {
      Fail("perf run: frame " + std::to_string(frames) + " failed");
      break;
    }
    ++frames;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  if (instance->Deinstantiate() != FF_SUCCESS) Fail("perf run: FF_DEINSTANTIATE_GL failed");
  std::printf("perf run: %d frames in %.1f s\n", frames, elapsed);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pluginPath, outPath, referencePath, renderer;
  double perfSeconds = 0.0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--compare" && i + 1 < argc) {
      referencePath = argv[++i];
    } else if (arg == "--renderer" && i + 1 < argc) {
      renderer = argv[++i];
    } else if (arg == "--perf-seconds" && i + 1 < argc) {
      perfSeconds = std::atof(argv[++i]);
    } else if (pluginPath.empty()) {
      pluginPath = arg;
    } else if (outPath.empty()) {
      outPath = arg;
    } else {
      pluginPath.clear();
      break;
    }
  }
  if (pluginPath.empty() || outPath.empty()) {
    std::fprintf(stderr,
                 "usage: ffgl_conformance PLUGIN OUT.rgba [--compare REF.rgba] [--perf-seconds S] [--renderer NAME]\n");
    return 2;
  }

  // The plugin's clock follows host time, so every run sees the same times (read once, at the first frame).
#ifdef _WIN32
  _putenv("FX_DEMO_CLOCK=1");
#else
  setenv("FX_DEMO_CLOCK", "1", 1);
#endif

  std::string error;
  std::unique_ptr<HeadlessGL> gl = HeadlessGL::Create(&error);
  if (!gl) {
    Fail("OpenGL: " + error);
    return 1;
  }
  std::printf("OpenGL: %s\n", gl->Description().c_str());
  if (!renderer.empty() && !CurrentRendererIs(renderer)) {
    Fail("OpenGL: the renderer is \"" + CurrentRenderer() + "\", not " + renderer);
    return 1;
  }
  std::unique_ptr<PluginHost> host = PluginHost::Load(pluginPath, &error);
  if (!host) {
    Fail("load: " + error);
    return 1;
  }
  CheckIdentity(*host);
  CheckCapabilities(*host);
  CheckParameters(*host);
  const GLImage frame = Render(*host, true);
  const GLImage withoutDebris = Render(*host, false);
  if (!frame.rgba.empty() && frame.rgba.size() == withoutDebris.rgba.size()) {
    std::size_t differing = 0;
    for (std::size_t i = 0; i < frame.rgba.size(); i += 4) {
      differing += std::memcmp(&frame.rgba[i], &withoutDebris.rgba[i], 4) != 0 ? 1 : 0;
    }
    std::printf("debris: %zu pixels differ from the same frame without debris\n", differing);
    if (differing < 20) Fail("debris: the pieces hardly change the frame");
  }
  if (perfSeconds > 0.0) RenderFor(*host, perfSeconds);
  host.reset();
  for (const std::string& message : PluginHost::TakeLogMessages()) std::printf("plugin log: %s\n", message.c_str());

  if (!frame.rgba.empty()) {
    if (WriteFrame(outPath, frame)) {
      std::printf("wrote %s\n", outPath.c_str());
    } else {
      Fail("cannot write '" + outPath + "'");
    }
    if (!referencePath.empty()) Compare(frame, referencePath);
  }
  if (failures == 0) {
    std::printf("PASS all checks\n");
    return 0;
  }
  std::printf("%d check(s) failed\n", failures);
  return 1;
}
