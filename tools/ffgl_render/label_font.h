// A tiny bitmap font for the numbers on the tool's sheets: digits, '.', '-', '+', '%', ':' and space,
// 5 x 7 pixels drawn at twice that size, white on the sheet's dark grey.
#ifndef ZUB_TOOLS_FFGL_RENDER_LABEL_FONT_H
#define ZUB_TOOLS_FFGL_RENDER_LABEL_FONT_H

#include <string>

#include "host/png_io.h"

namespace zub::render {

// Height of a label on the sheet, in pixels.
constexpr int kLabelHeight = 14;

// Draws `text` centred in the band [left, left + width) from row `top`, clipped to that width; characters
// the font lacks are drawn as blanks.
void DrawLabel(const std::string& text, int left, int top, int width, host::PngImage* image);

}  // namespace zub::render

#endif
