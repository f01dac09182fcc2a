// Tables of GLSL cases on real pixels: each case is one vec4 expression of the common library,
// evaluated at one pixel of a row target and compared with a value computed on the CPU.
#ifndef ZUB_TESTS_SUPPORT_GLSL_CASES_H
#define ZUB_TESTS_SUPPORT_GLSL_CASES_H

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/gl_probe.h"

namespace zub::test {

using Vec4 = std::array<float, 4>;

struct Case {
  std::string expr;  // GLSL vec4 expression
  Vec4 want;
  float tol;
  bool differ = false;                     // expects some component to differ from `want` by more than tol
  std::optional<Vec4> alt = std::nullopt;  // a second acceptable result
};

// Textures and uniforms beyond the family defaults.
using ProbeSetup = std::function<void(PixelProbe&)>;

struct Group {
  std::string name;
  ProbeSetup setup;
  std::vector<Case> cases;
};

// Compiles every case of every group into one program (pixel x evaluates case x), then draws once per
// group after its setup and checks that group's cases. `helpers` is GLSL placed ahead of main. The
// family defaults, set before each setup: a 1x1 zero texture on inputTexture, maskField, motionField
// and physField; maxUV (1, 1), resolution 64 x 64, fieldTexel 1/64, Scope 1, Mask_Source 0,
// Luma_Key 0.5, Inertia 1, and a uniform `uZero` = 0 that keeps the compiler from folding a case.
void CheckFamily(const std::vector<Group>& groups, const std::string& helpers = "");

// The values of `exprs` under the family defaults and `setup`, in order; for references built from
// other library results read back from the driver itself. Empty (with a test failure) when the
// program does not build.
std::vector<Vec4> Evaluate(const std::vector<std::string>& exprs, const ProbeSetup& setup = nullptr,
                           const std::string& helpers = "");

// A float as a GLSL literal that reads back as the same float.
std::string Lit(float v);

}  // namespace zub::test

#endif
