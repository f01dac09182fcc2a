#include "tools/ffgl_render/parameter_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "tools/ffgl_render/options.h"

namespace zub::render {

namespace {

// Lower case with spaces and underscores dropped: "Cell W", "cell_w" and "CellW" all match.
std::string Key(const std::string& text) {
  std::string key;
  for (char c : text) {
    if (c != ' ' && c != '_') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

// Edits (insert, delete, replace) between two texts.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean 'X'?)" for the candidate nearest to `text` when it is a likely typo of it, else "".
std::string Suggestion(const std::string& text, const std::vector<std::string>& candidates) {
  const std::string key = Key(text);
  const std::string* best = nullptr;
  size_t bestDistance = std::max<size_t>(1, std::min<size_t>(3, key.size() / 3)) + 1;
  for (const std::string& candidate : candidates) {
    const size_t distance = EditDistance(key, Key(candidate));
    if (distance < bestDistance) {
      best = &candidate;
      bestDistance = distance;
    }
  }
  return best ? " (did you mean '" + *best + "'?)" : "";
}

std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

std::string Describe(const host::ParameterInfo& p) {
  if (p.isOption()) {
    std::string labels;
    for (const std::string& label : p.optionLabels) labels += (labels.empty() ? "" : " | ") + label;
    return labels;
  }
  if (p.type == ffgl::FF_TYPE_BOOLEAN) return "off | on";
  if (p.type == ffgl::FF_TYPE_STANDARD) return Number(p.min) + " .. " + Number(p.max);
  return "";
}

// FFGL has no call for a parameter's description, so the tool keeps its own for the plugins it knows.
struct Description {
  const char* parameter;
  const char* text;
};
constexpr Description kLedgerGridDescriptions[] = {
    {"Cell W", "cell width in pixels of a 1080-line picture (scales with the output)"},
    {"Cell H", "cell height in pixels of a 1080-line picture"},
    {"Color", "chance that a cell is coloured"},
    {"Rate", "times a second the coloured pattern is drawn anew"},
    {"Contrast", "contrast of the brightness that sets each cell's grey"},
    {"Headers", "header bands along the top and left edges"},
    {"Background", "coverage of cells whose centre is transparent in the input"},
    {"Volume 3D", "volume lighting from the mask field and the picture's brightness edges"},
    {"Mix", "blend from the input (0; exactly the input only at Inertia 0) to the look (1)"},
    {"Motion Mode", "Motion: show the look only where the picture moves"},
    {"Motion", "strength of the motion reveal"},
    {"Motion Sens", "how little movement the reveal notices"},
    {"Motion Decay", "how long a moved place stays revealed"},
    {"Studio 3D", "lit 3D relief with outline and drop shadow"},
    {"Debris", "birth rate of pieces shed by the moving body"},
    {"Collide", "pieces bounce off the body and the frame's sides"},
    {"Ground", "a floor the pieces land on"},
    {"Material", "what the pieces are made of (None: no debris)"},
    {"Edge Smooth", "steadies a flickering alpha key over time"},
    {"Inertia", "the sheet rides the moving body with lag and overshoot"},
    {"Scope", "the mask the 3D, motion, inertia and debris features read: whole frame or keyed person"},
    {"Mask Source", "where Person scope's mask comes from: the input's alpha or a luma key"},
    {"Luma Key", "brightness above which the luma key counts as the person"},
    {"Render Scale", "internal render size for very large outputs"},
};

const char* DescriptionOf(const host::PluginHost& host, const host::ParameterInfo& p) {
  if (host.identity().name != "Zub LedgerGrid") return "";
  for (const Description& description : kLedgerGridDescriptions) {
    if (Key(description.parameter) == Key(ShownName(p))) return description.text;
  }
  return "";
}

std::string DefaultText(const host::ParameterInfo& p) {
  if (p.isText()) return "\"" + p.defaultText + "\"";
  return ValueText(p, p.defaultValue);
}

}  // namespace

std::string ShownName(const host::ParameterInfo& p) {
  return p.displayName.empty() ? p.name : p.displayName;
}

std::string ValueText(const host::ParameterInfo& p, float value) {
  if (p.isOption()) {
    for (size_t e = 0; e < p.optionValues.size() && e < p.optionLabels.size(); ++e) {
      if (p.optionValues[e] == value) return p.optionLabels[e];
    }
  }
  if (p.type == ffgl::FF_TYPE_BOOLEAN) return value > 0.5f ? "on" : "off";
  return Number(value);
}

int ShownDecimals(const host::ParameterInfo& p) {
  const double step = (static_cast<double>(p.max) - p.min) / 100.0;
  if (!(step > 0) || !std::isfinite(step)) return 2;
  return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 4);
}

std::string ShownValue(const host::ParameterInfo& p, float value) {
  if (p.isOption() || p.type == ffgl::FF_TYPE_BOOLEAN) return ValueText(p, value);
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", ShownDecimals(p), static_cast<double>(value));
  return text;
}

void PrintParameterTable(const host::PluginHost& host, std::FILE* out) {
  const auto& id = host.identity();
  std::fprintf(out, "%s [%s], FFGL %u.%u effect, version %u.%u, %zu parameters\n", id.name.c_str(), id.id.c_str(),
               id.apiMajor, id.apiMinor, id.versionMajor, id.versionMinor, host.parameters().size());
  size_t nameWidth = 9;
  for (const auto& p : host.parameters()) nameWidth = std::max(nameWidth, ShownName(p).size());
  std::fprintf(out, "  %-*s  %-8s  %-44s  %s\n", static_cast<int>(nameWidth), "Parameter", "Kind", "Range / options",
               "Default");
  for (const auto& p : host.parameters()) {
    std::fprintf(out, "  %-*s  %-8s  %-44s  %s\n", static_cast<int>(nameWidth), ShownName(p).c_str(),
                 host::ParameterTypeName(p.type).c_str(), Describe(p).c_str(), DefaultText(p).c_str());
    const char* description = DescriptionOf(host, p);
    if (*description) std::fprintf(out, "  %-*s  %s\n", static_cast<int>(nameWidth), "", description);
  }
  std::fprintf(out, "Set any of them with --set NAME=VALUE, by the name shown or with underscores (Cell_W).\n");
}

const host::ParameterInfo* FindParameter(const host::PluginHost& host, const std::string& name) {
  const auto& parameters = host.parameters();
  for (const auto& p : parameters) {
    if (p.name == name || p.displayName == name) return &p;
  }
  for (const auto& p : parameters) {
    if (Key(p.name) == Key(name) || Key(p.displayName) == Key(name)) return &p;
  }
  return nullptr;
}

bool ResolveSetting(const host::PluginHost& host, const std::string& name, const std::string& text,
                    ffgl::FFUInt32* index, float* value, std::string* error) {
  const auto& parameters = host.parameters();
  const host::ParameterInfo* found = FindParameter(host, name);
  if (!found) {
    std::string names;
    std::vector<std::string> shown;
    for (const auto& p : parameters) {
      names += (names.empty() ? "" : ", ") + ShownName(p);
      shown.push_back(ShownName(p));
    }
    *error = "unknown parameter '" + name + "'" + Suggestion(name, shown) + "; valid: " + names;
    return false;
  }
  const host::ParameterInfo& p = *found;
  *index = p.index;
  const std::string shown = ShownName(p);
  double number = 0;
  const bool isNumber = ParseNumber(text, &number);
  if (p.isOption()) {
    for (size_t e = 0; e < p.optionLabels.size() && e < p.optionValues.size(); ++e) {
      if (p.optionLabels[e] == text || Key(p.optionLabels[e]) == Key(text) ||
          (isNumber && static_cast<float>(number) == p.optionValues[e])) {
        *value = p.optionValues[e];
        return true;
      }
    }
    // Failing an exact label, an unambiguous start of one: "Alpha" for "Alpha (ZubAlpha)", "leaf".
    const size_t none = p.optionLabels.size();
    size_t match = none;
    std::string fits;
    for (size_t e = 0; e < p.optionLabels.size() && e < p.optionValues.size() && !Key(text).empty(); ++e) {
      if (Key(p.optionLabels[e]).rfind(Key(text), 0) == 0) {
        fits += (fits.empty() ? "" : ", ") + p.optionLabels[e];
        match = match == none ? e : p.optionLabels.size() + 1;
      }
    }
    if (match < none) {
      *value = p.optionValues[match];
      return true;
    }
    if (match > none) {
      *error = "'" + text + "' fits more than one option of " + shown + ": " + fits;
      return false;
    }
    *error =
        "unknown option '" + text + "' for " + shown + Suggestion(text, p.optionLabels) + "; valid: " + Describe(p);
    return false;
  }
  if (p.type == ffgl::FF_TYPE_BOOLEAN) {
    const std::string key = Key(text);
    if (key == "on" || key == "true" || key == "yes" || (isNumber && number == 1)) {
      *value = 1;
    } else if (key == "off" || key == "false" || key == "no" || (isNumber && number == 0)) {
      *value = 0;
    } else {
      *error = "bad value '" + text + "' for " + shown + ": expected on or off (1 or 0)";
      return false;
    }
    return true;
  }
  if (p.isText()) {
    *error = shown + " is a text parameter, which this tool cannot set";
    return false;
  }
  if (!isNumber) {
    *error = "bad value '" + text + "' for " + shown + ": expected a number in " + Describe(p);
    return false;
  }
  if (p.type == ffgl::FF_TYPE_STANDARD && (number < p.min - 1e-6 || number > p.max + 1e-6)) {
    *error = "value " + text + " for " + shown + " is outside its range " + Describe(p);
    return false;
  }
  *value = static_cast<float>(number);
  return true;
}

}  // namespace zub::render
