// A plugin's parameters as a host shows them, and --set NAME=VALUE resolved against them.
#ifndef ZUB_TOOLS_FFGL_RENDER_PARAMETER_TABLE_H
#define ZUB_TOOLS_FFGL_RENDER_PARAMETER_TABLE_H

#include <cstdio>
#include <string>

#include "host/ffgl_host.h"

namespace zub::render {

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

}  // namespace zub::render

#endif
