// Where diagnostics for developers go: the debugger output on Windows, standard error elsewhere.
#ifndef ZUB_PLATFORM_DEBUG_OUTPUT_H
#define ZUB_PLATFORM_DEBUG_OUTPUT_H

#include <string_view>

namespace zub::platform {

// Writes the text as one message; a trailing newline is added when missing.
void DebugOutput(std::string_view text);

}  // namespace zub::platform

#endif
