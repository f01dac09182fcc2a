// Comparing a rendered RGBA8 frame with a reference frame byte by byte, with a tolerance that software
// rasterisers' own differences between runs and machines pass and a changed formula fails: a frame
// matches when at least 99.9% of its bytes are within 3/255 of the reference. Against a reference made
// by the same rasteriser it matches closely when, besides, no more than a few dozen pixels move by more
// than 8/255: a change of a few pixels by a lot is a change too.
#ifndef ZUB_HOST_FRAME_COMPARE_H
#define ZUB_HOST_FRAME_COMPARE_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host_gl.h"

namespace zub::host {

inline constexpr int kFrameTolerance = 3;
inline constexpr double kFrameRequiredShare = 0.999;
inline constexpr int kFrameOutlierTolerance = 8;
inline constexpr std::size_t kFrameMaxOutlierPixels = 24;

struct FrameDifference {
  std::size_t bytes = 0;
  // How many bytes differ by 0, 1, 2 and 3, and by more than kFrameTolerance.
  std::array<std::size_t, kFrameTolerance + 2> histogram{};
  int maxDifference = 0;
  double meanDifference = 0;
  std::size_t pixels = 0;
  std::size_t pixelsDiffering = 0;
  std::size_t pixelsBeyondOutlierTolerance = 0;  // pixels with a byte more than kFrameOutlierTolerance off
  // The smallest box holding all of those pixels, in pixels from the bottom-left; 0 x 0 when there are none.
  struct Box {
    int x = 0, y = 0, width = 0, height = 0;
  } outlierBox;

  std::size_t BytesBeyondTolerance() const { return histogram[kFrameTolerance + 1]; }
  double ShareWithinTolerance() const {
    return bytes ? static_cast<double>(bytes - BytesBeyondTolerance()) / static_cast<double>(bytes) : 0.0;
  }
  bool Matches() const { return bytes != 0 && ShareWithinTolerance() >= kFrameRequiredShare; }
  bool MatchesClosely() const { return Matches() && pixelsBeyondOutlierTolerance <= kFrameMaxOutlierPixels; }

  // The byte differences by size, the largest and mean difference, and how many pixels differ at all.
  std::string HistogramLine() const {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%zu bytes, identical %zu, |d|=1 %zu, |d|=2 %zu, |d|=3 %zu, |d|>%d %zu; max |d| %d, mean |d| "
                  "%.5f, pixels differing %zu of %zu, by more than %d/255 %zu",
                  bytes, histogram[0], histogram[1], histogram[2], histogram[3], kFrameTolerance,
                  BytesBeyondTolerance(), maxDifference, meanDifference, pixelsDiffering, pixels,
                  kFrameOutlierTolerance, pixelsBeyondOutlierTolerance);
    return text;
  }
  // The share of bytes within tolerance against the rule.
  std::string ShareLine() const {
    char text[96];
    std::snprintf(text, sizeof text, "%.4f%% of bytes within %d/255 (required %.1f%%)", 100.0 * ShareWithinTolerance(),
                  kFrameTolerance, 100.0 * kFrameRequiredShare);
    return text;
  }
  // The pixels beyond the outlier tolerance against the close rule, and the box they lie in.
  std::string OutlierLine() const {
    char text[160];
    int length = std::snprintf(text, sizeof text, "%zu pixels off by more than %d/255 (at most %zu for a close match)",
                               pixelsBeyondOutlierTolerance, kFrameOutlierTolerance, kFrameMaxOutlierPixels);
    if (outlierBox.width > 0) {
      std::snprintf(text + length, sizeof text - length, ", in %d x %d pixels from (%d, %d)", outlierBox.width,
                    outlierBox.height, outlierBox.x, outlierBox.y);
    }
    return text;
  }
};

// The two frames must have the same size (check before); the difference of frames of other sizes is empty.
inline FrameDifference CompareFrames(const GLImage& frame, const GLImage& reference) {
  FrameDifference result;
  if (frame.width != reference.width || frame.height != reference.height ||
      frame.rgba.size() != reference.rgba.size()) {
    return result;
  }
  result.bytes = frame.rgba.size();
  result.pixels = result.bytes / 4;
  double sum = 0;
  int left = frame.width, bottom = frame.height, right = -1, top = -1;
  for (std::size_t i = 0; i < result.bytes; i += 4) {
    int largest = 0;
    for (std::size_t c = 0; c < 4; ++c) {
      const int d = std::abs(static_cast<int>(frame.rgba[i + c]) - static_cast<int>(reference.rgba[i + c]));
      ++result.histogram[d > kFrameTolerance ? kFrameTolerance + 1 : d];
      largest = std::max(largest, d);
      sum += d;
    }
    if (largest > result.maxDifference) result.maxDifference = largest;
    result.pixelsDiffering += largest != 0 ? 1 : 0;
    if (largest > kFrameOutlierTolerance) {
      ++result.pixelsBeyondOutlierTolerance;
      const int pixel = static_cast<int>(i / 4), x = pixel % frame.width, y = pixel / frame.width;
      left = std::min(left, x);
      right = std::max(right, x);
      bottom = std::min(bottom, y);
      top = std::max(top, y);
    }
  }
  if (right >= 0) result.outlierBox = {left, bottom, right - left + 1, top - bottom + 1};
  result.meanDifference = result.bytes ? sum / static_cast<double>(result.bytes) : 0.0;
  return result;
}

}  // namespace zub::host

#endif
