// --set values resolved against the plugin, in command-line order: a constant value, or a numeric
// parameter's values over host time ("Cell W=16@0,200@5": values at seconds, linear between, held before
// the first and after the last).
#ifndef ZUB_TOOLS_FFGL_RENDER_PARAMETER_SETTINGS_H
#define ZUB_TOOLS_FFGL_RENDER_PARAMETER_SETTINGS_H

#include <string>
#include <utility>
#include <vector>

#include "host/ffgl_host.h"

namespace zub::render {

struct CurvePoint {
  double seconds = 0;
  float value = 0;
};

struct TimedParameter {
  ffgl::FFUInt32 index = 0;
  std::vector<CurvePoint> points;  // seconds increasing
  std::string text;                // as given, for a saved preset
};

struct ParameterSettings {
  std::vector<float> values;          // every parameter's value on the first frame, by index
  std::vector<bool> set;              // which of them a setting gave (the rest are the plugin's defaults)
  std::vector<TimedParameter> timed;  // the parameters that change over time
};

// Resolves `settings` (name, text) in order; a later setting of a parameter replaces an earlier one,
// timed or not. False with one line for an unknown name or label, a value out of range, or a time
// curve on a parameter that is not a number.
bool ResolveSettings(const host::PluginHost& host, const std::vector<std::pair<std::string, std::string>>& settings,
                     ParameterSettings* resolved, std::string* error);

// --sweep "NAME=FROM:TO[:COUNT]": COUNT values (default 6) evenly from FROM to TO of a numeric parameter.
struct Sweep {
  ffgl::FFUInt32 index = 0;
  std::vector<float> values;
  std::vector<std::string> labels;  // each value, short, for the sheet
};
bool ParseSweep(const host::PluginHost& host, const std::string& text, Sweep* sweep, std::string* error);

// The curve's value at `seconds`.
float ValueAt(const std::vector<CurvePoint>& points, double seconds);

}  // namespace zub::render

#endif
