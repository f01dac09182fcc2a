// ffgl_render --part: the parts of a render, each drawn on its own after a warm-up, are the frames of the
// whole render by the close rule of the pinned frames, for every kind of temporal state the plugin keeps;
// and the parts tile the whole render, numbered as in it.
#include "support/part_seams.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/host_support.h"

namespace {

using zub::test::ComparePart;
using zub::test::PartComparison;
using zub::test::RenderSequence;
using zub::test::SequenceNumbers;
using zub::test::TemporaryFolder;

struct SeamCase {
  const char* name;
  const char* arguments;
};

// 10.5 seconds in three parts: the third starts at 7 s, where the default warm-up does not reach back to
// the first frame, so the 2 s before it are replayed small on an empty input and the state that follows
// the input starts cold.
constexpr const char* kClip = "-s 256x144 -t 10.5";

// Renders the clip whole and its last part with `warmup` (below 0: the default) and `partOptions`, and
// expects every frame of the part within the close rule.
void ExpectPartsMatch(const std::string& look, double warmup, const std::string& partOptions = "") {
  TemporaryFolder folder("part_seams");
  const std::string arguments = look + " " + kClip;
  std::string error;
  ASSERT_TRUE(RenderSequence(arguments, folder.path() + "/whole", "", -1, &error)) << error;
  ASSERT_TRUE(RenderSequence(arguments + partOptions, folder.path() + "/part", "3/3", warmup, &error)) << error;
  PartComparison comparison;
  ASSERT_TRUE(ComparePart(folder.path() + "/whole", folder.path() + "/part", &comparison, &error)) << error;
  EXPECT_EQ(comparison.first, 211);
  EXPECT_EQ(comparison.last, 315);
  EXPECT_EQ(comparison.framesOutsideRule, 0)
      << "worst frame " << comparison.worstFrame << ": " << comparison.worst.OutlierLine() << "; "
      << comparison.worst.ShareLine() << "; last frame outside the rule " << comparison.lastOutsideRule;
}

class PartSeams : public testing::TestWithParam<SeamCase> {};

TEST_P(PartSeams, PartsAfterTheDefaultWarmupAreTheWholeRendersFrames) {
  ExpectPartsMatch(GetParam().arguments, -1);
}

INSTANTIATE_TEST_SUITE_P(EveryTemporalState, PartSeams,
                         testing::Values(SeamCase{"Defaults", ""},
                                         SeamCase{"PersonMotionStudio3D",
                                                  "--set Scope=Person --set 'Motion Mode=Motion' --set 'Studio 3D=1'"},
                                         SeamCase{"Inertia2", "--set Inertia=2"},
                                         SeamCase{"EchoTrail", "--plugin " ZUB_ECHO_PLUGIN_PATH}),
                         [](const testing::TestParamInfo<SeamCase>& info) { return std::string(info.param.name); });

// With --replay the part first lives through the frames before its warm-up small, on an empty input;
// the memory passes' schedule and the fields still settle to the whole render's.
TEST(PartSpans, ReplayedPartIsTheWholeRendersFramesToo) {
  ExpectPartsMatch("--plugin " ZUB_ECHO_PLUGIN_PATH, -1, " --replay");
}

// Debris pieces are born at random on a per-instance frame count and live for seconds; a part whose
// pieces start all dead does not find the whole render's pieces again within a bounded warm-up (the
// README gives the measured differences). A warm-up back to the first frame gives the whole render's.
class DebrisSeams : public testing::TestWithParam<SeamCase> {};

TEST_P(DebrisSeams, PartsAfterAWarmupFromTheFirstFrameAreTheWholeRendersFrames) {
  ExpectPartsMatch(GetParam().arguments, 3600);
}

INSTANTIATE_TEST_SUITE_P(ThreeMaterials, DebrisSeams,
                         testing::Values(SeamCase{"GasFire", "--set Scope=Person --set 'Material=Gas Fire'"},
                                         SeamCase{"LeafPaper", "--set Scope=Person --set 'Material=Leaf Paper'"},
                                         SeamCase{"Sparks", "--set Scope=Person --set Material=Sparks"}),
                         [](const testing::TestParamInfo<SeamCase>& info) { return std::string(info.param.name); });

// Without a warm-up the part starts from cold fields: its first frames are not the whole render's, which
// is what the warm-up is for.
TEST(PartSpans, WithoutAWarmupTheSeamShows) {
  TemporaryFolder folder("part_seams");
  const std::string arguments = std::string("--set Inertia=2 ") + kClip;
  std::string error;
  ASSERT_TRUE(RenderSequence(arguments, folder.path() + "/whole", "", -1, &error)) << error;
  ASSERT_TRUE(RenderSequence(arguments, folder.path() + "/part", "3/3", 0, &error)) << error;
  PartComparison comparison;
  ASSERT_TRUE(ComparePart(folder.path() + "/whole", folder.path() + "/part", &comparison, &error)) << error;
  EXPECT_GT(comparison.framesOutsideRule, 10);
  EXPECT_GT(comparison.worst.pixelsBeyondOutlierTolerance, 240u) << comparison.worst.OutlierLine();
}

// Three parts of 100 frames into one folder: every frame once, numbered as the whole render numbers it,
// each part leaving the others' frames alone.
TEST(PartSpans, PartsTileTheWholeRenderNumberedAsInIt) {
  TemporaryFolder folder("part_seams");
  std::string error;
  for (const char* part : {"3/3", "1/3", "2/3"}) {
    ASSERT_TRUE(RenderSequence("-s 64x36 --frames 100", folder.path() + "/frames", part, 0.2, &error)) << error;
  }
  std::vector<long long> expected;
  for (long long number = 1; number <= 100; ++number) expected.push_back(number);
  EXPECT_EQ(SequenceNumbers(folder.path() + "/frames"), expected);
}

TEST(PartSpans, BadPartsAreRefusedWithoutAFrame) {
  TemporaryFolder folder("part_seams");
  const std::string tool = std::string(ZUB_RENDER_TOOL_PATH) + " -s 64x36 -o '" + folder.path() + "/%04d.png' ";
  const struct {
    const char* arguments;
    const char* says;
  } cases[] = {
      {"--part 0/4", "bad part '0/4'"},
      {"--part 5/4", "bad part '5/4'"},
      {"--part 1/0", "bad part '1/0'"},
      {"--part half", "bad part 'half'"},
      {"--part 1/4 --warmup -1", "bad warm-up '-1'"},
      {"--warmup 2", "--warmup goes with --part"},
      {"--replay", "--replay goes with --part"},
      {"--frames 3 --part 1/4", "3 frames, fewer than its 4 parts"},
      {"--part 1/2 --sheet "
       "/tmp/never-written-sheet.png",
       "--sheet needs the whole render"},
  };
  for (const auto& entry : cases) {
    std::string output;
    EXPECT_NE(zub::test::RunCommand(tool + entry.arguments + " 2>&1", &output), 0) << entry.arguments;
    EXPECT_NE(output.find(entry.says), std::string::npos) << entry.arguments << ": " << output;
  }
  EXPECT_TRUE(SequenceNumbers(folder.path()).empty());
}

}  // namespace
