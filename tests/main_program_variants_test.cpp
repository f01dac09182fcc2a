// The main program built per feature state: its defines, its place in the program cache, and its
// pictures, which must be those of the all-features program bit for bit, for every state and across
// switches.
#include "pipeline/main_program_variants.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembly/program_assembly.h"
#include "host/ffgl_host.h"
#include "host/host_gl.h"
#include "support/gl_probe.h"
#include "support/host_support.h"
#include "support/pinned_frames.h"

namespace {

// The plugins read FX_DEMO_CLOCK once, when first used: set before this binary loads them, so that
// the animation follows host time and both plugins see the same.
const bool kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1) == 0;

using zub::FrameworkParameters;
using zub::InertiaForm;
using zub::MainVariantKey;
using zub::SharedProgram;
using zub::assembly::FeatureDefines;

// The framework parameters as LedgerGrid has them, for keys and defines without a plugin.
zub::ParameterSet LedgerGridLikeParameters() {
  zub::ParameterSet parameters;
  parameters.AddRange("Volume_3D", 0.f, 0.f, 1.f);
  parameters.AddRange("Studio_3D", 0.f, 0.f, 1.f);
  return parameters;
}

FeatureDefines AllFeatures() {
  FeatureDefines defines;
  defines.genericInertia = true;
  defines.make3D = true;
  defines.motionReveal = true;
  return defines;
}

TEST(MainProgramVariants, KeyFollowsTheStagesThatActThisFrame) {
  zub::MainProgramVariants variants;
  zub::ParameterSet parameters = LedgerGridLikeParameters();
  variants.Configure("void main() {}", AllFeatures(), "", parameters);
  struct Case {
    float studio3D, volume3D, motionMode, motion, inertia;
    bool lowPassed;
    MainVariantKey expected;
  };
  const Case cases[] = {
      {0.f, 0.f, 0.f, 1.f, 1.f, false, {false, false, false, InertiaForm::Taps}},
      {0.001f, 0.001f, 1.f, 0.001f, 0.f, true, {false, false, false, InertiaForm::Off}},
      {0.002f, 0.002f, 1.f, 0.002f, 0.5f, true, {true, true, true, InertiaForm::Field}},
      {1.f, 0.f, 0.4f, 1.f, 2.f, false, {true, false, false, InertiaForm::Taps}},
  };
  for (const Case& c : cases) {
    parameters.Set(*parameters.Find("Studio_3D"), c.studio3D);
    parameters.Set(*parameters.Find("Volume_3D"), c.volume3D);
    FrameworkParameters framework;
    framework.motionMode = c.motionMode;
    framework.motion = c.motion;
    framework.inertia = c.inertia;
    const MainVariantKey key = variants.KeyFor(parameters, framework, c.lowPassed);
    EXPECT_EQ(key.studio3D, c.expected.studio3D) << c.studio3D;
    EXPECT_EQ(key.volume3D, c.expected.volume3D) << c.volume3D;
    EXPECT_EQ(key.motionReveal, c.expected.motionReveal) << c.motionMode << " " << c.motion;
    EXPECT_EQ(key.inertia, c.expected.inertia) << c.inertia;
  }

  // An effect built without a stage never asks for it, whatever the parameters say.
  zub::MainProgramVariants bare;
  FeatureDefines none;
  bare.Configure("void main() {}", none, "", parameters);
  FrameworkParameters everything;
  everything.motionMode = 1.f;
  const MainVariantKey key = bare.KeyFor(parameters, everything, true);
  EXPECT_FALSE(key.studio3D);
  EXPECT_FALSE(key.motionReveal);
  EXPECT_EQ(key.inertia, InertiaForm::Off);
}

TEST(MainProgramVariants, VariantTextHasTheAllFeaturesOrderWithItsOwnDefines) {
  zub::MainProgramVariants variants;
  variants.Configure("void main() {}", AllFeatures(), "", LedgerGridLikeParameters());
  struct Case {
    MainVariantKey key;
    const char* defines;
  };
  const Case cases[] = {
      {{false, false, false, InertiaForm::Off},
       "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"
       "#define FX_VOLUME_3D 0\nvec2 fxUV;\n"},
      {{true, true, true, InertiaForm::Taps},
       "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n"
       "#define FX_VOLUME_3D 1\n#define FX_INERTIA_FIELD 0\nvec2 fxUV;\n"},
      {{false, true, false, InertiaForm::Field},
       "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n"
       "#define FX_VOLUME_3D 0\n#define FX_INERTIA_FIELD 1\nvec2 fxUV;\n"},
  };
  const std::string allFeatures = zub::assembly::AssembleMainProgram("void main() {}", AllFeatures());
  const std::string allFeaturesBody = allFeatures.substr(allFeatures.find("vec2 fxUV;\n"));
  for (const Case& c : cases) {
    const std::string text = zub::assembly::AssembleMainProgram("void main() {}", variants.DefinesFor(c.key));
    EXPECT_EQ(text.rfind(c.defines, 0), 0u) << text.substr(0, 200);
    // Everything after the defines is the all-features program's text.
    EXPECT_EQ(text.substr(text.find("vec2 fxUV;\n")), allFeaturesBody);
  }
}

// A minimal effect with Studio 3D and the generic inertia built in: enough of a plugin to hand the
// variants its uniforms.
class SmallEffect : public zub::EffectPlugin {
 public:
  SmallEffect() {
    // The library reads these four; Studio 3D and the inertia are the stages built in.
    for (const char* name : {"Scope", "Mask_Source", "Luma_Key", "Inertia", "Studio_3D"}) {
      Parameters().AddRange(name, 0.f, 0.f, 1.f);
    }
    FeatureDefines defines;
    defines.make3D = true;
    defines.genericInertia = true;
    SetFragmentCode(zub::assembly::AssembleMainProgram(kCode, defines));
    variants.Configure(kCode, defines, BuildFragmentSource(""), Parameters());
  }
  ffgl::FFResult Render(const ffgl::ProcessOpenGLStruct&) override { return ffgl::FF_SUCCESS; }
  void Clean() override { variants.Release(); }
  const SharedProgram& AllFeaturesProgram() const { return MainProgram(); }
  // The program one frame of `key` draws with, after the frame's step (a warming draw is the main
  // pass's; here the variant is only made current for it).
  GLuint FrameProgram(const MainVariantKey& key) {
    variants.BeginFrame(Parameters());
    const std::optional<MainVariantKey> toWarm = variants.TakeStep(&key, 1, Parameters());
    if (toWarm) variants.UseToWarm(*toWarm, *this);
    const GLuint program = variants.Use(key, *this, MainProgram()).get();
    glUseProgram(0);
    return program;
  }

  zub::MainProgramVariants variants;

 private:
  static constexpr const char* kCode = "void main() { fragColor = srcPM( i_uv ); }\n";
};

// Programs handed to the driver by this binary while counted.
int gProgramsBuilt = 0;
void CountProgram(std::string_view, std::string_view, std::string_view) {
  ++gProgramsBuilt;
}

class ProgramBuildCount {
 public:
  ProgramBuildCount() {
    gProgramsBuilt = 0;
    zub::SetProgramTextObserver(CountProgram);
  }
  ~ProgramBuildCount() { zub::SetProgramTextObserver(nullptr); }
  ProgramBuildCount(const ProgramBuildCount&) = delete;
  ProgramBuildCount& operator=(const ProgramBuildCount&) = delete;
  int Built() const { return gProgramsBuilt; }
};

constexpr MainVariantKey kOff{false, false, false, InertiaForm::Off};
constexpr MainVariantKey kStudio3D{true, false, false, InertiaForm::Off};
constexpr MainVariantKey kInertiaTaps{false, false, false, InertiaForm::Taps};

TEST(MainProgramVariants, AFirstUseTakesOneStepAFrameAndTheVariantIsSharedByEveryInstance) {
  ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
  const ffgl::FFGLViewportStruct viewport{0, 0, 64, 36};

  SmallEffect first;
  ASSERT_EQ(first.InitGL(viewport), ffgl::FF_SUCCESS);
  const GLuint allFeatures = first.AllFeaturesProgram().get();
  {
    const ProgramBuildCount count;
    EXPECT_EQ(first.FrameProgram(kOff), allFeatures) << "the first frame takes no step";
    EXPECT_EQ(count.Built(), 0);
    EXPECT_EQ(first.FrameProgram(kOff), allFeatures) << "the build";
    EXPECT_EQ(count.Built(), 1);
    EXPECT_EQ(first.FrameProgram(kOff), allFeatures) << "the warming";
    EXPECT_EQ(count.Built(), 1);
  }
  const GLuint variantOff = first.FrameProgram(kOff);
  EXPECT_NE(variantOff, allFeatures);
  EXPECT_NE(variantOff, 0u);
  // A first switch to a state not prepared (Studio 3D's neighbour comes first, where neighbours are
  // prepared at all): the all-features program stands in for the build's frame and the warming's.
  {
    const ProgramBuildCount count;
    EXPECT_EQ(first.FrameProgram(kInertiaTaps), allFeatures);
    EXPECT_EQ(count.Built(), 1);
    EXPECT_EQ(first.FrameProgram(kInertiaTaps), allFeatures);
    EXPECT_EQ(count.Built(), 1);
  }
  const GLuint variantTaps = first.FrameProgram(kInertiaTaps);
  EXPECT_NE(variantTaps, allFeatures);
  EXPECT_NE(variantTaps, variantOff);
  EXPECT_EQ(first.FrameProgram(kOff), variantOff);

  // A second instance finds the variants in the program cache: nothing new is compiled.
  const std::size_t objectsBefore = zub::host::CountLiveGLObjects();
  SmallEffect second;
  ASSERT_EQ(second.InitGL(viewport), ffgl::FF_SUCCESS);
  EXPECT_EQ(second.AllFeaturesProgram().get(), allFeatures);
  {
    const ProgramBuildCount count;
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(second.FrameProgram(kInertiaTaps), allFeatures);
    EXPECT_EQ(count.Built(), 0);
  }
  EXPECT_EQ(zub::host::CountLiveGLObjects(), objectsBefore + 2) << "the second instance's quad only";
  EXPECT_EQ(second.FrameProgram(kInertiaTaps), variantTaps);
  second.DeInitGL();
  first.DeInitGL();
}

TEST(MainProgramVariants, ASteadyStatePreparesEachSingleSwitchSoItsFirstUseCompilesNothing) {
  ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
  const ffgl::FFGLViewportStruct viewport{0, 0, 64, 36};
  SmallEffect effect;
  effect.variants.PrepareNeighboursAlways();
  ASSERT_EQ(effect.InitGL(viewport), ffgl::FF_SUCCESS);
  const GLuint allFeatures = effect.AllFeaturesProgram().get();
  int builtWhileSteady = 0;
  {
    const ProgramBuildCount count;
    // The state's own variant (three frames), then two steps for each of its two neighbours.
    for (int frame = 0; frame < 3 + zub::MainProgramVariants::kSteadyFrames + 4; ++frame) {
      const int before = count.Built();
      effect.FrameProgram(kOff);
      EXPECT_LE(count.Built() - before, 1) << "one build a frame at most, frame " << frame;
    }
    builtWhileSteady = count.Built();
  }
  EXPECT_EQ(builtWhileSteady, 3) << "the state's own variant and its two neighbours'";
  for (const MainVariantKey& next : {kStudio3D, kInertiaTaps}) {
    const ProgramBuildCount count;
    const GLuint program = effect.FrameProgram(next);
    EXPECT_NE(program, allFeatures) << "a prepared state draws its variant from its first frame";
    EXPECT_NE(program, 0u);
    EXPECT_EQ(count.Built(), 0) << "and builds nothing";
    effect.FrameProgram(kOff);
  }
  effect.DeInitGL();
}

TEST(SharedProgramRequest, ABuildIsSharedWhileUnderWayAndAFailureIsReportedOnceAndRemembered) {
  ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
  constexpr const char* kVertex = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  constexpr const char* kFragment = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(0.25); }\n";
  SharedProgram a, b;
  ASSERT_TRUE(a.Request("request probe", kVertex, kFragment));
  ASSERT_TRUE(b.Request("request probe", kVertex, kFragment));  // the same build, not a second one
  while (a.Poll() == SharedProgram::Status::Building) {
  }
  EXPECT_EQ(b.Poll(), SharedProgram::Status::Linked);
  EXPECT_NE(a.get(), 0u);
  EXPECT_EQ(a.get(), b.get());

  constexpr const char* kBroken = "#version 410 core\nout vec4 c;\nvoid main() { c = nowhere; }\n";
  zub::test::StderrCapture capture;
  SharedProgram broken;
  SharedProgram::Status status = SharedProgram::Status::Failed;
  if (broken.Request("broken probe", kVertex, kBroken)) {
    do {
      status = broken.Poll();
    } while (status == SharedProgram::Status::Building);
  }
  EXPECT_EQ(status, SharedProgram::Status::Failed);
  EXPECT_EQ(broken.get(), 0u);
  EXPECT_FALSE(broken.Request("broken probe", kVertex, kBroken)) << "a known failure answers at once";
  const std::string report = capture.Text();
  const std::size_t first = report.find("Fragment Shader error: program \"broken probe\"");
  EXPECT_NE(first, std::string::npos) << report;
  EXPECT_EQ(report.find("Fragment Shader error", first + 1), std::string::npos) << report;
}

// ---- Pictures: the built plugin against LedgerGrid drawing with its all-features program only ----

struct SettingsChange {
  int frame;
  std::map<std::string, float> settings;
};

struct VariantCase {
  const char* name;
  std::map<std::string, float> settings;
  int frames = 3;
  int width = 320;
  int height = 180;
  std::vector<SettingsChange> changes = {};
};

class VariantPictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kDemoClock);
    zub::test::SharedGL();
    std::string error;
    variants_ = zub::host::PluginHost::Load(ZUB_PLUGIN_PATH, &error).release();
    ASSERT_NE(variants_, nullptr) << error;
    allFeatures_ = zub::host::PluginHost::Load(ZUB_ALL_FEATURES_PLUGIN_PATH, &error).release();
    ASSERT_NE(allFeatures_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete variants_;
    delete allFeatures_;
    variants_ = allFeatures_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(zub::test::SharedGL().MakeCurrent()); }

  // Runs the case through both plugins in lock step and compares every frame's float read-back.
  static void ExpectIdenticalFrames(const VariantCase& c) {
    std::string error;
    auto withVariants = variants_->Instantiate(c.width, c.height, &error);
    ASSERT_TRUE(withVariants) << error;
    auto reference = allFeatures_->Instantiate(c.width, c.height, &error);
    ASSERT_TRUE(reference) << error;
    auto apply = [&](const std::map<std::string, float>& settings) {
      for (const auto& [name, value] : settings) {
        ASSERT_TRUE(withVariants->SetParameter(name, value)) << name;
        ASSERT_TRUE(reference->SetParameter(name, value)) << name;
      }
    };
    apply(c.settings);
    const auto target = zub::host::HostFramebuffer::Create(c.width, c.height, GL_RGBA32F);
    for (int n = 0; n < c.frames; ++n) {
      for (const SettingsChange& change : c.changes) {
        if (change.frame == n) apply(change.settings);
      }
      const auto input = zub::host::InputTexture::Create(zub::test::PinnedFigure(c.width, c.height, n));
      zub::host::GLImageF frames[2];
      zub::host::PluginInstance* instances[2] = {withVariants.get(), reference.get()};
      for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(instances[i]->SetTime(n / 60.0));
        target.Clear(1.f, 0.f, 1.f, 1.f);
        ASSERT_EQ(instances[i]->Process(input, target), ffgl::FF_SUCCESS) << c.name << " frame " << n;
        frames[i] = target.ReadFloat();
      }
      std::size_t differing = 0, first = 0;
      for (std::size_t k = 0; k < frames[0].rgba.size(); ++k) {
        if (std::memcmp(&frames[0].rgba[k], &frames[1].rgba[k], sizeof(float)) == 0) continue;
        if (differing++ == 0) first = k;
      }
      EXPECT_EQ(differing, 0u) << c.name << " frame " << n << ": first at pixel " << first / 4 % c.width << ","
                               << first / 4 / c.width << " channel " << first % 4 << ": " << frames[0].rgba[first]
                               << " against " << frames[1].rgba[first];
    }
  }

  static zub::host::PluginHost* variants_;
  static zub::host::PluginHost* allFeatures_;
};

zub::host::PluginHost* VariantPictures::variants_ = nullptr;
zub::host::PluginHost* VariantPictures::allFeatures_ = nullptr;

// From the second frame on each case draws with its state's variant.
TEST_F(VariantPictures, EveryStateDrawsTheAllFeaturesPicture) {
  const VariantCase cases[] = {
      {"every stage off", {{"Inertia", 0.f}}},
      {"defaults (inertia taps)", {}},
      {"Studio 3D", {{"Studio_3D", 0.8f}, {"Scope", 1.f}}},
      {"Volume 3D", {{"Volume_3D", 0.7f}, {"Scope", 1.f}}},
      {"motion reveal", {{"Motion_Mode", 1.f}, {"Motion", 0.7f}}},
      {"everything", {{"Studio_3D", 1.f}, {"Volume_3D", 0.6f}, {"Motion_Mode", 1.f}, {"Inertia", 2.f}, {"Scope", 1.f}}},
      // Above 4,000,000 render pixels the inertia reads the low-passed field.
      {"big output, inertia field", {{"Inertia", 2.f}, {"Scope", 1.f}}, 2, 2720, 1480},
  };
  for (const VariantCase& c : cases) ExpectIdenticalFrames(c);
}

TEST_F(VariantPictures, SwitchesMidRunKeepEveryFrameIdentical) {
  VariantCase c{"switches", {{"Scope", 1.f}}, 12};
  c.changes = {
      {3, {{"Studio_3D", 0.9f}}},
      {6, {{"Motion_Mode", 1.f}, {"Volume_3D", 0.5f}}},
      {9, {{"Studio_3D", 0.f}, {"Inertia", 0.f}}},
      {11, {{"Studio_3D", 0.9f}, {"Inertia", 1.f}}},
  };
  ExpectIdenticalFrames(c);
}

// Each first use builds in one frame and warms with a one-pixel draw before the frame's own draws in
// the next (and where the driver builds in the background, a state held for a few frames does so for
// the states one switch away): every frame while that goes on is the all-features frame bit for bit.
TEST_F(VariantPictures, FramesWhileNeighboursArePreparedStayIdentical) {
  VariantCase c{"preparing", {{"Scope", 1.f}}, 20, 160, 90};
  c.changes = {
      {14, {{"Studio_3D", 0.9f}}},
      {16, {{"Studio_3D", 0.f}, {"Motion_Mode", 1.f}}},
      {18, {{"Motion_Mode", 0.f}, {"Inertia", 0.f}}},
  };
  ExpectIdenticalFrames(c);
}

}  // namespace
