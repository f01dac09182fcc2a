#include "assembly/program_assembly.h"

#include "assembly/safe_math_rewriter.h"
#include "zub_glsl.h"

namespace zub::assembly {
namespace {

constexpr std::string_view kMain = "void main()";
constexpr std::string_view kFrameworkDeclarations =
    "vec2 fxUV;\n"
    "vec2 fxUV0;\n"
    "uniform sampler2D revealField;\n"
    "uniform sampler2D inertiaField;\n"
    "uniform float fxInertiaPre;\n"
    "uniform vec4 fxViewport;\n"
    "uniform int fxKeepInput;\n"
    "layout(location = 1) out vec4 fxKeptInput;\n"
    "layout(location = 2) out vec4 fxKeptWeights;\n";

std::string Define(std::string_view name, bool on) {
  return "#define " + std::string(name) + (on ? " 1\n" : " 0\n");
}

}  // namespace

bool WantsGenericInertia(std::string_view effectCode) {
  return effectCode.find("bodyVel") == std::string_view::npos && effectCode.find("inertia") == std::string_view::npos;
}

std::string RenameFirstMain(std::string code, std::string_view newName) {
  const std::size_t pos = code.find(kMain);
  if (pos != std::string::npos) code.replace(pos, kMain.size(), "void " + std::string(newName) + "()");
  return code;
}

std::string RedirectCoordinate(std::string code) {
  constexpr std::string_view from = "i_uv";
  constexpr std::string_view to = "fxUV";
  for (std::size_t pos = code.find(from); pos != std::string::npos; pos = code.find(from, pos + to.size())) {
    code.replace(pos, from.size(), to);
  }
  return code;
}

std::string CommonLibrary() {
  std::string text;
  text += glsl::kCommonLibrary;
  text += glsl::kBrand;
  text += glsl::kStudio3d;
  return text;
}

std::string AssembleMainProgram(std::string_view effectCode, const FeatureDefines& defines) {
  std::string code = RedirectCoordinate(RenameFirstMain(std::string(effectCode), "fxMainZub"));
  std::string text;
  text += Define("FX_GENERIC_INERTIA", defines.genericInertia);
  text += Define("FX_MAKE_3D", defines.make3D);
  text += Define("FX_MOTION_REVEAL", defines.motionReveal);
  text += Define("FX_BRAND", defines.brand);
  if (defines.volume3D) text += Define("FX_VOLUME_3D", *defines.volume3D);
  if (defines.inertiaField) text += Define("FX_INERTIA_FIELD", *defines.inertiaField);
  if (defines.stillTile) text += Define("FX_STILL_TILE", true);
  text += kFrameworkDeclarations;
  text += glsl::kSafeMath;
  text += RewriteSafeMath(CommonLibrary() + code + std::string(glsl::kWrapperMain));
  return text;
}

std::string AssembleMemoryProgram(std::string_view effectCode, MemoryProgram which) {
  const bool pre = which == MemoryProgram::Pre;
  std::string text = pre ? "#define FX_PRE 1\n" : "#define FX_STATE 1\n";
  text += "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n";
  text += glsl::kSafeMath;
  const std::string code = RenameFirstMain(std::string(effectCode), "fxUnusedMainZub");
  text += RewriteSafeMath(CommonLibrary() + code + std::string(pre ? glsl::kPreMain : glsl::kStateMain));
  return text;
}

}  // namespace zub::assembly
