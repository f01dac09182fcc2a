// The frame's reader of the framework's parameters: each is found by name once, when the parameter
// list is complete, and read by index every frame into the values the passes take.
#ifndef ZUB_FRAME_FRAMEWORK_PARAMETER_READER_H
#define ZUB_FRAME_FRAMEWORK_PARAMETER_READER_H

#include <cstddef>
#include <optional>
#include <vector>

#include "pipeline/framework_parameters.h"
#include "shell/parameters.h"

namespace zub {

class FrameworkParameterReader {
 public:
  // Finds every framework parameter in the instance's complete list.
  void Locate(const ParameterSet& parameters);
  // This frame's values; no look-up by name.
  FrameworkParameters Read(const ParameterSet& parameters) const;

 private:
  std::vector<std::optional<std::size_t>> indices_;  // one per row of the table, filled by Locate
};

}  // namespace zub

#endif
