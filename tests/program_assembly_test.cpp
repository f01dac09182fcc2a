// Text in, text out: the safe-math rewriting and the assembly of effect programs.
#include "assembly/program_assembly.h"

#include <gtest/gtest.h>

#include <string>

#include "assembly/safe_math_rewriter.h"
#include "zub_glsl.h"

namespace {

using zub::assembly::AssembleMainProgram;
using zub::assembly::AssembleMemoryProgram;
using zub::assembly::FeatureDefines;
using zub::assembly::RewriteSafeMath;

// Checks two text transformations by comparing strings, so no shader is compiled here. The first
// swaps calls of certain built-ins for their fx-prefixed guarded forms; the second wraps an
// effect's source with defines, declarations, the safe-math library and a new main. The assembly
// tests pin the order of those parts, because GLSL needs a name declared before it is used. They
// also pin how the effect's own main and its i_uv coordinate are renamed, which differs between
// main programs and memory programs.
struct RewriteCase {
  const char* input;
  const char* expected;
};

// A name is replaced only when it stands alone and an opening parenthesis follows, with nothing
// but spaces or tabs between. A preceding letter, underscore or dot rules it out, so mypow(x) and
// my.pow(x) stay. Already guarded calls also stay, so a second pass changes nothing in them.
TEST(SafeMathRewrite, ReplacesOnlyCallsOfTheGuardedBuiltins) {
  const RewriteCase cases[] = {
      {"x = pow(a, b);", "x = fxPow(a, b);"},
      {"x = pow (a, b);", "x = fxPow (a, b);"},
      {"x = pow\t(a, b);", "x = fxPow\t(a, b);"},
      {"x = pow\n(a, b);", "x = pow\n(a, b);"},  // a line break ends the search for "("
      {"y = log2(v) + log(v);", "y = fxLog2(v) + fxLog(v);"},
      {"y = inversesqrt(v) + sqrt(v);", "y = inversesqrt(v) + fxSqrt(v);"},
      {"a = atan(y, x); b = atan(t);", "a = fxAtan(y, x); b = fxAtan(t);"},
      {"n = normalize(v); s = smoothstep(0.0, 1.0, t);", "n = fxNormalize(v); s = fxSmoothstep(0.0, 1.0, t);"},
      {"mypow(x); pow_gain(x); my.pow(x); _sqrt(x);", "mypow(x); pow_gain(x); my.pow(x); _sqrt(x);"},
      {"fxPow(a, b); fxSmoothstep(a, b, c);", "fxPow(a, b); fxSmoothstep(a, b, c);"},
      {"float q = sqrt", "float q = sqrt"},
      {"sqrt(x)", "fxSqrt(x)"},                                // at the very start
      {"// uses pow(a, b) here", "// uses fxPow(a, b) here"},  // comments are not special
      {"float powder = 1.0; powder(2);", "float powder = 1.0; powder(2);"},
      {"pow(pow(a, b), c)", "fxPow(fxPow(a, b), c)"},
  };
  for (const RewriteCase& c : cases) {
    EXPECT_EQ(RewriteSafeMath(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(SafeMathRewrite, LeavesTheSafeMathLibraryItselfCallable) {
  // The guarded library calls the built-ins; rewriting it would make every function recurse.
  const std::string library(zub::glsl::kSafeMath);
  EXPECT_NE(library.find("fxPow"), std::string::npos);
  // The search is case-sensitive, so fxPow( cannot satisfy it: a hit means the library text really
  // contains a lower-case pow( call.
  EXPECT_NE(library.find("pow("), std::string::npos);
}

TEST(ProgramAssembly, MainProgramStartsWithDefinesDeclarationsAndSafeMath) {
  FeatureDefines defines;
  defines.genericInertia = true;
  defines.make3D = true;
  defines.motionReveal = true;
  defines.brand = false;
  const std::string code = AssembleMainProgram("void main() { fragColor = srcPM( i_uv ); }\n", defines);
  const std::string head =
      "#define FX_GENERIC_INERTIA 1\n"
      "#define FX_MAKE_3D 1\n"
      "#define FX_MOTION_REVEAL 1\n"
      "#define FX_BRAND 0\n"
      "vec2 fxUV;\n"
      "vec2 fxUV0;\n"
      "uniform sampler2D revealField;\n"
      "uniform sampler2D inertiaField;\n"
      "uniform float fxInertiaPre;\n"
      "uniform vec4 fxViewport;\n"
      "uniform int fxKeepInput;\n"
      "layout(location = 1) out vec4 fxKeptInput;\n"
      "layout(location = 2) out vec4 fxKeptWeights;\n";
  // Fatal on mismatch, which also guarantees that the text is at least as long as the head; substr
  // below would throw if its start lay past the end.
  ASSERT_EQ(code.substr(0, head.size()), head);
  // The library must follow byte for byte, which shows that neither the math rewriting nor the
  // coordinate renaming has touched it.
  EXPECT_EQ(code.substr(head.size(), zub::glsl::kSafeMath.size()), zub::glsl::kSafeMath);
  // Library, then the effect, then the wrapper main.
  const std::size_t effect = code.find("void fxMainZub() { fragColor = srcPM( fxUV ); }");
  // The effect's main has been renamed by now, so the first match is the wrapper's.
  const std::size_t wrapper = code.find("void main()");
  ASSERT_NE(effect, std::string::npos);
  // A missing wrapper would be npos, the largest value: it would pass the order check below, and
  // wrapper + 1 would wrap to 0.
  ASSERT_NE(wrapper, std::string::npos);
  EXPECT_LT(code.find("hash11"), effect);
  EXPECT_LT(effect, wrapper);
  EXPECT_EQ(code.find("void main()", wrapper + 1), std::string::npos);
}

// Only brand is set, so the three zeros also pin the defaults of the other switches. Calling rfind
// with position 0 tests for a prefix without scanning the rest.
TEST(ProgramAssembly, DefinesFollowTheFeatureSwitches) {
  FeatureDefines defines;
  defines.brand = true;
  const std::string code = AssembleMainProgram("void main() {}", defines);
  EXPECT_EQ(code.rfind("#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n"
                       "#define FX_BRAND 1\nvec2 fxUV;\n",
                       0),
            0u);
}

struct EffectTextCase {
  const char* effect;
  const char* expectedFragment;  // must appear in the assembled program
  const char* absentFragment;    // must not
};

// The coordinate is replaced as plain text, with no regard for word boundaries or comments: ui_uv
// holds i_uv from its second letter, so it becomes ufxUV. The main is matched just as literally,
// and only its first occurrence is renamed.
TEST(ProgramAssembly, RenamesTheFirstMainAndRedirectsEveryCoordinate) {
  const EffectTextCase cases[] = {
      {"void main() { a(); }\nvoid main() { b(); }", "void fxMainZub() { a(); }\nvoid main() { b(); }", nullptr},
      {"float ui_uv = 1.0; // reads i_uv\nvoid main() {}", "float ufxUV = 1.0; // reads fxUV", "i_uv = 1.0"},
      {"void  main() {}", "void  main() {}", "fxMainZub() {}"},  // only the exact form is renamed
      {"void main(void) {}", "void main(void) {}", "fxMainZub() {}"},
  };
  for (const EffectTextCase& c : cases) {
    const std::string code = AssembleMainProgram(c.effect, FeatureDefines{});
    EXPECT_NE(code.find(c.expectedFragment), std::string::npos) << c.effect;
    // Null means the row has no forbidden text; passing it to find would be undefined behaviour.
    if (c.absentFragment) {
      EXPECT_EQ(code.find(c.absentFragment), std::string::npos) << c.effect;
    }
  }
}

// The decision rests on the text alone: bodyVel or a lower-case inertia anywhere turns the generic
// version off, even inside a comment, while Inertia2 does not count.
TEST(ProgramAssembly, GenericInertiaOnlyForEffectsThatDoNotReadTheBodyField) {
  const std::pair<const char*, bool> cases[] = {
      {"void main() { fragColor = srcPM( i_uv ); }", true},
      {"void main() { vec2 v = bodyVel( i_uv ); }", false},
      {"void main() { vec2 d = inertiaD( i_uv ); }", false},
      {"// no inertia here\nvoid main() {}", false},    // comments count
      {"void main() { float Inertia2 = 0.0; }", true},  // case-sensitive
  };
  for (const auto& [effect, expected] : cases) {
    EXPECT_EQ(zub::assembly::WantsGenericInertia(effect), expected) << effect;
  }
}

TEST(ProgramAssembly, MemoryProgramsKeepTheEffectCoordinateAndUseTheirOwnMain) {
  const char* effect = "vec4 fxPre( vec2 uv ) { return vec4( i_uv, 0.0, 1.0 ); }\nvoid main() {}\n";
  const std::string pre = AssembleMemoryProgram(effect, zub::assembly::MemoryProgram::Pre);
  // Unlike the main program's head, this one has no feature defines and goes from revealField
  // straight to the library.
  const std::string head = "#define FX_PRE 1\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n";
  ASSERT_EQ(pre.substr(0, head.size()), head);
  EXPECT_EQ(pre.substr(head.size(), zub::glsl::kSafeMath.size()), zub::glsl::kSafeMath);
  // Here i_uv must survive, whereas a main program would turn it into fxUV.
  EXPECT_NE(pre.find("return vec4( i_uv, 0.0, 1.0 );"), std::string::npos);
  EXPECT_NE(pre.find("void fxUnusedMainZub() {}"), std::string::npos);
  // The Pre result may be negative, so its clamp is symmetric; the State clamp further down starts
  // at 0.
  EXPECT_NE(pre.find("fragColor = clamp( fxPre( i_uv / maxUV ), vec4( -65000.0 ), vec4( 65000.0 ) );"),
            std::string::npos);

  const std::string state = AssembleMemoryProgram(effect, zub::assembly::MemoryProgram::State);
  EXPECT_EQ(state.rfind("#define FX_STATE 1\n", 0), 0u);
  EXPECT_NE(state.find("fragColor = clamp( fxState( i_uv / maxUV ), vec4( 0.0 ), vec4( 65000.0 ) );"),
            std::string::npos);
  EXPECT_EQ(state.find("FX_GENERIC_INERTIA"), std::string::npos);
}

}  // namespace
