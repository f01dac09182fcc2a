// The host parameters of an instance: what each one is (name, kind, default, range or options) and
// its current value, plus how the values reach a program's uniforms.
#ifndef ZUB_SHELL_PARAMETERS_H
#define ZUB_SHELL_PARAMETERS_H

#include "platform/gl_api.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

enum class ParamKind { Range, Option, Bool };

struct ParameterInfo {
  std::string name;         // FFGL name and GLSL uniform name
  std::string displayName;  // what the host shows
  ParamKind kind = ParamKind::Range;
  float defaultValue = 0.f;
  float min = 0.f;  // ranged parameters only
  float max = 1.f;
  std::vector<std::string> options;  // option parameters only, in index order
};

class ParameterSet {
 public:
  void AddRange(std::string name, float defaultValue, float min, float max);
  void AddOption(std::string name, std::vector<std::string> labels, int defaultIndex);
  void AddBool(std::string name, bool defaultValue);
  // Display name of every parameter: its name with each "_" shown as a space.
  void ApplyDisplayNames();

  std::size_t Count() const { return infos_.size(); }
  bool Valid(std::size_t index) const { return index < infos_.size(); }
  const ParameterInfo& Info(std::size_t index) const { return infos_[index]; }
  std::optional<std::size_t> Find(std::string_view name) const;

  // Ranged and boolean values are stored as sent; an option value whose truncated integer part is
  // not an option index stores the first option. False for an index out of range.
  bool Set(std::size_t index, float value);
  float Value(std::size_t index) const { return values_[index]; }
  // The value of the named parameter, or `fallback` when the instance has no such parameter.
  float ValueOr(std::string_view name, float fallback) const;
  void ResetToDefaults();

  // The value printed with six decimals, at most 16 characters, NUL-terminated; valid until the
  // next call for this set.
  const char* DisplayText(std::size_t index);

  // "uniform float Name;" (or "uniform bool Name;") per parameter, one per line, in index order.
  std::string UniformDeclarations() const;
  // Looks up each parameter's uniform in `program` (once per program) ...
  void LocateUniforms(GLuint program);
  // ... and uploads every value to it; the program must be current.
  void UploadUniforms() const;
  // Uploads every value to the current program, whose uniform locations are given in parameter order.
  void UploadUniforms(const std::vector<GLint>& locations) const;

 private:
  void Add(ParameterInfo info);

  std::vector<ParameterInfo> infos_;
  std::vector<float> values_;
  std::vector<GLint> locations_;
  std::array<char, 17> displayText_{};
};

}  // namespace zub

#endif
