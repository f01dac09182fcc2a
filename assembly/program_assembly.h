// Builds the fragment code of an effect's programs from its GLSL snippet: the feature defines and
// framework declarations, the safe-math library, the common library, the effect code with its main
// renamed and its coordinate redirected, and the framework's wrapper main. Pure text work.
#ifndef ZUB_ASSEMBLY_PROGRAM_ASSEMBLY_H
#define ZUB_ASSEMBLY_PROGRAM_ASSEMBLY_H

#include <optional>
#include <string>
#include <string_view>

namespace zub::assembly {

struct FeatureDefines {
  bool genericInertia = false;
  bool make3D = false;
  bool motionReveal = false;
  bool brand = false;
  // Set only in a program built for one feature state, each as one more define after the four:
  // FX_VOLUME_3D (0 compiles the volume lighting out) and FX_INERTIA_FIELD (which low-pass the
  // generic inertia reads). The all-features program leaves both unset and decides at run time.
  std::optional<bool> volume3D;
  std::optional<bool> inertiaField;
  // The program of the motion reveal's still tiles (FX_STILL_TILE): the input as it is, then the brand.
  bool stillTile = false;
};

// Generic inertia applies unless the effect reads the body field itself ("bodyVel" or "inertia"
// anywhere in its code, comments included).
bool WantsGenericInertia(std::string_view effectCode);

// Replaces the first exact "void main()" with "void <newName>()"; later ones stay.
std::string RenameFirstMain(std::string code, std::string_view newName);

// Every "i_uv" becomes "fxUV", inside longer identifiers and comments too.
std::string RedirectCoordinate(std::string code);

// The library block every program is built with: common library, brand block, 3D relief block.
std::string CommonLibrary();

// Defines block, safe-math library, then the rewritten library, effect code and wrapper main.
std::string AssembleMainProgram(std::string_view effectCode, const FeatureDefines& defines);

enum class MemoryProgram { Pre, State };
// The pre-pass or state program: its own four header lines, the safe-math library, then the
// rewritten library, the effect code with its main renamed out of the way, and the program's main.
std::string AssembleMemoryProgram(std::string_view effectCode, MemoryProgram which);

}  // namespace zub::assembly

#endif
