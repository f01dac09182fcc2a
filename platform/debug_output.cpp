#include "platform/debug_output.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace zub::platform {

void DebugOutput(std::string_view text) {
  std::string message(text);
  if (message.empty() || message.back() != '\n') message.push_back('\n');
#ifdef _WIN32
  OutputDebugStringA(message.c_str());
#else
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
#endif
}

}  // namespace zub::platform
