// A seeded random host for an FFGL 2 effect library: every plugMain function code, known and unknown,
// with values a careless host might send (NaN, infinities, huge sizes, null and valid struct pointers),
// interleaved with instances made and destroyed, frames, parameter changes and resizes. After every call
// it checks that the GL state contract holds and no GL error is left; a frame whose description is
// entirely valid must succeed; once no instance is left, no GL object of the plugin may remain.
//
// The same seed gives the same calls. Each violation is printed with the seed and the call's index;
// `--trace-from N` prints every call from index N on.
//
// Usage: plugmain_fuzz [--plugin PATH] [--seed N] [--calls N] [--keep-going] [--trace-from N]
// Exit status: 0 when no violation was found, 1 on a violation, 2 when the run could not start.
#include "platform/gl_api.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>) && defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define ZUB_FUZZ_SANITIZED 1
#endif
#endif

#include "host/ffgl_host.h"
#include "host/headless_gl.h"
#include "host/host_gl.h"
#include "host/plugin_library.h"
#include "shell/ffgl_abi.h"

namespace {

using namespace ffgl;
using zub::GLTexture;
using zub::host::CheckGLStateContract;
using zub::host::CountLiveGLObjects;
using zub::host::CurrentViewport;
using zub::host::DrainGLErrors;
using zub::host::GLImage;
using zub::host::HostFramebuffer;
using zub::host::InputTexture;

constexpr int kMaxInstances = 4;

// ---------------------------------------------------------------------------------------------------
// Where a crash happened: the call index and seed, printed by the sanitizers' death callback or by a
// signal handler (async-signal-safe: digits formatted by hand, one write).

volatile std::uint64_t gCurrentCall = 0;
std::uint64_t gSeed = 0;

void WriteCrashLine() {
  char line[128];
  const char prefix[] = "plugmain_fuzz: died at call ";
  std::size_t n = 0;
  for (char c : prefix) {
    if (c) line[n++] = c;
  }
  auto number = [&](std::uint64_t value) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    while (count) line[n++] = digits[--count];
  };
  number(gCurrentCall);
  const char middle[] = " of seed ";
  for (char c : middle) {
    if (c) line[n++] = c;
  }
  number(gSeed);
  line[n++] = '\n';
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, n);
}

#ifdef ZUB_FUZZ_SANITIZED
void InstallCrashReport() {
  __sanitizer_set_death_callback(WriteCrashLine);
}
#else
void OnFatalSignal(int signal) {
  WriteCrashLine();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}
void InstallCrashReport() {
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, OnFatalSignal);
}
#endif

// ---------------------------------------------------------------------------------------------------
// Random values.

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t Bits() { return engine_(); }
  // Uniform in [low, high].
  std::int64_t Int(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(engine_() % static_cast<std::uint64_t>(high - low + 1));
  }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(engine_) < p; }
  double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine_); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Int(0, static_cast<std::int64_t>(items.size()) - 1))];
  }

  // A float a host might send: mostly ordinary, often at or beyond the edges, sometimes not a number.
  float Float(float low = 0.f, float high = 1.f) {
    static const float kSpecial[] = {0.f,
                                     -0.f,
                                     1.f,
                                     -1.f,
                                     0.5f,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     -std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::lowest(),
                                     std::numeric_limits<float>::denorm_min(),
                                     1e30f,
                                     -1e30f,
                                     16777217.f};
    const int kind = static_cast<int>(Int(0, 9));
    if (kind < 5) return static_cast<float>(Uniform(low, high));
    if (kind == 5)
      return static_cast<float>(
          Int(static_cast<std::int64_t>(std::floor(low)) - 2, static_cast<std::int64_t>(std::ceil(high)) + 2));
    if (kind == 6) return static_cast<float>(Uniform(low - (high - low) * 4, high + (high - low) * 4));
    if (kind == 7) return BitsToFloat(static_cast<FFUInt32>(Bits()));
    return kSpecial[Int(0, sizeof kSpecial / sizeof kSpecial[0] - 1)];
  }

  double Double() {
    static const double kSpecial[] = {0.0,
                                      -0.0,
                                      -1.0,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::lowest(),
                                      1e300,
                                      4294967296.5,
                                      -1e9};
    if (Chance(0.2)) return kSpecial[Int(0, sizeof kSpecial / sizeof kSpecial[0] - 1)];
    return Uniform(0, 100000);
  }

  // An index or other 32-bit value: small, just beyond a table, or anything.
  FFUInt32 UInt(FFUInt32 tableSize = 24) {
    switch (Int(0, 5)) {
      case 0:
      case 1: return static_cast<FFUInt32>(Int(0, tableSize == 0 ? 0 : tableSize - 1));
      case 2: return static_cast<FFUInt32>(Int(0, tableSize + 4));
      case 3: return Chance(0.5) ? 0xFFFFFFFFu : 0x80000000u;
      case 4: return FloatBits(Float());
      default: return static_cast<FFUInt32>(Bits());
    }
  }

  // One side of an output: small nearly always, sometimes zero or larger, rarely huge.
  FFUInt32 Side() {
    const int kind = static_cast<int>(Int(0, 99));
    if (kind < 85) return static_cast<FFUInt32>(Int(1, 64));
    if (kind < 88) return 0;
    if (kind < 96) return static_cast<FFUInt32>(Int(65, 512));
    static const FFUInt32 kHuge[] = {16384, 16385, 65535, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    return kHuge[Int(0, 5)];
  }

 private:
  std::mt19937_64 engine_;
};

// ---------------------------------------------------------------------------------------------------
// What the host keeps between calls.

struct Instance {
  void* id = nullptr;
  FFGLViewportStruct viewport{};  // as last accepted by the plugin
  bool viewportKnown = true;      // false after a refused resize
};

// Per-call scratch for every struct a function code reads or writes, large enough that a plugin reading
// the wrong struct stays inside the fuzzer's memory. Strings the plugin writes go to `text`.
struct Scratch {
  union {
    GetStringStruct getString;
    GetRangeStruct getRange;
    ParameterElementStruct element;
    SetParameterStruct setParameter;
    SetParameterElementValueStruct setElement;
    SetBeatinfoStruct beat;
    SetHostinfoStruct hostInfo;
    GetThumbnailStruct thumbnail;
    GetParamEventsStruct events;
    FFGLViewportStruct viewport;
    ProcessOpenGLStruct frame;
    double seconds;
    std::uint64_t raw[32];
  };
  char text[64];
  ParamEventStruct eventList[4];
  std::uint32_t thumbnailPixels[16];
  FFGLTextureStruct textures[4];
  FFGLTextureStruct* texturePointers[4];
};

struct Counters {
  std::uint64_t calls = 0;
  std::uint64_t frames = 0;
  std::uint64_t framesDrawn = 0;
  std::uint64_t framesExpected = 0;  // frames whose description was entirely valid
  std::uint64_t instancesMade = 0;
  std::uint64_t instancesDestroyed = 0;
  std::uint64_t resizes = 0;
  std::uint64_t parameterSets = 0;
  std::uint64_t unknownCodes = 0;
  std::uint64_t logMessages = 0;
  std::map<std::string, std::uint64_t> violations;
};

Counters* gCounters = nullptr;
void CountLogMessage(const char*) {
  ++gCounters->logMessages;
}

const char* CodeName(FFUInt32 code) {
  switch (code) {
    case FF_PROCESS_OPENGL: return "FF_PROCESS_OPENGL";
    case FF_INSTANTIATE_GL: return "FF_INSTANTIATE_GL";
    case FF_DEINSTANTIATE_GL: return "FF_DEINSTANTIATE_GL";
    case FF_SET_PARAMETER: return "FF_SET_PARAMETER";
    case FF_RESIZE: return "FF_RESIZE";
    case FF_SET_TIME: return "FF_SET_TIME";
    case FF_INITIALISE_V2: return "FF_INITIALISE_V2";
    case FF_DEINITIALISE: return "FF_DEINITIALISE";
    default: return nullptr;
  }
}

class Fuzzer {
 public:
  Fuzzer(zub::host::PluginHost& host, std::uint64_t seed, bool keepGoing, std::uint64_t traceFrom)
      : host_(host),
        library_(host.library()),
        random_(seed),
        seed_(seed),
        keepGoing_(keepGoing),
        traceFrom_(traceFrom) {}

  // Makes the host's own GL objects; false when the context cannot have them.
  bool Prepare();
  // Runs `calls` calls; false as soon as a violation is found unless keeping going.
  bool Run(std::uint64_t calls);
  // Destroys every instance and checks that the plugin's GL objects went with them.
  bool Finish();
  const Counters& counters() const { return counters_; }

 private:
  struct CallPlan {
    FFUInt32 code = 0;
    FFMixed input{};
    void* instance = nullptr;
    int instanceIndex = -1;   // into instances_, when `instance` is a live one
    std::string description;  // what was sent, for traces and violations
  };

  bool Step();
  void PlanInstance(CallPlan& plan, bool mostlyLive);
  void PlanInput(CallPlan& plan);
  // Fills the frame description; true when everything about it is right, so the frame must draw.
  bool PlanFrame(CallPlan& plan);
  // True when the description names a real 2D texture with its real sizes.
  bool PlanTexture(FFGLTextureStruct& texture);
  void PlanViewport(FFGLViewportStruct& viewport);
  void* PointerOr(void* pointer, CallPlan& plan);
  bool Violation(const std::string& kind, const std::string& what, const CallPlan& plan);
  bool CheckObjectsWhenNoInstance(const CallPlan& plan);
  static bool ViewportSane(const FFGLViewportStruct& viewport, GLint maxTexture);

  zub::host::PluginHost& host_;
  const zub::host::PluginLibrary& library_;
  Random random_;
  std::uint64_t seed_;
  bool keepGoing_;
  std::uint64_t traceFrom_;
  Counters counters_;
  std::vector<Instance> instances_;
  std::vector<void*> destroyed_;  // recent ids of destroyed instances
  std::vector<InputTexture> inputs_;
  std::vector<HostFramebuffer> framebuffers_;
  std::vector<GLuint> bogusNames_;  // names of a deleted texture, a framebuffer, a 3D texture, ...
  GLTexture texture3D_;
  size_t objectsBaseline_ = 0;
  GLint maxTexture_ = 0;
  double hostTime_ = 0;
  Scratch scratch_{};
};

bool Fuzzer::Prepare() {
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture_);
  struct Size {
    int width, height, hardwareWidth, hardwareHeight;
  };
  // Inputs: the whole allocation, a picture inside a larger one, single texel, tall, rarely a bigger one.
  for (const Size s :
       {Size{64, 64, 0, 0}, Size{48, 27, 64, 32}, Size{1, 1, 0, 0}, Size{16, 64, 0, 0}, Size{256, 144, 0, 0}}) {
    GLImage picture{s.width, s.height, std::vector<std::uint8_t>(static_cast<size_t>(s.width) * s.height * 4)};
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
      const std::uint8_t alpha = (i / 4) % 3 == 0 ? 0 : 255;
      picture.rgba[i] = static_cast<std::uint8_t>(i * 7 % 256 * alpha / 255);
      picture.rgba[i + 1] = static_cast<std::uint8_t>(i * 13 % 256 * alpha / 255);
      picture.rgba[i + 2] = static_cast<std::uint8_t>(i * 29 % 256 * alpha / 255);
      picture.rgba[i + 3] = alpha;
    }
    inputs_.push_back(InputTexture::Create(picture, s.hardwareWidth, s.hardwareHeight));
  }
  for (const Size s : {Size{64, 64, 0, 0}, Size{48, 27, 0, 0}, Size{1, 1, 0, 0}, Size{64, 8, 0, 0}, Size{8, 64, 0, 0},
                       Size{320, 180, 0, 0}}) {
    framebuffers_.push_back(HostFramebuffer::Create(s.width, s.height));
  }
  // Names that are not 2D textures: a deleted texture, a framebuffer, a 3D texture, one never made.
  GLuint deleted = 0;
  glGenTextures(1, &deleted);
  glDeleteTextures(1, &deleted);
  GLuint volume = 0;
  glGenTextures(1, &volume);
  glBindTexture(GL_TEXTURE_3D, volume);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_3D, 0);
  texture3D_ = GLTexture(volume);
  bogusNames_ = {deleted, framebuffers_[0].framebuffer(), volume, 0x7FFFFFF0u};
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[0].framebuffer());
  glViewport(0, 0, framebuffers_[0].width(), framebuffers_[0].height());
  glFinish();
  objectsBaseline_ = CountLiveGLObjects();
  const std::string errors = DrainGLErrors();
  if (!errors.empty()) std::fprintf(stderr, "plugmain_fuzz: GL errors while preparing: %s\n", errors.c_str());
  return errors.empty();
}

bool Fuzzer::Violation(const std::string& kind, const std::string& what, const CallPlan& plan) {
  ++counters_.violations[kind];
  std::printf("VIOLATION %s at call %" PRIu64 " (seed %" PRIu64
              "): %s\n  call: %s\n  reproduce: plugmain_fuzz --seed %" PRIu64 " --calls %" PRIu64
              " --trace-from %" PRIu64 "\n",
              kind.c_str(), counters_.calls, seed_, what.c_str(), plan.description.c_str(), seed_, counters_.calls + 1,
              counters_.calls);
  std::fflush(stdout);
  return keepGoing_;
}

bool Fuzzer::ViewportSane(const FFGLViewportStruct& viewport, GLint maxTexture) {
  return viewport.width >= 1 && viewport.height >= 1 && viewport.width <= static_cast<FFUInt32>(maxTexture) &&
         viewport.height <= static_cast<FFUInt32>(maxTexture);
}

void Fuzzer::PlanViewport(FFGLViewportStruct& viewport) {
  viewport.x = random_.Chance(0.9) ? 0 : random_.UInt(64);
  viewport.y = random_.Chance(0.9) ? 0 : random_.UInt(64);
  if (random_.Chance(0.03)) {
    // A narrow or tall output, such as an LED strip or a portrait column.
    viewport.width = static_cast<FFUInt32>(random_.Int(1, 16));
    viewport.height = static_cast<FFUInt32>(random_.Int(viewport.width * 4, 8192));
    if (random_.Chance(0.5)) std::swap(viewport.width, viewport.height);
    return;
  }
  viewport.width = random_.Side();
  viewport.height = random_.Side();
  // The analysis fields grow taller with the output's height over its width, and their cost with them:
  // landscape outputs mostly, portrait ones sometimes.
  if (viewport.height > viewport.width && random_.Chance(0.8)) std::swap(viewport.width, viewport.height);
}

// A live instance most of the time; otherwise none, a destroyed one or a pointer that never was one.
void Fuzzer::PlanInstance(CallPlan& plan, bool mostlyLive) {
  const int kind = static_cast<int>(random_.Int(0, 99));
  const int liveShare = mostlyLive ? 85 : 40;
  if (kind < liveShare && !instances_.empty()) {
    plan.instanceIndex = static_cast<int>(random_.Int(0, static_cast<std::int64_t>(instances_.size()) - 1));
    plan.instance = instances_[plan.instanceIndex].id;
    plan.description += " instance #" + std::to_string(plan.instanceIndex);
    return;
  }
  if (kind < liveShare + 5 && !destroyed_.empty()) {
    void* id = random_.Pick(destroyed_);
    // The allocator may have given a destroyed instance's address to a live one; then none is sent,
    // without drawing another number, so that the calls after it do not depend on addresses.
    const bool reused =
        std::any_of(instances_.begin(), instances_.end(), [&](const Instance& i) { return i.id == id; });
    plan.instance = reused ? nullptr : id;
    plan.description += reused ? " no instance" : " destroyed instance";
    return;
  }
  if (kind < liveShare + 10) {
    static const std::uintptr_t kNever[] = {1, 0xFFFF, 0xFFFFFFFFu, 0x10000};
    plan.instance = reinterpret_cast<void*>(kNever[random_.Int(0, 3)]);
    plan.description += " bogus instance";
    return;
  }
  plan.description += " no instance";
}

// The struct pointer itself, or (rarely) null or a small number that is no pointer.
void* Fuzzer::PointerOr(void* pointer, CallPlan& plan) {
  const int kind = static_cast<int>(random_.Int(0, 99));
  if (kind < 92) return pointer;
  plan.description += kind < 97 ? " (null pointer)" : " (tiny pointer)";
  return kind < 97 ? nullptr : reinterpret_cast<void*>(static_cast<std::uintptr_t>(random_.Int(1, 0xFFFF)));
}

// The input of every code but the frame, instantiation and resize, filled the way that code reads it.
void Fuzzer::PlanInput(CallPlan& plan) {
  Scratch& s = scratch_;
  std::memset(&s, 0, sizeof s);
  const FFUInt32 parameterCount = static_cast<FFUInt32>(host_.parameters().size());
  auto value = [&](FFUInt32 v) {
    plan.input.PointerValue = nullptr;
    plan.input.UIntValue = v;
    plan.description += " value " + std::to_string(v);
  };
  auto pointer = [&](void* p) { plan.input.PointerValue = PointerOr(p, plan); };
  switch (plan.code) {
    case FF_SET_PARAMETER: {
      ++counters_.parameterSets;
      s.setParameter.ParameterNumber = random_.UInt(parameterCount);
      float v = random_.Float();
      if (s.setParameter.ParameterNumber < parameterCount) {
        const auto& p = host_.parameters()[s.setParameter.ParameterNumber];
        v = p.isOption() ? random_.Float(0, static_cast<float>(p.elementCount)) : random_.Float(p.min, p.max);
      }
      s.setParameter.NewParameterValue.UIntValue = FloatBits(v);
      plan.description += " parameter " + std::to_string(s.setParameter.ParameterNumber) + " = " + std::to_string(v);
      pointer(&s.setParameter);
      break;
    }
    case FF_SET_TIME:
      s.seconds = random_.Chance(0.8) ? (hostTime_ += 1.0 / 60.0) : random_.Double();
      plan.description += " seconds " + std::to_string(s.seconds);
      pointer(&s.seconds);
      break;
    case FF_SET_BEATINFO:
      s.beat = {random_.Float(0, 300), random_.Float()};
      pointer(&s.beat);
      break;
    case FF_SET_HOSTINFO: {
      static const char kLong[] =
          "a host name much longer than any buffer a plugin might copy it into without looking at its size "
          "first, repeated: a host name much longer than any buffer a plugin might copy it into";
      static const char* const kTexts[] = {"zub fuzz host", "", kLong, nullptr};
      s.hostInfo = {kTexts[random_.Int(0, 3)], kTexts[random_.Int(0, 3)]};
      pointer(&s.hostInfo);
      break;
    }
    case FF_GET_RANGE:
      s.getRange.parameterNumber = random_.UInt(parameterCount);
      pointer(&s.getRange);
      break;
    case FF_GET_PARAM_GROUP:
    case FF_GET_PARAM_DISPLAY_NAME:
      s.getString.parameterNumber = random_.UInt(parameterCount);
      s.getString.stringBuffer.address = random_.Chance(0.9) ? s.text : nullptr;
      s.getString.stringBuffer.maxToWrite = static_cast<FFUInt32>(random_.Int(0, sizeof s.text));
      pointer(&s.getString);
      break;
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PARAMETER_ELEMENT_VALUE:
    case FF_GET_FILE_PARAMETER_EXTENSION:
    case FF_GET_SEPARATOR_ELEMENT_INDEX:
      s.element = {random_.UInt(parameterCount), random_.UInt(12)};
      pointer(&s.element);
      break;
    case FF_SET_PARAMETER_ELEMENT_VALUE:
      s.setElement.ParameterNumber = random_.UInt(parameterCount);
      s.setElement.ElementNumber = random_.UInt(12);
      s.setElement.NewParameterValue.UIntValue = FloatBits(random_.Float());
      pointer(&s.setElement);
      break;
    case FF_GET_THUMBNAIL:
      s.thumbnail = {4, 4, random_.Chance(0.5) ? s.thumbnailPixels : nullptr};
      pointer(&s.thumbnail);
      break;
    case FF_GET_PARAMETER_EVENTS:
      s.events.numEvents = static_cast<FFUInt32>(random_.Int(0, 4));
      s.events.events = random_.Chance(0.8) ? s.eventList : nullptr;
      pointer(&s.events);
      break;
    case FF_GET_PLUGIN_CAPS:
    case FF_ENABLE_PLUGIN_CAP:
      value(random_.Chance(0.7) ? static_cast<FFUInt32>(random_.Int(0, 20)) : random_.UInt());
      break;
    case FF_SET_SAMPLERATE: value(random_.Chance(0.5) ? 48000 : random_.UInt()); break;
    default:
      if (plan.code <= FF_GET_PARAM_DISPLAY_NAME && random_.Chance(0.8)) {
        value(random_.UInt(parameterCount));  // the remaining codes read an index or nothing
      } else if (random_.Chance(0.5)) {
        value(random_.UInt());
      } else {
        // Unknown codes and careless hosts: a pointer to memory of no particular struct.
        for (std::uint64_t& word : s.raw) word = random_.Bits() & 0x00000000FFFFFFFFull;
        pointer(s.raw);
      }
      break;
  }
}

// One texture description of a frame: mostly right, sometimes with sizes that lie or a name that is no
// 2D texture.
bool Fuzzer::PlanTexture(FFGLTextureStruct& texture) {
  const InputTexture& input = inputs_[random_.Chance(0.97) ? random_.Int(0, 3) : 4];
  texture = input.description();
  const int kind = static_cast<int>(random_.Int(0, 99));
  if (kind < 80) return true;
  if (kind < 84) {
    texture.HardwareWidth = texture.HardwareHeight = 0;  // some hosts leave the allocation out
    return true;
  }
  if (kind < 90) {
    // Sizes that lie: zero, larger than the allocation, or nothing like it.
    auto lie = [&]() -> FFUInt32 {
      switch (random_.Int(0, 3)) {
        case 0: return 0;
        case 1: return static_cast<FFUInt32>(random_.Int(1, 300));
        case 2: return 0xFFFFFFFFu;
        default: return static_cast<FFUInt32>(maxTexture_) + static_cast<FFUInt32>(random_.Int(1, 1000));
      }
    };
    if (random_.Chance(0.5)) texture.Width = lie();
    if (random_.Chance(0.5)) texture.Height = lie();
    if (random_.Chance(0.5)) texture.HardwareWidth = lie();
    if (random_.Chance(0.5)) texture.HardwareHeight = lie();
    return false;
  }
  texture.Handle = kind < 94 ? 0 : random_.Pick(bogusNames_);
  return false;
}

bool Fuzzer::PlanFrame(CallPlan& plan) {
  Scratch& s = scratch_;
  std::memset(&s, 0, sizeof s);
  // The host's framebuffer and viewport: the whole framebuffer mostly; a part of it, nothing, or more
  // than it (drawing clips) sometimes. The big framebuffer is rare.
  const HostFramebuffer& target = framebuffers_[random_.Chance(0.98) ? random_.Int(0, 4) : 5];
  target.Bind();
  int viewport[4] = {0, 0, target.width(), target.height()};
  const int kind = static_cast<int>(random_.Int(0, 99));
  if (kind >= 85 && kind < 93) {
    viewport[0] = static_cast<int>(random_.Int(0, target.width() - 1));
    viewport[1] = static_cast<int>(random_.Int(0, target.height() - 1));
    viewport[2] = static_cast<int>(random_.Int(1, target.width() - viewport[0]));
    viewport[3] = static_cast<int>(random_.Int(1, target.height() - viewport[1]));
  } else if (kind >= 93 && kind < 96) {
    viewport[random_.Chance(0.5) ? 2 : 3] = 0;
  } else if (kind >= 96) {
    viewport[2] = static_cast<int>(random_.Int(target.width(), 512));
    viewport[3] = static_cast<int>(random_.Int(target.height(), 512));
  }
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  plan.description += " into " + std::to_string(target.width()) + "x" + std::to_string(target.height()) +
                      " viewport {" + std::to_string(viewport[0]) + "," + std::to_string(viewport[1]) + "," +
                      std::to_string(viewport[2]) + "," + std::to_string(viewport[3]) + "}";

  bool valid = viewport[2] > 0 && viewport[3] > 0;
  const int count = static_cast<int>(random_.Chance(0.9) ? 1 : random_.Int(0, 4));
  for (int i = 0; i < 4; ++i) {
    const bool textureValid = PlanTexture(s.textures[i]);
    s.texturePointers[i] = random_.Chance(0.97) ? &s.textures[i] : nullptr;
    if (i == 0) valid = valid && textureValid && s.texturePointers[0];
  }
  s.frame.numInputTextures = static_cast<FFUInt32>(count);
  s.frame.inputTextures = random_.Chance(0.97) ? s.texturePointers : nullptr;
  s.frame.HostFBO = random_.Chance(0.9) ? target.framebuffer() : random_.UInt();
  valid = valid && count >= 1 && s.frame.inputTextures;
  const FFGLTextureStruct& first = s.textures[0];
  plan.description += " inputs " + std::to_string(count) + (s.frame.inputTextures ? "" : " (no array)") + " first {" +
                      std::to_string(first.Width) + "x" + std::to_string(first.Height) + " in " +
                      std::to_string(first.HardwareWidth) + "x" + std::to_string(first.HardwareHeight) + ", name " +
                      std::to_string(first.Handle) + (s.texturePointers[0] ? "" : ", null") + "}";
  void* frame = PointerOr(&s.frame, plan);
  plan.input.PointerValue = frame;
  return valid && frame == &s.frame;
}

bool Fuzzer::CheckObjectsWhenNoInstance(const CallPlan& plan) {
  if (!instances_.empty()) return true;
  glFinish();  // llvmpipe deletes objects once their queued commands have run
  const size_t objects = CountLiveGLObjects();
  if (objects == objectsBaseline_) return true;
  return Violation("gl-objects",
                   "no instance is left, yet " + std::to_string(objects) +
                       " GL objects live (the host's own: " + std::to_string(objectsBaseline_) + ")",
                   plan);
}

bool Fuzzer::Step() {
  CallPlan plan;
  bool callsPlugMain = true;
  bool expectSuccess = false;
  // Shares per 10000 calls. Frames cost milliseconds to seconds each on a software rasteriser, other calls
  // microseconds, so frames, resizes and instances are a small share of the calls.
  const int kind = static_cast<int>(random_.Int(0, 9999));
  if (kind < 25) {
    plan.code = FF_PROCESS_OPENGL;
    PlanInstance(plan, true);
    if (PlanFrame(plan) && plan.instanceIndex >= 0) {
      const Instance& instance = instances_[plan.instanceIndex];
      expectSuccess = instance.viewportKnown && ViewportSane(instance.viewport, maxTexture_);
    }
  } else if (kind < 45 && instances_.size() < static_cast<size_t>(kMaxInstances)) {
    plan.code = FF_INSTANTIATE_GL;
    std::memset(&scratch_, 0, sizeof scratch_);
    PlanViewport(scratch_.viewport);
    plan.description +=
        " viewport " + std::to_string(scratch_.viewport.width) + "x" + std::to_string(scratch_.viewport.height);
    plan.input.PointerValue = PointerOr(&scratch_.viewport, plan);
    plan.instance = random_.Chance(0.9) ? nullptr : instances_.empty() ? nullptr : instances_[0].id;
  } else if (kind < 65) {
    plan.code = FF_DEINSTANTIATE_GL;
    // The last instance goes rarely: the next one has every program compiled again, which takes seconds.
    if (instances_.size() == 1 && !random_.Chance(0.05)) {
      plan.description += " no instance";
    } else {
      PlanInstance(plan, true);
    }
    plan.input.UIntValue = 0;
  } else if (kind < 95) {
    plan.code = FF_RESIZE;
    ++counters_.resizes;
    PlanInstance(plan, true);
    std::memset(&scratch_, 0, sizeof scratch_);
    PlanViewport(scratch_.viewport);
    plan.description +=
        " viewport " + std::to_string(scratch_.viewport.width) + "x" + std::to_string(scratch_.viewport.height);
    plan.input.PointerValue = PointerOr(&scratch_.viewport, plan);
  } else if (kind < 145) {
    plan.code = random_.Chance(0.5) ? FF_INITIALISE_V2 : FF_DEINITIALISE;
    PlanInput(plan);
  } else if (kind < 165) {
    // The other export: the log callback taken away and given back.
    const bool give = random_.Chance(0.7);
    library_.SetLogCallback(give ? &CountLogMessage : nullptr);
    plan.description = give ? "SetLogCallback(counter)" : "SetLogCallback(null)";
    callsPlugMain = false;
  } else if (kind < 765) {
    // Retired codes, the gaps between known codes and codes no version defines.
    static const std::vector<FFUInt32> kRetired = {1, 3, 11, 12, 14, 24, 25, 26, 27, 28, 29, 30, 52, 53, 100, 1000};
    plan.code = random_.Chance(0.5) ? random_.Pick(kRetired) : static_cast<FFUInt32>(random_.Bits());
    ++counters_.unknownCodes;
    PlanInstance(plan, false);
    PlanInput(plan);
  } else {
    plan.code = static_cast<FFUInt32>(random_.Int(0, FF_GET_PARAM_DISPLAY_NAME));
    if (plan.code == FF_PROCESS_OPENGL || plan.code == FF_INSTANTIATE_GL || plan.code == FF_DEINSTANTIATE_GL ||
        plan.code == FF_RESIZE || plan.code == FF_INITIALISE_V2 || plan.code == FF_DEINITIALISE) {
      plan.code = FF_SET_PARAMETER;  // those have their own shares above
    }
    PlanInstance(plan, true);
    PlanInput(plan);
  }
  const char* name = CodeName(plan.code);
  if (callsPlugMain) {
    plan.description = (name ? std::string(name) : "code " + std::to_string(plan.code)) + plan.description;
  }

  // The host's state before the call, which the plugin must hand back.
  GLint framebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  const std::array<GLint, 4> viewport = CurrentViewport();
  const std::string before = DrainGLErrors();
  if (!before.empty()) {
    std::fprintf(stderr, "plugmain_fuzz: the fuzzer itself left GL errors %s before call %" PRIu64 "\n", before.c_str(),
                 counters_.calls);
    std::exit(2);
  }
  if (counters_.calls >= traceFrom_) std::printf("call %" PRIu64 ": %s", counters_.calls, plan.description.c_str());

  gCurrentCall = counters_.calls;
  FFMixed result{};
  if (callsPlugMain) result = library_.Call(plan.code, plan.input, plan.instance);
  if (counters_.calls >= traceFrom_) {
    std::printf(" -> 0x%08X%s\n", result.UIntValue, zub::host::UpperBits(result) ? " (pointer)" : "");
    std::fflush(stdout);
  }

  bool go = true;
  const std::string problems = CheckGLStateContract(static_cast<GLuint>(framebuffer), viewport);
  if (!problems.empty()) go = Violation("gl-state", problems, plan) && go;
  const std::string errors = DrainGLErrors();
  if (!errors.empty()) go = Violation("gl-error", "GL errors left pending: " + errors, plan) && go;

  // Keep the host's books.
  switch (callsPlugMain ? plan.code : 0xFFFFFFFFu) {
    case FF_PROCESS_OPENGL:
      ++counters_.frames;
      if (result.UIntValue == FF_SUCCESS) ++counters_.framesDrawn;
      if (expectSuccess) {
        ++counters_.framesExpected;
        if (result.UIntValue != FF_SUCCESS) {
          go = Violation("frame-failed", "a frame whose description is valid answered FF_FAIL", plan) && go;
        }
      }
      break;
    case FF_INSTANTIATE_GL:
      if (!zub::host::IsFail(result) && result.PointerValue) {
        ++counters_.instancesMade;
        instances_.push_back(Instance{result.PointerValue, scratch_.viewport, true});
      }
      break;
    case FF_DEINSTANTIATE_GL:
      if (plan.instanceIndex >= 0) {
        if (result.UIntValue != FF_SUCCESS) go = Violation("deinstantiate", "a live instance refused", plan) && go;
        ++counters_.instancesDestroyed;
        destroyed_.push_back(plan.instance);
        if (destroyed_.size() > 8) destroyed_.erase(destroyed_.begin());
        instances_.erase(instances_.begin() + plan.instanceIndex);
        go = CheckObjectsWhenNoInstance(plan) && go;
      }
      break;
    case FF_RESIZE:
      if (plan.instanceIndex >= 0) {
        Instance& instance = instances_[plan.instanceIndex];
        const bool accepted = result.UIntValue == FF_SUCCESS;
        if (accepted) instance.viewport = scratch_.viewport;
        instance.viewportKnown = accepted;
      }
      break;
    default: break;
  }
  ++counters_.calls;
  return go;
}

bool Fuzzer::Run(std::uint64_t calls) {
  gCounters = &counters_;
  library_.SetLogCallback(&CountLogMessage);
  const auto start = std::chrono::steady_clock::now();
  bool go = true;
  while (counters_.calls < calls && go) {
    go = Step();
    if (counters_.calls % 100000 == 0) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("... %" PRIu64 " calls, %" PRIu64 " frames, %zu live instances, %.0f s\n", counters_.calls,
                  counters_.frames, instances_.size(), seconds);
      std::fflush(stdout);
    }
  }
  return go;
}

bool Fuzzer::Finish() {
  CallPlan plan;
  plan.code = FF_DEINSTANTIATE_GL;
  plan.description = "FF_DEINSTANTIATE_GL of every instance left at the end";
  bool ok = true;
  while (!instances_.empty()) {
    if (library_.CallValue(FF_DEINSTANTIATE_GL, 0, instances_.back().id).UIntValue != FF_SUCCESS) ok = false;
    ++counters_.instancesDestroyed;
    instances_.pop_back();
  }
  if (!ok) ok = Violation("deinstantiate", "a live instance refused", plan) && ok;
  ok = CheckObjectsWhenNoInstance(plan) && ok;
  library_.SetLogCallback(nullptr);
  return ok;
}

std::uint64_t ParseCount(const char* text, const char* option) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (!end || *end != '\0' || *text == '-' || *text == '\0') {
    std::fprintf(stderr, "plugmain_fuzz: %s needs a whole number, not '%s'\n", option, text);
    std::exit(2);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::string plugin = ZUB_PLUGIN_PATH;
  std::uint64_t seed = 1;
  std::uint64_t calls = 10000;
  std::uint64_t traceFrom = std::numeric_limits<std::uint64_t>::max();
  bool keepGoing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--plugin" && hasValue) {
      plugin = argv[++i];
    } else if (option == "--seed" && hasValue) {
      seed = ParseCount(argv[++i], "--seed");
    } else if (option == "--calls" && hasValue) {
      calls = ParseCount(argv[++i], "--calls");
    } else if (option == "--trace-from" && hasValue) {
      traceFrom = ParseCount(argv[++i], "--trace-from");
    } else if (option == "--keep-going") {
      keepGoing = true;
    } else {
      std::fprintf(stderr, "usage: %s [--plugin PATH] [--seed N] [--calls N] [--keep-going] [--trace-from N]\n",
                   argv[0]);
      return 2;
    }
  }
  gSeed = seed;
  InstallCrashReport();

  std::string error;
  auto gl = zub::host::HeadlessGL::Create(&error);
  if (!gl) {
    std::fprintf(stderr, "plugmain_fuzz: no GL context: %s\n", error.c_str());
    return 2;
  }
  auto host = zub::host::PluginHost::Load(plugin, &error);
  if (!host) {
    std::fprintf(stderr, "plugmain_fuzz: %s\n", error.c_str());
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  Counters counters;
  {
    Fuzzer fuzzer(*host, seed, keepGoing, traceFrom);
    if (!fuzzer.Prepare()) return 2;
    ok = fuzzer.Run(calls);
    ok = fuzzer.Finish() && ok;
    counters = fuzzer.counters();
  }
  host.reset();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::uint64_t violations = 0;
  for (const auto& [kind, count] : counters.violations) violations += count;
  std::printf("plugmain_fuzz: seed %" PRIu64 ", %" PRIu64 " calls in %.1f s: %" PRIu64 " frames (%" PRIu64
              " drawn; %" PRIu64 " with a valid description, all of which must draw), %" PRIu64
              " instances made and %" PRIu64 " destroyed, %" PRIu64 " resizes, %" PRIu64 " parameter sets, %" PRIu64
              " unknown or retired codes, %" PRIu64 " log messages; %" PRIu64 " violations\n",
              seed, counters.calls, seconds, counters.frames, counters.framesDrawn, counters.framesExpected,
              counters.instancesMade, counters.instancesDestroyed, counters.resizes, counters.parameterSets,
              counters.unknownCodes, counters.logMessages, violations);
  for (const auto& [kind, count] : counters.violations) {
    std::printf("  %" PRIu64 " x %s\n", count, kind.c_str());
  }
  return ok && violations == 0 ? 0 : 1;
}
