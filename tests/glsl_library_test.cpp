// Pixel probes of the common shader library on real driver output: each case is one GLSL vec4
// expression evaluated at one pixel of a row target and compared with the formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/gl_probe.h"
#include "support/glsl_cases.h"
#include "support/hash_reference.h"

namespace zub::test {
namespace {

// CPU-side reference for the fxAtan expectations; the rot2 cases use the shader's own PI and TAU.
constexpr float kPi = 3.14159265358979f;

// Computes each expected hash on the CPU with the Hash* reference functions and the GLSL text from
// the same float through Lit, so both sides start from one value. The expectations hold only while
// uZero evaluates to 0, here and in the tests below.
TEST(GlslLibrary, HashesMatchFloatArithmetic) {
  const float tol = 1e-4f;
  std::vector<Case> cases;
  for (float p : {0.0f, 1.0f, 17.25f, -3.7f, 123.456f}) {
    const float h = Hash11(p);
    cases.push_back({"vec4(hash11(" + Lit(p) + " + uZero), 0.0, 0.0, 0.0)", {h, 0, 0, 0}, tol});
  }
  // The points mix the origin, whole numbers, fractions and negative coordinates on either axis,
  // since hashes built on fractional parts can go wrong at just one of these.
  const float points[][2] = {{0.0f, 0.0f}, {1.0f, 2.0f}, {-3.5f, 7.25f}, {100.3f, 42.1f}, {0.37f, -11.9f}};
  for (const auto& p : points) {
    const std::string v = "vec2(" + Lit(p[0]) + ", " + Lit(p[1]) + ") + uZero";
    // The two-input hashes carry two references for the same point, computed with the last
    // argument false and then true. The plain false before the second one has to be written out,
    // because the fields are filled by position.
    cases.push_back({"vec4(hash21(" + v + "), 0.0, 0.0, 0.0)",
                     {Hash21(p[0], p[1], false), 0, 0, 0},
                     tol,
                     false,
                     Vec4{Hash21(p[0], p[1], true), 0, 0, 0}});
    // Hash22 fills the whole expected vector, so its last two components must be 0 to match the
    // padding in the expression. The same goes for the last component of Hash32 below.
    cases.push_back(
        {"vec4(hash22(" + v + "), 0.0, 0.0)", Hash22(p[0], p[1], false), tol, false, Hash22(p[0], p[1], true)});
    cases.push_back({"vec4(hash32(" + v + "), 0.0)", Hash32(p[0], p[1], false), tol, false, Hash32(p[0], p[1], true)});
  }
  CheckFamily({{"hashes", nullptr, cases}});
}

// Covers inputs for which plain GLSL leaves the result undefined: equal or reversed smoothstep
// edges, a zero vector to normalize, a negative pow base, a negative sqrt, the log of zero or
// less, and atan(0, 0).
TEST(GlslLibrary, SafeMathGivesDefinedResults) {
  // The cubic t * t * (3 - 2t) at t = 0.25 gives 0.0625 * 2.5 = 0.15625. With reversed edges 1 and
  // 0, t becomes 0.75 and the result is the complement, 0.84375.
  const float smooth_quarter = 0.25f * 0.25f * (3.0f - 0.5f);  // smoothstep(0, 1, 0.25)
  // Equal edges act as a step that already counts the edge as 1: 0.49 gives 0 and 0.5 gives 1. A
  // zero vec3 normalizes to +z, while zero vec2 and vec4 stay zero. A negative pow base gives 0,
  // so (-2)^2 is 0 here and not 4. Logs of zero or less use 1e-30 as their input, which yields
  // about -69 and -99.7; results of that size explain the looser 1e-3 tolerance.
  CheckFamily(
      {{"safe math",
        nullptr,
        {
            {"vec4(fxSmoothstep(0.5, 0.5, 0.49 + uZero))", {0, 0, 0, 0}, 0.0f},
            {"vec4(fxSmoothstep(0.5, 0.5, 0.5 + uZero))", {1, 1, 1, 1}, 0.0f},
            {"vec4(smoothstep(0.5, 0.5, 0.7 + uZero))", {1, 1, 1, 1}, 0.0f},  // rewritten call
            {"vec4(fxSmoothstep(1.0, 0.0, -0.5 + uZero))", {1, 1, 1, 1}, 1e-6f},
            {"vec4(fxSmoothstep(1.0, 0.0, 0.25 + uZero))",
             {1 - smooth_quarter, 1 - smooth_quarter, 1 - smooth_quarter, 1 - smooth_quarter},
             1e-5f},
            {"vec4(fxSmoothstep(1.0, 0.0, 1.5 + uZero))", {0, 0, 0, 0}, 1e-6f},
            {"vec4(fxSmoothstep(vec3(0.0, 1.0, 0.5), vec3(1.0, 0.0, 0.5), vec3(0.25 + uZero)), 0.0)",
             {smooth_quarter, 1 - smooth_quarter, 0, 0},
             1e-5f},
            {"vec4(fxSmoothstep(0.0, 1.0, vec2(0.25, 2.0) + uZero), 0.0, 0.0)", {smooth_quarter, 1, 0, 0}, 1e-5f},
            {"vec4(fxNormalize(vec2(uZero)), 0.5, 0.5)", {0, 0, 0.5f, 0.5f}, 0.0f},
            {"vec4(fxNormalize(vec3(uZero)), 0.5)", {0, 0, 1, 0.5f}, 0.0f},
            {"fxNormalize(vec4(uZero))", {0, 0, 0, 0}, 0.0f},
            {"vec4(fxNormalize(vec3(3.0, 0.0, 4.0) + uZero), 0.0)", {0.6f, 0, 0.8f, 0}, 1e-6f},
            {"vec4(fxPow(-2.0 + uZero, 2.0), fxPow(2.0 + uZero, 3.0), fxSqrt(-1.0 + uZero), fxSqrt(4.0 + uZero))",
             {0, 8, 0, 2},
             1e-5f},
            {"vec4(fxSqrt(vec2(4.0, -4.0) + uZero), fxPow(vec2(-3.0, 3.0) + uZero, vec2(2.0)))", {2, 0, 0, 9}, 1e-4f},
            {"vec4(fxLog(uZero), fxLog2(uZero), fxLog(vec3(-1.0 + uZero)).x, fxLog2(8.0 + uZero))",
             {std::log(1e-30f), std::log2(1e-30f), std::log(1e-30f), 3.0f},
             1e-3f},
            {"vec4(fxAtan(uZero, uZero), fxAtan(uZero, -1.0), fxAtan(1.0 + uZero), atan(uZero, uZero))",
             {0, kPi, kPi / 4, 0},
             1e-5f},
        }}});
}

// One non-finite component makes safePM drop the whole pixel to zero. Finite input has alpha
// clamped to 0..1 first and colour then clamped to 0..alpha, so (2.0, 0.5, 0.1, 0.4) becomes (0.4,
// 0.4, 0.1, 0.4). outPM takes straight colour, clamps it and alpha to 0..1, and then multiplies.
TEST(GlslLibrary, OutputRules) {
  // hudOver hands its result back through col and alpha, but a case must be a single vec4
  // expression, so this wrapper returns both. CheckFamily receives the source as its second
  // argument.
  const std::string helpers =
      "vec4 hudProbe(vec3 col, float alpha, vec4 hud) { hudOver(col, alpha, hud); return vec4(col, alpha); }\n";
  // over works on premultiplied colour: red is 0.2 + 0.4 * (1 - 0.5) = 0.4. hudOver lays a
  // premultiplied HUD on straight colour and returns straight colour: alpha is 0.5 + 0.5 * 0.5 =
  // 0.75, and red is 0.5 * 0.5 / 0.75. When the resulting alpha is 0 the colour passes through
  // unchanged. grad4 spaces its stops at 0, 1/3, 2/3 and 1 and clamps outside, so 0.5 lies midway
  // between the second and third. rot2 turns counter-clockwise, taking (1, 0) to (0, 1).
  CheckFamily(
      {{"output rules",
        nullptr,
        {
            {"safePM(vec4(uZero / uZero, 0.5, 0.5, 0.5))", {0, 0, 0, 0}, 0.0f},
            {"safePM(vec4(0.5, 0.5, 0.5, 1.0 / uZero))", {0, 0, 0, 0}, 0.0f},
            {"safePM(vec4(0.5, -1.0 / uZero, 0.5, 0.5))", {0, 0, 0, 0}, 0.0f},
            {"safePM(vec4(2.0, 0.5, 0.1, 0.4) + uZero)", {0.4f, 0.4f, 0.1f, 0.4f}, 1e-6f},
            {"safePM(vec4(-0.5, 0.2, 0.3, 1.7) + uZero)", {0, 0.2f, 0.3f, 1}, 1e-6f},
            {"outPM(vec3(2.0, -1.0, 0.5) + uZero, 1.5)", {1, 0, 0.5f, 1}, 1e-6f},
            {"outPM(vec3(0.5, 0.25, 1.0) + uZero, 0.5)", {0.25f, 0.125f, 0.5f, 0.5f}, 1e-6f},
            {"over(vec4(0.2, 0.1, 0.0, 0.5) + uZero, vec4(0.4, 0.4, 0.4, 1.0))", {0.4f, 0.3f, 0.2f, 1}, 1e-6f},
            {"hudProbe(vec3(0.2, 0.4, 0.6) + uZero, 0.0, vec4(0.0))", {0.2f, 0.4f, 0.6f, 0}, 1e-6f},
            {"hudProbe(vec3(0.2, 0.4, 0.6) + uZero, 0.7, vec4(0.1, 0.5, 0.9, 1.0))", {0.1f, 0.5f, 0.9f, 1}, 1e-6f},
            {"hudProbe(vec3(0.0, 1.0, 0.0) + uZero, 1.0, vec4(0.25, 0.0, 0.0, 0.5))", {0.25f, 0.5f, 0, 1}, 1e-6f},
            {"hudProbe(vec3(1.0, 0.0, 0.0) + uZero, 0.5, vec4(0.0, 0.0, 0.5, 0.5))",
             {0.25f / 0.75f, 0, 0.5f / 0.75f, 0.75f},
             1e-6f},
            {"vec4(grad4(-0.5 + uZero, vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(1)), 0.0)",
             {1, 0, 0, 0},
             1e-6f},
            {"vec4(grad4(0.0 + uZero, vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(1)), 0.0)",
             {1, 0, 0, 0},
             1e-6f},
            {"vec4(grad4(0.5 + uZero, vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(1)), 0.0)",
             {0, 0.5f, 0.5f, 0},
             1e-6f},
            {"vec4(grad4(1.0 + uZero, vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(1)), 0.0)",
             {1, 1, 1, 0},
             1e-6f},
            {"vec4(grad4(3.0 + uZero, vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(1)), 0.0)",
             {1, 1, 1, 0},
             1e-6f},
            {"vec4(grad4(0.5 / 3.0 + uZero, vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(1)), 0.0)",
             {0.5f, 0.5f, 0, 0},
             1e-5f},
            {"vec4(hex(0xFF8000 + int(uZero)), 0.0)", {1, 128.0f / 255.0f, 0, 0}, 1e-6f},
            {"vec4(hex(0x123456 + int(uZero)), 0.0)", {0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0}, 1e-6f},
            {"vec4(toP(vec2(0.5, 0.25)), toUV(vec2(1.0, 0.75)))", {0.5f, 0.25f, 1.0f, 0.75f}, 1e-6f},
            {"vec4(rot2(PI * 0.5 + uZero) * vec2(1.0, 0.0), rot2(TAU / 8.0) * vec2(0.0, 2.0))",
             {0, 1, -std::sqrt(2.0f), std::sqrt(2.0f)},
             1e-5f},
            // With every brand uniform at zero the kit yields nothing.
            {"brandScreen(vec4(0.1, 0.2, 0.3, 0.4) + uZero, vec2(0.5))", {0.1f, 0.2f, 0.3f, 0.4f}, 0.0f},
            {"vec4(brandW(0), brandLogoGap(0.1), brandL(0, vec2(0.5), vec2(0.4), 0.2), brandC(0, vec2(0.5), vec2(0.4), "
             "0.2))",
             {0, 0, 0, 0},
             0.0f},
            {"brandLogoBeside(vec2(0.5), vec2(0.6, 0.4), 0.1) + brandLogoAt(vec2(0.5), vec2(0.4), 0.2)",
             {0, 0, 0, 0},
             0.0f},
        }}},
      helpers);
}

// An 8 x 2 host texture carrying a 4 x 2 picture (maxUV = (0.5, 1)); the unused right half is magenta.
// Picture texel centres are at uv x = 0.125, 0.375, 0.625, 0.875 and y = 0.25, 0.75.
std::vector<float> HostTexels() {
  // Colours are premultiplied, and the first four entries form the row read at y = 0.25. Alphas 0,
  // 1e-4 and 5e-5 sit at or below the cutoff under which srcRGB returns black. In the second row,
  // dividing by alpha 0.5 gives straight greys of 0.2, 0.9 and 0.5: below, above and exactly at
  // the luma key.
  const std::vector<Vec4> picture = {
      {0.3f, 0.3f, 0.3f, 0.0f},  {1e-4f, 1e-4f, 1e-4f, 1e-4f}, {0.5f, 0.5f, 0.5f, 1.0f},    {0.2f, 0.4f, 0.6f, 0.8f},
      {1.0f, 1.0f, 1.0f, 5e-5f}, {0.1f, 0.1f, 0.1f, 0.5f},     {0.45f, 0.45f, 0.45f, 0.5f}, {0.25f, 0.25f, 0.25f, 0.5f},
  };
  std::vector<float> texels;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Magenta makes any leak across the picture edge visible. At picture x = 1.0 the host
      // coordinate is 0.5, right between texels 3 and 4; unclamped linear filtering would return
      // (0.6, 0.2, 0.8, 0.9) in place of the edge texel (0.2, 0.4, 0.6, 0.8).
      const Vec4 c = x < 4 ? picture[static_cast<size_t>(y * 4 + x)] : Vec4{1.0f, 0.0f, 1.0f, 1.0f};
      texels.insert(texels.end(), c.begin(), c.end());
    }
  }
  return texels;
}

TEST(GlslLibrary, AccessorsAndMask) {
  // Float texels keep the tiny alphas apart from 0, whereas 8-bit storage would round 1e-4 and
  // 5e-5 away. GL_LINEAR is needed for the edge cases to be able to pick up magenta at all.
  const GlHandle host = MakeTexture(8, 2, HostTexels(), TexelFormat::kRgba32f, GL_LINEAR);
  const GlHandle phys = MakeTexture(1, 1, {0.5f, -0.25f, 0.1f, 0.2f});
  // Each cell stores its own index in all four channels, so the value read names the cell: x = 0.6
  // falls in cell 2, while 1.0 and -0.2 are held to cells 3 and 0.
  const GlHandle state = MakeTexture(4, 1, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
  GlHandle echoes[4];
  for (int i = 0; i < 4; ++i) {
    // Values 10 to 13 identify the echo slot that was read. Indices 7 and -1 are both expected to
    // give 13, the last slot.
    const float v = 10.0f + static_cast<float>(i);
    echoes[i] = MakeTexture(1, 1, {v, v, v, v});
  }
  auto host_input = [&](PixelProbe& p) {
    p.BindTexture("inputTexture", 0, host.get());
    p.SetVec2("maxUV", 0.5f, 1.0f);
  };
  // Builds a setup function for one mask mode. scope and source are captured by copy because they
  // are parameters that are gone once the lambda is returned; host_input and the textures are
  // captured by reference and must outlive the CheckFamily call.
  auto with_mask = [&](float scope, float source) {
    return [&, scope, source](PixelProbe& p) {
      host_input(p);
      p.SetFloat("Scope", scope);
      p.SetFloat("Mask_Source", source);
      p.SetFloat("Luma_Key", 0.5f);
    };
  };
  // Scope 0 must give a mask of 1 even on a fully transparent texel. With Scope 1, Mask_Source 0.4
  // returns alpha and 0.6 keys on luma, so the switch lies between those two values. The luma mask
  // is not multiplied by alpha: straight grey 0.9 at alpha 0.5 gives 1. A luma equal to the key
  // gives 0.5, the middle of a soft edge.
  CheckFamily({
      {"accessors",
       host_input,
       {
           {"vec4(srcRGB(vec2(0.125, 0.25)), 0.0)", {0, 0, 0, 0}, 0.0f},  // alpha 0
           {"vec4(srcRGB(vec2(0.375, 0.25)), 0.0)", {0, 0, 0, 0}, 0.0f},  // alpha exactly 1e-4
           {"vec4(srcRGB(vec2(0.875, 0.25)), 0.0)", {0.25f, 0.5f, 0.75f, 0}, 1e-5f},
           {"srcPM(vec2(0.625, 0.25))", {0.5f, 0.5f, 0.5f, 1}, 1e-6f},
           {"srcPM(vec2(1.0, 0.25))", {0.2f, 0.4f, 0.6f, 0.8f}, 1e-6f},    // right edge of the picture
           {"srcPM(vec2(1.7, 0.25))", {0.2f, 0.4f, 0.6f, 0.8f}, 1e-6f},    // beyond it: still the edge texel
           {"srcPM(vec2(1.3, 9.0))", {0.25f, 0.25f, 0.25f, 0.5f}, 1e-6f},  // top-right corner
           {"srcPM(vec2(-0.4, 0.75))", {1, 1, 1, 5e-5f}, 1e-6f},
       }},
      {"full frame",
       with_mask(0.0f, 0.6f),
       {
           {"vec4(maskAt(vec2(0.125, 0.25)), maskAt(vec2(0.375, 0.75)), maskAt(vec2(0.125, 0.75)), 0.0)",
            {1, 1, 1, 0},
            0.0f},
       }},
      {"alpha mask",
       with_mask(1.0f, 0.4f),
       {
           {"vec4(maskAt(vec2(0.125, 0.25)), maskAt(vec2(0.875, 0.25)), maskAt(vec2(0.625, 0.75)), 0.0)",
            {0, 0.8f, 0.5f, 0},
            1e-6f},
       }},
      {"luma key",
       with_mask(1.0f, 0.6f),
       {
           // luma exactly at the key, as straight colour (0.25 / 0.5) and as opaque grey
           {"vec4(maskAt(vec2(0.875, 0.75)), maskAt(vec2(0.625, 0.25)), 0.0, 0.0)", {0.5f, 0.5f, 0, 0}, 1e-3f},
           // straight luma 0.9 above, 0.2 below, alpha 5e-5 with bright colour
           {"vec4(maskAt(vec2(0.625, 0.75)), maskAt(vec2(0.375, 0.75)), maskAt(vec2(0.125, 0.75)), 0.0)",
            {1, 0, 0, 0},
            1e-6f},
       }},
      {"bodies and memory",
       [&](PixelProbe& p) {
         p.BindTexture("physField", 5, phys.get());
         p.BindTexture("stateTex", 8, state.get());
         for (int i = 0; i < 4; ++i) {
           const std::string name = "echoTex" + std::to_string(i);
           p.BindTexture(name.c_str(), 9 + i, echoes[i].get());
         }
         // A 2:1 frame tells the axes apart: ASPECT() is 128 / 64 = 2, and PX() is one over the
         // height, 1/64, not one over the width.
         p.SetVec2("resolution", 128.0f, 64.0f);
         p.SetFloat("Inertia", 0.5f);
       },
       {
           {"vec4(bodyVelP(vec2(0.3)), inertiaP(vec2(0.7)))", {1.6f, -0.4f, 0.1f, 0.1f}, 1e-6f},
           {"vec4(ASPECT(), PX(), bodyVel(vec2(-3.0)))", {2.0f, 1.0f / 64.0f, 0.5f, -0.25f}, 1e-6f},
           {"vec4(stateCell(vec2(1.0, 0.5)).x, stateCell(vec2(-0.2, 0.5)).x, stateCell(vec2(0.6, 0.5)).x, 0.0)",
            {3, 0, 2, 0},
            0.0f},
           {"vec4(echoAt(0, vec2(0.5)).x, echoAt(2, vec2(0.5)).x, echoAt(7, vec2(0.5)).x, echoAt(-1, vec2(0.5)).x)",
            {10, 12, 13, 13},
            0.0f},
       }},
  });
}

// Has no reference values: it renders four noise functions into the four channels of one target
// and checks the range and spread of each.
TEST(GlslLibrary, NoiseStaysInRange) {
  PixelProbe probe;
  std::string log;
  // Stops the test with the build log on failure, since nothing after it can run without a
  // program. The coordinates span about -20 to 20, so negative lattice cells are covered too, and
  // the differing scales and offsets keep the functions from being sampled at the same points.
  ASSERT_TRUE(
      probe.Build(LibraryProgramSource("void main() {\n"
                                       "  vec2 p = i_uv * 40.0 - 20.0;\n"
                                       "  fragColor = vec4(fbm2(p), vnoise(p * 1.7 + 3.1), fbm3(vec3(p * 0.3, 1.5)),\n"
                                       "                   snoise(vec3(p * 0.21, -2.5)));\n"
                                       "}\n"),
                  &log))
      << log;
  const int size = 64;
  const std::vector<float> px = probe.Run(size, size);
  // Has to stop the test: with no pixels, lo and hi would keep their starting values and several
  // of the bounds below would pass.
  ASSERT_EQ(px.size(), static_cast<size_t>(size * size * 4));
  // Starting limits are inverted so that the first pixel replaces both.
  float lo[4] = {1e9f, 1e9f, 1e9f, 1e9f};
  float hi[4] = {-1e9f, -1e9f, -1e9f, -1e9f};
  for (size_t i = 0; i < px.size(); ++i) {
    lo[i % 4] = std::min(lo[i % 4], px[i]);
    hi[i % 4] = std::max(hi[i % 4], px[i]);
  }
  // fbm2 and vnoise never leave [0, 1] and really vary; fbm3 about 0..1, snoise about -1..1.
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_GE(lo[ch], 0.0f) << "channel " << ch;
    EXPECT_LE(hi[ch], 1.0f) << "channel " << ch;
    // The range checks alone would accept a constant such as 0.5; the required spread rules that
    // out.
    EXPECT_GT(hi[ch] - lo[ch], 0.4f) << "channel " << ch;
  }
  // These two get 0.1 of slack on either side because their ranges are approximate.
  EXPECT_GT(lo[2], -0.1f);
  EXPECT_LT(hi[2], 1.1f);
  EXPECT_GT(hi[2] - lo[2], 0.3f);
  EXPECT_GT(lo[3], -1.1f);
  EXPECT_LT(hi[3], 1.1f);
  EXPECT_GT(hi[3] - lo[3], 0.8f);
}

// A 64 x 64 mask field holding one round body centred at (0.5, 0.5): every channel but luma is 1
// within radius 0.04 and falls linearly to 0 at radius 0.1.
std::vector<float> BodyField() {
  std::vector<float> texels;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Measures from texel centres, so the field is symmetric about (0.5, 0.5), which falls on a
      // corner between four texels.
      const float dx = (static_cast<float>(x) + 0.5f) / 64.0f - 0.5f;
      const float dy = (static_cast<float>(y) + 0.5f) / 64.0f - 0.5f;
      // Radius 0.07 gives 1 - 0.03 / 0.06 = 0.5. The clamp flattens the core, where the formula
      // exceeds 1, and zeroes everything beyond radius 0.1.
      const float v = std::clamp(1.0f - (std::sqrt(dx * dx + dy * dy) - 0.04f) / 0.06f, 0.0f, 1.0f);
      texels.insert(texels.end(), {v, v, v, 0.0f});
    }
  }
  return texels;
}

// Relief should come from slopes in the mask field, so the same calls run on a constant field,
// with no field bound, and on one round body. The first two must leave the colour as it was.
TEST(GlslLibrary, StudioRelief) {
  const GlHandle body = MakeTexture(64, 64, BodyField(), TexelFormat::kRgba32f, GL_LINEAR);
  std::vector<float> ones(4 * 16 * 16, 1.0f);
  const GlHandle flat = MakeTexture(16, 16, ones, TexelFormat::kRgba32f, GL_LINEAR);
  // Captures the handle by reference, so pass a named texture that lives until CheckFamily
  // returns, not a temporary.
  auto field_of = [](const GlHandle& tex) {
    return [&tex](PixelProbe& p) { p.BindTexture("maskField", 1, tex.get()); };
  };
  // uv on the body's sloped rim, and a transparent pixel with the body up and to its left.
  const std::string slope = "vec2(0.57, 0.5)";
  // Up is larger y here: the offset from the body centre is (0.03, -0.048), radius about 0.057,
  // where the field is still about 0.72.
  const std::string below_right = "vec2(0.53, 0.452)";
  // On the body, strength 0.001 must return the input exactly. The transparent inputs isolate the
  // shadow, which is black with its strength in alpha. It falls down and to the right: (0.4, 0.6),
  // up and left of the body, gets none, while (0.58, 0.42) lies outside the body at radius 0.113
  // on the shadowed side.
  CheckFamily({
      {"flat field",
       field_of(flat),
       {
           {"vec4(vol3D(vec3(0.3, 0.6, 0.9), vec2(0.4), 1.0 + uZero), 0.0)", {0.3f, 0.6f, 0.9f, 0}, 1e-5f},
           {"vol3DPM(vec4(0.15, 0.3, 0.45, 0.5), vec2(0.7), 0.8 + uZero)", {0.15f, 0.3f, 0.45f, 0.5f}, 1e-5f},
       }},
      {"empty field",
       nullptr,
       {
           {"vec4(vol3D(vec3(0.3, 0.6, 0.9), vec2(0.4), 1.0 + uZero), 0.0)", {0.3f, 0.6f, 0.9f, 0}, 0.0f},
           {"make3DPM(vec4(0.0), vec2(0.5), 0.9, 0.6, 0.7 + uZero)", {0, 0, 0, 0}, 0.0f},
       }},
      {"body",
       field_of(body),
       {
           {"vec4(vol3D(vec3(0.3, 0.6, 0.9), " + slope + ", 0.001 + uZero), 0.0)", {0.3f, 0.6f, 0.9f, 0}, 0.0f},
           {"vec4(vol3D(vec3(0.3, 0.6, 0.9), " + slope + ", 1.0 + uZero), 0.0)", {0.3f, 0.6f, 0.9f, 0}, 0.02f, true},
           // Shadow only: drop 0.55 plus contact 0.35, scaled by the strength and held at 0.9.
           {"make3DPM(vec4(0.0), " + below_right + ", 0.9, uZero, 1.0)", {0, 0, 0, 0.9f}, 1e-5f},
           {"make3DPM(vec4(0.0), " + below_right + ", 0.9, uZero, 0.5)", {0, 0, 0, 0.45f}, 1e-5f},
           {"make3DPM(vec4(0.0), vec2(0.4, 0.6), 0.9, uZero, 1.0)", {0, 0, 0, 0}, 0.0f},  // body below right
           {"make3DPM(vec4(0.0), vec2(0.58, 0.42), 0.9, uZero, 1.0)", {0, 0, 0, 0}, 1e-6f, true},
           {"rimTube3(" + slope + ", uZero, vec3(1.0), vec3(1.0), vec3(1.0), 0.9, 0.35, 0.55)", {0, 0, 0, 0}, 0.0f},
       }},
  });
}

}  // namespace
}  // namespace zub::test
