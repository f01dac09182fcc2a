/*
 * Turns setting texts into numbers the render can use: one value per parameter, curves over time,
 * and the evenly spaced values of a sweep. ResolveSettings starts from the plugin's defaults and
 * applies the settings in order, handing texts with "@" to ParseCurve and the rest to
 * ResolveSetting. ValueAt later reads a curve at a given time. ParseSweep stands apart and fills
 * its own result.
 */
#include "tools/ffgl_render/parameter_settings.h"

#include <algorithm>
#include <cstdio>

#include "tools/ffgl_render/options.h"
#include "tools/ffgl_render/parameter_table.h"

namespace zub::render {

namespace {

std::string Shown(const host::ParameterInfo& p) { return p.displayName.empty() ? p.name : p.displayName; }

// "16@0,200@5" for parameter `p`: each value through the same checks as a plain --set.
bool ParseCurve(const host::PluginHost& host, const host::ParameterInfo& p, const std::string& text,
                std::vector<CurvePoint>* points, std::string* error) {
  if (p.isOption() || p.type == ffgl::FF_TYPE_BOOLEAN || p.isText()) {
    *error = Shown(p) + " is " + (p.isOption() ? "an option" : p.isText() ? "a text" : "an on/off") +
             " parameter: values over time ('" + text + "') are for numbers only";
    return false;
  }
  size_t start = 0;
  // The test is <= so that a trailing comma yields one more, empty point, which is refused, as is
  // an empty text. Success therefore means at least one point. In "16@0,200@5" the last point ends
  // at 10, so start becomes 11 and the loop stops.
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string point = text.substr(start, comma - start);
    const size_t at = point.find('@');
    double seconds = 0;
    if (at == std::string::npos || !ParseNumber(point.substr(at + 1), &seconds) || seconds < 0) {
      *error = "bad point '" + point + "' in " + Shown(p) + "=" + text +
               ": expected VALUE@SECONDS, e.g. \"" + Shown(p) + "=16@0,200@5\"";
      return false;
    }
    CurvePoint curvePoint;
    curvePoint.seconds = seconds;
    ffgl::FFUInt32 index = 0;
    if (!ResolveSetting(host, p.name, point.substr(0, at), &index, &curvePoint.value, error)) return false;
    // Times must strictly increase because ValueAt divides by the gap between neighbours.
    if (!points->empty() && seconds <= points->back().seconds) {
      *error = "the times in " + Shown(p) + "=" + text + " must increase";
      return false;
    }
    points->push_back(curvePoint);
    start = comma + 1;
  }
  return true;
}

}  // namespace

bool ResolveSettings(const host::PluginHost& host, const std::vector<std::pair<std::string, std::string>>& settings,
                     ParameterSettings* resolved, std::string* error) {
  const auto& parameters = host.parameters();
  resolved->values.clear();
  // Values are added in list order but replaced by index below, so a parameter's index has to
  // equal its position in host.parameters().
  for (const auto& p : parameters) resolved->values.push_back(p.defaultValue);
  resolved->set.assign(parameters.size(), false);
  resolved->timed.clear();
  for (const auto& [name, text] : settings) {
    ffgl::FFUInt32 index = 0;
    float value = 0;
    // A text with '@' on a known parameter is a curve; anything else goes through the plain checks.
    const host::ParameterInfo* timed = text.find('@') != std::string::npos ? FindParameter(host, name) : nullptr;
    TimedParameter curve;
    if (timed) {
      curve.index = index = timed->index;
      curve.text = text;
      if (!ParseCurve(host, *timed, text, &curve.points, error)) return false;
      // The plain value of a curve is its first point; it is read here, before the curve is moved
      // away below.
      value = curve.points.front().value;
    } else if (!ResolveSetting(host, name, text, &index, &value, error)) {
      return false;
    }
    auto& list = resolved->timed;
    // The latest setting wins, so an earlier curve for this parameter goes even when the new value
    // is constant: "16@0,200@5" followed by "80" leaves just 80.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const TimedParameter& t) { return t.index == index; }),
               list.end());
    if (timed) list.push_back(std::move(curve));
    if (index < resolved->values.size()) {
      resolved->values[index] = value;
      resolved->set[index] = true;
    }
  }
  return true;
}

bool ParseSweep(const host::PluginHost& host, const std::string& text, Sweep* sweep, std::string* error) {
  const size_t equals = text.find('=');
  const std::string name = text.substr(0, equals);
  const std::string range = equals == std::string::npos ? "" : text.substr(equals + 1);
  const std::string form = "--sweep needs NAME=FROM:TO[:COUNT], e.g. \"Cell W=16:200:6\", not '" + text + "'";
  if (equals == std::string::npos || equals == 0) {
    *error = form;
    return false;
  }
  const host::ParameterInfo* p = FindParameter(host, name);
  float ignored = 0;
  if (!p) {
    ResolveSetting(host, name, "0", &sweep->index, &ignored, error);  // the unknown name, with what is near
    return false;
  }
  if (p->type != ffgl::FF_TYPE_STANDARD) {
    *error = "--sweep takes a number parameter; " + Shown(*p) + " is not one (set it with --set)";
    return false;
  }
  const size_t first = range.find(':');
  const size_t second = first == std::string::npos ? std::string::npos : range.find(':', first + 1);
  double count = 6;
  // The range is tested before the cast to int, which keeps the cast valid. At least 2 is required
  // because the spacing below divides by count - 1.
  if (first == std::string::npos ||
      (second != std::string::npos && (!ParseNumber(range.substr(second + 1), &count) || count < 2 || count > 24 ||
                                       count != static_cast<int>(count)))) {
    *error = form + " (COUNT 2 to 24)";
    return false;
  }
  float from = 0, to = 0;
  sweep->index = p->index;
  // Without a second colon the length is huge and substr stops at the end of the text, so "16:200"
  // and "16:200:6" both give "200" here.
  if (!ResolveSetting(host, p->name, range.substr(0, first), &sweep->index, &from, error) ||
      !ResolveSetting(host, p->name, range.substr(first + 1, second - first - 1), &sweep->index, &to, error)) {
    return false;
  }
  // Cleared only once everything has been checked, so a failed call leaves the old lists in place.
  sweep->values.clear();
  sweep->labels.clear();
  for (int k = 0; k < static_cast<int>(count); ++k) {
    // Both ends are included: 16 to 200 in 6 steps gives 16, 52.8, 89.6, 126.4, 163.2 and 200.
    // FROM may be the larger. Labels are rounded to four significant digits, the values are not.
    const float value = from + (to - from) * static_cast<float>(k) / static_cast<float>(count - 1);
    char label[32];
    std::snprintf(label, sizeof label, "%.4g", value);
    sweep->values.push_back(value);
    sweep->labels.push_back(label);
  }
  return true;
}

// Needs at least one point. Holds the first value before the curve and the last one after it, with
// straight lines between: 16@0,200@5 at 2.5 seconds gives 16 + 184 * 0.5 = 108.
float ValueAt(const std::vector<CurvePoint>& points, double seconds) {
  if (seconds <= points.front().seconds) return points.front().value;
  for (size_t i = 1; i < points.size(); ++i) {
    // The first later point closes the segment; a time exactly on a point falls into the next
    // segment with t = 0 and gets that point's value.
    if (seconds < points[i].seconds) {
      const CurvePoint& a = points[i - 1];
      const CurvePoint& b = points[i];
      const double t = (seconds - a.seconds) / (b.seconds - a.seconds);
      return static_cast<float>(a.value + (b.value - a.value) * t);
    }
  }
  return points.back().value;
}

}  // namespace zub::render
