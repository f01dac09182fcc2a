// Studio 3D, volume lighting and the mask field gradient on real pixels, each case against the same
// formula evaluated on the CPU. The fields are float textures, which the driver filters bilinearly to
// float precision, so the CPU reads exactly what the shader reads. Ramps in the fields give each case
// a known surface normal (towards the key highlight, the fill, the rim, away from the key), so every
// light weight, exponent and constant moves the read-back colour by more than the tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/gl_probe.h"
#include "support/glsl_cases.h"

namespace zub::test {
namespace {

// Float rounding of the driver against double references: a few ulps through the lighting chain
// (under 4e-6 on llvmpipe), well below what one changed constant moves.
constexpr float kTol = 2e-5f;

// ---- Double vector maths for the references ----

struct V3 {
  double x = 0.0, y = 0.0, z = 0.0;
};
V3 operator+(V3 a, V3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, V3 b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z};
}
V3 operator*(V3 a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
V3 operator+(V3 a, double s) {
  return {a.x + s, a.y + s, a.z + s};
}
double Dot(V3 a, V3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
double Mix(double a, double b, double t) {
  return a + (b - a) * t;
}
V3 Mix(V3 a, V3 b, double t) {
  return a + (b - a) * t;
}
double Clamp01(double x) {
  return std::clamp(x, 0.0, 1.0);
}

// The guarded built-ins the library is compiled with.
V3 Normalize(V3 v) {
  const double l = std::sqrt(Dot(v, v));
  return l > 1e-20 ? v * (1.0 / l) : V3{0.0, 0.0, 1.0};
}
double Smoothstep(double a, double b, double x) {
  const double t = Clamp01((x - a) / (b - a));
  return t * t * (3.0 - 2.0 * t);
}
double Pow(double x, double y) {
  return std::pow(std::max(x, 1e-30), y);
}

using D4 = std::array<double, 4>;

V3 Rgb(const D4& c) {
  return {c[0], c[1], c[2]};
}
D4 Rgba(V3 c, double a) {
  return {c.x, c.y, c.z, a};
}
D4 Over(const D4& top, const D4& under) {
  D4 r;
  for (int i = 0; i < 4; ++i) r[i] = top[i] + under[i] * (1.0 - top[3]);
  return r;
}
V3 Straight(const D4& pm, double threshold) {
  return pm[3] > threshold ? Rgb(pm) * (1.0 / pm[3]) : V3{};
}

// ---- Pictures: one float texture, bilinear and clamped at its edges, and the same reads on the CPU ----

class Picture {
 public:
  using Shade = std::function<D4(double u, double v)>;

  // `shade` gives each texel's value at its centre.
  Picture(int width, int height, const Shade& shade) : width_(width), height_(height) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const D4 c = shade((x + 0.5) / width, (y + 0.5) / height);
        for (double ch : c) texels_.push_back(static_cast<float>(ch));
      }
    }
    texture_ = MakeTexture(width, height, texels_, TexelFormat::kRgba32f, GL_LINEAR);
  }

  // texture(sampler, clamp(p, 0, 1)): every accessor of the library clamps its coordinate first.
  D4 At(double u, double v) const {
    const double x = Clamp01(u) * width_ - 0.5;
    const double y = Clamp01(v) * height_ - 0.5;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    auto texel = [this](int tx, int ty, int ch) {
      tx = std::clamp(tx, 0, width_ - 1);
      ty = std::clamp(ty, 0, height_ - 1);
      return static_cast<double>(texels_[(static_cast<size_t>(ty) * width_ + tx) * 4 + ch]);
    };
    D4 r;
    for (int ch = 0; ch < 4; ++ch) {
      r[ch] = Mix(Mix(texel(x0, y0, ch), texel(x0 + 1, y0, ch), fx),
                  Mix(texel(x0, y0 + 1, ch), texel(x0 + 1, y0 + 1, ch), fx), fy);
    }
    return r;
  }

  GLuint texture() const { return texture_.get(); }

 private:
  int width_;
  int height_;
  std::vector<float> texels_;
  GlHandle texture_;
};

// Per channel: `centre` at uv (0.5, 0.5), rising by `per_u` and `per_v` per unit of uv, held in [0, 1]
// like a real mask field.
Picture::Shade Ramps(D4 centre, D4 per_u, D4 per_v) {
  return [=](double u, double v) {
    D4 c;
    for (int i = 0; i < 4; ++i) c[i] = Clamp01(centre[i] + per_u[i] * (u - 0.5) + per_v[i] * (v - 0.5));
    return c;
  };
}

Picture FieldOf(D4 centre, D4 per_u = {}, D4 per_v = {}) {
  return Picture(64, 64, Ramps(centre, per_u, per_v));
}

// A body moving at (vx, vy) uv per second everywhere: the physics field's rg.
Picture BodyMoving(double vx, double vy) {
  return Picture(1, 1, [=](double, double) { return D4{vx, vy, 0.0, 0.0}; });
}

// ---- The inputs of a case family and the references ----

// Everything the relief functions read besides their arguments.
struct Scene {
  const Picture* field = nullptr;    // maskField
  const Picture* picture = nullptr;  // inputTexture; transparent black when absent
  const Picture* body = nullptr;     // physField; still when absent
  float texel_x = 1.0f / 64.0f;      // fieldTexel
  float texel_y = 1.0f / 64.0f;
  float width = 64.0f;  // resolution
  float height = 64.0f;
  float time = 0.0f;

  D4 Field(double u, double v) const { return field->At(u, v); }
  D4 Src(double u, double v) const { return picture ? picture->At(u, v) : D4{}; }

  // A copy of the scene's settings; the pictures must outlive the check.
  ProbeSetup Setup() const {
    return [s = *this](PixelProbe& p) {
      p.BindTexture("maskField", 1, s.field->texture());
      if (s.picture) p.BindTexture("inputTexture", 0, s.picture->texture());
      if (s.body) p.BindTexture("physField", 5, s.body->texture());
      p.SetVec2("fieldTexel", s.texel_x, s.texel_y);
      p.SetVec2("resolution", s.width, s.height);
      p.SetFloat("time", s.time);
    };
  }
};

// The mask field around (u, v), read two texels apart.
struct Relief {
  D4 F;
  double gBx, gBy, gLx, gLy, gMx, gMy;
};

Relief ReliefAt(const Scene& s, double u, double v) {
  const double ex = 2.0 * s.texel_x;
  const double ey = 2.0 * s.texel_y;
  const D4 F = s.Field(u, v);
  const D4 x1 = s.Field(u + ex, v);
  const D4 x0 = s.Field(u - ex, v);
  const D4 y1 = s.Field(u, v + ey);
  const D4 y0 = s.Field(u, v - ey);
  const double inside = F[0] >= 0.2 ? 1.0 : 0.0;
  return {F,
          0.65 * (x1[2] - x0[2]) + 0.35 * (x1[1] - x0[1]),
          0.65 * (y1[2] - y0[2]) + 0.35 * (y1[1] - y0[1]),
          (x1[3] - x0[3]) * inside,
          (y1[3] - y0[3]) * inside,
          x1[0] - x0[0],
          y1[0] - y0[0]};
}

V3 Vol3D(const Scene& s, V3 col, double u, double v, double amt) {
  if (amt <= 0.001) return col;
  const Relief r = ReliefAt(s, u, v);
  const V3 N = Normalize({-(7.0 * r.gBx + 1.2 * r.gMx + 1.8 * r.gLx), -(7.0 * r.gBy + 1.2 * r.gMy + 1.8 * r.gLy), 1.0});
  const V3 Ld = Normalize({-0.45, 0.55, 0.7});
  const V3 H = Normalize(Ld + V3{0.0, 0.0, 1.0});
  const double flat_d = 0.3 + 1.0 * Ld.z;
  const double flat_s = Pow(H.z, 40.0);
  const double dif = (0.3 + Clamp01(Dot(N, Ld))) / flat_d;
  const double rim = Pow(1.0 - Clamp01(N.z), 1.6);
  const double spc = std::max(Pow(Clamp01(Dot(N, H)), 40.0) - flat_s, 0.0);
  const double ao = r.F[2] > 0.98 ? 1.0 : 0.55 + 0.45 * Smoothstep(0.0, 0.6, r.F[2]);
  const V3 lit = col * (dif * ao) + (col * 0.6 + 0.4) * (rim * 0.7) + V3{spc, spc, spc} * 0.55;
  return Mix(col, lit, amt * Smoothstep(0.02, 0.25, r.F[0] + 0.5 * r.F[1]));
}

D4 Vol3DPM(const Scene& s, const D4& pm, double u, double v, double amt) {
  return Rgba(Vol3D(s, Straight(pm, 1e-4), u, v, amt) * pm[3], pm[3]);
}

// fieldGrad(p, ch): central difference over 1.5 texels, in uv units.
std::array<double, 2> FieldGrad(const Scene& s, double u, double v, int ch) {
  const double ex = 1.5 * s.texel_x;
  const double ey = 1.5 * s.texel_y;
  return {(s.Field(u + ex, v)[ch] - s.Field(u - ex, v)[ch]) / (2.0 * ex),
          (s.Field(u, v + ey)[ch] - s.Field(u, v - ey)[ch]) / (2.0 * ey)};
}

// The point whose fbm2 value lumps the tube at uv, in the float arithmetic of the shader.
std::array<float, 2> LumpPoint(const Scene& s, float u, float v) {
  const float aspect = s.width / s.height;
  return {u * aspect * 7.0f, v * 7.0f + s.time * 0.1f};
}

// rimTube3 with `lump` the fbm2 value at LumpPoint, read back from the driver.
D4 RimTube3(const Scene& s, double u, double v, double width, V3 c0, V3 c1, V3 hi, double gloss, double inset,
            double lumpy, double lump) {
  if (width <= 0.001) return {};
  const double hw = 0.05 + 0.14 * width;
  const double cb = 0.5 + 0.2 * inset;
  const double nz = (lump - 0.5) * lumpy * 1.2;
  const double w = 1.0 - std::fabs(s.Field(u, v)[2] - cb) / hw + nz;
  if (w <= 0.0) return {};
  const double ex = 1.5 * s.texel_x;
  const double ey = 1.5 * s.texel_y;
  const double wx = std::fabs(s.Field(u + ex, v)[2] - cb) - std::fabs(s.Field(u - ex, v)[2] - cb);
  const double wy = std::fabs(s.Field(u, v + ey)[2] - cb) - std::fabs(s.Field(u, v - ey)[2] - cb);
  const double prof = std::sqrt(Clamp01(w));
  const double k = 5.0 / hw / std::max(prof, 0.2);
  const V3 N = Normalize({wx * k + nz * 0.6, wy * k + nz * 0.6, 1.0});
  const V3 Ld = Normalize({-0.4, 0.6, 0.7});
  const double df = std::max(Dot(N, Ld), 0.0);
  const V3 reflected = Ld * -1.0 + N * (2.0 * Dot(N, Ld));  // reflect(-Ld, N)
  const double sp = Pow(std::max(reflected.z, 0.0), 20.0 + 60.0 * gloss);
  const double fr = (1.0 - N.z) * (1.0 - N.z);
  const V3 col = Mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * (sp * (0.4 + gloss)) + c1 * (fr * 0.35);
  const double al = Smoothstep(0.0, 0.15, w);
  return Rgba(col * al, al);
}

D4 Make3DPM(const Scene& s, const D4& fx, double u, double v, double relief, double edge, double shadow,
            double lump = 0.5) {
  const Relief rf = ReliefAt(s, u, v);
  const V3 N = Normalize({-(7.5 * rf.gBx + 2.2 * rf.gLx) * relief, -(7.5 * rf.gBy + 2.2 * rf.gLy) * relief, 1.0});

  const V3 c = Straight(fx, 1e-4);
  const double cm = std::max({c.x, c.y, c.z});
  const V3 hue = cm > 1e-3 ? c * (1.0 / cm) : V3{1.0, 1.0, 1.0};

  const D4 vel = s.body ? s.body->At(u, v) : D4{};
  const double bvx = vel[0] * 1.6;
  const double bvy = vel[1] * 1.6;
  const V3 Lk = Normalize({-0.45 - 0.5 * bvx, 0.62 - 0.5 * bvy, 0.62});
  const V3 Lr = Normalize({0.75, 0.25, -0.35});
  const V3 Lf = Normalize({0.5, -0.3, 0.8});
  const double dk = std::max(Dot(N, Lk), 0.0);
  const double df = std::max(Dot(N, Lf), 0.0);
  const double wrap_r = Clamp01((Dot(N, Lr) + 0.55) / 1.55);
  const double fres = Pow(1.0 - std::max(N.z, 0.0), 2.5);
  const V3 Hk = Normalize(Lk + V3{0.0, 0.0, 1.0});
  const double nh = std::max(Dot(N, Hk), 0.0);
  const double coat = Pow(nh, 110.0);
  const double broad = Pow(nh, 14.0);
  const double ao = Mix(0.55, 1.0, Smoothstep(0.45, 0.92, rf.F[2]));

  V3 lit = c * (V3{1.0, 0.96, 0.9} * dk + V3{0.75, 0.85, 1.0} * (df * 0.28) + 0.4) * ao +
           V3{1.0, 0.97, 0.92} * (0.95 * coat + 0.18 * broad) +
           Mix(V3{0.65, 0.8, 1.0}, hue, 0.65) * (fres * wrap_r * 0.9);
  lit = {1.0 - std::exp(-1.7 * lit.x), 1.0 - std::exp(-1.7 * lit.y), 1.0 - std::exp(-1.7 * lit.z)};
  const double y = Dot(lit, {0.299, 0.587, 0.114});
  lit = Mix(V3{y, y, y}, lit, 1.18);
  const D4 relit = Rgba(Mix(c, lit, Clamp01(1.1 * relief)) * fx[3], fx[3]);

  const auto g = FieldGrad(s, u, v, 2);
  const double g_len = std::hypot(g[0], g[1]);
  const double inward = g_len > 1e-3 ? 0.015 / g_len : 0.0;
  const D4 s4 = s.Src(u + g[0] * inward, v + g[1] * inward);
  const V3 tint = fx[3] > 0.25 ? c : (s4[3] > 1e-3 ? Rgb(s4) * (1.0 / s4[3]) : V3{0.6, 0.6, 0.6});
  const D4 tube = RimTube3(s, u, v, edge, tint * 0.3, tint * 1.15 + 0.05, {1.0, 1.0, 1.0}, 0.9, 0.35, 0.55, lump);
  const D4 res = Over(tube, relit);

  const double sh = Smoothstep(0.05, 0.55, s.Field(u - 0.02, v + 0.032)[2]) * 0.55 +
                    Smoothstep(0.3, 0.6, s.Field(u - 0.004, v + 0.006)[2]) * 0.35;
  return Over(res, {0.0, 0.0, 0.0, std::clamp(sh * shadow, 0.0, 0.9) * (1.0 - res[3])});
}

// ---- GLSL of the cases ----

std::string GlslVec4(const Vec4& v) {
  return "vec4(" + Lit(v[0]) + ", " + Lit(v[1]) + ", " + Lit(v[2]) + ", " + Lit(v[3]) + ")";
}
std::string GlslVec3(const Vec4& v) {
  return "vec3(" + Lit(v[0]) + ", " + Lit(v[1]) + ", " + Lit(v[2]) + ")";
}
std::string GlslVec2(float x, float y) {
  return "vec2(" + Lit(x) + ", " + Lit(y) + ")";
}

Vec4 ToFloat(const D4& d) {
  return {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]), static_cast<float>(d[3])};
}
D4 ToDouble(const Vec4& f) {
  return {f[0], f[1], f[2], f[3]};
}

// One make3DPM call of a table.
struct Studio {
  Vec4 fx;  // premultiplied effect colour
  float u, v;
  float relief, edge, shadow;
};

Case StudioCase(const Scene& s, const Studio& c, double lump = 0.5) {
  return {"make3DPM(" + GlslVec4(c.fx) + " + uZero, " + GlslVec2(c.u, c.v) + ", " + Lit(c.relief) + ", " + Lit(c.edge) +
              ", " + Lit(c.shadow) + ")",
          ToFloat(Make3DPM(s, ToDouble(c.fx), c.u, c.v, c.relief, c.edge, c.shadow, lump)), kTol};
}

// fbm2 at the lump point of each (u, v), read back from the driver: the noise is checked against its
// own formula elsewhere, here it only has to be the value the tube read.
std::vector<double> LumpNoise(const Scene& s, const std::vector<std::array<float, 2>>& uvs) {
  std::vector<std::string> exprs;
  for (const auto& uv : uvs) {
    const auto q = LumpPoint(s, uv[0], uv[1]);
    exprs.push_back("vec4(fbm2(" + GlslVec2(q[0], q[1]) + " + uZero))");
  }
  std::vector<double> lumps;
  for (const Vec4& v : Evaluate(exprs)) lumps.push_back(v[0]);
  return lumps;
}

// The dome of make3DPM at relief 0.9 tilted just off the still key light's highlight: clear coat
// about 0.35, broad highlight 0.87, and both turn fast when the light moves. b and g are ramps, g at
// half the slope of b so that both weights count; two texels apart a ramp of slope k differs by k / 16.
Picture KeyHighlightField() {
  return FieldOf({1.0, 0.8, 0.7, 0.5}, {0.0, 0.244, 0.488, 0.0}, {0.0, -0.388, -0.776, 0.0});
}

TEST(StudioRelief, StudioLightingMatchesFormula) {
  const Picture highlight = KeyHighlightField();
  // The same tilt from the picture's luma (a); the crisp mask r falls below 0.2 left of u = 0.45.
  const Picture luma_relief = FieldOf({0.3, 0.95, 0.95, 0.5}, {2.0, 0.0, 0.0, 1.62}, {0.0, 0.0, 0.0, -2.42});
  const Picture facing_fill = FieldOf({1.0, 0.6, 0.6, 0.5}, {0.0, -1.185, -1.185, 0.0}, {0.0, 0.711, 0.711, 0.0});
  const Picture facing_rim = FieldOf({1.0, 0.6, 0.6, 0.5}, {0.0, -3.56, -3.56, 0.0}, {0.0, -1.185, -1.185, 0.0});
  const Picture away_from_key = FieldOf({1.0, 0.6, 0.6, 0.5}, {0.0, -2.13, -2.13, 0.0}, {0.0, 1.42, 1.42, 0.0});
  const Picture flat = FieldOf({1.0, 1.0, 1.0, 0.5});
  const Picture half_occluded = FieldOf({1.0, 1.0, 0.62, 0.5});

  const Vec4 warm = {0.6f, 0.3f, 0.2f, 1.0f};
  const Vec4 cool_half = {0.1f, 0.25f, 0.4f, 0.5f};
  const Vec4 black = {0.0f, 0.0f, 0.0f, 1.0f};
  const Vec4 teal = {0.2f, 0.6f, 0.9f, 1.0f};
  const Vec4 faint = {0.03f, 0.12f, 0.06f, 0.3f};

  auto table = [](const std::string& name, const Picture& field, const std::vector<Studio>& calls) {
    const Scene s{&field};
    Group g{name, s.Setup(), {}};
    for (const Studio& c : calls) g.cases.push_back(StudioCase(s, c));
    return g;
  };
  CheckFamily({
      // Flat: key 0.63, fill 0.81, ambient, the broad highlight, tone map and saturation.
      table("flat", flat,
            {{warm, 0.5f, 0.5f, 0.9f, 0.0f, 0.0f},
             {cool_half, 0.3f, 0.7f, 0.9f, 0.0f, 0.0f},
             {warm, 0.5f, 0.5f, 0.3f, 0.0f, 0.0f},  // relief blend 0.33
             {black, 0.5f, 0.5f, 0.9f, 0.0f, 0.0f},
             {faint, 0.6f, 0.4f, 0.5f, 0.0f, 0.0f}}),
      table("occlusion between the crease levels", half_occluded, {{warm, 0.5f, 0.5f, 0.9f, 0.0f, 0.0f}}),
      table("near the key highlight", highlight,
            {{warm, 0.5f, 0.5f, 0.9f, 0.0f, 0.0f},
             {teal, 0.45f, 0.55f, 0.9f, 0.0f, 0.0f},
             {cool_half, 0.5f, 0.2f, 0.9f, 0.0f, 0.0f},  // b above 0.92: no occlusion
             {black, 0.5f, 0.5f, 0.6f, 0.0f, 0.0f}}),
      table("picture relief", luma_relief,
            {{warm, 0.52f, 0.5f, 0.9f, 0.0f, 0.0f},
             {teal, 0.55f, 0.48f, 0.9f, 0.0f, 0.0f},
             {teal, 0.47f, 0.5f, 0.9f, 0.0f, 0.0f},   // mask 0.24, just inside
             {warm, 0.4f, 0.5f, 0.9f, 0.0f, 0.0f}}),  // mask below 0.2: flat
      table("facing the fill", facing_fill,
            {{warm, 0.5f, 0.5f, 0.9f, 0.0f, 0.0f}, {teal, 0.48f, 0.53f, 0.9f, 0.0f, 0.0f}}),
      table("facing the rim light", facing_rim,
            {{teal, 0.5f, 0.5f, 0.9f, 0.0f, 0.0f},
             {black, 0.5f, 0.5f, 0.9f, 0.0f, 0.0f},  // only coat, broad and rim remain
             {faint, 0.49f, 0.51f, 0.9f, 0.0f, 0.0f}}),
      table("turned away from the key", away_from_key,
            {{warm, 0.5f, 0.5f, 0.9f, 0.0f, 0.0f}, {black, 0.5f, 0.5f, 0.9f, 0.0f, 0.0f}}),
  });
}

TEST(StudioRelief, KeyLightFollowsBodyVelocity) {
  const Picture highlight = KeyHighlightField();
  const Picture right = BodyMoving(0.25, 0.0);
  const Picture up_left = BodyMoving(-0.2, 0.15);
  const Picture down = BodyMoving(0.0, -0.3);
  const Picture fast = BodyMoving(0.6, 0.4);
  const Vec4 warm = {0.6f, 0.3f, 0.2f, 1.0f};
  const Vec4 teal = {0.2f, 0.6f, 0.9f, 1.0f};
  std::vector<Group> groups;
  for (const Picture* body : {&right, &up_left, &down, &fast}) {
    const Scene s{&highlight, nullptr, body};
    groups.push_back(
        {"body velocity (" + std::to_string(body->At(0.5, 0.5)[0]) + ", " + std::to_string(body->At(0.5, 0.5)[1]) + ")",
         s.Setup(),
         {StudioCase(s, {warm, 0.5f, 0.5f, 0.9f, 0.0f, 0.0f}), StudioCase(s, {teal, 0.47f, 0.52f, 0.6f, 0.0f, 0.0f})}});
  }
  CheckFamily(groups);
}

// One rimTube3 call of a table.
struct Tube {
  float u, v, width;
  Vec4 c0, c1, hi;
  float gloss, inset, lumpy;
};

// The make3DPM and rimTube3 calls of one scene, with the fbm2 lumps at their points read first.
Group TubeTable(const std::string& name, const Scene& s, const std::vector<Studio>& calls,
                const std::vector<Tube>& tubes) {
  std::vector<std::array<float, 2>> uvs;
  for (const Studio& c : calls) uvs.push_back({c.u, c.v});
  for (const Tube& t : tubes) uvs.push_back({t.u, t.v});
  const std::vector<double> lumps = LumpNoise(s, uvs);
  Group g{name, s.Setup(), {}};
  if (lumps.size() != uvs.size()) return g;
  for (size_t i = 0; i < calls.size(); ++i) g.cases.push_back(StudioCase(s, calls[i], lumps[i]));
  for (size_t i = 0; i < tubes.size(); ++i) {
    const Tube& t = tubes[i];
    auto rgb = [](const Vec4& c) { return V3{c[0], c[1], c[2]}; };
    g.cases.push_back({"rimTube3(" + GlslVec2(t.u, t.v) + ", " + Lit(t.width) + " + uZero, " + GlslVec3(t.c0) + ", " +
                           GlslVec3(t.c1) + ", " + GlslVec3(t.hi) + ", " + Lit(t.gloss) + ", " + Lit(t.inset) + ", " +
                           Lit(t.lumpy) + ")",
                       ToFloat(RimTube3(s, t.u, t.v, t.width, rgb(t.c0), rgb(t.c1), rgb(t.hi), t.gloss, t.inset,
                                        t.lumpy, lumps[calls.size() + i])),
                       kTol});
  }
  return g;
}

TEST(StudioRelief, OutlineTubeMatchesFormula) {
  // The wide blur b rises through the tube's centre level 0.57 at u = 0.5 (v = 0.5), 2 per unit of u
  // and 1 per unit of v; the host picture is a colour ramp at alpha 0.8 for the tint beside the body.
  const Picture rim = FieldOf({1.0, 0.57, 0.57, 0.5}, {0.0, 2.0, 2.0, 0.0}, {0.0, 1.0, 1.0, 0.0});
  // A shallow b whose tube, on its lower side, faces about halfway between its light and the viewer:
  // the tube's specular highlight.
  const Picture shallow = FieldOf({1.0, 0.57, 0.57, 0.5}, {0.0, 0.15, 0.15, 0.0}, {0.0, -0.22, -0.22, 0.0});
  const Picture picture(64, 64, Ramps({0.44, 0.36, 0.32, 0.8}, {0.4, 0.0, 0.0, 0.0}, {0.0, -0.24, 0.0, 0.0}));
  const Scene beside_picture{&rim, &picture};
  const Scene glossy_side{&shallow, &picture};
  Scene wide_later{&rim};  // no picture: the grey tint
  wide_later.width = 128.0f;
  wide_later.time = 3.7f;

  const Vec4 warm = {0.6f, 0.3f, 0.2f, 1.0f};
  const Vec4 clear = {0.0f, 0.0f, 0.0f, 0.0f};
  const Vec4 thin = {0.1f, 0.05f, 0.0f, 0.2f};  // below a quarter coverage: tinted from the picture
  const Vec4 violet = {0.2f, 0.1f, 0.4f, 0.0f};
  const Vec4 amber = {0.9f, 0.5f, 0.3f, 0.0f};
  const Vec4 pale = {1.0f, 0.9f, 0.8f, 0.0f};
  CheckFamily({
      TubeTable(
          "beside the picture", beside_picture,
          {{warm, 0.5f, 0.5f, 0.9f, 0.6f, 0.0f},
           {warm, 0.52f, 0.5f, 0.9f, 0.6f, 0.0f},
           {warm, 0.44f, 0.5f, 0.9f, 0.6f, 0.0f},
           {warm, 0.35f, 0.5f, 0.9f, 0.6f, 0.0f},  // outside the tube
           {clear, 0.52f, 0.5f, 0.9f, 0.6f, 0.0f},
           {clear, 0.47f, 0.49f, 0.9f, 0.6f, 0.0f},
           {thin, 0.53f, 0.47f, 0.9f, 0.6f, 0.0f},
           {warm, 0.55f, 0.5f, 0.9f, 1.0f, 0.0f},
           {warm, 0.46f, 0.53f, 0.45f, 0.3f, 0.0f}},
          // rimTube3 with its own arguments: lumpy 0 is smooth (at u = 0.5553 the tube's edge,
          // w = 0.05), inset moves the level, gloss the highlight.
          {{0.45f, 0.5f, 1.0f, violet, amber, pale, 0.2f, 0.0f, 0.0f},
           {0.5553f, 0.5f, 1.0f, violet, amber, pale, 0.2f, 0.0f, 0.0f},
           {0.45f, 0.52f, 0.5f, {0.1f, 0.3f, 0.2f, 0}, {0.4f, 0.9f, 0.6f, 0}, {0.8f, 0.8f, 1.0f, 0}, 0.5f, -0.5f, 1.0f},
           {0.53f,
            0.48f,
            0.8f,
            {0.3f, 0.3f, 0.3f, 0},
            {0.7f, 0.2f, 0.9f, 0},
            {1.0f, 1.0f, 1.0f, 0},
            1.0f,
            0.35f,
            0.55f}}),
      TubeTable("near the tube's highlight", glossy_side,
                {{warm, 0.4f, 0.6f, 0.9f, 0.6f, 0.0f},
                 {warm, 0.45f, 0.55f, 0.9f, 0.6f, 0.0f},
                 {clear, 0.42f, 0.58f, 0.9f, 0.6f, 0.0f}},
                {{0.2f, 0.8f, 1.0f, violet, amber, pale, 0.5f, 0.0f, 0.0f}}),  // b 0.46, under the level 0.5
      TubeTable("wide target, later, no picture", wide_later,
                {{clear, 0.48f, 0.5f, 0.9f, 0.6f, 0.0f},
                 {warm, 0.53f, 0.5f, 0.9f, 0.6f, 0.0f},
                 {warm, 0.5f, 0.46f, 0.9f, 0.6f, 0.0f}},
                {}),
  });
}

TEST(StudioRelief, ShadowMatchesFormula) {
  // b falls to the right and rises upwards, so the drop shadow's tap 0.02 left and 0.032 up reads
  // 0.24 more than the pixel and the contact tap 0.046 more. Along v = 0.5 the pixel's own b is
  // 0.28 at u = 0.5425 (both shadows partial), 0.1 at 0.5875 (drop only), 0.45 at 0.5, and clamped
  // to 0 at 0.6375.
  const Picture ramp = FieldOf({1.0, 0.45, 0.45, 0.5}, {0.0, -4.0, -4.0, 0.0}, {0.0, 5.0, 5.0, 0.0});
  const Scene s{&ramp};
  const Vec4 clear = {0.0f, 0.0f, 0.0f, 0.0f};
  const Vec4 half = {0.2f, 0.1f, 0.05f, 0.5f};
  Group shadows{"shadow ramp", s.Setup(), {}};
  for (const Studio& c : std::vector<Studio>{
           {clear, 0.5425f, 0.5f, 0.9f, 0.0f, 0.7f},
           {clear, 0.5875f, 0.5f, 0.9f, 0.0f, 0.7f},
           {clear, 0.5f, 0.5f, 0.9f, 0.0f, 0.7f},
           {clear, 0.6375f, 0.5f, 0.9f, 0.0f, 0.7f},
           {clear, 0.5425f, 0.5f, 0.9f, 0.0f, 1.0f},
           {clear, 0.53f, 0.47f, 0.9f, 0.0f, 0.35f},
           {clear, 0.5f, 0.5f, 0.9f, 0.0f, 1.5f},    // held at 0.9
           {half, 0.5425f, 0.5f, 0.9f, 0.0f, 0.7f},  // alpha 0.5 + s (1 - 0.5)^2
       }) {
    shadows.cases.push_back(StudioCase(s, c));
  }
  CheckFamily({shadows});
}

TEST(StudioRelief, VolumeLightingMatchesFormula) {
  // Every term of the normal at once: dome (b, g), silhouette (r) and picture relief (a).
  const Picture mixed = FieldOf({0.6, 0.7, 0.5, 0.4}, {0.8, 0.5, 0.6, 1.5}, {-0.4, 0.3, -0.5, -1.0});
  // Just off the half vector of the light: the specular highlight at about 0.9.
  const Picture glossy = FieldOf({1.0, 0.9, 0.9, 0.5}, {0.0, 0.0, 0.94, 0.0}, {0.0, 0.0, -0.9, 0.0});
  // Steep to the right: a strong rim.
  const Picture steep = FieldOf({1.0, 0.8, 0.6, 0.5}, {0.0, -1.0, -3.5, 0.0}, {0.0, 0.0, -0.8, 0.0});
  // Flat but shallow: occlusion alone. Full b with a sloped crisp mask: the silhouette term, no occlusion.
  const Picture shallow = FieldOf({1.0, 1.0, 0.3, 0.5});
  const Picture silhouette = FieldOf({0.7, 1.0, 0.99, 0.5}, {2.0, 0.0, 0.0, 0.0}, {-1.0, 0.0, 0.0, 0.0});
  // A faint edge of the person: the light fades in with r + g / 2.
  const Picture faint = FieldOf({0.05, 0.1, 0.5, 0.5}, {0.0, 0.0, 1.0, 0.0}, {0.0, 0.0, -0.8, 0.0});

  auto table = [](const std::string& name, const Picture& field) {
    const Scene s{&field};
    Group g{name, s.Setup(), {}};
    struct Call {
      Vec4 col;
      float u, v, amt;
    };
    for (const Call& c : std::vector<Call>{{{0.3f, 0.6f, 0.9f, 0.0f}, 0.5f, 0.5f, 1.0f},
                                           {{0.8f, 0.4f, 0.1f, 0.0f}, 0.48f, 0.53f, 0.6f},
                                           {{0.05f, 0.05f, 0.05f, 0.0f}, 0.52f, 0.5f, 1.0f}}) {
      g.cases.push_back(
          {"vec4(vol3D(" + GlslVec3(c.col) + " + uZero, " + GlslVec2(c.u, c.v) + ", " + Lit(c.amt) + "), 0.0)",
           ToFloat(Rgba(Vol3D(s, {c.col[0], c.col[1], c.col[2]}, c.u, c.v, c.amt), 0.0)), kTol});
    }
    const Vec4 pm = {0.15f, 0.3f, 0.45f, 0.5f};
    g.cases.push_back({"vol3DPM(" + GlslVec4(pm) + " + uZero, vec2(0.51, 0.49), 0.8)",
                       ToFloat(Vol3DPM(s, ToDouble(pm), 0.51f, 0.49f, 0.8f)), kTol});
    return g;
  };
  CheckFamily({table("dome, silhouette and picture relief", mixed), table("specular", glossy), table("rim", steep),
               table("occlusion", shallow), table("silhouette", silhouette), table("faint mask", faint)});
}

TEST(StudioRelief, FieldGradientMatchesFormula) {
  // Waves of different frequency per channel, so a different step or channel gives another value.
  const Picture waves(64, 64, [](double u, double v) {
    return D4{0.5 + 0.4 * std::sin(23.0 * u + 5.0 * v), 0.5 + 0.4 * std::sin(9.0 * u - 17.0 * v),
              0.5 + 0.4 * std::cos(31.0 * u + 11.0 * v), 0.5 + 0.4 * std::sin(13.0 * u * v + 7.0 * v)};
  });
  Scene square{&waves};
  Scene oblong{&waves};
  oblong.texel_x = 1.0f / 40.0f;
  oblong.texel_y = 1.0f / 90.0f;
  auto table = [](const std::string& name, const Scene& s) {
    Group g{name, s.Setup(), {}};
    const float points[][2] = {{0.5f, 0.5f}, {0.31f, 0.77f}, {0.993f, 0.2f}, {0.6f, 0.004f}};
    for (const auto& p : points) {
      for (int ch : {0, 2}) {
        const auto a = FieldGrad(s, p[0], p[1], ch);
        const auto b = FieldGrad(s, p[0], p[1], ch + 1);
        g.cases.push_back({"vec4(fieldGrad(" + GlslVec2(p[0], p[1]) + " + uZero, " + std::to_string(ch) +
                               "), fieldGrad(" + GlslVec2(p[0], p[1]) + ", " + std::to_string(ch + 1) + "))",
                           ToFloat({a[0], a[1], b[0], b[1]}), 5e-5f});
      }
    }
    return g;
  };
  CheckFamily({table("square texels", square), table("oblong texels", oblong)});
}

}  // namespace
}  // namespace zub::test
