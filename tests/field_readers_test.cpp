// The fields an effect may read are drawn in every frame, whatever reads them: effects that sample the
// mask and motion fields or call the relief functions in their own words draw what the same effects
// draw with a comment that names the field helpers, and LedgerGrid's fields are bit for bit the same
// while its Studio 3D and debris (their readers) come and go as in an instance that keeps both on.
// Whole frames of the running performer, made in this process through the dispatch.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "effect/ledger_grid.h"
#include "frame/fx_base.h"
#include "host/host_gl.h"
#include "host/plugin_library.h"
#include "shell/host_entry.h"
#include "support/gl_probe.h"
#include "support/host_support.h"
#include "tools/ffgl_render/performer.h"

namespace {

using zub::test::Pointer;

// Instances fed the same host times must draw the same look.
const bool kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1) == 0;

using zub::host::GLImage;
using zub::host::GLImageF;

constexpr int kW = 320;
constexpr int kH = 180;

// One instance of `definition` drawing into its own float host framebuffer.
class Instance {
 public:
  explicit Instance(const zub::PluginDefinition& definition)
      : definition_(definition),
        input_(zub::host::InputTexture::Create(
            GLImage{kW, kH, std::vector<std::uint8_t>(static_cast<std::size_t>(kW) * kH * 4)})),
        target_(zub::host::HostFramebuffer::Create(kW, kH, GL_RGBA32F)) {
    const ffgl::FFGLViewportStruct size{0, 0, kW, kH};
    id_ = const_cast<void*>(
        zub::host::AsPointer(zub::Dispatch(definition_, ffgl::FF_INSTANTIATE_GL, Pointer(&size), nullptr)));
  }
  ~Instance() {
    if (id_) zub::Dispatch(definition_, ffgl::FF_DEINSTANTIATE_GL, Pointer(nullptr), id_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool Made() const { return id_ != nullptr; }
  zub::FXBase& effect() const { return *static_cast<zub::FXBase*>(static_cast<zub::PluginBase*>(id_)); }

  void Set(const std::map<std::string, float>& settings) {
    zub::ParameterSet& parameters = effect().Parameters();
    for (const auto& [name, value] : settings) {
      const auto index = parameters.Find(name);
      EXPECT_TRUE(index && parameters.Set(*index, value)) << name;
    }
  }

  GLImageF Frame(const GLImage& picture, double seconds) {
    glBindTexture(GL_TEXTURE_2D, input_.name());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    zub::Dispatch(definition_, ffgl::FF_SET_TIME, Pointer(&seconds), id_);
    ffgl::FFGLTextureStruct texture = input_.description();
    ffgl::FFGLTextureStruct* textures[] = {&texture};
    const ffgl::ProcessOpenGLStruct frame{1, textures, target_.framebuffer()};
    target_.Bind();
    const ffgl::FFMixed result = zub::Dispatch(definition_, ffgl::FF_PROCESS_OPENGL, Pointer(&frame), id_);
    EXPECT_EQ(result.UIntValue, ffgl::FF_SUCCESS) << "at " << seconds << " s";
    return target_.ReadFloat();
  }

 private:
  const zub::PluginDefinition& definition_;
  zub::host::InputTexture input_;
  zub::host::HostFramebuffer target_;
  void* id_ = nullptr;
};

int DifferingPixels(const GLImageF& a, const GLImageF& b) {
  EXPECT_EQ(a.rgba.size(), b.rgba.size());
  if (a.rgba.size() != b.rgba.size()) return -1;
  int differing = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4) differing += std::memcmp(&a.rgba[i], &b.rgba[i], 16) != 0;
  return differing;
}

double MeanOf(const GLImageF& image, int channel) {
  double sum = 0.0;
  for (std::size_t i = channel; i < image.rgba.size(); i += 4) sum += image.rgba[i];
  return sum / (image.rgba.size() / 4);
}

class FieldReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kDemoClock);
    ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
  }
};

// ---- effects that read the fields in their own words ----

// The mask field's large blur (b) and small blur (g) and the motion trail, sampled by name.
constexpr const char* kSamplesTheFields = R"(
void main() {
  vec2 uv = i_uv / maxUV;
  vec4 mask = texture(maskField, uv);
  vec4 moving = texture(motionField, uv);
  fragColor = vec4(mask.b, mask.g, moving.r, 1.0);
}
)";

// The relief of a finished picture, called directly.
constexpr const char* kCallsTheRelief = R"(
void main() {
  vec2 uv = i_uv / maxUV;
  fragColor = make3DPM(srcPM(uv), uv, 1.0, 0.8, 0.6);
}
)";

// A comment whose words are the field helpers' names: it can change nothing.
std::string WithComment(const char* code) {
  return std::string("// reads field(), fieldGrad() and vol3D like any other effect\n") + code;
}

// A framework effect made of `code` alone, scope "Person" by alpha.
class CodeEffect : public zub::FXBase {
 public:
  explicit CodeEffect(const std::string& code) { Setup(code, false, 0, 0); }
};

const zub::PluginDefinition kFieldsEffect = zub::MakeEffectDefinition(
    "ZFRA", "Zub Field Reader", 1, 0, []() -> zub::PluginBase* { return new CodeEffect(kSamplesTheFields); });
const zub::PluginDefinition kFieldsEffectCommented =
    zub::MakeEffectDefinition("ZFRB", "Zub Field Reader Commented", 1, 0,
                              []() -> zub::PluginBase* { return new CodeEffect(WithComment(kSamplesTheFields)); });
const zub::PluginDefinition kReliefEffect = zub::MakeEffectDefinition(
    "ZFRC", "Zub Relief Caller", 1, 0, []() -> zub::PluginBase* { return new CodeEffect(kCallsTheRelief); });
const zub::PluginDefinition kReliefEffectCommented =
    zub::MakeEffectDefinition("ZFRD", "Zub Relief Caller Commented", 1, 0,
                              []() -> zub::PluginBase* { return new CodeEffect(WithComment(kCallsTheRelief)); });

TEST_F(FieldReaders, AnEffectsOwnWordsForTheFieldsDrawWhatAnyOtherWordsDraw) {
  struct Case {
    const char* what;
    const zub::PluginDefinition* effect;
    const zub::PluginDefinition* commented;
  };
  for (const Case& c : {Case{"samples the fields", &kFieldsEffect, &kFieldsEffectCommented},
                        Case{"calls the relief", &kReliefEffect, &kReliefEffectCommented}}) {
    SCOPED_TRACE(c.what);
    Instance plain(*c.effect);
    Instance commented(*c.commented);
    ASSERT_TRUE(plain.Made() && commented.Made());
    for (int n = 0; n < 8; ++n) {
      const double seconds = 2.7 + n / 30.0;  // the performer runs right
      GLImage picture;
      zub::render::DrawPerformer(seconds, kW, kH, &picture);
      const GLImageF got = plain.Frame(picture, seconds);
      const GLImageF expected = commented.Frame(picture, seconds);
      EXPECT_EQ(DifferingPixels(got, expected), 0) << "frame " << n;
      if (c.effect == &kFieldsEffect && n == 7) {
        // The performer fills a good part of the frame: its large blur and its trail are far from 0.
        EXPECT_GT(MeanOf(got, 0), 0.05) << "the large blur";
        EXPECT_GT(MeanOf(got, 2), 0.005) << "the motion trail";
      }
    }
  }
}

// ---- LedgerGrid's fields while their readers come and go ----

// LedgerGrid keeping the mask and motion fields that its main pass is handed (units 1 and 3), each
// frame, as they are when the effect program draws.
class FieldKeepingLedgerGrid : public Vyro_LedgerGrid {
 public:
  std::vector<float> mask;
  std::vector<float> motion;

 protected:
  void PreDraw() override {
    mask = BoundTexels(1);
    motion = BoundTexels(3);
  }

 private:
  static std::vector<float> BoundTexels(int unit) {
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<float> texels(static_cast<std::size_t>(width) * height * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    glActiveTexture(static_cast<GLenum>(active));
    return texels;
  }
};

const zub::PluginDefinition kFieldKeeping = zub::MakeEffectDefinition(
    "ZFRK", "Zub Field Keeping", 1, 0, []() -> zub::PluginBase* { return new FieldKeepingLedgerGrid(); });

TEST_F(FieldReaders, LedgerGridsFieldsStayTheSameWhileTheirReadersComeAndGo) {
  constexpr float kSparks = 9.f;  // "Material" option
  const std::map<std::string, float> nobody = {{"Studio_3D", 0.f}, {"Debris", 0.f}, {"Material", 0.f}};
  const std::map<std::string, float> relief = {{"Studio_3D", 1.f}, {"Debris", 0.f}, {"Material", 0.f}};
  const std::map<std::string, float> debris = {{"Studio_3D", 0.f}, {"Debris", 1.f}, {"Material", kSparks}};
  const std::map<std::string, float> both = {{"Studio_3D", 1.f}, {"Debris", 1.f}, {"Material", kSparks}};
  // Four frames each: nobody, the relief, debris, nobody again, both; the other instance keeps both.
  const std::map<std::string, float>* steps[] = {&nobody, &relief, &debris, &nobody, &both};
  Instance coming(kFieldKeeping);
  Instance always(kFieldKeeping);
  ASSERT_TRUE(coming.Made() && always.Made());
  always.Set(both);
  auto& comingFields = static_cast<FieldKeepingLedgerGrid&>(coming.effect());
  auto& alwaysFields = static_cast<FieldKeepingLedgerGrid&>(always.effect());
  int n = 0;
  for (const auto* step : steps) {
    coming.Set(*step);
    for (int k = 0; k < 4; ++k, ++n) {
      const double seconds = 2.7 + n / 30.0;
      GLImage picture;
      zub::render::DrawPerformer(seconds, kW, kH, &picture);
      coming.Frame(picture, seconds);
      always.Frame(picture, seconds);
      ASSERT_FALSE(alwaysFields.mask.empty());
      ASSERT_FALSE(alwaysFields.motion.empty());
      EXPECT_TRUE(comingFields.mask == alwaysFields.mask) << "mask field, frame " << n;
      EXPECT_TRUE(comingFields.motion == alwaysFields.motion) << "motion field, frame " << n;
    }
  }
  float trail = 0.f;
  for (std::size_t i = 0; i < alwaysFields.motion.size(); i += 4) trail = std::max(trail, alwaysFields.motion[i]);
  EXPECT_GT(trail, 0.5f) << "the performer leaves a trail";
}

}  // namespace
