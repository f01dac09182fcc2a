/*
 * Stamps short text into an RGBA image from a built-in bitmap table. DrawLabel centres the text in
 * its band, gets each character's bitmap from Find and paints every set bit as a square block. The
 * image is changed in place and nothing is kept between calls.
 */
#include "tools/ffgl_render/label_font.h"

#include <algorithm>
#include <cstdint>

namespace zub::render {

namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// Integer division, 14 / 7 = 2; a height that is no multiple of 7 would leave rows unused.
constexpr int kScale = kLabelHeight / kGlyphHeight;

struct Glyph {
  char character;
  std::uint8_t rows[kGlyphHeight];  // bit 4 is the leftmost pixel
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}}, {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}}, {'3', {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}}, {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}}, {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}}, {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}}, {'-', {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1f, 0x04, 0x04, 0x00}}, {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {':', {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}},
};

const Glyph* Find(char character) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.character == character) return &glyph;
  }
  return nullptr;
}

}  // namespace

void DrawLabel(const std::string& text, int left, int top, int width, host::PngImage* image) {
  const int advance = (kGlyphWidth + 1) * kScale;
  // The gap after the last glyph is left out: two characters take 2 * 12 - 2 = 22 pixels, so a
  // band of 40 starts them 9 in. Text wider than its band starts at the left edge and loses its
  // right end.
  const int textWidth = static_cast<int>(text.size()) * advance - kScale;
  int x = left + std::max(0, (width - textWidth) / 2);
  for (char character : text) {
    // A null glyph skips the drawing but x still advances, which gives a space its width.
    const Glyph* glyph = Find(character);
    for (int row = 0; glyph && row < kGlyphHeight; ++row) {
      for (int column = 0; column < kGlyphWidth; ++column) {
        // Column 0 tests bit 4, so 0x04 lights only column 2.
        if (!(glyph->rows[row] >> (kGlyphWidth - 1 - column) & 1)) continue;
        for (int dy = 0; dy < kScale; ++dy) {
          for (int dx = 0; dx < kScale; ++dx) {
            const int px = x + column * kScale + dx, py = top + row * kScale + dy;
            if (px < left || px >= left + width || px >= image->width || py < 0 || py >= image->height) continue;
            std::uint8_t* pixel = &image->rgba[(static_cast<size_t>(py) * image->width + px) * 4];
            // Alpha keeps the value the image already had.
            pixel[0] = pixel[1] = pixel[2] = 235;
          }
        }
      }
    }
    x += advance;
  }
}

}  // namespace zub::render
