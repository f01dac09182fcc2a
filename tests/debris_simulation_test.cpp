// The debris simulation on real pixels: where pieces are born (outline, motion, solid effect, a moving
// body; drips from a still one), one written piece stepped once against the update computed on the CPU
// (exact drag, the body, floor, walls, death), the atlas tile of a newborn piece, sizes the preparation
// refuses, the frame seed's spread, and through the plugin: the ordinary picture whenever debris is off
// and steady debris frames that allocate nothing.
#include "bodies/debris_simulation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/allocation_probe.h"
#include "bodies/physics_field.h"
#include "host/host_gl.h"
#include "pipeline/motion_field.h"
#include "support/gl_probe.h"
#include "support/hash_reference.h"
#include "support/pinned_frames.h"
#include "support/plugin_suite.h"

namespace {

// The plugin reads FX_DEMO_CLOCK once: set before any test of this binary loads it.
const bool kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1) == 0;

using zub::kDebrisMaterials;
using zub::kDebrisPieceCount;

constexpr int kW = 160;  // fields and effect image
constexpr int kH = 90;
constexpr float kAspect = static_cast<float>(kW) / kH;
constexpr float kDt = 1.f / 60.f;

enum Row { kFragment, kSolid, kLeaf, kWater, kViscous, kGasFire, kLight, kSparks, kSand, kDigital };

// The simulation's numbers of the ten materials as they are written down, one line per field across the
// rows (Fragment, Solid, Leaf Paper, Water, Viscous, Gas Fire, Light, Sparks, Sand Dust, Digital): the
// expected updates are worked out from these, so a wrong number in the code's own table shows.
using ByRow = std::array<float, zub::kDebrisMaterialCount>;
constexpr ByRow kWrittenG{0.03f, 4.9f, 4.9f, 4.9f, 4.9f, -0.9f, 0.f, 2.2f, 4.9f, 3.f};
constexpr ByRow kWrittenTau{0.3f, 2.5f, 0.09f, 1.5f, 0.9f, 0.45f, 0.35f, 0.7f, 0.22f, 0.6f};
constexpr ByRow kWrittenInherit{2.f, 1.2f, 1.4f, 1.3f, 0.9f, 0.8f, 0.7f, 1.6f, 1.1f, 1.f};
constexpr ByRow kWrittenPop{0.13f, 0.35f, 0.2f, 0.45f, 0.15f, 0.1f, 0.08f, 0.3f, 0.15f, 0.12f};
constexpr ByRow kWrittenSpin{3.5f, 6.f, 1.5f, 0.f, 0.f, 0.8f, 0.f, 0.f, 0.f, 0.f};
constexpr ByRow kWrittenLife{1.8f, 2.2f, 3.f, 1.4f, 1.6f, 2.f, 1.f, 0.9f, 1.6f, 1.2f};
constexpr ByRow kWrittenSizeMin{0.012f, 0.012f, 0.016f, 0.004f, 0.008f, 0.02f, 0.006f, 0.004f, 0.003f, 0.008f};
constexpr ByRow kWrittenSizeMax{0.034f, 0.03f, 0.032f, 0.012f, 0.022f, 0.045f, 0.016f, 0.01f, 0.007f, 0.02f};
constexpr ByRow kWrittenSpawn{1.f, 1.f, 1.f, 2.2f, 1.f, 1.2f, 1.6f, 2.f, 3.f, 1.2f};
constexpr ByRow kWrittenDrip{0.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f};
constexpr ByRow kWrittenTurb{0.f, 0.f, 0.f, 0.f, 0.f, 0.25f, 0.05f, 0.f, 0.02f, 0.f};
constexpr ByRow kWrittenSizeBy{0.3f, 1.f, 0.5f, -1.f, -0.5f, 1.f, 0.f, -0.3f, 0.f, 0.5f};
constexpr ByRow kWrittenRest{0.25f, 0.45f, 0.1f, 0.05f, 0.f, 0.f, 0.f, 0.5f, 0.2f, 0.3f};
constexpr ByRow kWrittenFric{0.4f, 0.3f, 0.6f, 0.25f, 0.9f, 0.05f, 0.f, 0.2f, 0.5f, 0.3f};
constexpr ByRow kWrittenCollide{1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 0.f, 1.f, 1.f, 1.f};

struct WrittenMaterial {
  float mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mTurb, mSizeBy, mRest, mFric,
      mCollide;
};

WrittenMaterial Written(int row) {
  return {kWrittenG[row],    kWrittenTau[row],     kWrittenInherit[row], kWrittenPop[row],   kWrittenSpin[row],
          kWrittenLife[row], kWrittenSizeMin[row], kWrittenSizeMax[row], kWrittenSpawn[row], kWrittenDrip[row],
          kWrittenTurb[row], kWrittenSizeBy[row],  kWrittenRest[row],    kWrittenFric[row],  kWrittenCollide[row]};
}

struct Rgba {
  float r, g, b, a;
};

// A picture held on the CPU and as a bilinear, clamped texture on the GPU.
class Picture {
 public:
  Picture(const std::function<Rgba(float u, float v)>& at, zub::test::TexelFormat format) {
    texels_.resize(static_cast<std::size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const Rgba c = at((x + 0.5f) / kW, (y + 0.5f) / kH);
        float* p = &texels_[(static_cast<std::size_t>(y) * kW + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
        // What an 8-bit texture holds.
        if (format == zub::test::TexelFormat::kRgba8) {
          for (int c4 = 0; c4 < 4; ++c4) p[c4] = std::round(std::clamp(p[c4], 0.f, 1.f) * 255.f) / 255.f;
        }
      }
    }
    texture_ = zub::test::MakeTexture(kW, kH, texels_, format, GL_LINEAR);
  }

  GLuint texture() const { return texture_.get(); }

  // Bilinear filtering with clamp to edge, as GL samples at uv.
  float Sample(float u, float v, int channel) const {
    const float x = u * kW - 0.5f, y = v * kH - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    auto at = [&](int xi, int yi) {
      xi = std::clamp(xi, 0, kW - 1);
      yi = std::clamp(yi, 0, kH - 1);
      return texels_[(static_cast<std::size_t>(yi) * kW + xi) * 4 + channel];
    };
    const float bottom = at(x0, y0) * (1.f - fx) + at(x0 + 1, y0) * fx;
    const float top = at(x0, y0 + 1) * (1.f - fx) + at(x0 + 1, y0 + 1) * fx;
    return bottom * (1.f - fy) + top * fy;
  }

 private:
  std::vector<float> texels_;
  zub::test::GlHandle texture_;
};

// Piece i's 16 values: stage 0 pos, vel; 1 life, grav, ang, spin; 2 size, sd, spawned, lifeS; 3 z, vz,
// tilt, tiltSpeed.
using Piece = std::array<float, 16>;
const char* const kValueNames[16] = {"pos.x", "pos.y", "vel.x",   "vel.y", "life", "grav", "ang",  "spin",
                                     "size",  "sd",    "spawned", "lifeS", "z",    "vz",   "tilt", "tiltSpeed"};

struct Fields {
  Picture effect;  // RGBA8, premultiplied
  Picture mask;    // r mask, g small blur, b large blur
  Picture phys;    // rg body velocity
  Picture motion;  // r motion history
};

Picture Flat(Rgba c, zub::test::TexelFormat format = zub::test::TexelFormat::kRgba32f) {
  return Picture([c](float, float) { return c; }, format);
}

// The birth conditions' fields: a soft disc whose large blur falls from 1 to 0 between radii 0.15 and
// 0.35 (picture heights), a body that moves in the left half only, motion in the upper half only, and
// an effect image that is transparent in the band 0.3 < u < 0.4.
Fields StructuredFields() {
  auto effect = [](float u, float v) { return Rgba{u, v, 0.5f, (u > 0.3f && u < 0.4f) ? 0.f : 1.f}; };
  auto mask = [](float u, float v) {
    const float r = std::hypot((u - 0.5f) * kAspect, v - 0.5f);
    return Rgba{r < 0.25f ? 1.f : 0.f, 0.f, std::clamp(1.f - (r - 0.15f) / 0.2f, 0.f, 1.f), 0.f};
  };
  auto phys = [](float u, float) { return Rgba{u < 0.5f ? 0.4f : 0.f, 0.f, 0.f, 0.f}; };
  auto motion = [](float, float v) { return Rgba{v > 0.5f ? 1.f : 0.f, 0.f, 0.f, 0.f}; };
  return Fields{Picture(effect, zub::test::TexelFormat::kRgba8), Picture(mask, zub::test::TexelFormat::kRgba32f),
                Picture(phys, zub::test::TexelFormat::kRgba32f), Picture(motion, zub::test::TexelFormat::kRgba32f)};
}

class DebrisStep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
    ASSERT_TRUE(quad_.Create());
    features_.motionField = true;
    ASSERT_TRUE(sim_.Prepare(kW, kH));
  }

  void TearDown() override {
    sim_.Release();
    quad_.Release();
  }

  // One step over `fields`; `withMotion` false steps as a framework without a motion field.
  void Step(const Fields& fields, int row, float amount, float seed, bool withMotion = true, float collide = 1.f,
            float ground = 1.f) {
    zub::DebrisStepInputs in;
    in.effectImage = fields.effect.texture();
    in.aspect = kAspect;
    in.physTex = fields.phys.texture();
    in.maskField = fields.mask.texture();
    in.motionField = withMotion ? fields.motion.texture() : 0;
    in.dt = kDt;
    in.amount = amount;
    in.collide = collide;
    in.ground = ground;
    in.seed = seed;
    in.material = &kDebrisMaterials[row];
    sim_.Step(in, quad_);
  }

  std::vector<Piece> ReadPieces() const {
    std::vector<Piece> pieces(kDebrisPieceCount);
    std::vector<float> texels(kDebrisPieceCount * 4);
    for (int stage = 0; stage < 4; ++stage) {
      glBindTexture(GL_TEXTURE_2D, sim_.StateTexture(stage));
      glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
      for (int i = 0; i < kDebrisPieceCount; ++i) {
        for (int c = 0; c < 4; ++c) pieces[i][stage * 4 + c] = texels[i * 4 + c];
      }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return pieces;
  }

  void WritePiece(int index, const Piece& piece) const {
    for (int stage = 0; stage < 4; ++stage) {
      glBindTexture(GL_TEXTURE_2D, sim_.StateTexture(stage));
      glTexSubImage2D(GL_TEXTURE_2D, 0, index, 0, 1, 1, GL_RGBA, GL_FLOAT, &piece[stage * 4]);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  zub::ScreenQuad quad_;
  zub::FrameworkFeatures features_;
  zub::PhysicsField physics_{features_};
  zub::MotionField motion_{features_};
  zub::DebrisSimulation sim_{features_, physics_, motion_};
};

// The conditions a birth place must meet, from the read-back fields; `slack` allows for the GPU's
// coarser filter weights at the fields' steps.
struct BirthPlaceCheck {
  float edge, motion, alpha, speed;
  bool Holds(bool withMotion, float slack) const {
    return edge >= 0.35f - slack && (!withMotion || motion >= 0.3f - slack) && alpha >= 0.6f - slack &&
           speed >= 0.15f - slack;
  }
};

BirthPlaceCheck CheckPlace(const Fields& fields, float u, float v) {
  const float bx = 1.6f * fields.phys.Sample(u, v, 0) * kAspect, by = 1.6f * fields.phys.Sample(u, v, 1);
  return BirthPlaceCheck{1.f - std::fabs(fields.mask.Sample(u, v, 2) - 0.5f) * 2.f, fields.motion.Sample(u, v, 0),
                         fields.effect.Sample(u, v, 3), std::hypot(bx, by)};
}

struct BirthCase {
  const char* name;
  bool withMotion;
};

void PrintTo(const BirthCase& c, std::ostream* out) {
  *out << c.name;
}

class DebrisBirths : public DebrisStep, public ::testing::WithParamInterface<BirthCase> {};

TEST_P(DebrisBirths, NewbornPiecesStandOnTheMovingOutlineOverASolidEffect) {
  const BirthCase& c = GetParam();
  const Fields fields = StructuredFields();
  int births = 0, lowerHalf = 0;
  for (int frame = 1; frame <= 6; ++frame) {
    Step(fields, kSand, 1.f, zub::DebrisSeed(frame), c.withMotion);
    const std::vector<Piece> pieces = ReadPieces();
    for (int i = 0; i < kDebrisPieceCount; ++i) {
      const Piece& p = pieces[i];
      if (p[10] < 0.5f) continue;
      ++births;
      lowerHalf += p[1] < 0.5f;
      const BirthPlaceCheck place = CheckPlace(fields, p[0], p[1]);
      EXPECT_TRUE(place.Holds(c.withMotion, 0.01f))
          << "piece " << i << " born at (" << p[0] << ", " << p[1] << "): edge " << place.edge << " motion "
          << place.motion << " alpha " << place.alpha << " speed " << place.speed;
      EXPECT_EQ(p[4], 1.f) << "a newborn piece has its whole life";
      EXPECT_EQ(p[12], 0.f) << "and starts at the body's depth";
    }
  }
  std::printf("[ measured ] %d births in 6 frames, %d in the lower half\n", births, lowerHalf);
  EXPECT_GT(births, 40);
  // Without a motion field the mask field stands on the motion unit and motion is not asked for.
  if (c.withMotion) {
    EXPECT_EQ(lowerHalf, 0);
  } else {
    EXPECT_GT(lowerHalf, 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, DebrisBirths,
                         ::testing::Values(BirthCase{"WithMotionField", true}, BirthCase{"WithoutMotionField", false}),
                         [](const ::testing::TestParamInfo<BirthCase>& info) { return std::string(info.param.name); });

// Every material's newborn pieces take its gravity: 0.02 to 0.14 for a light floater (gravity from 0 to
// below 0.5), else the written gravity times 0.8 to 1.2, by the piece's draw h21(i, seed + 7); and a
// size within 0.4 x its smallest and 2 x its largest.
TEST_F(DebrisStep, NewbornPiecesTakeTheirMaterialsGravityAndSize) {
  const Fields fields = StructuredFields();
  for (int row = 0; row < zub::kDebrisMaterialCount; ++row) {
    for (int i = 0; i < kDebrisPieceCount; ++i) WritePiece(i, Piece{});  // every piece dead again
    const WrittenMaterial m = Written(row);
    const float seed = zub::DebrisSeed(1);
    Step(fields, row, 1.f, seed);
    int births = 0;
    const std::vector<Piece> pieces = ReadPieces();
    for (int i = 0; i < kDebrisPieceCount; ++i) {
      const Piece& p = pieces[i];
      if (p[10] < 0.5f) continue;
      ++births;
      const float draw = zub::test::DebrisHash21(static_cast<float>(i), seed + 7.f);
      const float grav = m.mG >= 0.f && m.mG < 0.5f ? 0.02f + 0.12f * draw : m.mG * (0.8f + 0.4f * draw);
      EXPECT_NEAR(p[5], grav, 1e-4f) << "row " << row << ", piece " << i;
      EXPECT_GE(p[8], 0.4f * m.mSizeMin * (1.f - 1e-5f)) << "row " << row << ", piece " << i;
      EXPECT_LE(p[8], 2.f * m.mSizeMax * (1.f + 1e-5f)) << "row " << row << ", piece " << i;
    }
    EXPECT_GT(births, 10) << "row " << row;
  }
}

// A still body: no piece is born, except the drips of the dripping materials, which start slowly
// downwards from the body's underside with no depth speed, one attempt in four.
TEST_F(DebrisStep, StillBodyShedsOnlyDrips) {
  const Fields moving = StructuredFields();
  auto picture = [](float u, float v) { return Rgba{u, v, 0.5f, 1.f}; };
  const Fields still{Picture(picture, zub::test::TexelFormat::kRgba8), StructuredFields().mask,
                     Flat({0.f, 0.f, 0.f, 0.f}), Flat({1.f, 0.f, 0.f, 0.f})};
  for (int row = 0; row < zub::kDebrisMaterialCount; ++row) {
    sim_.Release();  // every piece dead again
    ASSERT_TRUE(sim_.Prepare(kW, kH));
    const bool drips = Written(row).mDrip > 0.f;
    int births = 0;
    for (int frame = 1; frame <= 20; ++frame) {
      Step(still, row, 1.f, zub::DebrisSeed(frame));
      for (const Piece& p : ReadPieces()) {
        if (p[10] < 0.5f) continue;
        ++births;
        EXPECT_EQ(p[2], 0.f) << "row " << row;
        EXPECT_FLOAT_EQ(p[3], -0.05f) << "row " << row;
        EXPECT_EQ(p[13], 0.f) << "row " << row;
        // The underside: the large blur rises upwards there.
        EXPECT_GT(still.mask.Sample(p[0], p[1] + 0.004f, 2), still.mask.Sample(p[0], p[1] - 0.004f, 2))
            << "row " << row;
      }
    }
    std::printf("[ measured ] row %d: %d births in 20 still frames\n", row, births);
    if (drips) {
      EXPECT_GT(births, 3) << "row " << row;
    } else {
      EXPECT_EQ(births, 0) << "row " << row;
    }
  }
  // The same material over a moving body sheds in one frame what its drips take many frames for.
  sim_.Release();
  ASSERT_TRUE(sim_.Prepare(kW, kH));
  Step(moving, kWater, 1.f, zub::DebrisSeed(1));
  int births = 0;
  for (const Piece& p : ReadPieces()) births += p[10] > 0.5f;
  EXPECT_GT(births, 10);
}

// A size the effect image cannot have fails the preparation and leaves the pieces alone; a new render
// size takes another effect image and the pieces live on.
TEST_F(DebrisStep, PreparationFailsForSizesItCannotServeAndKeepsThePieces) {
  constexpr Piece kPiece{{0.4f, 0.5f, 0.1f, 0.2f, 0.7f, 3.f, 0.1f, 1.f, 0.02f, 5.f, 0.f, 1.1f, 0.2f, 0.1f, 0.3f, 0.5f}};
  WritePiece(11, kPiece);
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  EXPECT_FALSE(sim_.Prepare(0, kH));
  EXPECT_FALSE(sim_.Prepare(kW, -1));
  EXPECT_FALSE(sim_.Prepare(maxSize + 1, kH));
  EXPECT_EQ(zub::host::DrainGLErrors(), "");
  ASSERT_TRUE(sim_.Prepare(2 * kW, 2 * kH));
  ASSERT_TRUE(sim_.Prepare(kW, kH));
  EXPECT_EQ(ReadPieces()[11], kPiece);
}

// A frame of the debris stage advances the frame counter and the particle clock; the release at GL
// tear-down frees every GL object the stage made, while the counter and the clock carry on.
TEST_F(DebrisStep, ReleaseFreesEverythingButTheCounterAndTheClock) {
  const Fields fields = StructuredFields();
  const auto output = zub::host::HostFramebuffer::Create(kW, kH);
  zub::RenderTarget effectImage;
  ASSERT_TRUE(effectImage.Create(kW, kH, zub::TargetFormat::RGBA8));
  zub::FrameState frame;
  frame.quad = &quad_;
  frame.effectImage = &effectImage;
  frame.maskField = fields.mask.texture();
  frame.parameters.debris = 1.f;
  frame.dt = kDt;
  frame.hostViewport[2] = kW;
  frame.hostViewport[3] = kH;
  auto run = [&] {
    output.Bind();
    sim_.Run(frame);
    EXPECT_EQ(zub::host::CheckGLStateContract(output.framebuffer(), {0, 0, kW, kH}), "");
  };
  sim_.Release();
  const std::size_t objectsBefore = zub::host::CountLiveGLObjects();
  for (int cycle = 1; cycle <= 2; ++cycle) {
    ASSERT_TRUE(sim_.Prepare(kW, kH));
    run();
    run();
    EXPECT_EQ(sim_.FrameCounter(), 2 * cycle);
    EXPECT_FLOAT_EQ(sim_.ParticleClock(), 2 * cycle * kDt);
    sim_.Release();
    EXPECT_EQ(zub::host::CountLiveGLObjects(), objectsBefore) << "cycle " << cycle;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ---- One piece, one step ----

struct StepUniforms {
  float collide = 1.f;
  float ground = 1.f;
};

constexpr int kWrittenPiece = 37;
constexpr int kWrittenCounter = 5;

// A still body filling the right half: mask 1 there, small blur 0.8, and a large blur that rises
// evenly to the right around the body's edge, so the outward normal is exactly (-1, 0).
Fields BodyOnTheRight() {
  auto mask = [](float u, float) { return Rgba{u > 0.5f ? 1.f : 0.f, 0.8f, 0.5f + (u - 0.5f) * 2.f, 0.f}; };
  return Fields{Flat({0.f, 0.f, 0.f, 0.f}, zub::test::TexelFormat::kRgba8),
                Picture(mask, zub::test::TexelFormat::kRgba32f), Flat({0.f, 0.f, 0.f, 0.f}),
                Flat({0.f, 0.f, 0.f, 0.f})};
}

// The update of live piece `index` over `fields` (which give no birth), in float arithmetic in the
// program's order. `tolerance` gets, per value, what the driver's exp may move it by: the drag terms
// tau (1 - k) lose their relative precision as dt / tau gets small.
Piece StepLivePiece(Piece p, const WrittenMaterial& m, const StepUniforms& u, const Fields& fields, int index,
                    float seed, Piece* tolerance) {
  float &px = p[0], &py = p[1], &vx = p[2], &vy = p[3], &life = p[4], &grav = p[5], &ang = p[6], &spin = p[7];
  float &size = p[8], &spawned = p[10], &lifeS = p[11], &z = p[12], &vz = p[13], &tilt = p[14], &tspd = p[15];
  const float dt = kDt;
  const float mCollide = u.collide * m.mCollide;
  spawned = 0.f;
  lifeS = lifeS > 0.1f ? lifeS : 1.f;
  if (life <= 0.f) {
    life = 0.f;
    return p;
  }
  const float sizeMid = (m.mSizeMin + m.mSizeMax) * 0.5f;
  const float tau = m.mTau * std::clamp(size / std::max(sizeMid, 1e-4f), 0.35f, 2.8f);
  const float k = std::exp(-dt / tau);
  const float gvy = -grav * tau;
  const float v0x = vx, v0y = vy;
  vx = v0x * k;
  vy = gvy + (v0y - gvy) * k;
  const float i = static_cast<float>(index);
  const float buffet = m.mTurb * std::sqrt(dt) * 4.f;
  vx += (zub::test::DebrisHash21(i, seed) - 0.5f) * buffet / kAspect;
  vy += (zub::test::DebrisHash21(seed, i + 5.f) - 0.5f) * buffet;
  px += v0x * tau * (1.f - k);
  py += gvy * dt + (v0y - gvy) * tau * (1.f - k);
  constexpr float kExpError = 2.5e-7f;
  (*tolerance)[0] = kExpError * tau * std::fabs(v0x);
  (*tolerance)[1] = kExpError * tau * std::fabs(v0y - gvy);
  const float age = (1.f - life) * m.mLife;
  if (mCollide > 0.f && age > 0.08f && std::fabs(z) < 0.28f && fields.mask.Sample(px, py, 0) > 0.5f) {
    auto b = [&](float du, float dv) { return fields.mask.Sample(px + du, py + dv, 2); };
    const float gx = (b(0.004f, 0.f) - b(-0.004f, 0.f)) / kAspect, gy = b(0.f, 0.004f) - b(0.f, -0.004f);
    const float length = std::hypot(gx, gy);
    if (length > 1e-6f) {
      const float nx = -gx / length, ny = -gy / length;
      const float bx = 1.6f * fields.phys.Sample(px, py, 0) * kAspect, by = 1.6f * fields.phys.Sample(px, py, 1);
      float rx = vx * kAspect - bx, ry = vy - by;
      const float vn = rx * nx + ry * ny;
      if (vn < 0.f) {
        const float tx = rx - vn * nx, ty = ry - vn * ny;
        const float r = m.mRest * mCollide, fr = m.mFric * mCollide;
        rx = -r * vn * nx + tx * (1.f - fr);
        ry = -r * vn * ny + ty * (1.f - fr);
        spin += (tx * ny - ty * nx) * 40.f * fr;
        tspd += std::fabs(vn) * 6.f * fr;
        vx = (bx + rx) / kAspect;
        vy = by + ry;
      }
      const float pen = std::max((fields.mask.Sample(px, py, 1) - 0.5f) * 0.03f, 0.f) + 0.004f;
      px += nx / kAspect * pen * mCollide;
      py += ny * pen * mCollide;
    }
  }
  if (u.ground > 0.5f && mCollide > 0.f && grav > 0.05f) {
    const float fy = 0.03f + size * 0.5f;
    if (py < fy) {
      py = fy;
      if (vy < 0.f) {
        vy = -vy * m.mRest;
        if (vy < 0.06f) vy = 0.f;
        vx *= 1.f - m.mFric * 0.7f;
        spin *= 0.4f;
        tspd *= 0.3f;
      }
      vx *= std::exp(-dt * 6.f * m.mFric);
      tilt = tilt + (std::floor(tilt / 3.14159f + 0.5f) * 3.14159f - tilt) * 0.25f;
    }
  }
  if (mCollide > 0.f) {
    if (px < 0.f && vx < 0.f) {
      px = 0.f;
      vx = -vx * m.mRest;
    }
    if (px > 1.f && vx > 0.f) {
      px = 1.f;
      vx = -vx * m.mRest;
    }
  }
  vz *= k;
  z = std::clamp(z + vz * dt, -1.1f, 3.f);
  ang += spin * dt;
  spin *= std::exp(-dt / 1.5f);
  tilt += tspd * dt;
  tspd *= std::exp(-dt / 2.f);
  life -= dt / (m.mLife * lifeS);
  if (px < -0.2f || px > 1.2f || py < -0.2f || py > 1.35f) life = 0.f;
  life = std::max(life, 0.f);
  return p;
}

struct OnePieceCase {
  const char* name;
  int row;
  Piece before;
  StepUniforms uniforms;
  int changedValue;     // a value the case is about: index into the piece
  float expectedValue;  // what it must come to (NAN: only the CPU update decides)
  bool body = false;    // over BodyOnTheRight() rather than empty fields
  int sign = 0;         // when not 0, the sign the changed value must come out with
};

// In flight above the floor, away from the walls, behind the body's depth.
constexpr Piece kFlying{
    {0.5f, 0.6f, 0.3f, 0.4f, 0.8f, 4.9f, 0.3f, 2.f, 0.03f, 11.f, 0.f, 1.2f, 0.5f, -0.4f, 0.7f, 3.f}};

Piece With(Piece p, std::initializer_list<std::pair<int, float>> changes) {
  for (const auto& [index, value] : changes) p[index] = value;
  return p;
}

// Inside the body's edge, at its depth, moving into it.
const Piece kIntoTheBody =
    With(kFlying, {{0, 0.55f}, {1, 0.5f}, {2, 0.5f}, {3, 0.1f}, {4, 0.9f}, {12, 0.f}, {13, 0.f}});

void PrintTo(const OnePieceCase& c, std::ostream* out) {
  *out << c.name;
}

class DebrisOnePiece : public DebrisStep, public ::testing::WithParamInterface<OnePieceCase> {};

TEST_P(DebrisOnePiece, StepsAsTheUpdateSays) {
  const OnePieceCase& c = GetParam();
  // Empty fields: no outline to be born on, and a still body on the right half or none at all.
  const Fields fields =
      c.body ? BodyOnTheRight()
             : Fields{Flat({0.f, 0.f, 0.f, 0.f}, zub::test::TexelFormat::kRgba8), Flat({0.f, 0.f, 0.f, 0.f}),
                      Flat({0.f, 0.f, 0.f, 0.f}), Flat({0.f, 0.f, 0.f, 0.f})};
  const float seed = zub::DebrisSeed(kWrittenCounter);
  WritePiece(kWrittenPiece, c.before);
  Step(fields, c.row, 1.f, seed, true, c.uniforms.collide, c.uniforms.ground);
  const Piece after = ReadPieces()[kWrittenPiece];
  Piece expTolerance{};
  const Piece expected =
      StepLivePiece(c.before, Written(c.row), c.uniforms, fields, kWrittenPiece, seed, &expTolerance);
  for (int v = 0; v < 16; ++v) {
    EXPECT_NEAR(after[v], expected[v], 2e-6f + 1e-5f * std::fabs(expected[v]) + expTolerance[v]) << kValueNames[v];
  }
  if (!std::isnan(c.expectedValue)) {
    EXPECT_NEAR(after[c.changedValue], c.expectedValue, 1e-5f) << kValueNames[c.changedValue];
  }
  if (c.sign != 0) {
    EXPECT_GT(after[c.changedValue] * c.sign, 0.f) << kValueNames[c.changedValue];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebrisOnePiece,
    ::testing::Values(
        // Exact drag over the step: a frame-rate-independent fall towards the terminal velocity.
        OnePieceCase{"DragInClosedForm", kLeaf, kFlying, {}, 0, NAN},
        OnePieceCase{"HeavyPieceFallsFaster", kSolid, With(kFlying, {{8, 0.06f}}), {}, 0, NAN},
        // Below the floor line 0.03 + size / 2, falling: back on the line, bouncing with the restitution.
        OnePieceCase{"FloorBounce", kSolid, With(kFlying, {{1, 0.035f}, {3, -1.5f}, {8, 0.02f}}), {}, 1, 0.04f},
        OnePieceCase{
            "SlowBounceSettles", kSolid, With(kFlying, {{1, 0.035f}, {3, -0.1f}, {5, 0.06f}, {8, 0.02f}}), {}, 3, 0.f},
        OnePieceCase{
            "NoFloorWithoutGround", kSolid, With(kFlying, {{1, 0.035f}, {3, -1.5f}, {8, 0.02f}}), {1.f, 0.f}, 4, NAN},
        // The frame's sides reflect with the restitution; "Collide" 0 lets the piece through.
        OnePieceCase{"LeftWall", kSparks, With(kFlying, {{0, 0.002f}, {2, -0.6f}}), {}, 0, 0.f},
        OnePieceCase{"RightWall", kSparks, With(kFlying, {{0, 0.998f}, {2, 0.6f}}), {}, 0, 1.f},
        OnePieceCase{"NoWallWithoutCollide", kSparks, With(kFlying, {{0, 0.002f}, {2, -0.6f}}), {0.f, 1.f}, 4, NAN},
        OnePieceCase{"LightIgnoresWalls", kLight, With(kFlying, {{0, 0.002f}, {2, -0.6f}}), {}, 4, NAN},
        // Outside x in [-0.2, 1.2] or y in [-0.2, 1.35] a piece dies at once; at the end of its life too.
        OnePieceCase{"DiesRightOfTheFrame", kSparks, With(kFlying, {{0, 1.19f}, {2, 2.f}}), {0.f, 1.f}, 4, 0.f},
        OnePieceCase{"DiesAboveTheFrame", kSolid, With(kFlying, {{1, 1.349f}, {3, 2.f}}), {}, 4, 0.f},
        OnePieceCase{"LifeRunsOut", kSolid, With(kFlying, {{4, 0.005f}}), {}, 4, 0.f},
        // A dead piece that is not born keeps its values, with life and spawned 0 (lifeS 1 if never set).
        OnePieceCase{"DeadPieceKeepsItsValues", kSolid, With(kFlying, {{4, 0.f}, {11, 0.f}}), {}, 11, 1.f},
        // Into the body at its depth: bounced back out of it with the restitution, then pushed out.
        OnePieceCase{"BouncesOffTheBody", kSolid, kIntoTheBody, {}, 2, NAN, true, -1},
        OnePieceCase{"CollideZeroPassesThroughTheBody", kSolid, kIntoTheBody, {0.f, 1.f}, 2, NAN, true, 1},
        OnePieceCase{"FarPieceMissesTheBody", kSolid, With(kIntoTheBody, {{12, 0.3f}}), {}, 2, NAN, true, 1},
        OnePieceCase{"NewbornPieceMissesTheBody", kSolid, With(kIntoTheBody, {{4, 0.99f}}), {}, 2, NAN, true, 1},
        OnePieceCase{"LeavingPieceIsPushedOut", kSolid, With(kIntoTheBody, {{2, -0.5f}}), {}, 0, NAN, true}),
    [](const ::testing::TestParamInfo<OnePieceCase>& info) { return std::string(info.param.name); });

// ---- The atlas ----

TEST_F(DebrisStep, NewbornTileIsTheEffectImageAroundItsBirthPlace) {
  // Births anywhere: a flat outline value, a fast body and motion everywhere, over a busy effect image.
  auto busy = [](float u, float v) {
    return Rgba{0.5f + 0.5f * std::sin(u * 40.f), 0.5f + 0.5f * std::sin(v * 30.f), 0.5f + 0.4f * u * v, 1.f};
  };
  const Fields fields{Picture(busy, zub::test::TexelFormat::kRgba8), Flat({0.f, 0.f, 0.5f, 0.f}),
                      Flat({0.4f, 0.f, 0.f, 0.f}), Flat({1.f, 0.f, 0.f, 0.f})};
  constexpr int kAtlasW = 384, kAtlasH = 256, kTile = 32;
  auto readAtlas = [&] {
    std::vector<unsigned char> bytes(kAtlasW * kAtlasH * 4);
    glBindTexture(GL_TEXTURE_2D, sim_.Atlas());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes;
  };
  for (int frame = 1; frame <= 2; ++frame) {
    const std::vector<unsigned char> before = readAtlas();
    Step(fields, kGasFire, 1.f, zub::DebrisSeed(frame));
    const std::vector<Piece> pieces = ReadPieces();
    const std::vector<unsigned char> atlas = readAtlas();
    int newborn = 0;
    float worst = 0.f;
    for (int i = 0; i < kDebrisPieceCount; ++i) {
      const Piece& p = pieces[i];
      const bool born = p[10] > 0.5f;
      newborn += born;
      for (int ty = 0; ty < kTile; ++ty) {
        for (int tx = 0; tx < kTile; ++tx) {
          const int x = (i % 12) * kTile + tx, y = (i / 12) * kTile + ty;
          const std::size_t at = (static_cast<std::size_t>(y) * kAtlasW + x) * 4;
          for (int ch = 0; ch < 4; ++ch) {
            if (!born) {
              ASSERT_EQ(atlas[at + ch], before[at + ch]) << "piece " << i << " kept its tile";
              continue;
            }
            const float lx = (tx + 0.5f) / kTile * 2.f - 1.f, ly = (ty + 0.5f) / kTile * 2.f - 1.f;
            const float expected = fields.effect.Sample(p[0] + lx * p[8] / kAspect, p[1] + ly * p[8], ch);
            worst = std::max(worst, std::fabs(atlas[at + ch] / 255.f - expected));
          }
        }
      }
    }
    std::printf("[ measured ] frame %d: %d newborn tiles, largest difference %.4f\n", frame, newborn, worst);
    EXPECT_GT(newborn, frame == 1 ? 40 : 0);
    EXPECT_LT(worst, 1.5f / 255.f);
  }
}

// ---- The frame seed ----

// The birth draws h21(i, seed) of every piece over consecutive frames: the spread over ten bins and
// the correlation of each piece's draw with its draw of the frame before.
struct DrawStatistics {
  float worstBin;  // largest |count / expected - 1| over the ten bins
  float lagOne;    // correlation of consecutive frames' draws, pooled over the pieces
};

DrawStatistics BirthDraws(const std::function<float(int)>& seedOf, int firstCounter, int frames) {
  std::array<int, 10> bins{};
  double sxy = 0, sx = 0, sy = 0, sxx = 0, syy = 0;
  int pairs = 0;
  for (int i = 0; i < kDebrisPieceCount; ++i) {
    float previous = -1.f;
    for (int n = firstCounter; n < firstCounter + frames; ++n) {
      const float draw = zub::test::DebrisHash21(static_cast<float>(i), seedOf(n));
      ++bins[std::min(9, static_cast<int>(draw * 10.f))];
      if (previous >= 0.f) {
        sx += previous;
        sy += draw;
        sxx += previous * previous;
        syy += draw * draw;
        sxy += previous * draw;
        ++pairs;
      }
      previous = draw;
    }
  }
  const double expected = kDebrisPieceCount * frames / 10.0;
  float worstBin = 0.f;
  for (int count : bins) worstBin = std::max(worstBin, static_cast<float>(std::fabs(count / expected - 1.0)));
  const double cov = sxy / pairs - (sx / pairs) * (sy / pairs);
  const double varX = sxx / pairs - (sx / pairs) * (sx / pairs), varY = syy / pairs - (sy / pairs) * (sy / pairs);
  return DrawStatistics{worstBin, static_cast<float>(cov / std::sqrt(varX * varY))};
}

TEST(DebrisFrameSeed, BirthDrawsStaySpreadAndUncorrelatedAtEveryCounter) {
  // A seed that grows with the counter, (counter mod 9973) x 0.61803 + 1: for comparison.
  auto growing = [](int counter) { return static_cast<float>(counter % 9973) * 0.61803f + 1.f; };
  for (int first : {1, 3000, 6000, 1000000}) {
    const DrawStatistics kept = BirthDraws(zub::DebrisSeed, first, 3000);
    std::printf("[ measured ] counters %d..: worst bin %.4f, lag-1 correlation %.4f\n", first, kept.worstBin,
                kept.lagOne);
    EXPECT_LT(kept.worstBin, 0.05f) << "from counter " << first;
    EXPECT_LT(std::fabs(kept.lagOne), 0.01f) << "from counter " << first;
    const float seed = zub::DebrisSeed(first);
    EXPECT_GE(seed, 1.f);
    EXPECT_LT(seed, 63.f);
  }
  const DrawStatistics high = BirthDraws(growing, 6000, 3000);
  std::printf("[ measured ] growing seed from counter 6000: worst bin %.4f, lag-1 correlation %.4f\n", high.worstBin,
              high.lagOne);
  EXPECT_GT(high.worstBin, 0.1f) << "the growing seed's draws bunch up at high counters";
  EXPECT_GT(high.lagOne, 0.3f) << "and repeat from one frame to the next";
}

// ---- Through the plugin ----

class DebrisThroughPlugin : public zub::test::PluginSuite<> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kDemoClock);
    PluginSuite::SetUpTestSuite();
  }

  // The last of eight frames of the jerked figure under Person scope.
  zub::host::GLImage Render(std::map<std::string, float> settings) {
    zub::test::PinnedCase pinned;
    pinned.name = "debris";
    pinned.frames = 8;
    pinned.settings = {{"Scope", 1.f}};
    for (const auto& [name, value] : settings) pinned.settings[name] = value;
    zub::host::GLImage frame;
    std::string error;
    EXPECT_TRUE(zub::test::RenderPinnedCase(*host_, pinned, &frame, &error)) << error;
    return frame;
  }
};

constexpr float kNone = 0.f, kGasFireOption = 7.f, kSparksOption = 9.f, kHalfScale = 3.f;

TEST_F(DebrisThroughPlugin, OffSettingsDrawTheOrdinaryPictureBitForBit) {
  struct Case {
    const char* what;
    std::map<std::string, float> off;
    std::map<std::string, float> ordinary;
  };
  const Case cases[] = {
      {"Material None, Debris 1", {{"Material", kNone}, {"Debris", 1.f}}, {{"Debris", 0.f}}},
      {"Sparks, Debris 0.001", {{"Material", kSparksOption}, {"Debris", 0.001f}}, {{"Debris", 0.f}}},
      {"Sparks, Debris 0.001 at 50%",
       {{"Material", kSparksOption}, {"Debris", 0.001f}, {"Render_Scale", kHalfScale}},
       {{"Debris", 0.f}, {"Render_Scale", kHalfScale}}},
  };
  for (const Case& c : cases) {
    const zub::host::GLImage off = Render(c.off);
    const zub::host::GLImage ordinary = Render(c.ordinary);
    ASSERT_FALSE(ordinary.rgba.empty()) << c.what;
    EXPECT_TRUE(off.rgba == ordinary.rgba) << c.what;
  }
  // Just above the threshold the debris path runs: the effect image goes through the renderer.
  const zub::host::GLImage on = Render({{"Material", kSparksOption}, {"Debris", 1.f}});
  EXPECT_FALSE(on.rgba == Render({{"Debris", 0.f}}).rgba) << "Sparks at Debris 1 change the picture";
}

// Once debris has run, further frames (pieces born, flying and dying) allocate nothing and make no GL
// object, and leave the host's GL state as they found it: Sparks as every exact material draws them,
// and Gas Fire on an output where its puffs are shaded at half resolution.
TEST_F(DebrisThroughPlugin, SteadyDebrisFramesAllocateNothing) {
  const struct {
    float material;
    int width, height;
  } cases[] = {{kSparksOption, 320, 180}, {kGasFireOption, 1068, 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.material);
    std::string error;
    auto instance = host_->Instantiate(c.width, c.height, &error);
    ASSERT_TRUE(instance) << error;
    ASSERT_TRUE(instance->SetParameter("Scope", 1.f));
    ASSERT_TRUE(instance->SetParameter("Material", c.material));
    ASSERT_TRUE(instance->SetParameter("Debris", 1.f));
    auto input = zub::host::InputTexture::Create(zub::test::PinnedFigure(c.width, c.height, 0));
    const auto target = zub::host::HostFramebuffer::Create(c.width, c.height);
    auto frame = [&](int n) {
      const zub::host::GLImage picture = zub::test::PinnedFigure(c.width, c.height, n);
      glBindTexture(GL_TEXTURE_2D, input.name());
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
      glBindTexture(GL_TEXTURE_2D, 0);
      instance->SetTime(n / 60.0);
      std::string problems;
      EXPECT_EQ(instance->Process(input, target, &problems), ffgl::FF_SUCCESS) << "frame " << n;
      EXPECT_EQ(problems, "") << "frame " << n;
    };
    for (int n = 0; n < 3; ++n) frame(n);
    const std::size_t objects = zub::host::CountLiveGLObjects();
    ASSERT_TRUE(zub::probe::WatchLibrary("Zub_LedgerGrid"));
    for (int n = 3; n < 9; ++n) frame(n);
    EXPECT_EQ(zub::probe::LibraryAllocations(), 0u);
    EXPECT_EQ(zub::host::CountLiveGLObjects(), objects);
  }
}

}  // namespace
