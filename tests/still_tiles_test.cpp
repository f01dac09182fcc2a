// The main pass drawn tile by tile under the motion reveal at full strength: the tiles where the
// reveal is still shown by a program that reads only the input, the others by the frame's program.
// Whole LedgerGrid frames of the running performer, made in this process through the dispatch, drawn
// once by tiles and once whole, must agree to the bit, over the host's whole framebuffer, over a
// viewport with partial tiles inside a larger one, and at an output big enough for the inertia's
// low-passed field (whose sampler unit the tiles must leave alone).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "effect/ledger_grid.h"
#include "host/host_gl.h"
#include "host/plugin_library.h"
#include "shell/host_entry.h"
#include "support/gl_probe.h"
#include "support/host_support.h"
#include "tools/ffgl_render/performer.h"

namespace {

using zub::test::Pointer;

// Two instances fed the same host times must draw the same look.
const bool kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1) == 0;

using zub::host::GLImage;

constexpr int kW = 320;
constexpr int kH = 180;

// LedgerGrid with the main pass's tile switch in reach.
class TiledLedgerGrid : public Vyro_LedgerGrid {
 public:
  using zub::FXBase::AllowStillTiles;
  using zub::FXBase::LastFrameByTiles;
};

const zub::PluginDefinition& Definition() {
  static const zub::PluginDefinition definition = zub::MakeEffectDefinition(
      "ZSTT", "Zub Still Tiles", 1, 0, []() -> zub::PluginBase* { return new TiledLedgerGrid(); });
  return definition;
}

// One instance drawing into its own float host framebuffer of width x height over `viewport`, the
// rest of which holds a marker colour.
class Instance {
 public:
  Instance(const std::map<std::string, float>& settings, std::array<GLint, 4> viewport, bool byTiles, int width = kW,
           int height = kH)
      : input_(zub::host::InputTexture::Create(
            GLImage{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)})),
        target_(zub::host::HostFramebuffer::Create(width, height, GL_RGBA32F)),
        viewport_(viewport) {
    target_.Clear(0.25f, -1.f, 0.5f, 2.f);
    const ffgl::FFGLViewportStruct size{static_cast<GLuint>(viewport[0]), static_cast<GLuint>(viewport[1]),
                                        static_cast<GLuint>(viewport[2]), static_cast<GLuint>(viewport[3])};
    id_ = const_cast<void*>(
        zub::host::AsPointer(zub::Dispatch(Definition(), ffgl::FF_INSTANTIATE_GL, Pointer(&size), nullptr)));
    if (!id_) return;
    effect().AllowStillTiles(byTiles);
    zub::ParameterSet& parameters = effect().Parameters();
    for (const auto& [name, value] : settings) {
      const auto index = parameters.Find(name);
      EXPECT_TRUE(index && parameters.Set(*index, value)) << name;
    }
  }
  ~Instance() {
    if (id_) zub::Dispatch(Definition(), ffgl::FF_DEINSTANTIATE_GL, Pointer(nullptr), id_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool Made() const { return id_ != nullptr; }
  TiledLedgerGrid& effect() const { return *static_cast<TiledLedgerGrid*>(static_cast<zub::PluginBase*>(id_)); }

  void Frame(const GLImage& picture, double seconds) {
    glBindTexture(GL_TEXTURE_2D, input_.name());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    picture.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    zub::Dispatch(Definition(), ffgl::FF_SET_TIME, Pointer(&seconds), id_);
    ffgl::FFGLTextureStruct texture = input_.description();
    ffgl::FFGLTextureStruct* textures[] = {&texture};
    const ffgl::ProcessOpenGLStruct frame{1, textures, target_.framebuffer()};
    glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer());
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    const ffgl::FFMixed result = zub::Dispatch(Definition(), ffgl::FF_PROCESS_OPENGL, Pointer(&frame), id_);
    EXPECT_EQ(result.UIntValue, ffgl::FF_SUCCESS) << "at " << seconds << " s";
    EXPECT_EQ(zub::host::CheckGLStateContract(target_.framebuffer(), viewport_), "") << "at " << seconds << " s";
  }

  zub::host::GLImageF Output() const { return target_.ReadFloat(); }

 private:
  zub::host::InputTexture input_;
  zub::host::HostFramebuffer target_;
  std::array<GLint, 4> viewport_;
  void* id_ = nullptr;
};

class StillTiles : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { zub::Dispatch(Definition(), ffgl::FF_DEINITIALISE, Pointer(nullptr), nullptr); }
  void SetUp() override {
    ASSERT_TRUE(kDemoClock);
    ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
  }
};

TEST_F(StillTiles, FramesDrawnByTilesEqualFramesDrawnWhole) {
  const std::map<std::string, float> reveal = {
      {"Scope", 1.f}, {"Motion_Mode", 1.f}, {"Motion", 1.f}, {"Studio_3D", 1.f}};
  const std::map<std::string, float> revealWithInertia = {
      {"Scope", 1.f}, {"Motion_Mode", 1.f}, {"Motion", 1.f}, {"Inertia", 2.f}};
  struct Case {
    const char* name;
    const std::map<std::string, float>* settings;
    int width, height;
    std::array<GLint, 4> viewport;
    int frames;
  };
  constexpr int kBigW = 2720, kBigH = 1480;  // above 4 million pixels: the inertia reads its low-passed field
  const Case cases[] = {{"whole framebuffer", &reveal, kW, kH, {0, 0, kW, kH}, 12},
                        {"inner viewport", &reveal, kW, kH, {6, 4, 301, 171}, 12},
                        {"big output, inertia field", &revealWithInertia, kBigW, kBigH, {0, 0, kBigW, kBigH}, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int kW = c.width, kH = c.height;
    Instance tiles(*c.settings, c.viewport, true, kW, kH);
    Instance whole(*c.settings, c.viewport, false, kW, kH);
    ASSERT_TRUE(tiles.Made() && whole.Made());
    int framesByTiles = 0;
    for (int n = 0; n < c.frames; ++n) {
      const double seconds = 2.7 + n / 30.0;  // the performer runs right
      GLImage picture;
      zub::render::DrawPerformer(seconds, kW, kH, &picture);
      tiles.Frame(picture, seconds);
      whole.Frame(picture, seconds);
      framesByTiles += tiles.effect().LastFrameByTiles();
      EXPECT_FALSE(whole.effect().LastFrameByTiles());
      const zub::host::GLImageF a = tiles.Output();
      const zub::host::GLImageF b = whole.Output();
      ASSERT_EQ(a.rgba.size(), b.rgba.size());
      int differing = 0;
      for (std::size_t i = 0; i < a.rgba.size(); i += 4) differing += std::memcmp(&a.rgba[i], &b.rgba[i], 16) != 0;
      EXPECT_EQ(differing, 0) << "frame " << n;
      // Outside the viewport the marker stays.
      int outsideDrawn = 0;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const bool inside = x >= c.viewport[0] && x < c.viewport[0] + c.viewport[2] && y >= c.viewport[1] &&
                              y < c.viewport[1] + c.viewport[3];
          outsideDrawn += !inside && (a.At(x, y)[1] != -1.f || a.At(x, y)[3] != 2.f);
        }
      }
      EXPECT_EQ(outsideDrawn, 0) << "frame " << n;
    }
    EXPECT_GE(framesByTiles, c.frames - 2);
  }
}

TEST_F(StillTiles, OnlyTheRevealAtFullStrengthDrawsByTiles) {
  const std::array<GLint, 4> viewport = {0, 0, kW, kH};
  struct Case {
    std::map<std::string, float> settings;
    bool byTiles;
  };
  const Case cases[] = {
      {{{"Scope", 1.f}, {"Motion_Mode", 1.f}, {"Motion", 1.f}}, true},
      {{{"Scope", 1.f}, {"Motion_Mode", 1.f}, {"Motion", 0.99f}}, false},  // the look shows everywhere, faintly
      {{{"Scope", 1.f}, {"Motion_Mode", 0.f}}, false},
  };
  for (const Case& c : cases) {
    Instance instance(c.settings, viewport, true);
    ASSERT_TRUE(instance.Made());
    for (int n = 0; n < 3; ++n) {
      GLImage picture;
      zub::render::DrawPerformer(2.7 + n / 30.0, kW, kH, &picture);
      instance.Frame(picture, 2.7 + n / 30.0);
    }
    EXPECT_EQ(instance.effect().LastFrameByTiles(), c.byTiles) << "case " << (&c - cases);
  }
}

}  // namespace
