// Small pictures for the tools' tests, and a pixel of one read with rows from the top.
#ifndef ZUB_TESTS_SUPPORT_PNG_PICTURES_H
#define ZUB_TESTS_SUPPORT_PNG_PICTURES_H

#include <cstddef>
#include <cstdint>

#include "host/png_io.h"

namespace zub::test {

// One grey and one alpha over the whole picture.
inline host::PngImage Uniform(int width, int height, std::uint8_t grey, std::uint8_t alpha = 255) {
  host::PngImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = image.rgba[i + 1] = image.rgba[i + 2] = grey;
    image.rgba[i + 3] = alpha;
  }
  return image;
}

inline const std::uint8_t* Pixel(const host::PngImage& image, int x, int yFromTop) {
  return &image.rgba[(static_cast<size_t>(yFromTop) * image.width + x) * 4];
}

}  // namespace zub::test

#endif
