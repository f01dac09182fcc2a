// Where a host tool finds the effect when --plugin is not given.
#ifndef ZUB_TOOLS_FFGL_RENDER_PLUGIN_PATH_H
#define ZUB_TOOLS_FFGL_RENDER_PLUGIN_PATH_H

#include <string>

namespace zub::render {

// Zub_LedgerGrid.so in the running program's folder (a build tree), else in the plugin folder of the
// installation the program belongs to (bin/../lib/<multiarch>/ffgl).
std::string DefaultPluginPath();

}  // namespace zub::render

#endif
