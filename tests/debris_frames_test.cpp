// Debris in whole LedgerGrid frames, made in this process through the dispatch as a host makes them,
// so that the pieces can be read back after every frame: the running performer sheds Sparks that fly
// and fall; "Collide" 0 lets pieces through the body and "Ground" 0 out through the bottom of the
// frame; a simulation program that does not compile leaves the ordinary picture, is not tried
// again every frame, and is tried anew after the GL tear-down; and Gas Fire shaded at a reduced
// resolution on large outputs stays close to its exact render on the performer and the walking figures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "effect/ledger_grid.h"
#include "host/frame_compare.h"
#include "host/host_gl.h"
#include "host/plugin_library.h"
#include "shell/host_entry.h"
#include "support/gl_probe.h"
#include "support/host_support.h"
#include "support/walking_figures.h"
#include "tools/ffgl_render/performer.h"

namespace {

using zub::test::Pointer;

// The plugin reads FX_DEMO_CLOCK once: set before any test of this binary makes a frame, so that two
// instances fed the same host times draw the same look.
const bool kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1) == 0;

using zub::host::GLImage;

constexpr int kW = 320;
constexpr int kH = 180;
constexpr float kPerson = 1.f;
constexpr int kSparksRow = 7;
constexpr float kSparks = kSparksRow + 2.f;  // the "Material" option, after None and Auto

// LedgerGrid with its debris stage in reach.
class WatchedLedgerGrid : public Vyro_LedgerGrid {
 public:
  using zub::FXBase::Debris;
};

const zub::PluginDefinition& WatchedDefinition() {
  static const zub::PluginDefinition definition = zub::MakeEffectDefinition(
      "ZDBW", "Zub Debris Watch", 1, 0, []() -> zub::PluginBase* { return new WatchedLedgerGrid(); });
  return definition;
}

// One piece as the four state textures hold it.
struct Piece {
  float x, y, vx, vy;
  float life, grav, ang, spin;
  float size, sd, spawned, lifeS;
  float z, vz, tilt, tiltSpeed;
  bool Alive() const { return life > 0.f; }
};
static_assert(sizeof(Piece) == 16 * sizeof(float), "the four stages' values in order");

// One instance, made, fed and torn down through the dispatch; its frames go into a host framebuffer.
class GridInstance {
 public:
  explicit GridInstance(std::map<std::string, float> settings, int width = kW, int height = kH)
      : width_(width),
        height_(height),
        input_(zub::host::InputTexture::Create(
            GLImage{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)})),
        target_(zub::host::HostFramebuffer::Create(width, height)) {
    const ffgl::FFGLViewportStruct viewport{0, 0, static_cast<ffgl::FFUInt32>(width),
                                            static_cast<ffgl::FFUInt32>(height)};
    id_ = const_cast<void*>(
        zub::host::AsPointer(zub::Dispatch(WatchedDefinition(), ffgl::FF_INSTANTIATE_GL, Pointer(&viewport), nullptr)));
    if (!id_) return;
    zub::ParameterSet& parameters = grid().Parameters();
    for (const auto& [name, value] : settings) {
      const auto index = parameters.Find(name);
      EXPECT_TRUE(index && parameters.Set(*index, value)) << name;
    }
  }
  ~GridInstance() {
    if (id_) zub::Dispatch(WatchedDefinition(), ffgl::FF_DEINSTANTIATE_GL, Pointer(nullptr), id_);
  }
  GridInstance(const GridInstance&) = delete;
  GridInstance& operator=(const GridInstance&) = delete;

  bool Made() const { return id_ != nullptr; }
  WatchedLedgerGrid& grid() const { return *static_cast<WatchedLedgerGrid*>(static_cast<zub::PluginBase*>(id_)); }

  // Draws `picture` at host time `seconds`; checks the result and the GL state handed back.
  void Frame(const GLImage& picture, double seconds) {
    glBindTexture(GL_TEXTURE_2D, input_.name());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    zub::Dispatch(WatchedDefinition(), ffgl::FF_SET_TIME, Pointer(&seconds), id_);
    ffgl::FFGLTextureStruct texture = input_.description();
    ffgl::FFGLTextureStruct* textures[] = {&texture};
    const ffgl::ProcessOpenGLStruct frame{1, textures, target_.framebuffer()};
    target_.Bind();
    const std::array<GLint, 4> viewport = zub::host::CurrentViewport();
    const ffgl::FFMixed result = zub::Dispatch(WatchedDefinition(), ffgl::FF_PROCESS_OPENGL, Pointer(&frame), id_);
    EXPECT_EQ(result.UIntValue, ffgl::FF_SUCCESS) << "at " << seconds << " s";
    EXPECT_EQ(zub::host::CheckGLStateContract(target_.framebuffer(), viewport), "") << "at " << seconds << " s";
  }

  GLImage Output() const { return target_.ReadRGBA8(); }

  // Every piece after the last frame; all dead before the first frame with debris.
  std::vector<Piece> Pieces() const {
    std::vector<Piece> pieces(zub::kDebrisPieceCount, Piece{});
    if (grid().Debris().StateTexture(0) == 0) return pieces;
    std::vector<float> texels(zub::kDebrisPieceCount * 4);
    for (int stage = 0; stage < 4; ++stage) {
      glBindTexture(GL_TEXTURE_2D, grid().Debris().StateTexture(stage));
      glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
      for (int i = 0; i < zub::kDebrisPieceCount; ++i) {
        std::memcpy(reinterpret_cast<unsigned char*>(&pieces[i]) + stage * 4 * sizeof(float), &texels[i * 4],
                    4 * sizeof(float));
      }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return pieces;
  }

 private:
  int width_;
  int height_;
  zub::host::InputTexture input_;
  zub::host::HostFramebuffer target_;
  void* id_ = nullptr;
};

class DebrisFrames : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    // The dispatch's prototype instance, made by the first instantiation.
    zub::Dispatch(WatchedDefinition(), ffgl::FF_DEINITIALISE, Pointer(nullptr), nullptr);
  }
  void SetUp() override {
    ASSERT_TRUE(kDemoClock);
    ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
  }
};

GLImage PerformerAt(double seconds) {
  GLImage picture;
  zub::render::DrawPerformer(seconds, kW, kH, &picture);
  return picture;
}

// From the end of the performer's jump: it runs right from 2.8 s of its loop, stops dead at 3.4 s and
// waves.
constexpr double kRunStart = 2.7;
constexpr int kRunFrames = 60;

// Every frame's input picture and the pieces after that frame.
struct PerformerRun {
  std::vector<GLImage> pictures;
  std::vector<std::vector<Piece>> pieces;
};

// The run under Person scope with Sparks at "Debris" 1, and `settings` on top.
PerformerRun RunPerformer(const std::map<std::string, float>& settings) {
  std::map<std::string, float> all = {{"Scope", kPerson}, {"Material", kSparks}, {"Debris", 1.f}};
  for (const auto& [name, value] : settings) all[name] = value;
  GridInstance instance(all);
  PerformerRun run;
  if (!instance.Made()) {
    ADD_FAILURE() << "no instance";
    return run;
  }
  for (int n = 0; n < kRunFrames; ++n) {
    const double seconds = kRunStart + n / 60.0;
    run.pictures.push_back(PerformerAt(seconds));
    instance.Frame(run.pictures.back(), seconds);
    run.pieces.push_back(instance.Pieces());
  }
  return run;
}

// "Collide" and "Ground" at 1, as most tests here see it; made once.
const PerformerRun& DefaultRun() {
  static const PerformerRun run = RunPerformer({{"Collide", 1.f}, {"Ground", 1.f}});
  return run;
}

// Calls `visit(before, after, frame)` for each piece followed from one frame into the next: alive in
// both and not born again in between.
template <typename Visit>
void ForEachFollowedPiece(const PerformerRun& run, const Visit& visit) {
  for (std::size_t f = 1; f < run.pieces.size(); ++f) {
    for (int i = 0; i < zub::kDebrisPieceCount; ++i) {
      const Piece& before = run.pieces[f - 1][i];
      const Piece& after = run.pieces[f][i];
      if (before.Alive() && after.Alive() && after.spawned < 0.5f) visit(before, after, f);
    }
  }
}

TEST_F(DebrisFrames, RunningPerformerShedsSparksThatMoveAndFall) {
  const PerformerRun& run = DefaultRun();
  int mostAlive = 0;
  for (const std::vector<Piece>& pieces : run.pieces) {
    mostAlive = std::max(mostAlive, static_cast<int>(std::count_if(pieces.begin(), pieces.end(),
                                                                   [](const Piece& p) { return p.Alive(); })));
  }
  int followed = 0, moved = 0, aloft = 0, fallingFaster = 0;
  double rise = 0.0;
  ForEachFollowedPiece(run, [&](const Piece& before, const Piece& after, std::size_t) {
    ++followed;
    moved += std::hypot(after.x - before.x, after.y - before.y) > 1e-4f;
    rise += after.y - before.y;
    // Clear of the floor, the vertical speed drops under gravity from any speed above the terminal one.
    if (before.y > 0.1f && after.y > 0.1f) {
      ++aloft;
      fallingFaster += after.vy < before.vy;
    }
  });
  std::printf(
      "[ measured ] at most %d pieces alive; %d followed from frame to frame: %.3f moved, mean rise %.5f "
      "a frame; %d aloft, %.3f falling faster\n",
      mostAlive, followed, static_cast<double>(moved) / followed, rise / followed, aloft,
      static_cast<double>(fallingFaster) / aloft);
  EXPECT_GE(mostAlive, 64) << "the running body sheds pieces";
  ASSERT_GT(followed, 1000);
  EXPECT_GT(moved, 0.95 * followed) << "live pieces move from frame to frame";
  EXPECT_LT(rise / followed, -1e-3) << "and sink on average";
  EXPECT_GT(fallingFaster, 0.85 * aloft) << "gravity pulls their vertical speed down";
}

// ---- "Collide" and "Ground" ----

// Piece-frames of a piece old enough for the body to act on it, at the body's depth, over the body.
int PiecesInsideTheBody(const PerformerRun& run) {
  const float life = zub::kDebrisMaterials[kSparksRow].mLife;
  int inside = 0;
  for (std::size_t f = 0; f < run.pieces.size(); ++f) {
    for (const Piece& p : run.pieces[f]) {
      const int x = static_cast<int>(p.x * kW), y = static_cast<int>(p.y * kH);
      if (!p.Alive() || (1.f - p.life) * life < 0.1f || std::fabs(p.z) > 0.28f) continue;
      inside += x >= 0 && y >= 0 && x < kW && y < kH && run.pictures[f].At(x, y)[3] > 127;
    }
  }
  return inside;
}

// Pieces that die in the frame after one below the bottom of the frame.
int DeathsBelowTheFrame(const PerformerRun& run) {
  int deaths = 0;
  for (std::size_t f = 1; f < run.pieces.size(); ++f) {
    for (int i = 0; i < zub::kDebrisPieceCount; ++i) {
      const Piece& before = run.pieces[f - 1][i];
      deaths += before.Alive() && before.y < 0.f && !run.pieces[f][i].Alive();
    }
  }
  return deaths;
}

// Pieces live only within the bounds where they die, and one that fell below the frame stays there.
void ExpectNoneReturnsFromBelowTheFrame(const PerformerRun& run) {
  int outside = 0, returned = 0;
  for (const std::vector<Piece>& pieces : run.pieces) {
    for (const Piece& p : pieces) {
      outside += p.Alive() && !(p.x >= -0.2f && p.x <= 1.2f && p.y >= -0.2f && p.y <= 1.35f);
    }
  }
  ForEachFollowedPiece(
      run, [&](const Piece& before, const Piece& after, std::size_t) { returned += before.y < 0.f && after.y >= 0.f; });
  EXPECT_EQ(outside, 0) << "live piece-frames beyond the bounds where pieces die";
  EXPECT_EQ(returned, 0) << "pieces back in the frame after falling below it";
}

struct SwitchCase {
  const char* parameter;  // 1 in one run (the default run), 0 in the other
  const char* counted;
  int (*count)(const PerformerRun&);
  int leastWhenOff;
  float largestShareWhenOn;  // of the count with the switch off
};

void PrintTo(const SwitchCase& c, std::ostream* out) {
  *out << c.parameter;
}

class DebrisSwitches : public DebrisFrames, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(DebrisSwitches, SwitchedOffLetsPiecesThrough) {
  const SwitchCase& c = GetParam();
  const PerformerRun& on = DefaultRun();
  const PerformerRun off = RunPerformer({{c.parameter, 0.f}});
  const int countOn = c.count(on), countOff = c.count(off);
  std::printf("[ measured ] %s: %s %d at 1, %d at 0\n", c.parameter, c.counted, countOn, countOff);
  EXPECT_GE(countOff, c.leastWhenOff);
  EXPECT_LE(countOn, c.largestShareWhenOn * countOff);
  ExpectNoneReturnsFromBelowTheFrame(on);
  ExpectNoneReturnsFromBelowTheFrame(off);
}

INSTANTIATE_TEST_SUITE_P(Parameters, DebrisSwitches,
                         ::testing::Values(
                             // The body bounces pieces off and pushes them out; at 0 they fly and fall through it.
                             SwitchCase{"Collide", "piece-frames inside the body", PiecesInsideTheBody, 200, 0.25f},
                             // The floor holds every piece; at 0 they fall out of the frame and die below it.
                             SwitchCase{"Ground", "deaths below the frame", DeathsBelowTheFrame, 10, 0.f}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                           return std::string(info.param.parameter);
                         });

// ---- A simulation program that does not compile ----

// Eight frames of the running performer through an instance whose debris program does not compile and
// one without debris: the same pictures, and the failure reported once, on the first frame, naming
// `program`.
void ExpectOrdinaryFramesReportedOnce(GridInstance& broken, GridInstance& ordinary, const std::string& program) {
  for (int n = 0; n < 8; ++n) {
    const double seconds = 2.9 + n / 60.0;
    const GLImage picture = PerformerAt(seconds);
    zub::test::StderrCapture report;
    broken.Frame(picture, seconds);
    const std::string text = report.Text();
    ordinary.Frame(picture, seconds);
    if (n == 0) {
      EXPECT_NE(text.find("program \"" + program), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, "") << "frame " << n;
    }
    EXPECT_TRUE(broken.Output().rgba == ordinary.Output().rgba) << "frame " << n;
  }
}

TEST_F(DebrisFrames, SimulationThatDoesNotCompileLeavesTheOrdinaryFrameUntilTheGLIsSetUpAgain) {
  GridInstance broken({{"Scope", kPerson}, {"Material", kSparks}, {"Debris", 1.f}});
  GridInstance ordinary({{"Scope", kPerson}, {"Material", kSparks}, {"Debris", 0.f}});
  ASSERT_TRUE(broken.Made() && ordinary.Made());
  int attempts = 0;
  bool breakIt = true;
  broken.grid().Debris().EditSimulationSource([&](std::string& source) {
    ++attempts;
    if (breakIt) source += "\nnot a declaration;\n";
  });
  ExpectOrdinaryFramesReportedOnce(broken, ordinary, "debris simulation\"");
  EXPECT_EQ(attempts, 1) << "a failed compile is not tried again every frame";

  // The GL tear-down and set-up of the same instance: the next frame that wants debris tries again.
  breakIt = false;
  const ffgl::FFGLViewportStruct viewport{0, 0, kW, kH};
  EXPECT_EQ(broken.grid().DeInitGL(), ffgl::FF_SUCCESS);
  ASSERT_EQ(broken.grid().InitGL(viewport), ffgl::FF_SUCCESS);
  for (int n = 8; n < 16; ++n) {
    const double seconds = 2.9 + n / 60.0;
    broken.Frame(PerformerAt(seconds), seconds);
  }
  EXPECT_EQ(attempts, 2);
  const std::vector<Piece> pieces = broken.Pieces();
  EXPECT_GT(std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.Alive(); }), 0)
      << "the compiled simulation sheds pieces";
}

TEST_F(DebrisFrames, ShapeProgramThatDoesNotCompileSwitchesDebrisOffBeforeTheFrameIsCommittedToIt) {
  GridInstance broken({{"Scope", kPerson}, {"Material", kSparks}, {"Debris", 1.f}});
  GridInstance ordinary({{"Scope", kPerson}, {"Material", kSparks}, {"Debris", 0.f}});
  ASSERT_TRUE(broken.Made() && ordinary.Made());
  int attempts = 0;
  broken.grid().Debris().EditShapeSource([&](std::string& source) {
    ++attempts;
    source += "\nnot a declaration;\n";
  });
  ExpectOrdinaryFramesReportedOnce(broken, ordinary, "debris draw, tiles with pieces");
  EXPECT_EQ(attempts, 1) << "a failed compile is not tried again every frame";
  // Debris is off: no step was simulated unseen, and the pieces are as they were (none born).
  EXPECT_EQ(broken.grid().Debris().FrameCounter(), 0);
  const std::vector<Piece> pieces = broken.Pieces();
  EXPECT_EQ(std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.Alive(); }), 0);
}

// ---- Gas Fire at the output's size ----

constexpr int kGasFireRow = 5;
constexpr float kGasFire = kGasFireRow + 2.f;

// The walking figures of the key tests, keyed as the difference key keys them (the figures covered,
// the hole in the first filled), premultiplied and scaled bilinearly to the output, rows bottom-up.
// The footage runs at 15 frames a second under a host at 60, and loops.
GLImage KeyedWalkingFiguresAt(int hostFrame, int width, int height) {
  using Footage = zub::test::WalkingFigures;
  const int n = hostFrame / 4 % Footage::kFrames;
  const zub::host::PngImage frame = Footage::Frame(n);
  std::vector<float> keyed(frame.rgba.size());
  for (int y = 0; y < Footage::kHeight; ++y) {
    for (int x = 0; x < Footage::kWidth; ++x) {
      const bool figure = Footage::Inside(Footage::Tall(n), x, y) || Footage::Inside(Footage::Square(n), x, y);
      const std::size_t i = (static_cast<std::size_t>(Footage::kHeight - 1 - y) * Footage::kWidth + x) * 4;
      const std::uint8_t* p = &frame.rgba[(static_cast<std::size_t>(y) * Footage::kWidth + x) * 4];
      for (int c = 0; c < 3; ++c) keyed[i + c] = figure ? p[c] : 0.f;
      keyed[i + 3] = figure ? 255.f : 0.f;
    }
  }
  GLImage picture{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  const auto texel = [&](int x, int y, int c) {
    x = std::clamp(x, 0, Footage::kWidth - 1);
    y = std::clamp(y, 0, Footage::kHeight - 1);
    return keyed[(static_cast<std::size_t>(y) * Footage::kWidth + x) * 4 + c];
  };
  for (int y = 0; y < height; ++y) {
    const float v = (y + 0.5f) * Footage::kHeight / height - 0.5f;
    const int y0 = static_cast<int>(std::floor(v));
    const float fy = v - y0;
    for (int x = 0; x < width; ++x) {
      const float u = (x + 0.5f) * Footage::kWidth / width - 0.5f;
      const int x0 = static_cast<int>(std::floor(u));
      const float fx = u - x0;
      std::uint8_t* out = &picture.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      for (int c = 0; c < 4; ++c) {
        const float top = texel(x0, y0, c) * (1.f - fx) + texel(x0 + 1, y0, c) * fx;
        const float bottom = texel(x0, y0 + 1, c) * (1.f - fx) + texel(x0 + 1, y0 + 1, c) * fx;
        out[c] = static_cast<std::uint8_t>(std::lround(top * (1.f - fy) + bottom * fy));
      }
    }
  }
  return picture;
}

enum class Scene { kPerformer, kWalkingFigures };

struct GasFireCase {
  Scene scene;
  int width, height;
  std::vector<int> compared;  // frames held to the exact render, in increasing order
};

void PrintTo(const GasFireCase& c, std::ostream* out) {
  *out << (c.scene == Scene::kPerformer ? "performer " : "walking figures ") << c.width << "x" << c.height;
}

class GasFireShading : public DebrisFrames, public ::testing::WithParamInterface<GasFireCase> {};

// Gas Fire's puffs, soft and large, are shaded at a reduced resolution on large outputs: on real
// scenes, every compared frame stays within the close rule of the exact render at the output's size
// (99.9 % of bytes within 3/255 and at most 24 pixels beyond 8/255), with dozens of puffs alive.
TEST_P(GasFireShading, StaysCloseToTheExactRender) {
  const GasFireCase& c = GetParam();
  const std::map<std::string, float> settings = {{"Scope", kPerson}, {"Material", kGasFire}, {"Debris", 1.f}};
  GridInstance reduced(settings, c.width, c.height);
  GridInstance exact(settings, c.width, c.height);
  ASSERT_TRUE(reduced.Made() && exact.Made());
  exact.grid().Debris().ShadeExactly(true);
  std::size_t next = 0;
  GLImage picture;
  for (int n = 0; next < c.compared.size(); ++n) {
    const double seconds = (c.scene == Scene::kPerformer ? kRunStart : 0.0) + n / 60.0;
    if (c.scene == Scene::kPerformer) {
      zub::render::DrawPerformer(seconds, c.width, c.height, &picture);
    } else {
      picture = KeyedWalkingFiguresAt(n, c.width, c.height);
    }
    reduced.Frame(picture, seconds);
    exact.Frame(picture, seconds);
    if (n != c.compared[next]) continue;
    ++next;
    const zub::host::FrameDifference difference = zub::host::CompareFrames(reduced.Output(), exact.Output());
    const std::vector<Piece> pieces = reduced.Pieces();
    const auto alive = std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.Alive(); });
    std::printf("[ measured ] frame %d, %d puffs: %s; %s\n", n, static_cast<int>(alive), difference.ShareLine().c_str(),
                difference.HistogramLine().c_str());
    EXPECT_TRUE(difference.MatchesClosely())
        << "frame " << n << ": " << difference.ShareLine() << ", " << difference.OutlierLine();
    EXPECT_GE(alive, 32) << "frame " << n << ": the body sheds puffs";
    EXPECT_GT(difference.pixelsDiffering, 0u) << "frame " << n << ": shaded at a reduced resolution, not exactly";
  }
}

INSTANTIATE_TEST_SUITE_P(RealScenes, GasFireShading,
                         ::testing::Values(GasFireCase{Scene::kPerformer, 1280, 720, {30, 45, 60}},
                                           GasFireCase{Scene::kPerformer, 1920, 1080, {30, 45, 60}},
                                           GasFireCase{Scene::kPerformer, 1281, 721, {30, 45, 60}},
                                           GasFireCase{Scene::kPerformer, 3840, 2160, {45}},
                                           GasFireCase{Scene::kWalkingFigures, 1280, 720, {30, 45, 60}},
                                           GasFireCase{Scene::kWalkingFigures, 1920, 1080, {30, 45, 60}},
                                           GasFireCase{Scene::kWalkingFigures, 1281, 721, {30, 45, 60}},
                                           GasFireCase{Scene::kWalkingFigures, 3840, 2160, {45}}),
                         [](const ::testing::TestParamInfo<GasFireCase>& info) {
                           return std::string(info.param.scene == Scene::kPerformer ? "Performer" : "WalkingFigures") +
                                  std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
