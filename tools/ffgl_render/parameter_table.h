// A plugin's parameters as a host shows them, and --set NAME=VALUE resolved against them.
#ifndef ZUB_TOOLS_FFGL_RENDER_PARAMETER_TABLE_H
#define ZUB_TOOLS_FFGL_RENDER_PARAMETER_TABLE_H

#include <cstdio>
#include <string>

#include "host/ffgl_host.h"

namespace zub::render {

// The name a host shows: the display name, else the name.
std::string ShownName(const host::ParameterInfo& parameter);

// Identity line and one row per parameter: display name, kind, range or options, default.
void PrintParameterTable(const host::PluginHost& host, std::FILE* out);

// The parameter named `name` (name or display name; case, spaces and underscores do not matter); null
// when none is.
const host::ParameterInfo* FindParameter(const host::PluginHost& host, const std::string& name);

// The parameter named `name` (name or display name; case, spaces and underscores do not matter) and
// the value to send for `text`: a number in the parameter's range, an option label, or on/off.
// False with a one-line reason that lists what would be valid.
bool ResolveSetting(const host::PluginHost& host, const std::string& name, const std::string& text,
                    ffgl::FFUInt32* index, float* value, std::string* error);

// The value as --set and presets take it: a number in the parameter's units, an option's label, on or off.
std::string ValueText(const host::ParameterInfo& parameter, float value);

// The decimals a number parameter is shown with: enough to tell a hundredth of its range apart (0 to 4).
int ShownDecimals(const host::ParameterInfo& parameter);

// The value as a host's panel shows it: an option's label, on or off, a number to ShownDecimals.
std::string ShownValue(const host::ParameterInfo& parameter, float value);

}  // namespace zub::render

#endif
