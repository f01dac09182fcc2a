// The pinned frames: every case of the table, rendered through the built plugins, matches its stored
// reference; a plugin whose look differs from LedgerGrid's by one shader constant does not; and the
// rule refuses a frame in which a few hundred pixels, or a few dozen, moved by a lot.
#include "support/pinned_frames.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/gl_probe.h"
#include "support/plugin_suite.h"

namespace zub::test {
void PrintTo(const PinnedCase& pinned, std::ostream* out) {
  *out << pinned.name;
}
}  // namespace zub::test

namespace {

// The plugin reads FX_DEMO_CLOCK once, when first used: set before any test of this binary loads it, so
// the animation follows host time.
const bool kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1) == 0;

using zub::host::PluginHost;
using zub::test::PinnedCase;
using zub::test::PinnedCheck;

class PinnedFrames : public zub::test::PluginSuite<::testing::TestWithParam<PinnedCase>> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kDemoClock);
    PluginSuite::SetUpTestSuite();
    std::string error;
    memoryEffect_ = PluginHost::Load(ZUB_MEMORY_PLUGIN_PATH, &error).release();
    ASSERT_NE(memoryEffect_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete memoryEffect_;
    memoryEffect_ = nullptr;
    PluginSuite::TearDownTestSuite();
  }

  static inline PluginHost* memoryEffect_ = nullptr;
};

TEST_P(PinnedFrames, LastFrameMatchesItsReference) {
  ASSERT_NE(memoryEffect_, nullptr);
  PluginHost& host = GetParam().plugin == zub::test::PinnedPlugin::kMemoryEffect ? *memoryEffect_ : *host_;
  const PinnedCheck check =
      zub::test::CheckPinnedCase(host, GetParam(), ZUB_PINNED_REFERENCE_DIR, ZUB_PINNED_FAILURE_DIR);
  ASSERT_TRUE(check.rendered) << check.problem;
  std::printf("[ measured ] %s\n", check.difference.HistogramLine().c_str());
  EXPECT_TRUE(check.Matches()) << check.summary
                               << "\nA change that alters this picture on purpose regenerates its reference: "
                                  "build/pin_frames --write tests/references/pinned_frames --case "
                               << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Table, PinnedFrames, ::testing::ValuesIn(zub::test::PinnedCases()),
                         [](const ::testing::TestParamInfo<PinnedCase>& info) { return info.param.name; });

// The mutant's grey cells step up to 0.94 instead of 0.96: a few levels in the brighter cells only.
TEST(PinnedFramesMutant, OneChangedConstantInTheLookFailsTheDefaultsCase) {
  ASSERT_TRUE(kDemoClock);
  ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
  std::string error;
  std::unique_ptr<PluginHost> host = PluginHost::Load(ZUB_MUTANT_PLUGIN_PATH, &error);
  ASSERT_NE(host, nullptr) << error;
  const PinnedCase& defaults = zub::test::PinnedCases().front();
  ASSERT_EQ(defaults.name, "defaults");
  const PinnedCheck check = zub::test::CheckPinnedCase(*host, defaults, ZUB_PINNED_REFERENCE_DIR, "");
  ASSERT_TRUE(check.rendered) << check.problem;
  std::printf("[ measured ] mutant: %s\n[ measured ] mutant: %s\n", check.difference.HistogramLine().c_str(),
              check.difference.ShareLine().c_str());
  EXPECT_FALSE(check.Matches());
}

// A 320 x 180 grey frame with `moved` pixels (spread over it) changed by `by` in their red.
zub::host::FrameDifference CompareWithMoved(std::size_t moved, int by) {
  constexpr int kW = 320, kH = 180;
  const zub::host::GLImage reference{kW, kH, std::vector<std::uint8_t>(kW * kH * 4, 100)};
  zub::host::GLImage frame = reference;
  const std::size_t pixels = static_cast<std::size_t>(kW) * kH;
  for (std::size_t i = 0; i < moved; ++i) {
    const std::size_t pixel = i * pixels / moved;
    frame.rgba[pixel * 4] = static_cast<std::uint8_t>(100 + by);
  }
  return zub::host::CompareFrames(frame, reference);
}

TEST(PinnedFrameRule, FewPixelsMovedFarFailWhereTheShareOfBytesAlonePasses) {
  struct Case {
    std::size_t moved;
    int by;
    bool closeMatch;
  };
  // 0.1% of the bytes by 155: within the share of bytes, refused. A few pixels by a lot or many by a little
  // pass.
  for (const Case& c : {Case{230, 155, false}, Case{25, 155, false}, Case{25, 9, false}, Case{24, 155, true},
                        Case{230, 8, true}, Case{0, 0, true}}) {
    const zub::host::FrameDifference difference = CompareWithMoved(c.moved, c.by);
    EXPECT_EQ(difference.pixelsBeyondOutlierTolerance, c.by > 8 ? c.moved : 0u) << c.moved << " by " << c.by;
    EXPECT_EQ(difference.MatchesClosely(), c.closeMatch) << c.moved << " by " << c.by;
    EXPECT_TRUE(difference.Matches()) << c.moved << " by " << c.by;
  }
}

// A 320 x 180 grey frame with rectangles of pixels changed in their red, each by its own amount.
struct Changed {
  int x, y, width, height, by;
};
zub::host::FrameDifference CompareWithChanged(const std::vector<Changed>& rectangles) {
  constexpr int kW = 320, kH = 180;
  const zub::host::GLImage reference{kW, kH, std::vector<std::uint8_t>(kW * kH * 4, 100)};
  zub::host::GLImage frame = reference;
  for (const Changed& r : rectangles) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) {
        frame.rgba[(static_cast<std::size_t>(y) * kW + x) * 4] = static_cast<std::uint8_t>(100 + r.by);
      }
    }
  }
  return zub::host::CompareFrames(frame, reference);
}

// The second driver's allowance is one cell's box of pixels moved by any amount, and nothing besides.
TEST(PinnedFrameRule, OneCellApartPassesOnTheSecondDriverOnly) {
  struct Case {
    const char* what;
    std::vector<Changed> rectangles;
    bool closeMatch;
    bool oneCellApart;
  };
  const Case cases[] = {
      {"a 9 x 3 cell by 130", {{187, 27, 9, 3, 130}}, false, true},
      {"an 11 x 5 filtered cell by 60", {{186, 26, 11, 5, 60}}, false, true},
      {"12 x 5 by 60", {{186, 26, 12, 5, 60}}, false, false},
      {"11 x 6 by 60", {{186, 26, 11, 6, 60}}, false, false},
      {"two 9 x 3 cells apart", {{10, 10, 9, 3, 130}, {200, 150, 9, 3, 130}}, false, false},
      {"two pixels 30 apart", {{10, 10, 1, 1, 130}, {40, 10, 1, 1, 130}}, true, false},
      {"a cell and a row of bytes beyond 3/255", {{187, 27, 9, 3, 130}, {0, 100, 320, 1, 5}}, false, false},
      {"nothing", {}, true, true},
  };
  for (const Case& c : cases) {
    const zub::host::FrameDifference difference = CompareWithChanged(c.rectangles);
    EXPECT_EQ(difference.MatchesClosely(), c.closeMatch) << c.what;
    EXPECT_EQ(zub::test::MatchesWithOneCellApart(difference), c.oneCellApart) << c.what;
  }
  const zub::host::FrameDifference cell = CompareWithChanged({{187, 27, 9, 3, 130}, {0, 100, 320, 1, 5}});
  EXPECT_EQ(cell.outlierBox.x, 187);
  EXPECT_EQ(cell.outlierBox.y, 27);
  EXPECT_EQ(cell.outlierBox.width, 9);
  EXPECT_EQ(cell.outlierBox.height, 3);
}

}  // namespace
