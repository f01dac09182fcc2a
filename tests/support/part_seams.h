// A clip rendered whole and in parts by the render tool, as PNG sequences flattened over black, and each
// part's frames compared with the whole render's by the close rule of the pinned frames.
#ifndef ZUB_TESTS_SUPPORT_PART_SEAMS_H
#define ZUB_TESTS_SUPPORT_PART_SEAMS_H

#include <string>
#include <vector>

#include "host/frame_compare.h"

namespace zub::test {

// Renders with the render tool's `arguments` (besides -o) into `folder`/%04d.png; `part` "K/N" or "" for the
// whole clip, `warmup` seconds or below 0 for the tool's default. False with the tool's output.
bool RenderSequence(const std::string& arguments, const std::string& folder, const std::string& part, double warmup,
                    std::string* error);

// The frame numbers (from 1) of the sequence in `folder`, in order.
std::vector<long long> SequenceNumbers(const std::string& folder);

struct PartComparison {
  long long first = 0;  // the part's first and last frame number (from 1)
  long long last = 0;
  long long framesOutsideRule = 0;
  long long worstFrame = 0;  // the frame with the most pixels beyond the outlier tolerance
  host::FrameDifference worst;
  long long lastOutsideRule = 0;  // the last frame outside the rule, 0 when none
};

// Compares every frame of the part in `partFolder` with the same frame in `wholeFolder`. False with a
// reason when a frame is missing or unreadable.
bool ComparePart(const std::string& wholeFolder, const std::string& partFolder, PartComparison* comparison,
                 std::string* error);

}  // namespace zub::test

#endif
