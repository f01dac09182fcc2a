// The library's hashes, value noise, simplex noise and fractal sums on real pixels against their
// formulas on the CPU, in float arithmetic in the shader's order. The noise and the sums are checked
// twice: against the whole formula computed from scratch, and against the same formula applied to
// their parts as the driver itself returns them (lattice hashes, single octaves), which holds even
// where a hash is off by a few ulps of its last product.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "support/glsl_cases.h"
#include "support/hash_reference.h"

namespace zub::test {
namespace {

struct P2 {
  float x, y;
};
struct P3 {
  float x, y, z;
};

std::string Glsl(P2 p) {
  return "vec2(" + Lit(p.x) + ", " + Lit(p.y) + ")";
}
std::string Glsl(P3 p) {
  return "vec3(" + Lit(p.x) + ", " + Lit(p.y) + ", " + Lit(p.z) + ")";
}
Vec4 First(float v) {
  return {v, 0.0f, 0.0f, 0.0f};
}

// ---- Value noise and its fractal sum ----

float Mix(float a, float b, float t) {
  return a + (b - a) * t;
}
float Smooth(float f) {
  return f * f * (3.0f - 2.0f * f);
}

// vnoise from the four lattice hashes around p, given by `corner`(ix, iy).
template <typename Corner>
float ValueNoise(P2 p, const Corner& corner) {
  const float ix = std::floor(p.x);
  const float iy = std::floor(p.y);
  const float ux = Smooth(p.x - ix);
  const float uy = Smooth(p.y - iy);
  const float a = Mix(corner(ix, iy), corner(ix + 1.0f, iy), ux);
  const float b = Mix(corner(ix, iy + 1.0f), corner(ix + 1.0f, iy + 1.0f), ux);
  return Mix(a, b, uy);
}

float VNoise(P2 p) {
  return ValueNoise(p, [](float x, float y) { return Hash21(x, y, false); });
}

// The five points fbm2 reads: p, then rot2(0.5) * p * 2.03 + 11.7 each octave.
std::array<P2, 5> Fbm2Octaves(P2 p) {
  const float c = std::cos(0.5f);
  const float s = std::sin(0.5f);
  std::array<P2, 5> points;
  for (P2& q : points) {
    q = p;
    p = {(c * p.x - s * p.y) * 2.03f + 11.7f, (s * p.x + c * p.y) * 2.03f + 11.7f};
  }
  return points;
}

// fbm2 from the value noise at each octave's point.
float Fbm2Sum(const std::array<float, 5>& octave) {
  float sum = 0.0f;
  float amplitude = 0.5f;
  for (float n : octave) {
    sum += amplitude * n;
    amplitude *= 0.5f;
  }
  return sum / 0.96875f;
}

float Fbm2(P2 p) {
  std::array<float, 5> octave;
  const auto points = Fbm2Octaves(p);
  for (size_t k = 0; k < points.size(); ++k) octave[k] = VNoise(points[k]);
  return Fbm2Sum(octave);
}

// A hash's last step is the fract of a product of up to about 2e4, where one ulp is 2e-3; the driver
// rounds the dot product before it differently, which moves results by a few of those ulps. A changed
// constant moves the product by whole units.
constexpr float kHashTol = 1.0f / 64.0f;
// Value noise mixes lattice hashes, so its error is at most theirs.
constexpr float kNoiseTol = 0.01f;

// One case per component of a hash, also accepted across the wrap of fract at 0 and 1.
void AddHashCases(std::vector<Case>* cases, const std::string& call, const Vec4& plain, const Vec4& fused,
                  int components) {
  for (int k = 0; k < components; ++k) {
    const float v = plain[static_cast<size_t>(k)];
    const float other = fused[static_cast<size_t>(k)];
    const float wrapped = v < 0.5f ? v + 1.0f : v - 1.0f;
    const std::string expr = "vec4(" + call + (components > 1 ? std::string(1, "xyz"[k]) : "") + ", 0.0, 0.0, 0.0)";
    cases->push_back({expr, First(v), kHashTol, false, First(std::fabs(other - v) > kHashTol ? other : wrapped)});
  }
}

const P2 kPoints2[] = {{0.3f, 0.7f},     {5.25f, -2.6f},  {-13.9f, 41.35f},
                       {103.72f, 7.08f}, {-0.45f, -0.8f}, {17.5f, 3.125f}};

TEST(LibraryNoise, HashesMatchFormula) {
  std::vector<Case> cases;
  for (float p : {0.0f, 2.0f, -17.0f, 0.37f, 311.5f, -1234.25f}) {
    const float h = Hash11(p);
    AddHashCases(&cases, "hash11(" + Lit(p) + " + uZero)", First(h), First(h), 1);
  }
  for (P2 p :
       {P2{6.0f, -2.0f}, P2{104.0f, 7.0f}, P2{18.0f, 3.0f}, P2{-41.0f, 12.0f}, P2{0.37f, -11.9f}, P2{250.5f, 88.25f}}) {
    const std::string at = "(" + Glsl(p) + " + uZero)";
    AddHashCases(&cases, "hash21" + at, First(Hash21(p.x, p.y, false)), First(Hash21(p.x, p.y, true)), 1);
    AddHashCases(&cases, "hash22" + at + ".", Hash22(p.x, p.y, false), Hash22(p.x, p.y, true), 2);
    AddHashCases(&cases, "hash32" + at + ".", Hash32(p.x, p.y, false), Hash32(p.x, p.y, true), 3);
  }
  CheckFamily({{"hashes", nullptr, cases}});
}

TEST(LibraryNoise, ValueNoiseMatchesFormula) {
  std::vector<Case> whole;
  for (P2 p : kPoints2) {
    whole.push_back({"vec4(vnoise(" + Glsl(p) + " + uZero), 0.0, 0.0, 0.0)", First(VNoise(p)), kNoiseTol});
  }
  // The smooth interpolation between the lattice hashes the driver returns for the same cell.
  std::vector<std::string> corners;
  for (P2 p : kPoints2) {
    const float ix = std::floor(p.x);
    const float iy = std::floor(p.y);
    auto hash = [](float x, float y) { return "hash21(" + Glsl(P2{x, y}) + " + uZero)"; };
    corners.push_back("vec4(" + hash(ix, iy) + ", " + hash(ix + 1.0f, iy) + ", " + hash(ix, iy + 1.0f) + ", " +
                      hash(ix + 1.0f, iy + 1.0f) + ")");
  }
  const std::vector<Vec4> hashes = Evaluate(corners);
  ASSERT_EQ(hashes.size(), corners.size());
  std::vector<Case> from_corners;
  for (size_t i = 0; i < std::size(kPoints2); ++i) {
    const P2 p = kPoints2[i];
    const Vec4& h = hashes[i];
    const float ix = std::floor(p.x);
    const float iy = std::floor(p.y);
    const float v = ValueNoise(p, [&](float x, float y) { return h[(x == ix ? 0 : 1) + (y == iy ? 0 : 2)]; });
    from_corners.push_back({"vec4(vnoise(" + Glsl(p) + " + uZero), 0.0, 0.0, 0.0)", First(v), 2e-6f});
  }
  CheckFamily({{"formula", nullptr, whole}, {"interpolation of the driver's lattice hashes", nullptr, from_corners}});
}

TEST(LibraryNoise, Fbm2MatchesFormula) {
  std::vector<Case> whole;
  for (P2 p : kPoints2) {
    whole.push_back({"vec4(fbm2(" + Glsl(p) + " + uZero), 0.0, 0.0, 0.0)", First(Fbm2(p)), kNoiseTol});
  }
  // The octave sum of the value noise the driver returns at each octave's point.
  std::vector<std::string> octaves;
  for (P2 p : kPoints2) {
    for (P2 q : Fbm2Octaves(p)) octaves.push_back("vec4(vnoise(" + Glsl(q) + " + uZero))");
  }
  const std::vector<Vec4> noise = Evaluate(octaves);
  ASSERT_EQ(noise.size(), octaves.size());
  std::vector<Case> from_octaves;
  for (size_t i = 0; i < std::size(kPoints2); ++i) {
    std::array<float, 5> octave;
    for (size_t k = 0; k < 5; ++k) octave[k] = noise[i * 5 + k][0];
    from_octaves.push_back(
        {"vec4(fbm2(" + Glsl(kPoints2[i]) + " + uZero), 0.0, 0.0, 0.0)", First(Fbm2Sum(octave)), 2e-5f});
  }
  CheckFamily({{"formula", nullptr, whole}, {"octaves as the driver returns them", nullptr, from_octaves}});
}

// ---- Simplex noise and its fractal sum ----

float Floor(float x) {
  return std::floor(x);
}
float M289(float x) {
  return x - std::floor(x * (1.0f / 289.0f)) * 289.0f;
}
float Perm(float x) {
  return M289((x * 34.0f + 1.0f) * x);
}
float Tis(float r) {
  return 1.79284291400159f - 0.85373472095314f * r;
}
float Dot3(const float* a, const float* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
float Step(float edge, float x) {
  return x < edge ? 0.0f : 1.0f;
}

float SNoise(P3 pv) {
  const float v[3] = {pv.x, pv.y, pv.z};
  // Skew to the simplex grid and find the corner order.
  const float skew = (v[0] + v[1] + v[2]) / 3.0f;
  float i[3];
  for (int k = 0; k < 3; ++k) i[k] = Floor(v[k] + skew);
  const float unskew = (i[0] + i[1] + i[2]) / 6.0f;
  float x0[3];
  for (int k = 0; k < 3; ++k) x0[k] = v[k] - i[k] + unskew;
  float g[3];
  float l[3];
  for (int k = 0; k < 3; ++k) {
    g[k] = Step(x0[(k + 1) % 3], x0[k]);  // step(x0.yzx, x0.xyz)
    l[k] = 1.0f - g[k];
  }
  float i1[3];
  float i2[3];
  for (int k = 0; k < 3; ++k) {
    const float lz = l[(k + 2) % 3];  // l.zxy
    i1[k] = std::min(g[k], lz);
    i2[k] = std::max(g[k], lz);
  }
  float x[4][3];
  for (int k = 0; k < 3; ++k) {
    x[0][k] = x0[k];
    x[1][k] = x0[k] - i1[k] + 1.0f / 6.0f;
    x[2][k] = x0[k] - i2[k] + 1.0f / 3.0f;
    x[3][k] = x0[k] - 0.5f;
  }
  // Permute the corner indices.
  for (float& c : i) c = M289(c);
  float p[4];
  for (int c = 0; c < 4; ++c) {
    auto offset = [&](int axis) {
      const float corner[4] = {0.0f, i1[axis], i2[axis], 1.0f};
      return corner[c];
    };
    p[c] = Perm(Perm(Perm(i[2] + offset(2)) + i[1] + offset(1)) + i[0] + offset(0));
  }
  // Gradients on a 7x7 grid mapped onto an octahedron.
  const float n = 0.142857142857f;
  const float ns[3] = {2.0f * n, 0.5f * n - 1.0f, n};
  float gx[4];
  float gy[4];
  float hx[4];
  float hy[4];
  float h[4];
  for (int c = 0; c < 4; ++c) {
    const float j = p[c] - 49.0f * Floor(p[c] * ns[2] * ns[2]);
    gx[c] = Floor(j * ns[2]);
    gy[c] = Floor(j - 7.0f * gx[c]);
    hx[c] = gx[c] * ns[0] + ns[1];
    hy[c] = gy[c] * ns[0] + ns[1];
    h[c] = 1.0f - std::fabs(hx[c]) - std::fabs(hy[c]);
  }
  // b0 = (x.xy, y.xy), b1 = (x.zw, y.zw); a = b.xzyw + s.xzyw * sh: each corner's gradient keeps its
  // (x, y) and moves them by floor(.) * 2 + 1 where h <= 0.
  float grad[4][3];
  for (int c = 0; c < 4; ++c) {
    const float sh = -Step(h[c], 0.0f);
    grad[c][0] = hx[c] + (Floor(hx[c]) * 2.0f + 1.0f) * sh;
    grad[c][1] = hy[c] + (Floor(hy[c]) * 2.0f + 1.0f) * sh;
    grad[c][2] = h[c];
    const float norm = Tis(Dot3(grad[c], grad[c]));
    for (float& e : grad[c]) e *= norm;
  }
  // Corner falloff and sum.
  float sum = 0.0f;
  for (int c = 0; c < 4; ++c) {
    float m = std::max(0.6f - Dot3(x[c], x[c]), 0.0f);
    m = m * m;
    sum += m * m * Dot3(grad[c], x[c]);
  }
  return 42.0f * sum;
}

// The four points fbm3 reads: p, then p * 2.02 + (5.1, 1.7, 9.3) each octave.
std::array<P3, 4> Fbm3Octaves(P3 p) {
  std::array<P3, 4> points;
  for (P3& q : points) {
    q = p;
    p = {p.x * 2.02f + 5.1f, p.y * 2.02f + 1.7f, p.z * 2.02f + 9.3f};
  }
  return points;
}

float Fbm3Sum(const std::array<float, 4>& octave) {
  float sum = 0.0f;
  float amplitude = 0.5f;
  for (float n : octave) {
    sum += amplitude * n;
    amplitude *= 0.5f;
  }
  return 0.5f + 0.5f * sum / 0.9375f;
}

float Fbm3(P3 p) {
  std::array<float, 4> octave;
  const auto points = Fbm3Octaves(p);
  for (size_t k = 0; k < points.size(); ++k) octave[k] = SNoise(points[k]);
  return Fbm3Sum(octave);
}

const P3 kPoints3[] = {{0.3f, 0.7f, 0.1f},     {5.25f, -2.6f, 1.5f},  {-13.9f, 41.35f, -2.5f},
                       {103.72f, 7.08f, 0.6f}, {-0.45f, -0.8f, 3.3f}, {17.5f, 3.125f, -7.75f}};
// Each fbm3 reads four simplex octaves; three points keep the program small.
const P3 kFractalPoints3[] = {{0.3f, 0.7f, 0.1f}, {-13.9f, 41.35f, -2.5f}, {17.5f, 3.125f, -7.75f}};

TEST(LibraryNoise, SimplexNoiseMatchesFormula) {
  std::vector<Case> simplex;
  std::vector<Case> fractal;
  std::vector<std::string> octaves;
  for (P3 p : kPoints3) {
    simplex.push_back({"vec4(snoise(" + Glsl(p) + " + uZero), 0.0, 0.0, 0.0)", First(SNoise(p)), 2e-5f});
  }
  for (P3 p : kFractalPoints3) {
    fractal.push_back({"vec4(fbm3(" + Glsl(p) + " + uZero), 0.0, 0.0, 0.0)", First(Fbm3(p)), 2e-5f});
    for (P3 q : Fbm3Octaves(p)) octaves.push_back("vec4(snoise(" + Glsl(q) + " + uZero))");
  }
  // The octave sum of the simplex noise the driver returns at each octave's point.
  const std::vector<Vec4> noise = Evaluate(octaves);
  ASSERT_EQ(noise.size(), octaves.size());
  std::vector<Case> from_octaves;
  for (size_t i = 0; i < std::size(kFractalPoints3); ++i) {
    std::array<float, 4> octave;
    for (size_t k = 0; k < 4; ++k) octave[k] = noise[i * 4 + k][0];
    from_octaves.push_back(
        {"vec4(fbm3(" + Glsl(kFractalPoints3[i]) + " + uZero), 0.0, 0.0, 0.0)", First(Fbm3Sum(octave)), 2e-5f});
  }
  CheckFamily({{"snoise", nullptr, simplex},
               {"fbm3", nullptr, fractal},
               {"fbm3 of the driver's octaves", nullptr, from_octaves}});
}

}  // namespace
}  // namespace zub::test
