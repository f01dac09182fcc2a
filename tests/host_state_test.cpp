// The built plugin under a host that leaves its own GL state behind, as hosts that composite their own
// layers do: with one such state set before every call (instantiate, every frame, resize,
// deinstantiate), a short run with debris and the 3D features draws the frames of a host in the
// default state bit for bit, and every piece of the host's state reads back after each call as the
// host set it. The host's framebuffer has depth and stencil buffers, so that their tests bite.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "effect/ledger_grid.h"
#include "host/ffgl_host.h"
#include "host/host_gl.h"
#include "shell/host_entry.h"
#include "support/gl_call_counter.h"
#include "support/gl_probe.h"
#include "support/plugin_suite.h"
#include "tools/ffgl_render/performer.h"

namespace {

// The plugin reads FX_DEMO_CLOCK once, when first used: set before this binary loads it, so that
// every instance's animation follows host time alone.
const bool kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1) == 0;

using zub::host::GLImage;
using zub::host::HostFramebuffer;
using zub::host::InputTexture;

constexpr int kW = 160;
constexpr int kH = 90;
constexpr int kFrames = 7;
constexpr int kResizeAfterFrame = 2;
constexpr int kUnits = 16;
constexpr double kRunStart = 2.7;  // the performer runs right, stops dead and waves
// What the host's framebuffer holds before each frame: the plugin must replace all of it.
constexpr float kMarker[4] = {0.2f, 0.4f, 0.6f, 1.f};
// A host scissor over part of the output, in the partial-scissor case.
constexpr GLint kScissorBox[4] = {24, 10, 90, 50};

// The run's settings: debris of Sparks on the performer, and the 3D features.
constexpr std::pair<const char*, float> kSettings[] = {
    {"Scope", 1.f}, {"Material", 9.f}, {"Debris", 1.f}, {"Studio_3D", 1.f}, {"Volume_3D", 1.f}};

// Objects a host leaves bound; made once for the suite.
struct HostObjects {
  GLuint samplers[kUnits] = {};
  GLuint textures[kUnits] = {};
  GLuint unpackBuffer = 0;
  GLuint vertexArray = 0;
  GLuint arrayBuffer = 0;
  zub::test::PixelProbe program;
};

// ------------------------------------------------------------------------------------------------
// The host's state as glGet* reads it: every piece the plugin's drawing could depend on or change.

using StateSnapshot = std::map<std::string, std::vector<double>>;

StateSnapshot ReadState() {
  StateSnapshot state;
  auto integers = [&state](const char* name, GLenum pname, int count) {
    GLint values[4] = {0, 0, 0, 0};
    glGetIntegerv(pname, values);
    state[name].assign(values, values + count);
  };
  auto floats = [&state](const char* name, GLenum pname, int count) {
    GLfloat values[4] = {0, 0, 0, 0};
    glGetFloatv(pname, values);
    state[name].assign(values, values + count);
  };
  const std::pair<const char*, GLenum> switches[] = {
      {"cull face", GL_CULL_FACE},
      {"logic op", GL_COLOR_LOGIC_OP},
      {"depth test", GL_DEPTH_TEST},
      {"stencil test", GL_STENCIL_TEST},
      {"scissor test", GL_SCISSOR_TEST},
      {"rasterizer discard", GL_RASTERIZER_DISCARD},
      {"polygon smooth", GL_POLYGON_SMOOTH},
      {"line smooth", GL_LINE_SMOOTH},
      {"alpha to coverage", GL_SAMPLE_ALPHA_TO_COVERAGE},
      {"alpha to one", GL_SAMPLE_ALPHA_TO_ONE},
      {"sample coverage", GL_SAMPLE_COVERAGE},
      {"sample mask", GL_SAMPLE_MASK},
      {"sample shading", GL_SAMPLE_SHADING},
      {"multisample", GL_MULTISAMPLE},
      {"dither", GL_DITHER},
      {"sRGB framebuffer", GL_FRAMEBUFFER_SRGB},
      {"program point size", GL_PROGRAM_POINT_SIZE},
      {"primitive restart", GL_PRIMITIVE_RESTART},
      {"depth clamp", GL_DEPTH_CLAMP},
      {"polygon offset fill", GL_POLYGON_OFFSET_FILL},
  };
  for (const auto& [name, capability] : switches) state[name] = {static_cast<double>(glIsEnabled(capability))};
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    state["clip distance " + n] = {static_cast<double>(glIsEnabled(GL_CLIP_DISTANCE0 + i))};
    state["blend, draw buffer " + n] = {static_cast<double>(glIsEnabledi(GL_BLEND, i))};
    GLboolean mask[4] = {0, 0, 0, 0};
    glGetBooleani_v(GL_COLOR_WRITEMASK, i, mask);
    state["colour mask, draw buffer " + n].assign(mask, mask + 4);
  }
  integers("blend src rgb", GL_BLEND_SRC_RGB, 1);
  integers("blend dst rgb", GL_BLEND_DST_RGB, 1);
  integers("blend src alpha", GL_BLEND_SRC_ALPHA, 1);
  integers("blend dst alpha", GL_BLEND_DST_ALPHA, 1);
  integers("blend equation rgb", GL_BLEND_EQUATION_RGB, 1);
  integers("blend equation alpha", GL_BLEND_EQUATION_ALPHA, 1);
  floats("blend colour", GL_BLEND_COLOR, 4);
  integers("cull face mode", GL_CULL_FACE_MODE, 1);
  integers("front face", GL_FRONT_FACE, 1);
  integers("polygon mode", GL_POLYGON_MODE, 2);
  integers("logic op mode", GL_LOGIC_OP_MODE, 1);
  integers("depth func", GL_DEPTH_FUNC, 1);
  integers("depth writemask", GL_DEPTH_WRITEMASK, 1);
  integers("stencil func", GL_STENCIL_FUNC, 1);
  integers("stencil ref", GL_STENCIL_REF, 1);
  integers("stencil value mask", GL_STENCIL_VALUE_MASK, 1);
  integers("stencil writemask", GL_STENCIL_WRITEMASK, 1);
  integers("stencil pass", GL_STENCIL_PASS_DEPTH_PASS, 1);
  integers("scissor box", GL_SCISSOR_BOX, 4);
  integers("viewport", GL_VIEWPORT, 4);
  integers("draw framebuffer", GL_DRAW_FRAMEBUFFER_BINDING, 1);
  integers("read framebuffer", GL_READ_FRAMEBUFFER_BINDING, 1);
  integers("active texture", GL_ACTIVE_TEXTURE, 1);
  integers("program", GL_CURRENT_PROGRAM, 1);
  integers("vertex array", GL_VERTEX_ARRAY_BINDING, 1);
  integers("array buffer", GL_ARRAY_BUFFER_BINDING, 1);
  integers("pixel-unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING, 1);
  integers("pixel-pack buffer", GL_PIXEL_PACK_BUFFER_BINDING, 1);
  integers("uniform buffer", GL_UNIFORM_BUFFER_BINDING, 1);
  const std::pair<const char*, GLenum> store[] = {
      {"unpack alignment", GL_UNPACK_ALIGNMENT},       {"unpack row length", GL_UNPACK_ROW_LENGTH},
      {"unpack skip pixels", GL_UNPACK_SKIP_PIXELS},   {"unpack skip rows", GL_UNPACK_SKIP_ROWS},
      {"unpack image height", GL_UNPACK_IMAGE_HEIGHT}, {"unpack skip images", GL_UNPACK_SKIP_IMAGES},
      {"unpack swap bytes", GL_UNPACK_SWAP_BYTES},     {"pack alignment", GL_PACK_ALIGNMENT},
      {"pack row length", GL_PACK_ROW_LENGTH},         {"pack skip pixels", GL_PACK_SKIP_PIXELS},
      {"pack skip rows", GL_PACK_SKIP_ROWS},
  };
  for (const auto& [name, pname] : store) integers(name, pname, 1);
  integers("point sprite origin", GL_POINT_SPRITE_COORD_ORIGIN, 1);
  floats("point size", GL_POINT_SIZE, 1);
  floats("sample coverage value", GL_SAMPLE_COVERAGE_VALUE, 1);
  floats("clear colour", GL_COLOR_CLEAR_VALUE, 4);
  GLint activeUnit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
  for (int unit = 0; unit < kUnits; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    const std::string n = std::to_string(unit);
    integers(("2D texture, unit " + n).c_str(), GL_TEXTURE_BINDING_2D, 1);
    integers(("sampler, unit " + n).c_str(), GL_SAMPLER_BINDING, 1);
  }
  glActiveTexture(static_cast<GLenum>(activeUnit));
  return state;
}

// "" when equal, otherwise one line per piece that differs.
std::string Differences(const StateSnapshot& expected, const StateSnapshot& found) {
  std::ostringstream out;
  for (const auto& [name, values] : expected) {
    const std::vector<double>& now = found.at(name);
    if (now == values) continue;
    out << name << ":";
    for (double v : values) out << " " << v;
    out << " ->";
    for (double v : now) out << " " << v;
    out << "\n";
  }
  return out.str();
}

// ------------------------------------------------------------------------------------------------
// The host states: each case sets one, ResetHostState puts the default back.

void ResetHostState() {
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  for (int unit = 0; unit < kUnits; ++unit) {
    glBindSampler(unit, 0);
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_COLOR_LOGIC_OP);
  glLogicOp(GL_COPY);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 0, ~0u);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glDisable(GL_SCISSOR_TEST);
  glScissor(0, 0, kW, kH);
  glDisable(GL_RASTERIZER_DISCARD);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_UPPER_LEFT);
  glPointSize(1.f);
  glDisable(GL_PROGRAM_POINT_SIZE);
  for (int i = 0; i < 8; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
  glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  glDisable(GL_SAMPLE_COVERAGE);
  glSampleCoverage(1.f, GL_FALSE);
  glDisable(GL_SAMPLE_MASK);
  glDisable(GL_SAMPLE_SHADING);
  glEnable(GL_DITHER);
  glDisable(GL_POLYGON_SMOOTH);
  glDisable(GL_PRIMITIVE_RESTART);
  glUseProgram(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glViewport(0, 0, kW, kH);
}

struct HostStateCase {
  const char* name;
  void (*set)(const HostObjects&);
  // The frames equal the default-state frames inside kScissorBox and keep the marker outside it.
  bool partialScissor = false;
};

void SetEverything(const HostObjects& objects);

const HostStateCase kCases[] = {
    {"DefaultState", [](const HostObjects&) {}},
    {"BlendSrcAlphaOneMinusSrcAlpha",
     [](const HostObjects&) {
       glEnable(GL_BLEND);
       glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
     }},
    {"BlendAdditive",
     [](const HostObjects&) {
       glEnable(GL_BLEND);
       glBlendFunc(GL_ONE, GL_ONE);
     }},
    {"BlendOnDrawBuffer1Only",
     [](const HostObjects&) {
       glEnablei(GL_BLEND, 1);
       glBlendFunc(GL_ONE, GL_ONE);
     }},
    {"ColourMaskWithoutAlpha", [](const HostObjects&) { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); }},
    {"ColourMaskRedOnlyOnDrawBuffer1",
     [](const HostObjects&) { glColorMaski(1, GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE); }},
    {"SamplersNearestRepeatOnUnits0To15",
     [](const HostObjects& objects) {
       for (int unit = 0; unit < kUnits; ++unit) glBindSampler(unit, objects.samplers[unit]);
     }},
    {"HostTexturesOnUnits0To15AndUnit5Active",
     [](const HostObjects& objects) {
       for (int unit = 0; unit < kUnits; ++unit) {
         glActiveTexture(GL_TEXTURE0 + unit);
         glBindTexture(GL_TEXTURE_2D, objects.textures[unit]);
       }
       glActiveTexture(GL_TEXTURE5);
     }},
    {"ActiveUnit3", [](const HostObjects&) { glActiveTexture(GL_TEXTURE3); }},
    {"CullBackFaces", [](const HostObjects&) { glEnable(GL_CULL_FACE); }},
    {"CullFrontFaces",
     [](const HostObjects&) {
       glEnable(GL_CULL_FACE);
       glCullFace(GL_FRONT);
     }},
    {"CullBackFacesClockwiseFront",
     [](const HostObjects&) {
       glEnable(GL_CULL_FACE);
       glFrontFace(GL_CW);
     }},
    {"PolygonModeLine", [](const HostObjects&) { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }},
    {"PolygonModePoint", [](const HostObjects&) { glPolygonMode(GL_FRONT_AND_BACK, GL_POINT); }},
    {"LogicOpXor",
     [](const HostObjects&) {
       glEnable(GL_COLOR_LOGIC_OP);
       glLogicOp(GL_XOR);
     }},
    {"PixelUnpackBufferBound",
     [](const HostObjects& objects) { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, objects.unpackBuffer); }},
    {"PixelStoreOddAlignmentRowLengthAndSkips",
     [](const HostObjects&) {
       glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
       glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
       glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
       glPixelStorei(GL_UNPACK_SKIP_ROWS, 2);
       glPixelStorei(GL_PACK_ALIGNMENT, 8);
       glPixelStorei(GL_PACK_ROW_LENGTH, 5);
     }},
    {"DepthTestNever",
     [](const HostObjects&) {
       glEnable(GL_DEPTH_TEST);
       glDepthFunc(GL_NEVER);
     }},
    {"StencilTestNever",
     [](const HostObjects&) {
       glEnable(GL_STENCIL_TEST);
       glStencilFunc(GL_NEVER, 1, 0xFFu);
       glStencilOp(GL_INCR, GL_INCR, GL_INCR);
     }},
    {"ScissorOverTheWholeOutput",
     [](const HostObjects&) {
       glEnable(GL_SCISSOR_TEST);
       glScissor(0, 0, kW, kH);
     }},
    {"ScissorOverPartOfTheOutput",
     [](const HostObjects&) {
       glEnable(GL_SCISSOR_TEST);
       glScissor(kScissorBox[0], kScissorBox[1], kScissorBox[2], kScissorBox[3]);
     },
     true},
    {"RasterizerDiscard", [](const HostObjects&) { glEnable(GL_RASTERIZER_DISCARD); }},
    {"SRGBFramebufferWrites", [](const HostObjects&) { glEnable(GL_FRAMEBUFFER_SRGB); }},
    {"PointSpriteLowerLeftPointSize7ProgramPointSize",
     [](const HostObjects&) {
       glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
       glPointSize(7.f);
       glEnable(GL_PROGRAM_POINT_SIZE);
     }},
    {"ClipDistances0To7",
     [](const HostObjects&) {
       for (int i = 0; i < 8; ++i) glEnable(GL_CLIP_DISTANCE0 + i);
     }},
    {"SampleCoverageMaskAndShading",
     [](const HostObjects&) {
       glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
       glEnable(GL_SAMPLE_COVERAGE);
       glSampleCoverage(0.5f, GL_TRUE);
       glEnable(GL_SAMPLE_MASK);
       glEnable(GL_SAMPLE_SHADING);
     }},
    {"DitherOffPolygonSmoothPrimitiveRestart",
     [](const HostObjects&) {
       glDisable(GL_DITHER);
       glEnable(GL_POLYGON_SMOOTH);
       glEnable(GL_PRIMITIVE_RESTART);
     }},
    {"HostProgramVertexArrayAndArrayBuffer",
     [](const HostObjects& objects) {
       glUseProgram(objects.program.program());
       glBindVertexArray(objects.vertexArray);
       glBindBuffer(GL_ARRAY_BUFFER, objects.arrayBuffer);
     }},
    {"AllAtOnce", SetEverything},
};

// Every other case's state in table order (a later function, mode or unit wins), the partial scissor
// aside, and culling of both faces.
void SetEverything(const HostObjects& objects) {
  for (const HostStateCase& c : kCases) {
    if (c.set != SetEverything && !c.partialScissor) c.set(objects);
  }
  glCullFace(GL_FRONT_AND_BACK);
}

// ------------------------------------------------------------------------------------------------

// One run's frames, read back after each frame.
using Frames = std::vector<GLImage>;

// One test walks the whole table: the suite's set-up (the plugin's programs compiled, the default run)
// is paid once.
class HostState : public zub::test::PluginSuite<> {
 protected:
  static void SetUpTestSuite() {
    PluginSuite::SetUpTestSuite();
    objects_ = new HostObjects();
    HostObjects& objects = *objects_;
    glGenSamplers(kUnits, objects.samplers);
    for (GLuint sampler : objects.samplers) {
      glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glGenTextures(kUnits, objects.textures);
    for (GLuint texture : objects.textures) {
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Too small for any texture the plugin makes: an upload that reads it fails.
    glGenBuffers(1, &objects.unpackBuffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, objects.unpackBuffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glGenVertexArrays(1, &objects.vertexArray);
    glGenBuffers(1, &objects.arrayBuffer);
    std::string log;
    ASSERT_TRUE(objects.program.Build("#version 410 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n",
                                      "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n", &log))
        << log;
    glUseProgram(0);
    ResetHostState();
    KeepProgramsCompiled();
  }
  static void TearDownTestSuite() {
    delete keeper_;
    keeper_ = nullptr;
    if (objects_) {
      glDeleteSamplers(kUnits, objects_->samplers);
      glDeleteTextures(kUnits, objects_->textures);
      glDeleteBuffers(1, &objects_->unpackBuffer);
      glDeleteBuffers(1, &objects_->arrayBuffer);
      glDeleteVertexArrays(1, &objects_->vertexArray);
      delete objects_;
      objects_ = nullptr;
    }
    PluginSuite::TearDownTestSuite();
  }
  void SetUp() override {
    PluginSuite::SetUp();
    ASSERT_TRUE(kDemoClock);
    ASSERT_NE(objects_, nullptr);
  }

  // Sets the case's state, checks that `call` leaves it as it was and raises no GL error, then puts
  // the default state back.
  template <typename Call>
  static void UnderHostState(const HostStateCase& c, const char* what, Call&& call) {
    c.set(*objects_);
    const StateSnapshot before = ReadState();
    call();
    EXPECT_EQ(zub::host::DrainGLErrors(), "") << what;
    EXPECT_EQ(Differences(before, ReadState()), "") << what << ": the host's state did not come back";
    ResetHostState();
  }

  // Instantiates, runs kFrames frames of the performer with the 3D features and `debris` (resizing to
  // the same size after kResizeAfterFrame) and deinstantiates, every call under the case's state.
  static Frames Run(const HostStateCase& c, float debris = 1.f) {
    Frames frames;
    // The host's framebuffer, with depth and stencil buffers cleared to values that pass GL_LESS.
    const HostFramebuffer target = HostFramebuffer::Create(kW, kH);
    GLuint depthStencil = 0;
    glGenRenderbuffers(1, &depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kW, kH);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    GLImage picture;
    zub::render::DrawPerformer(kRunStart, kW, kH, &picture);
    const InputTexture input = InputTexture::Create(picture);

    std::unique_ptr<zub::host::PluginInstance> instance;
    std::string error;
    UnderHostState(c, "instantiate", [&] { instance = host_->Instantiate(kW, kH, &error); });
    if (!instance) {
      ADD_FAILURE() << error;
      glDeleteRenderbuffers(1, &depthStencil);
      return frames;
    }
    for (const auto& [name, value] : kSettings) EXPECT_TRUE(instance->SetParameter(name, value)) << name;
    EXPECT_TRUE(instance->SetParameter("Debris", debris));

    for (int n = 0; n < kFrames; ++n) {
      const double seconds = kRunStart + n / 60.0;
      zub::render::DrawPerformer(seconds, kW, kH, &picture);
      glBindTexture(GL_TEXTURE_2D, input.name());
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
      glBindTexture(GL_TEXTURE_2D, 0);
      EXPECT_TRUE(instance->SetTime(seconds));
      target.Clear(kMarker[0], kMarker[1], kMarker[2], kMarker[3]);
      glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.f, 0);
      ffgl::FFGLTextureStruct texture = input.description();
      ffgl::FFGLTextureStruct* textures[1] = {&texture};
      ffgl::ProcessOpenGLStruct frame{1, textures, target.framebuffer()};
      target.Bind();
      const std::string what = "frame " + std::to_string(n);
      UnderHostState(c, what.c_str(), [&] { EXPECT_EQ(instance->ProcessRaw(&frame), ffgl::FF_SUCCESS) << what; });
      frames.push_back(target.ReadRGBA8());
      if (n == kResizeAfterFrame) {
        UnderHostState(c, "resize", [&] { EXPECT_TRUE(instance->Resize(kW, kH)); });
      }
    }
    UnderHostState(c, "deinstantiate", [&] { EXPECT_EQ(instance->Deinstantiate(), ffgl::FF_SUCCESS); });
    glDeleteRenderbuffers(1, &depthStencil);
    return frames;
  }

  // The plugin's programs live as long as an instance uses them: one instance that has drawn a frame
  // of the run's settings stays for the suite, so that the cases do not compile them all again.
  static void KeepProgramsCompiled() {
    keeper_ = host_->Instantiate(kW, kH).release();
    ASSERT_NE(keeper_, nullptr);
    for (const auto& [name, value] : kSettings) ASSERT_TRUE(keeper_->SetParameter(name, value)) << name;
    GLImage picture;
    zub::render::DrawPerformer(kRunStart, kW, kH, &picture);
    const InputTexture input = InputTexture::Create(picture);
    const HostFramebuffer target = HostFramebuffer::Create(kW, kH);
    for (int n = 0; n < 2; ++n) ASSERT_EQ(keeper_->Process(input, target), ffgl::FF_SUCCESS);
    ResetHostState();
  }

  static inline HostObjects* objects_ = nullptr;
  static inline zub::host::PluginInstance* keeper_ = nullptr;
};

TEST_F(HostState, FramesAndStateAsInTheDefaultStateWhateverTheHostLeft) {
  ResetHostState();
  const StateSnapshot defaults = ReadState();
  const Frames expected = Run(kCases[0]);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kFrames));
  // The run is worth its name: pieces are flying in its last frame ("Debris" 0.001 sheds none).
  const Frames withoutPieces = Run(kCases[0], 0.001f);
  ASSERT_EQ(withoutPieces.size(), expected.size());
  EXPECT_NE(withoutPieces.back().rgba, expected.back().rgba);

  const std::uint8_t marker[4] = {51, 102, 153, 255};
  for (const HostStateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Frames frames = Run(c);
    ASSERT_EQ(frames.size(), expected.size());
    EXPECT_EQ(Differences(defaults, ReadState()), "") << "the test's own reset";
    for (int n = 0; n < kFrames; ++n) {
      int differing = 0, firstX = -1, firstY = -1;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const bool inside = !c.partialScissor || (x >= kScissorBox[0] && x < kScissorBox[0] + kScissorBox[2] &&
                                                    y >= kScissorBox[1] && y < kScissorBox[1] + kScissorBox[3]);
          const std::uint8_t* want = inside ? expected[n].At(x, y) : marker;
          if (std::equal(want, want + 4, frames[n].At(x, y))) continue;
          if (differing++ == 0) {
            firstX = x;
            firstY = y;
          }
        }
      }
      EXPECT_EQ(differing, 0) << "frame " << n << ": " << differing << " pixels differ, the first at " << firstX << ","
                              << firstY;
    }
  }
}

// A host that deletes its current program before a frame: the program lives on only while current, so
// the plugin's drawing ends it; the frame draws and leaves no GL error, and no program current.
TEST_F(HostState, AHostProgramDeletedWhileCurrentLeavesNoError) {
  ResetHostState();
  const GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
  const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
  const char* vertexText = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char* fragmentText = "#version 410 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
  glShaderSource(vertex, 1, &vertexText, nullptr);
  glShaderSource(fragment, 1, &fragmentText, nullptr);
  glCompileShader(vertex);
  glCompileShader(fragment);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);

  auto instance = host_->Instantiate(kW, kH);
  ASSERT_NE(instance, nullptr);
  GLImage picture;
  zub::render::DrawPerformer(kRunStart, kW, kH, &picture);
  const InputTexture input = InputTexture::Create(picture);
  const HostFramebuffer target = HostFramebuffer::Create(kW, kH);
  glUseProgram(program);
  glDeleteProgram(program);
  ASSERT_EQ(zub::host::DrainGLErrors(), "");
  EXPECT_EQ(instance->Process(input, target), ffgl::FF_SUCCESS);
  EXPECT_EQ(zub::host::DrainGLErrors(), "");
  GLint current = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, 0);
  EXPECT_FALSE(glIsProgram(program));
  EXPECT_EQ(instance->Deinstantiate(), ffgl::FF_SUCCESS);
  ResetHostState();
}

ffgl::FFMixed Pointer(const void* pointer) {
  ffgl::FFMixed value;
  value.PointerValue = const_cast<void*>(pointer);
  return value;
}

// FF_RESIZE stores the viewport and nothing else: no GL call, so a host may resize with no context
// current. A frame's guard reads and sets the per-draw-buffer state of draw buffers 0 to 3 only, the
// most any of the plugin's framebuffers draws into. (LedgerGrid linked into this binary, whose GL calls
// the counter sees.)
TEST(HostStateGuard, ResizeMakesNoGLCallAndAFrameReadsOnlyTheDrawBuffersDrawnInto) {
  ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
  const zub::PluginDefinition& plugin = zub::LedgerGridDefinition();
  const ffgl::FFGLViewportStruct viewport{0, 0, 64, 36};
  void* instance = const_cast<void*>(
      zub::host::AsPointer(zub::Dispatch(plugin, ffgl::FF_INSTANTIATE_GL, Pointer(&viewport), nullptr)));
  ASSERT_NE(instance, nullptr);
  const ffgl::FFGLViewportStruct resized{0, 0, 96, 54};
  {
    const zub::test::ScopedGLCallCounter counter;
    EXPECT_EQ(zub::Dispatch(plugin, ffgl::FF_RESIZE, Pointer(&resized), instance).UIntValue, ffgl::FF_SUCCESS);
    EXPECT_EQ(counter.Calls(), 0) << counter.Listing();
  }

  const InputTexture input = InputTexture::Create(GLImage{96, 54, std::vector<std::uint8_t>(96 * 54 * 4, 200)});
  const HostFramebuffer target = HostFramebuffer::Create(96, 54);
  ffgl::FFGLTextureStruct texture = input.description();
  ffgl::FFGLTextureStruct* textures[] = {&texture};
  ffgl::ProcessOpenGLStruct frame{1, textures, target.framebuffer()};
  for (int n = 0; n < 3; ++n) {
    target.Bind();
    const zub::test::ScopedGLCallCounter counter;
    EXPECT_EQ(zub::Dispatch(plugin, ffgl::FF_PROCESS_OPENGL, Pointer(&frame), instance).UIntValue, ffgl::FF_SUCCESS);
    EXPECT_GT(counter.Calls(), 0);
    EXPECT_EQ(counter.Calls("glIsEnabledi"), 4) << "frame " << n;
    EXPECT_EQ(counter.Calls("glGetBooleani_v"), 4) << "frame " << n;
  }
  EXPECT_EQ(zub::host::DrainGLErrors(), "");
  zub::Dispatch(plugin, ffgl::FF_DEINSTANTIATE_GL, Pointer(nullptr), instance);
}

}  // namespace
