/*
 * Checks number text from the command line and words the complaints that setters hand back to the
 * parser.
 */
#include "tools/ffgl_render/option_table.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace zub::render {

bool ParseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  // strtod stops at trailing text and accepts "inf" and "nan", so "30fps" fails on the end check
  // and "inf" on isfinite.
  return errno == 0 && end && *end == '\0' && std::isfinite(*value);
}

std::string ParseBounded(const std::string& text, const NumberBounds& bounds, double* value) {
  // Parsed into a local, so a refused text leaves *value alone.
  double number = 0;
  const bool fits = ParseNumber(text, &number) && (bounds.aboveMin ? number > bounds.min : number >= bounds.min) &&
                    number <= bounds.max && (!bounds.whole || number == std::floor(number));
  if (!fits) return std::string(bounds.bad) + " '" + text + "'" + bounds.expected;
  *value = number;
  return "";
}

std::string UnknownArgument(const std::string& arg) {
  return "unknown argument '" + arg + "' (see --help)";
}

}  // namespace zub::render
