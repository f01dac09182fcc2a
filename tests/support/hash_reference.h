// CPU references of the common library's hashes, in float arithmetic in the shader's order. Drivers
// may contract a dot product into multiply-adds (llvmpipe does), which moves the large pre-fract
// products of the hashes by an ulp or two; the references come plain (`fused` false) and contracted.
#ifndef ZUB_TESTS_SUPPORT_HASH_REFERENCE_H
#define ZUB_TESTS_SUPPORT_HASH_REFERENCE_H

#include "support/glsl_cases.h"

namespace zub::test {

float Fract(float x);
float Hash11(float p);
float Hash21(float px, float py, bool fused);
Vec4 Hash22(float px, float py, bool fused);  // (x, y, 0, 0)
Vec4 Hash32(float px, float py, bool fused);  // (x, y, z, 0)
// The debris programs' h21.
float DebrisHash21(float px, float py);

}  // namespace zub::test

#endif
