#include "tools/ffgl_render/preset.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tools/ffgl_render/options.h"
#include "tools/ffgl_render/parameter_table.h"

namespace zub::render {

namespace {

// Keeps the file's order of parameters, so a saved preset reads in the plugin's own order.
using Json = nlohmann::ordered_json;

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest says where and what.
std::string JsonReason(const std::exception& failure) {
  const std::string text = failure.what();
  const size_t bracket = text.find("] ");
  return text.rfind("[json.", 0) == 0 && bracket != std::string::npos ? text.substr(bracket + 2) : text;
}

std::string KindOf(const Json& value) {
  if (value.is_array()) return "a list";
  if (value.is_object()) return "an object";
  if (value.is_null()) return "null";
  return value.type_name();
}

// A JSON value as --set text: numbers as written (integers without a point), strings as they are,
// true/false as on/off.
bool ValueFromJson(const Json& value, std::string* text) {
  if (value.is_string()) {
    *text = value.get<std::string>();
  } else if (value.is_boolean()) {
    *text = value.get<bool>() ? "on" : "off";
  } else if (value.is_number_integer()) {
    *text = std::to_string(value.get<long long>());
  } else if (value.is_number()) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.10g", value.get<double>());
    *text = buffer;
  } else {
    return false;
  }
  return true;
}

// --set text as JSON: a number when it is one, else the text.
Json ValueToJson(const std::string& text) {
  double number = 0;
  if (!ParseNumber(text, &number)) return text;
  if (number == static_cast<double>(static_cast<long long>(number)) && text.find_first_of(".eE") == std::string::npos) {
    return static_cast<long long>(number);
  }
  return number;
}

bool ReadMidi(const Json& list, Preset* preset, std::string* reason) {
  if (!list.is_array()) {
    *reason = "\"midi\" must be a list of {\"channel\", \"control\", \"parameter\"}, not " + KindOf(list);
    return false;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& entry = list[i];
    const std::string where = "midi entry " + std::to_string(i + 1);
    if (!entry.is_object()) {
      *reason = where + " must be an object like {\"channel\": 1, \"control\": 7, \"parameter\": \"Cell W\"}";
      return false;
    }
    MidiMapping mapping;
    for (const auto& [key, value] : entry.items()) {
      if (key == "channel" || key == "control") {
        const int low = key == "channel" ? 1 : 0, high = key == "channel" ? 16 : 127;
        if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high) {
          *reason = where + ": \"" + key + "\" must be a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high);
          return false;
        }
        (key == "channel" ? mapping.channel : mapping.control) = static_cast<int>(value.get<long long>());
      } else if (key == "parameter") {
        if (!value.is_string() || value.get<std::string>().empty()) {
          *reason = where + ": \"parameter\" must be a parameter's name";
          return false;
        }
        mapping.parameter = value.get<std::string>();
      } else {
        *reason = where + ": unknown key \"" + key + "\" (expected channel, control, parameter)";
        return false;
      }
    }
    if (!entry.contains("control") || !entry.contains("parameter")) {
      *reason = where + " needs \"control\" and \"parameter\"";
      return false;
    }
    preset->midi.push_back(std::move(mapping));
  }
  return true;
}

bool ReadPreset(const std::string& text, Preset* preset, std::string* reason) {
  Json document;
  try {
    document = Json::parse(text);
  } catch (const Json::exception& failure) {
    *reason = "not JSON: " + JsonReason(failure);
    return false;
  }
  if (!document.is_object()) {
    *reason = "a preset is a JSON object with \"parameters\", not " + KindOf(document);
    return false;
  }
  for (const auto& [key, value] : document.items()) {
    if (key == "plugin") {
      if (!value.is_string()) {
        *reason = "\"plugin\" must be the plugin's name as text";
        return false;
      }
      preset->plugin = value.get<std::string>();
    } else if (key == "parameters") {
      if (!value.is_object()) {
        *reason = "\"parameters\" must be an object of \"name\": value, not " + KindOf(value);
        return false;
      }
      for (const auto& [name, setting] : value.items()) {
        std::string valueText;
        if (!ValueFromJson(setting, &valueText)) {
          *reason = "the value of \"" + name + "\" is " + KindOf(setting) +
                    "; expected a number, an option's label or \"on\"/\"off\"";
          return false;
        }
        preset->parameters.emplace_back(name, valueText);
      }
    } else if (key == "midi") {
      if (!ReadMidi(value, preset, reason)) return false;
    } else {
      *reason = "unknown key \"" + key + "\" (expected plugin, parameters, midi)";
      return false;
    }
  }
  if (!document.contains("parameters")) {
    *reason = "no \"parameters\" object";
    return false;
  }
  return true;
}

}  // namespace

bool LoadPreset(const std::string& path, Preset* preset, std::string* error) {
  // A folder opens as a stream and then throws on the first read.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    *error = "cannot read preset '" + path + "': it is a folder, not a preset file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read preset '" + path + "': " + std::strerror(errno);
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *preset = Preset{};
  preset->path = path;
  std::string reason;
  if (!ReadPreset(text, preset, &reason)) {
    *error = "preset '" + path + "': " + reason;
    return false;
  }
  return true;
}

bool SavePreset(const std::string& path, const Preset& preset, std::string* error) {
  Json document = Json::object();
  if (!preset.plugin.empty()) document["plugin"] = preset.plugin;
  Json parameters = Json::object();
  for (const auto& [name, text] : preset.parameters) parameters[name] = ValueToJson(text);
  document["parameters"] = std::move(parameters);
  if (!preset.midi.empty()) {
    Json midi = Json::array();
    for (const MidiMapping& mapping : preset.midi) {
      midi.push_back({{"channel", mapping.channel}, {"control", mapping.control}, {"parameter", mapping.parameter}});
    }
    document["midi"] = std::move(midi);
  }
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << document.dump(2) << "\n";
    if (!out.flush()) {
      const int failure = errno;
      std::remove(temporary.c_str());
      *error = "cannot write preset '" + path + "': " + std::strerror(failure);
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write preset '" + path + "': " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool ResolvePreset(const host::PluginHost& host, const Preset& preset,
                   std::vector<std::pair<ffgl::FFUInt32, float>>* values, std::string* error) {
  const std::string& pluginName = host.identity().name;
  if (!preset.plugin.empty() && preset.plugin != pluginName) {
    *error = "preset '" + preset.path + "' is for the plugin '" + preset.plugin + "', not '" + pluginName + "'";
    return false;
  }
  for (const auto& [name, text] : preset.parameters) {
    ffgl::FFUInt32 index = 0;
    float value = 0;
    std::string reason;
    if (!ResolveSetting(host, name, text, &index, &value, &reason)) {
      *error = "preset '" + preset.path + "': " + reason;
      return false;
    }
    values->emplace_back(index, value);
  }
  for (const MidiMapping& mapping : preset.midi) {
    if (!FindParameter(host, mapping.parameter)) {
      *error = "preset '" + preset.path + "': the MIDI mapping of control " + std::to_string(mapping.control) +
               " names no parameter of the plugin: '" + mapping.parameter + "'";
      return false;
    }
  }
  return true;
}

Preset CapturePreset(const host::PluginHost& host, const std::vector<float>& values) {
  Preset preset;
  preset.plugin = host.identity().name;
  for (const auto& p : host.parameters()) {
    if (p.isText()) continue;
    const float value = p.index < values.size() ? values[p.index] : p.defaultValue;
    preset.parameters.emplace_back(ShownName(p), ValueText(p, value));
  }
  return preset;
}

}  // namespace zub::render
