#include "assembly/safe_math_rewriter.h"

#include <array>
#include <utility>

namespace zub::assembly {
namespace {

// Order matters: each entry runs over the result of the ones before it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kRewrites = {{
    {"smoothstep", "fxSmoothstep"},
    {"normalize", "fxNormalize"},
    {"sqrt", "fxSqrt"},
    {"pow", "fxPow"},
    {"atan", "fxAtan"},
    {"log2", "fxLog2"},
    {"log", "fxLog"},
}};

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool ContinuesName(char before) {
  return IsAsciiAlnum(before) || before == '_' || before == '.';
}

bool IsCallAt(const std::string& text, std::size_t pos, std::size_t nameLength) {
  if (pos > 0 && ContinuesName(text[pos - 1])) return false;
  for (std::size_t i = pos + nameLength; i < text.size(); ++i) {
    if (text[i] == '(') return true;
    if (text[i] != ' ' && text[i] != '\t') return false;
  }
  return false;
}

}  // namespace

std::string RewriteSafeMath(std::string_view input) {
  std::string text(input);
  for (const auto& [name, guarded] : kRewrites) {
    std::size_t pos = text.find(name);
    while (pos != std::string::npos) {
      if (IsCallAt(text, pos, name.size())) {
        text.replace(pos, name.size(), guarded);
        pos = text.find(name, pos + guarded.size());
      } else {
        pos = text.find(name, pos + 1);
      }
    }
  }
  return text;
}

}  // namespace zub::assembly
