// Picture conversions between what files hold (straight colour, rows top-down) and what the host hands
// a plugin and reads back (premultiplied, rows bottom-up), plus fitting, flattening and thumbnails.
#ifndef ZUB_TOOLS_FFGL_RENDER_PICTURE_H
#define ZUB_TOOLS_FFGL_RENDER_PICTURE_H

#include <array>
#include <cstdint>
#include <vector>

#include "host/host_gl.h"

namespace zub::render {

using host::GLImage;

// Where a picture of sourceWidth x sourceHeight sits when fitted inside width x height: scaled with the
// aspect kept, centred; from the lower-left corner.
struct FitRect {
  int left, bottom, width, height;
};
FitRect FitInside(int sourceWidth, int sourceHeight, int width, int height);

// Straight RGBA, rows top-down, fitted into width x height: premultiplied, scaled bilinearly to fit
// inside with the aspect kept, centred, transparent around; rows bottom-up. Reuses `out`'s storage.
void FitPremultiplied(const std::uint8_t* rgba, int sourceWidth, int sourceHeight, int width, int height, GLImage* out);

// Premultiplied `picture` over the opaque `under` of the same size, in place: opaque.
void CompositeOver(const GLImage& under, GLImage* picture);

// Premultiplied bottom-up to opaque RGBA top-down over a background colour (0..1 straight).
void FlattenTopDown(const GLImage& image, const std::array<float, 3>& background, std::vector<std::uint8_t>* out);

// Premultiplied bottom-up to straight RGBA top-down.
void StraightTopDown(const GLImage& image, std::vector<std::uint8_t>* out);

// Premultiplied bottom-up, shrunk by area averaging to width x height; stays premultiplied, rows top-down.
std::vector<std::uint8_t> ThumbnailTopDown(const GLImage& image, int width, int height);

}  // namespace zub::render

#endif
