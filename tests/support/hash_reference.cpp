#include "support/hash_reference.h"

#include <cmath>

namespace zub::test {
namespace {

struct Q3 {
  float x, y, z;
};

Q3 Seed(float px, float py, float kx, float ky, float kz) {
  return {Fract(px * kx), Fract(py * ky), Fract(px * kz)};
}

Q3 AddAll(Q3 q, float d) {
  return {q.x + d, q.y + d, q.z + d};
}

// dot(a, b), either as written or as a product followed by two multiply-adds
float Dot(Q3 a, Q3 b, bool fused) {
  if (fused) return std::fma(a.z, b.z, std::fma(a.y, b.y, a.x * b.x));
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// q + dot(q, q.yzx + 33.33)
Q3 MixYzx(Q3 q, bool fused) {
  return AddAll(q, Dot(q, {q.y + 33.33f, q.z + 33.33f, q.x + 33.33f}, fused));
}

}  // namespace

float Fract(float x) {
  return x - std::floor(x);
}

float Hash11(float p) {
  p = Fract(p * 0.1031f);
  p *= p + 33.33f;
  p *= p + p;
  return Fract(p);
}

float Hash21(float px, float py, bool fused) {
  const Q3 q = MixYzx(Seed(px, py, 0.1031f, 0.1031f, 0.1031f), fused);
  return Fract((q.x + q.y) * q.z);
}

Vec4 Hash22(float px, float py, bool fused) {
  const Q3 q = MixYzx(Seed(px, py, 0.1031f, 0.1030f, 0.0973f), fused);
  return {Fract((q.x + q.y) * q.z), Fract((q.x + q.z) * q.y), 0.0f, 0.0f};
}

float DebrisHash21(float px, float py) {
  const float qx = Fract(px * 123.34f);
  const float qy = Fract(py * 456.21f);
  const float d = qx * (qx + 45.32f) + qy * (qy + 45.32f);
  return Fract((qx + d) * (qy + d));
}

Vec4 Hash32(float px, float py, bool fused) {
  Q3 q = Seed(px, py, 0.1031f, 0.1030f, 0.0973f);
  // q + dot(q, q.yxz + 33.33)
  q = AddAll(q, Dot(q, {q.y + 33.33f, q.x + 33.33f, q.z + 33.33f}, fused));
  return {Fract((q.x + q.y) * q.z), Fract((q.x + q.z) * q.y), Fract((q.y + q.z) * q.x), 0.0f};
}

}  // namespace zub::test
