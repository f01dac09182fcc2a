// The physics field on real pixels: the warm-up, the velocity estimate of a moving soft disc, the
// inertial spring (lag, overshoot, acceleration and displacement limits), the gradient target and the
// earlier forms of the program it replaced, and the displacement low-pass.
#include "bodies/physics_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/phys_full_window_fs.h"
#include "gpu/pass_program.h"
#include "support/gl_probe.h"

namespace {

constexpr int kW = zub::kFieldWidth;
constexpr int kH = 120;  // a 4:1 picture
constexpr float kDt = 1.f / 60.f;
constexpr float kRadius = 32.f;  // disc radius in texels
constexpr float kStiffness = 101.f;
constexpr float kDamping = 7.0349f;

struct Texel {
  float r, g, b, a;
};

class Field {
 public:
  Field(std::vector<float> data, int width) : data_(std::move(data)), width_(width) {}
  Texel At(int x, int y) const {
    const float* p = &data_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  bool SameBits(const Field& other) const {
    return data_.size() == other.data_.size() &&
           std::memcmp(data_.data(), other.data_.data(), data_.size() * sizeof(float)) == 0;
  }
  float MaxAbs(int channel) const {
    float m = 0.f;
    for (std::size_t i = channel; i < data_.size(); i += 4) m = std::max(m, std::fabs(data_[i]));
    return m;
  }
  // The largest difference from `other` in two channels taken together, over every texel.
  float MaxDifference(const Field& other, int firstChannel) const {
    float m = 0.f;
    for (std::size_t i = firstChannel; i < data_.size(); i += 4) {
      m = std::max({m, std::fabs(data_[i] - other.data_[i]), std::fabs(data_[i + 1] - other.data_[i + 1])});
    }
    return m;
  }

 private:
  std::vector<float> data_;
  int width_;
};

Field Read(GLuint texture, int width = kW, int height = kH) {
  std::vector<float> texels(static_cast<std::size_t>(width) * height * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return Field(std::move(texels), width);
}

void Write(GLuint texture, const std::vector<float>& texels) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

std::vector<float> Uniform(float r, float g, float b, float a) {
  std::vector<float> texels(static_cast<std::size_t>(kW) * kH * 4);
  for (std::size_t i = 0; i < texels.size(); i += 4) {
    texels[i] = r;
    texels[i + 1] = g;
    texels[i + 2] = b;
    texels[i + 3] = a;
  }
  return texels;
}

// Smooth radial falloff from 1 at the centre to 0 at `radius`.
float Falloff(float r, float radius) {
  const float t = std::clamp(r / radius, 0.f, 1.f);
  return 1.f - t * t * (3.f - 2.f * t);
}

// The mask field of a soft disc centred at (cx, cy) texels: r mask, g small blur, b large blur, a luma.
std::vector<float> DiscField(float cx, float cy) {
  std::vector<float> texels(static_cast<std::size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const float r = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      float* p = &texels[(static_cast<std::size_t>(y) * kW + x) * 4];
      p[0] = r < kRadius * 0.5f ? 1.f : 0.f;
      p[1] = Falloff(r, kRadius);
      p[2] = Falloff(r, 2.f * kRadius);
      p[3] = 0.6f * Falloff(r, kRadius);
    }
  }
  return texels;
}

float Acceleration(float vel, float previous) {
  return std::clamp((vel - previous) / kDt, -6.f, 6.f);
}

// One step of the inertial spring of one texel, on the CPU from the field's previous state (physTex and
// physVTex) and its new body velocity, against what the field stored. Tolerances: one half-float step
// of the stored results and of the velocity the acceleration was taken from.
void ExpectSpringStep(const Texel& previous, const Texel& previousV, const Texel& now, const Texel& nowV, float inertia,
                      int frame) {
  const float vel[2] = {now.r, now.g}, before[2] = {previous.r, previous.g};
  const float d0[2] = {previous.b, previous.a}, v0[2] = {previousV.r, previousV.g};
  const float sv[2] = {nowV.r, nowV.g}, d[2] = {now.b, now.a};
  for (int c = 0; c < 2; ++c) {
    const float expectedV =
        v0[c] + (-kStiffness * d0[c] - kDamping * v0[c] - 3.f * inertia * Acceleration(vel[c], before[c])) * kDt;
    const float tolerance = 1e-3f * std::fabs(expectedV) + 3.f * inertia * 1e-3f * std::fabs(vel[c]) + 1e-5f;
    EXPECT_NEAR(sv[c], expectedV, tolerance) << "frame " << frame << " component " << c;
    const float expectedD = std::clamp(d0[c] + expectedV * kDt, -0.08f, 0.08f);
    EXPECT_NEAR(d[c], expectedD, tolerance * kDt + 1e-3f * std::fabs(expectedD) + 1e-6f)
        << "frame " << frame << " component " << c;
  }
}

class PhysicsField : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
    ASSERT_TRUE(quad_.Create());
    features_.genericInertia = true;
    ASSERT_TRUE(physics_.CompilePrograms());
    ASSERT_TRUE(physics_.MakeTargets({kW, kH}));
    mask_ = zub::test::MakeTexture(kW, kH, Uniform(0.f, 0.f, 0.f, 0.f), zub::test::TexelFormat::kRgba32f, GL_LINEAR);
    frame_.quad = &quad_;
    frame_.field = {kW, kH};
    frame_.fieldTexelY = 1.f / kH;
    frame_.dt = kDt;
  }

  void TearDown() override {
    physics_.Release();
    quad_.Release();
  }

  void ShowDisc(float cx, float cy) { Write(mask_.get(), DiscField(cx, cy)); }

  void Step(float inertia = 1.f, bool lowPass = false, float aspYX = 1.f) {
    physics_.Draw(frame_, mask_.get(), inertia, lowPass, aspYX);
  }

  // Runs the two cold frames over an empty picture, then puts `state` into physTex as if the previous
  // frame had written it.
  void WarmUpThenSeed(const std::vector<float>& state) {
    Step();
    Step();
    Write(physics_.PhysTex(), state);
  }

  zub::ScreenQuad quad_;
  zub::FrameworkFeatures features_;
  zub::PhysicsField physics_{features_};
  zub::test::GlHandle mask_;
  zub::FrameState frame_;
};

TEST_F(PhysicsField, FirstTwoFramesStoreTheSignalAndNothingElse) {
  for (int frame = 1; frame <= 2; ++frame) {
    ShowDisc(200.f + 4.f * frame, 60.f);  // moving fast: a warm field would see it
    Step(2.f);
    const Field phys = Read(physics_.PhysTex());
    const Field physV = Read(physics_.PhysVTex());
    for (int c = 0; c < 4; ++c) EXPECT_EQ(phys.MaxAbs(c), 0.f) << "frame " << frame << " channel " << c;
    EXPECT_EQ(physV.MaxAbs(0), 0.f);
    EXPECT_EQ(physV.MaxAbs(1), 0.f);
    const float cx = 200.f + 4.f * frame;
    for (int dx : {-20, -8, 0, 8, 20}) {
      const int x = static_cast<int>(cx) + dx;
      const float r = std::hypot(x + 0.5f - cx, 60.5f - 60.f);
      EXPECT_NEAR(physV.At(x, 60).b, Falloff(r, kRadius), 1e-3f) << "frame " << frame << " x " << x;
      EXPECT_NEAR(physV.At(x, 60).a, 0.6f * Falloff(r, kRadius), 1e-3f) << "frame " << frame << " x " << x;
    }
  }
  ShowDisc(212.f, 60.f);
  Step();
  EXPECT_GT(Read(physics_.PhysTex()).At(210, 60).r, 0.1f) << "the third frame is warm";
}

TEST_F(PhysicsField, StillDiscStaysAtRest) {
  ShowDisc(240.f, 60.f);
  for (int frame = 0; frame < 30; ++frame) Step(2.f);
  const Field phys = Read(physics_.PhysTex());
  EXPECT_LT(phys.MaxAbs(0), 1e-3f);
  EXPECT_LT(phys.MaxAbs(1), 1e-3f);
  EXPECT_EQ(phys.MaxAbs(2), 0.f);
  EXPECT_EQ(phys.MaxAbs(3), 0.f);
}

// A disc that rests, moves at a constant rate for a while, then stops dead. Probed at the texel in the
// middle of its path, which stays inside the disc throughout.
struct Motion {
  float dx, dy;  // texels per frame
  float inertia;
};

class PhysicsFieldMotion : public PhysicsField, public ::testing::WithParamInterface<Motion> {};

TEST_P(PhysicsFieldMotion, TracksTheDiscWhileTheSpringLagsAndOvershoots) {
  const Motion m = GetParam();
  constexpr int kRest = 4;
  constexpr int kMoving = 12;
  constexpr int kStopped = 24;
  const float x0 = 200.f, y0 = 60.f - 0.5f * kMoving * m.dy;
  const int px = static_cast<int>(x0 + 0.5f * kMoving * m.dx);
  const int py = static_cast<int>(y0 + 0.5f * kMoving * m.dy);
  const float length = std::hypot(m.dx, m.dy);
  const float ux = m.dx / length, uy = m.dy / length;
  const float trueSpeed = length / (std::fabs(m.dx) > 0.f ? kW : kH) / kDt;  // uv per second

  Texel previous{0.f, 0.f, 0.f, 0.f}, previousV{0.f, 0.f, 0.f, 0.f};
  float alongSum = 0.f, acrossSum = 0.f;
  int steadyFrames = 0;
  float lagWhileStarting = 0.f, overshootAfterStop = 0.f;
  for (int frame = 0; frame < kRest + kMoving + kStopped; ++frame) {
    const int moved = std::clamp(frame - kRest + 1, 0, kMoving);
    ShowDisc(x0 + moved * m.dx, y0 + moved * m.dy);
    Step(m.inertia);
    const Field phys = Read(physics_.PhysTex());
    const Texel t = phys.At(px, py);
    const Texel tV = Read(physics_.PhysVTex()).At(px, py);
    if (frame >= 2) ExpectSpringStep(previous, previousV, t, tV, m.inertia, frame);
    previous = t;
    previousV = tV;

    const float along = (t.r * ux + t.g * uy) / trueSpeed;
    const float across = (-t.r * uy + t.g * ux) / trueSpeed;
    const float displacement = t.b * ux + t.a * uy;
    if (frame >= kRest + 2 && frame < kRest + kMoving) {
      EXPECT_GT(along, 0.5f) << "frame " << frame;
      EXPECT_LT(along, 1.5f) << "frame " << frame;
      alongSum += along;
      acrossSum += std::fabs(across);
      ++steadyFrames;
    }
    if (frame >= kRest && frame < kRest + 3) lagWhileStarting = std::min(lagWhileStarting, displacement);
    if (frame >= kRest + kMoving) overshootAfterStop = std::max(overshootAfterStop, displacement);
    if (frame >= kRest + kMoving + 6) {
      EXPECT_LT(std::hypot(t.r, t.g), 0.02f * trueSpeed) << "frame " << frame;
    }
    if (m.inertia == 0.f) {
      EXPECT_EQ(phys.MaxAbs(2), 0.f) << "frame " << frame;
      EXPECT_EQ(phys.MaxAbs(3), 0.f) << "frame " << frame;
    }
  }
  const float meanAlong = alongSum / steadyFrames, meanAcross = acrossSum / steadyFrames;
  std::printf("mean estimate along the motion %.3f x true, across %.3f x true\n", meanAlong, meanAcross);
  EXPECT_GT(meanAlong, 0.7f);
  EXPECT_LT(meanAlong, 1.2f);
  EXPECT_LT(meanAcross, 0.15f);
  if (m.inertia > 0.f) {
    EXPECT_LT(lagWhileStarting, -0.01f);   // pushed back against the start
    EXPECT_GT(overshootAfterStop, 0.02f);  // carried on past the stop
  }
}

INSTANTIATE_TEST_SUITE_P(Physics, PhysicsFieldMotion,
                         ::testing::Values(Motion{2.f, 0.f, 1.f},    // right, 0.25 uv/s
                                           Motion{1.f, 0.f, 2.f},    // right, 0.125 uv/s, strong inertia
                                           Motion{-2.f, 0.f, 1.f},   // left
                                           Motion{0.f, 1.f, 1.f},    // up, 0.5 uv/s
                                           Motion{2.f, 0.f, 0.f}));  // no inertia: no spring at all

// A body that was moving stops dead over an empty picture: no flow, so every texel's velocity decays by
// the outside persistence and the acceleration drives the spring. Stepped alongside on the CPU.
struct SuddenStop {
  float vx, vy;  // uv per second before the stop
  float inertia;
  float peak;  // expected largest |displacement|
};

class PhysicsFieldStop : public PhysicsField, public ::testing::WithParamInterface<SuddenStop> {};

TEST_P(PhysicsFieldStop, FollowsTheSpringUpToItsLimits) {
  const SuddenStop s = GetParam();
  WarmUpThenSeed(Uniform(s.vx, s.vy, 0.f, 0.f));
  const float keep = std::exp(-kDt * 4.f);
  Texel previous{s.vx, s.vy, 0.f, 0.f}, previousV{0.f, 0.f, 0.f, 0.f};
  float peak = 0.f;
  for (int frame = 0; frame < 30; ++frame) {
    Step(s.inertia);
    const Field phys = Read(physics_.PhysTex());
    const Field physV = Read(physics_.PhysVTex());
    const Texel now = phys.At(240, 60);
    const Texel nowV = physV.At(240, 60);
    // The velocity decays by the outside persistence and drives the spring, alike everywhere.
    EXPECT_NEAR(now.r, previous.r * keep, 1e-3f * std::fabs(previous.r) + 1e-6f) << "frame " << frame;
    EXPECT_NEAR(now.g, previous.g * keep, 1e-3f * std::fabs(previous.g) + 1e-6f) << "frame " << frame;
    ExpectSpringStep(previous, previousV, now, nowV, s.inertia, frame);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{479, 119}}) {
      const Texel p = phys.At(x, y);
      const Texel v = physV.At(x, y);
      EXPECT_TRUE(p.r == now.r && p.g == now.g && p.b == now.b && p.a == now.a && v.r == nowV.r && v.g == nowV.g)
          << "frame " << frame << " at " << x << ", " << y;
    }
    previous = now;
    previousV = nowV;
    if (frame == 0) {  // one step of the drive alone
      EXPECT_NEAR(physV.At(240, 60).r, -3.f * s.inertia * Acceleration(s.vx * keep, s.vx) * kDt, 1e-3f);
    }
    peak = std::max({peak, phys.MaxAbs(2), phys.MaxAbs(3)});
  }
  EXPECT_NEAR(peak, s.peak, s.peak >= 0.08f ? 1e-4f : 0.02f * s.peak);
}

INSTANTIATE_TEST_SUITE_P(Physics, PhysicsFieldStop,
                         ::testing::Values(SuddenStop{4.f, -4.f, 2.f, 0.08f},    // saturated: ±6 uv/s², ±0.08 uv
                                           SuddenStop{4.f, 0.f, 1.f, 0.08f},     // saturated acceleration
                                           SuddenStop{0.5f, 0.f, 1.f, 0.0458f},  // unsaturated
                                           SuddenStop{4.f, -4.f, 0.f, 0.f}));    // no inertia: no drive

// Physics state in targets of its own, stepped by a program kept from an earlier form: one draw into
// both targets, or two draws (stage 0 into physVTex, stage 1 into physTex) from the same old state.
class EarlierPhysics {
 public:
  EarlierPhysics(const char* name, bool twoDraws) : twoDraws_(twoDraws) {
    ready_ = program_.Compile(name, zub::test::PhysFullWindowFS(twoDraws)) &&
             phys_.Create(kW, kH, zub::TargetFormat::RGBA16F) && physV_.Create(kW, kH, zub::TargetFormat::RGBA16F) &&
             both_[0].Create({physV_.Member(0), phys_.Member(0)}) &&
             both_[1].Create({physV_.Member(1), phys_.Member(1)});
    phys_.Clear();
    physV_.Clear();
  }
  bool Ready() const { return ready_; }

  void Step(const zub::FrameState& frame, const zub::ScreenQuad& quad, GLuint mask, float inertia) {
    const GLuint previous = phys_.Newest().texture(), previousV = physV_.Newest().texture();
    const auto draw = [&](const auto& target, float stage) {
      zub::DrawPass(program_, target, {{"fieldTex", 0, mask}, {"physTex", 1, previous}, {"physVTex", 2, previousV}},
                    quad, [&] {
                      program_.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
                      program_.Set("dt", frame.dt);
                      program_.Set("warm", warmUp_.Uniform());
                      program_.Set("inertia", inertia);
                      program_.Set("stage", stage);
                    });
    };
    if (twoDraws_) {
      draw(physV_.Next(), 0.f);
      draw(phys_.Next(), 1.f);
    } else {
      draw(both_[phys_.index() ^ 1], 0.f);
    }
    phys_.Flip();
    physV_.Flip();
    warmUp_.CountDown();
  }

  GLuint PhysTex() const { return phys_.Newest().texture(); }
  GLuint PhysVTex() const { return physV_.Newest().texture(); }

 private:
  bool twoDraws_;
  bool ready_ = false;
  zub::PassProgram program_;
  zub::PingPongPair phys_, physV_;
  zub::MultiTargetFramebuffer both_[2];  // declared after the pairs: released before their textures
  zub::WarmUp warmUp_;
};

// The one draw with two outputs against the program it replaced, drawn twice per frame from the same
// old state: a disc that moves, speeds up and stops gives the same bits in both targets on every
// frame. The one-draw program is the full-window form that the gradient form is held to below.
TEST_F(PhysicsField, OneDrawMatchesTheTwoDrawFormBitForBit) {
  EarlierPhysics twoDraws("physics two draws", true);
  EarlierPhysics oneDraw("physics full window", false);
  ASSERT_TRUE(twoDraws.Ready());
  ASSERT_TRUE(oneDraw.Ready());
  float peakSpeed = 0.f, peakDisplacement = 0.f;
  float x = 200.f;
  for (int frame = 0; frame < 40; ++frame) {
    const float step = frame < 8 ? 0.f : frame < 20 ? 1.5f : frame < 30 ? 3.f : 0.f;
    x += step;
    ShowDisc(x, 60.f + 0.25f * step * (frame % 3));
    twoDraws.Step(frame_, quad_, mask_.get(), 1.5f);
    oneDraw.Step(frame_, quad_, mask_.get(), 1.5f);

    const Field one = Read(oneDraw.PhysTex()), two = Read(twoDraws.PhysTex());
    EXPECT_TRUE(one.SameBits(two)) << "physTex, frame " << frame;
    EXPECT_TRUE(Read(oneDraw.PhysVTex()).SameBits(Read(twoDraws.PhysVTex()))) << "physVTex, frame " << frame;
    peakSpeed = std::max({peakSpeed, one.MaxAbs(0), one.MaxAbs(1)});
    peakDisplacement = std::max({peakDisplacement, one.MaxAbs(2), one.MaxAbs(3)});
  }
  EXPECT_GT(peakSpeed, 0.1f) << "the field saw the disc move";
  EXPECT_GT(peakDisplacement, 0.01f) << "the spring was driven";
}

// The gradient target against the mask signal's central differences and change worked out on the CPU,
// border included, where the field's edge clamping carries on: a disc over a corner, after a frame of
// the disc a little further in.
TEST_F(PhysicsField, GradientsAreTheSignalsCentralDifferencesAndChange) {
  ShowDisc(30.f, 20.f);
  Step();
  const Field before = Read(physics_.PhysVTex());
  const Field mask(DiscField(22.f, 14.f), kW);
  ShowDisc(22.f, 14.f);
  Step();
  constexpr int kPad = zub::PhysicsField::kGradientPad;
  const Field gradients = Read(physics_.Gradients(), kW + 2 * kPad, kH + 2 * kPad);
  const auto clamped = [](int x, int y) { return std::pair{std::clamp(x, 0, kW - 1), std::clamp(y, 0, kH - 1)}; };
  const auto signal = [&](int x, int y) {
    const auto [cx, cy] = clamped(x, y);
    const Texel t = mask.At(cx, cy);
    return 0.75f * t.g + 0.25f * t.a;
  };
  float largestBorderGradient = 0.f;
  for (int y = 0; y < kH + 2 * kPad; ++y) {
    for (int x = 0; x < kW + 2 * kPad; ++x) {
      const int fx = x - kPad, fy = y - kPad;
      const float gx = (signal(fx + 1, fy) - signal(fx - 1, fy)) / (2.f / kW);
      const float gy = (signal(fx, fy + 1) - signal(fx, fy - 1)) / (2.f / kH);
      const auto [cx, cy] = clamped(fx, fy);
      const Texel seen = before.At(cx, cy);
      const float change = signal(fx, fy) - (0.75f * seen.b + 0.25f * seen.a);
      const Texel got = gradients.At(x, y);
      ASSERT_NEAR(got.r, gx, 1e-5f * std::fabs(gx) + 1e-4f) << fx << ", " << fy;
      ASSERT_NEAR(got.g, gy, 1e-5f * std::fabs(gy) + 1e-4f) << fx << ", " << fy;
      ASSERT_NEAR(got.b, change, 1e-6f) << fx << ", " << fy;
      ASSERT_EQ(got.a, 0.f);
      if (fx < 0 || fy < 0) largestBorderGradient = std::max({largestBorderGradient, std::fabs(gx), std::fabs(gy)});
    }
  }
  EXPECT_GT(largestBorderGradient, 10.f) << "the disc reaches into the border";
}

// A jerked body: where it is `frame` frames into its cycle, in texels from its start. It rests, jumps
// 12 texels, rests, moves 2 texels a frame, stops dead, moves back at 2.4 a frame and rests where it
// began.
constexpr int kJerkCycle = 150;
std::pair<float, float> JerkedOffset(int frame) {
  const int f = frame % kJerkCycle;
  const float jumped = f >= 20 ? 1.f : 0.f;
  const float out = static_cast<float>(std::clamp(f - 39, 0, 30));
  const float back = static_cast<float>(std::clamp(f - 89, 0, 30));
  return {12.f * jumped + 2.f * out - 2.4f * back, 4.f * jumped - 0.2f * out + back / 15.f};
}

struct JerkedTrack {
  const char* name;
  float x0, y0;  // the disc's centre at rest, texels
  float sx, sy;  // direction of its moves
};

class PhysicsFieldGradientForm : public PhysicsField, public ::testing::WithParamInterface<JerkedTrack> {};

// The gradient form against the full-window form it replaced, on a jerked body for two cycles at the
// default Inertia: the body velocity and the displacement stay close on every texel and frame (a
// texel's velocity may round to the other neighbouring half float, and the spring carries that on for
// a while), and the differences as each cycle comes to rest are no larger at the end than midway.
TEST_P(PhysicsFieldGradientForm, StaysWithTheFullWindowFormWithoutDrift) {
  const JerkedTrack track = GetParam();
  EarlierPhysics fullWindow("physics full window", false);
  ASSERT_TRUE(fullWindow.Ready());
  constexpr int kCycle = kJerkCycle;
  constexpr int kRestAtEnd = 10;  // the last frames of a cycle, the body at rest
  float velocityError[2] = {0.f, 0.f}, displacementError[2] = {0.f, 0.f};
  float velocityAtRest[2] = {0.f, 0.f}, displacementAtRest[2] = {0.f, 0.f};
  float peakSpeed = 0.f, peakDisplacement = 0.f;
  for (int frame = 0; frame < 2 * kCycle; ++frame) {
    const auto [dx, dy] = JerkedOffset(frame);
    ShowDisc(track.x0 + track.sx * dx, track.y0 + track.sy * dy);
    fullWindow.Step(frame_, quad_, mask_.get(), 1.f);
    Step(1.f);
    const Field reference = Read(fullWindow.PhysTex()), gradientForm = Read(physics_.PhysTex());
    const float velocity = gradientForm.MaxDifference(reference, 0);
    const float displacement = gradientForm.MaxDifference(reference, 2);
    const int cycle = frame / kCycle;
    velocityError[cycle] = std::max(velocityError[cycle], velocity);
    displacementError[cycle] = std::max(displacementError[cycle], displacement);
    if (frame % kCycle >= kCycle - kRestAtEnd) {
      velocityAtRest[cycle] = std::max(velocityAtRest[cycle], velocity);
      displacementAtRest[cycle] = std::max(displacementAtRest[cycle], displacement);
    }
    peakSpeed = std::max({peakSpeed, reference.MaxAbs(0), reference.MaxAbs(1)});
    peakDisplacement = std::max({peakDisplacement, reference.MaxAbs(2), reference.MaxAbs(3)});
  }
  std::printf("%s: velocity within %.2e, %.2e uv/s, displacement within %.2e, %.2e uv (cycles 1, 2)\n", track.name,
              velocityError[0], velocityError[1], displacementError[0], displacementError[1]);
  EXPECT_GT(peakSpeed, 0.3f) << "the field saw the body move";
  EXPECT_GT(peakDisplacement, 0.02f) << "the spring was driven";
  for (int cycle = 0; cycle < 2; ++cycle) {
    EXPECT_LT(velocityError[cycle], 0.005f) << "cycle " << cycle + 1;
    EXPECT_LT(displacementError[cycle], 3e-4f) << "cycle " << cycle + 1;
  }
  EXPECT_GT(velocityAtRest[0], 0.f) << "the forms differ somewhere, or this test shows nothing";
  EXPECT_LE(velocityAtRest[1], velocityAtRest[0]);
  EXPECT_LE(displacementAtRest[1], displacementAtRest[0]);
}

// Two corners, so that the window's reads reach past every edge; each track also crosses the middle.
INSTANTIATE_TEST_SUITE_P(Physics, PhysicsFieldGradientForm,
                         ::testing::Values(JerkedTrack{"BottomLeftCorner", 20.f, 16.f, 1.f, 1.f},
                                           JerkedTrack{"TopRightCorner", kW - 20.f, kH - 16.f, -1.f, -1.f}),
                         [](const auto& info) { return std::string(info.param.name); });

// The displacement low-pass against the same nine taps taken on the CPU from the physTex it read.
Texel Bilinear(const Field& field, float u, float v) {
  const float x = u * kW - 0.5f, y = v * kH - 0.5f;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0, fy = y - y0;
  Texel sum{0.f, 0.f, 0.f, 0.f};
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      const float w = (i ? fx : 1.f - fx) * (j ? fy : 1.f - fy);
      const Texel t = field.At(std::clamp(x0 + i, 0, kW - 1), std::clamp(y0 + j, 0, kH - 1));
      sum.b += w * t.b;
      sum.a += w * t.a;
    }
  }
  return sum;
}

Texel LowPass(const Field& phys, int x, int y, float aspYX) {
  Texel sum{0.f, 0.f, 0.f, 1.f};
  for (int k = 0; k < 9; ++k) {
    const float angle = 2.39996f * k;
    const float radius = k == 0 ? 0.f : 0.04f * std::sqrt(k / 8.f);
    const float u = std::clamp((x + 0.5f) / kW + std::cos(angle) * radius * aspYX, 0.f, 1.f);
    const float v = std::clamp((y + 0.5f) / kH + std::sin(angle) * radius, 0.f, 1.f);
    const Texel t = Bilinear(phys, u, v);
    const float w = k == 0 ? 0.2f : 0.1f;
    sum.r += w * t.b;
    sum.g += w * t.a;
  }
  return sum;
}

struct LowPassCase {
  bool spike;   // one displaced texel, else a uniform displacement
  float aspYX;  // 0.25: the field's own shape, round on screen
};

class PhysicsFieldLowPass : public PhysicsField, public ::testing::WithParamInterface<LowPassCase> {};

TEST_P(PhysicsFieldLowPass, AveragesNineTapsOnARoundDisc) {
  const LowPassCase c = GetParam();
  constexpr int kSx = 240, kSy = 60;
  std::vector<float> state = Uniform(0.f, 0.f, c.spike ? 0.f : 0.01f, c.spike ? 0.f : -0.02f);
  if (c.spike) {
    state[(static_cast<std::size_t>(kSy) * kW + kSx) * 4 + 2] = 0.05f;
    state[(static_cast<std::size_t>(kSy) * kW + kSx) * 4 + 3] = -0.03f;
  }
  WarmUpThenSeed(state);
  Step(1.f, true, c.aspYX);
  const Field phys = Read(physics_.PhysTex());
  const Field low = Read(physics_.InertiaField());
  const float ring = 1.f - kStiffness * kDt * kDt;  // the spring's one step from rest
  if (c.spike) {
    EXPECT_NEAR(phys.At(kSx, kSy).b, 0.05f * ring, 1e-4f);
    EXPECT_NEAR(low.At(kSx, kSy).r, 0.2f * phys.At(kSx, kSy).b, 1e-5f);
    EXPECT_NEAR(low.At(kSx, kSy).g, 0.2f * phys.At(kSx, kSy).a, 1e-5f);
  } else {
    EXPECT_NEAR(low.At(kSx, kSy).r, 0.01f * ring, 2e-5f);
    EXPECT_NEAR(low.At(kSx, kSy).g, -0.02f * ring, 2e-5f);
  }
  float reached = 0.f;
  for (int y = 0; y < kH; y += c.spike ? 1 : 7) {
    for (int x = c.spike ? kSx - 40 : 0; x < (c.spike ? kSx + 41 : kW); x += c.spike ? 1 : 7) {
      const Texel expected = LowPass(phys, x, y, c.aspYX);
      const Texel got = low.At(x, y);
      ASSERT_NEAR(got.r, expected.r, 5e-5f) << x << ", " << y;
      ASSERT_NEAR(got.g, expected.g, 5e-5f) << x << ", " << y;
      ASSERT_EQ(got.b, 0.f);
      ASSERT_EQ(got.a, 1.f);
      if (std::fabs(got.r) > 1e-4f) reached = std::max(reached, std::fabs(static_cast<float>(x - kSx)));
    }
  }
  if (c.spike) {  // the footprint's reach across: 0.04 picture heights is 4.8 texels here at aspYX 0.25
    EXPECT_NEAR(reached, std::round(0.04f * kH * c.aspYX * kW / kH), 1.5f);
  }
}

INSTANTIATE_TEST_SUITE_P(Physics, PhysicsFieldLowPass,
                         ::testing::Values(LowPassCase{false, 0.25f}, LowPassCase{true, 0.25f},
                                           LowPassCase{true, 1.f}));

TEST_F(PhysicsField, NoLowPassWithoutGenericInertia) {
  const zub::FrameworkFeatures noInertia;
  zub::PhysicsField plain{noInertia};
  ASSERT_TRUE(plain.CompilePrograms());
  ASSERT_TRUE(plain.MakeTargets({kW, kH}));
  EXPECT_TRUE(plain.TargetsExist());
  EXPECT_EQ(plain.InertiaField(), 0u);
  EXPECT_FALSE(plain.Draw(frame_, mask_.get(), 1.f, true, 0.25f));  // asked for, but nothing to draw into
  EXPECT_EQ(plain.InertiaField(), 0u);
  EXPECT_NE(physics_.InertiaField(), 0u);
  plain.ReleaseTargets();
  EXPECT_FALSE(plain.TargetsExist());
}

}  // namespace
