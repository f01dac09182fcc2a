#include "tools/ffgl_render/output_names.h"

#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tools/ffgl_render/frame_source.h"

namespace zub::render {

namespace {

// The file's name with its folder resolved (links, "..", "./"), so two spellings of one file compare equal;
// the folder as written when it does not exist yet.
std::string Canonical(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  if (!realpath(folder.c_str(), resolved)) return path;
  const std::string base = resolved;
  return (base == "/" ? "" : base) + "/" + name;
}

// What a name stands for: a single file, or a pattern by two of its names (the first, and one whose
// number is wider than any padding, so %04d and %4d differ but "./a/%04d.png" and "a/%04d.png" do not).
std::string Identity(const std::string& path) {
  if (!IsFramePattern(path)) return Canonical(path);
  std::string first, wide;
  FormatFramePattern(path, 1, &first);
  FormatFramePattern(path, 123456789, &wide);
  return Canonical(first) + "\n" + Canonical(wide);
}

}  // namespace

std::string CheckOutputNamesApart(const Options& options) {
  std::vector<std::pair<std::string, std::string>> outputs = {{"-o", options.output}};
  if (!options.sheet.empty()) outputs.emplace_back("--sheet", options.sheet);
  if (!options.savePreset.empty()) outputs.emplace_back("--save-preset", options.savePreset);
  const bool fileInput = !options.input.empty() && options.input[0] != ':';
  for (size_t a = 0; a < outputs.size(); ++a) {
    const auto& [flag, path] = outputs[a];
    if (fileInput && Identity(path) == Identity(options.input)) {
      return flag + " '" + path + "' names the input: writing it would overwrite the frames being read";
    }
    for (size_t b = 0; b < a; ++b) {
      if (Identity(path) == Identity(outputs[b].second)) {
        return outputs[b].first + " and " + flag + " both name '" + path + "': one would overwrite the other";
      }
    }
  }
  return "";
}

}  // namespace zub::render
