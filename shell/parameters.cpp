#include "shell/parameters.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace zub {

void ParameterSet::Add(ParameterInfo info) {
  values_.push_back(info.defaultValue);
  infos_.push_back(std::move(info));
}

void ParameterSet::AddRange(std::string name, float defaultValue, float min, float max) {
  ParameterInfo info;
  info.name = std::move(name);
  info.kind = ParamKind::Range;
  info.defaultValue = defaultValue;
  info.min = min;
  info.max = max;
  Add(std::move(info));
}

void ParameterSet::AddOption(std::string name, std::vector<std::string> labels, int defaultIndex) {
  ParameterInfo info;
  info.name = std::move(name);
  info.kind = ParamKind::Option;
  info.defaultValue = static_cast<float>(defaultIndex);
  info.options = std::move(labels);
  Add(std::move(info));
}

void ParameterSet::AddBool(std::string name, bool defaultValue) {
  ParameterInfo info;
  info.name = std::move(name);
  info.kind = ParamKind::Bool;
  info.defaultValue = defaultValue ? 1.f : 0.f;
  Add(std::move(info));
}

void ParameterSet::ApplyDisplayNames() {
  for (ParameterInfo& info : infos_) {
    info.displayName = info.name;
    for (char& c : info.displayName) {
      if (c == '_') c = ' ';
    }
  }
}

std::optional<std::size_t> ParameterSet::Find(std::string_view name) const {
  for (std::size_t i = 0; i < infos_.size(); ++i) {
    if (infos_[i].name == name) return i;
  }
  return std::nullopt;
}

bool ParameterSet::Set(std::size_t index, float value) {
  if (!Valid(index)) return false;
  const ParameterInfo& info = infos_[index];
  if (info.kind == ParamKind::Option) {
    const bool isIndex =
        std::isfinite(value) && std::trunc(value) >= 0.f && std::trunc(value) < static_cast<float>(info.options.size());
    values_[index] = isIndex ? value : 0.f;
  } else {
    values_[index] = value;
  }
  return true;
}

float ParameterSet::ValueOr(std::string_view name, float fallback) const {
  const std::optional<std::size_t> index = Find(name);
  return index ? values_[*index] : fallback;
}

void ParameterSet::ResetToDefaults() {
  for (std::size_t i = 0; i < infos_.size(); ++i) values_[i] = infos_[i].defaultValue;
}

const char* ParameterSet::DisplayText(std::size_t index) {
  displayText_.fill('\0');
  if (Valid(index)) {
    // snprintf cuts at 16 characters and always terminates.
    std::snprintf(displayText_.data(), displayText_.size(), "%f", static_cast<double>(values_[index]));
  }
  return displayText_.data();
}

std::string ParameterSet::UniformDeclarations() const {
  std::string text;
  for (const ParameterInfo& info : infos_) {
    text += info.kind == ParamKind::Bool ? "uniform bool " : "uniform float ";
    text += info.name;
    text += ";\n";
  }
  return text;
}

void ParameterSet::LocateUniforms(GLuint program) {
  locations_.assign(infos_.size(), -1);
  for (std::size_t i = 0; i < infos_.size(); ++i) {
    locations_[i] = glGetUniformLocation(program, infos_[i].name.c_str());
  }
}

void ParameterSet::UploadUniforms() const {
  UploadUniforms(locations_);
}

void ParameterSet::UploadUniforms(const std::vector<GLint>& locations) const {
  for (std::size_t i = 0; i < locations.size() && i < infos_.size(); ++i) {
    if (locations[i] < 0) continue;
    if (infos_[i].kind == ParamKind::Bool) {
      glUniform1i(locations[i], values_[i] != 0.f ? 1 : 0);
    } else {
      glUniform1f(locations[i], values_[i]);
    }
  }
}

}  // namespace zub
