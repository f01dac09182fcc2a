// The names a render writes, checked against each other and against the input before anything is read
// or written: two outputs under one name would overwrite each other, and an output under the input's
// name would overwrite what is being read.
#ifndef ZUB_TOOLS_FFGL_RENDER_OUTPUT_NAMES_H
#define ZUB_TOOLS_FFGL_RENDER_OUTPUT_NAMES_H

#include <string>

#include "tools/ffgl_render/options.h"

namespace zub::render {

// "" when -o, --sheet, --save-preset and -i name different files (a frame pattern stands for every
// name it makes); else one line naming the clash.
std::string CheckOutputNamesApart(const Options& options);

}  // namespace zub::render

#endif
