#include "tools/ffgl_render/plugin_path.h"

#include <unistd.h>

#include <vector>

namespace zub::render {

std::string DefaultPluginPath() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "Zub_LedgerGrid.so";
  std::string self(buffer.data(), static_cast<size_t>(length));
  const size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "Zub_LedgerGrid.so";
}

}  // namespace zub::render
