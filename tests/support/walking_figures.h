// Still-camera footage for the difference key's tests, made here frame by frame.
#ifndef ZUB_TESTS_SUPPORT_WALKING_FIGURES_H
#define ZUB_TESTS_SUPPORT_WALKING_FIGURES_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "host/png_io.h"
#include "png_pictures.h"

namespace zub::test {

// Still-camera footage made here: a fixed pattern with fresh sensor noise in every frame, and two figures
// crossing it, one with a hole where the background shows through (as where a shirt matches a wall).
struct WalkingFigures {
  static constexpr int kWidth = 160, kHeight = 90, kFrames = 21, kFps = 15;
  struct Box {
    int x, y, w, h;
  };
  // The figures of frame n, and the hole in the first one.
  static Box Tall(int n) { return {8 + 3 * n, 40, 16, 36}; }
  static Box Square(int n) { return {130 - 3 * n, 10, 16, 16}; }
  static Box Hole(int n) { return {Tall(n).x + 6, 40 + 12, 4, 8}; }
  static bool Inside(const Box& b, int x, int y, int margin = 0) {
    return x >= b.x + margin && x < b.x + b.w - margin && y >= b.y + margin && y < b.y + b.h - margin;
  }
  static host::PngImage Frame(int n) {
    host::PngImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.rgba.assign(static_cast<size_t>(kWidth) * kHeight * 4, 255);
    std::uint32_t noise = 12345u + static_cast<std::uint32_t>(n) * 7919u;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* p = &image.rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
        const double base[3] = {90 + 40 * std::sin(x / 7.0), 100 + 30 * std::cos(y / 5.0),
                                120 + 20 * std::sin((x + y) / 9.0)};
        for (int c = 0; c < 3; ++c) {
          noise = noise * 1664525u + 1013904223u;
          p[c] = static_cast<std::uint8_t>(std::lround(base[c] + static_cast<int>(noise >> 28) - 7.5));
        }
        const bool tall = Inside(Tall(n), x, y) && !Inside(Hole(n), x, y);
        if (tall) p[0] = 208, p[1] = 64, p[2] = 32;
        if (Inside(Square(n), x, y)) p[0] = 32, p[1] = 192, p[2] = 64;
      }
    }
    return image;
  }
  // A difference key's matte of frame n, read as grey: it covers the figures (the hole filled, as the
  // figure moves), leaves the still background out and has a soft edge.
  static void ExpectMatteCoversFigures(const host::PngImage& matte, int n, const std::string& label) {
    const Box tall = Tall(n), square = Square(n), hole = Hole(n);
    const auto grey = [&](int x, int y) { return Pixel(matte, x, y)[0]; };
    int inside = 0, insideCovered = 0, outside = 0, outsideCovered = 0, soft = 0;
    for (int y = 0; y < matte.height; ++y) {
      for (int x = 0; x < matte.width; ++x) {
        if (Inside(tall, x, y, 2) || Inside(square, x, y, 2)) {
          ++inside;
          insideCovered += grey(x, y) > 200;
        } else if (!Inside(tall, x, y, -6) && !Inside(square, x, y, -6)) {
          ++outside;
          outsideCovered += grey(x, y) > 50;
        } else {
          soft += grey(x, y) > 20 && grey(x, y) < 235;
        }
      }
    }
    EXPECT_GE(insideCovered, inside * 98 / 100) << label << ": the figures are covered";
    EXPECT_LE(outsideCovered, outside / 100) << label << ": the still background is not";
    EXPECT_GT(soft, 20) << label << ": the edge is soft";
    EXPECT_GT(grey(hole.x + 2, hole.y + 4), 200) << label << ": no hole where the figure matches the wall";
  }
};

}  // namespace zub::test

#endif
