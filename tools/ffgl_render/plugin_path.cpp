#include "tools/ffgl_render/plugin_path.h"

#include <unistd.h>

#include <vector>

namespace zub::render {
namespace {

constexpr char kPluginFile[] = "Zub_LedgerGrid.so";

// The running program's folder with its trailing slash, "" when /proc does not say.
std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return std::string();
  const std::string self(buffer.data(), static_cast<size_t>(length));
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

}  // namespace

std::string DefaultPluginPath() {
  const std::string folder = ProgramFolder();
  const std::string beside = folder + kPluginFile;
  if (folder.empty() || access(beside.c_str(), F_OK) == 0) return beside;
  const std::string installed = folder + ZUB_INSTALLED_PLUGIN_FOLDER "/" + kPluginFile;
  return access(installed.c_str(), F_OK) == 0 ? installed : beside;
}

}  // namespace zub::render
