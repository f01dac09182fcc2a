// Turns calls of GLSL built-ins whose results are undefined for some inputs (pow, sqrt, log, log2,
// atan, normalize, smoothstep) into calls of the guarded fx* versions of the safe-math library.
#ifndef ZUB_ASSEMBLY_SAFE_MATH_REWRITER_H
#define ZUB_ASSEMBLY_SAFE_MATH_REWRITER_H

#include <string>
#include <string_view>

namespace zub::assembly {

// A name counts as a call when it does not continue an identifier or member access (no letter, digit,
// "_" or "." before it) and a "(" follows after blanks and tabs on the same line. Only the name is
// replaced; comments are not special.
std::string RewriteSafeMath(std::string_view text);

}  // namespace zub::assembly

#endif
