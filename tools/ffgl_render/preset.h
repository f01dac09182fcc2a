// A whole parameter set in a small JSON file, shared by the tools that drive the plugin:
//   {"plugin": "Zub LedgerGrid",
//    "parameters": {"Cell W": 56, "Material": "Digital", "Headers": "on"},
//    "midi": [{"channel": 1, "control": 7, "parameter": "Cell W"}]}
// Values read as --set takes them: numbers in the parameter's own units, options by label, on/off as
// "on"/"off" (true/false also read). The MIDI mappings are carried for the tools that play live; a tool
// that has no MIDI keeps them, so a preset saved again loses nothing.
#ifndef ZUB_TOOLS_FFGL_RENDER_PRESET_H
#define ZUB_TOOLS_FFGL_RENDER_PRESET_H

#include <string>
#include <utility>
#include <vector>

#include "host/ffgl_host.h"

namespace zub::render {

struct MidiMapping {
  int channel = 1;  // 1..16
  int control = 0;  // controller number 0..127
  std::string parameter;
};

struct Preset {
  std::string path;    // where it was read from, for messages
  std::string plugin;  // the plugin's name when saved; "" = any plugin
  // Parameter name (or display name) and its value as text, in the file's order.
  std::vector<std::pair<std::string, std::string>> parameters;
  std::vector<MidiMapping> midi;
};

// Reads and checks the file's form; false with one line: "FILE: what is wrong".
bool LoadPreset(const std::string& path, Preset* preset, std::string* error);

// Writes the preset (under a temporary name, renamed when complete); false with one line.
bool SavePreset(const std::string& path, const Preset& preset, std::string* error);

// Resolves every value against the plugin's parameter table, as --set does: (parameter index, value to
// send) in the file's order. False with "FILE: reason" for a preset made for another plugin, an unknown
// name or label, a value out of range, or a MIDI mapping naming no parameter.
bool ResolvePreset(const host::PluginHost& host, const Preset& preset,
                   std::vector<std::pair<ffgl::FFUInt32, float>>* values, std::string* error);

// The plugin's name and every parameter a preset can hold (text parameters cannot), with its value in
// `values` (indexed by parameter index; shorter = defaults for the rest), no MIDI mappings.
Preset CapturePreset(const host::PluginHost& host, const std::vector<float>& values);

}  // namespace zub::render

#endif
