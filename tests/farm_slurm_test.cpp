// The render farm on a real Slurm: a one-node cluster started for the suite in a folder of its own
// (MUNGE, slurmctld and slurmd), a performer clip with a tone rendered in four parts and joined by the
// front end, against the same clip rendered whole on this machine; and a part that keeps failing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "support/host_support.h"
#include "support/part_seams.h"

namespace {

using zub::test::RunCommand;

std::string gCluster;  // the cluster's folder, "" when it did not start

class FarmSlurm : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char name[] = "/tmp/farm_slurm_XXXXXX";
    gCluster = mkdtemp(name);
    std::string output;
    if (RunCommand(std::string(ZUB_SLURM_CLUSTER_PATH) + " start '" + gCluster + "' 2>&1", &output) != 0) {
      std::fprintf(stderr, "the one-node cluster did not start: %s\n", output.c_str());
      RunCommand("rm -rf '" + gCluster + "'");
      gCluster.clear();
      return;
    }
    setenv("SLURM_CONF", (gCluster + "/slurm.conf").c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (gCluster.empty()) return;
    RunCommand(std::string(ZUB_SLURM_CLUSTER_PATH) + " stop '" + gCluster + "' 2>&1");
    RunCommand("rm -rf '" + gCluster + "'");
    unsetenv("SLURM_CONF");
  }
  void SetUp() override {
    ASSERT_FALSE(gCluster.empty()) << "no cluster (packages munge slurmctld slurmd slurm-client)";
  }

  // The front end's command for the renderer's `arguments`, waiting until the end.
  static std::string Farm(const std::string& options, const std::string& arguments) {
    return "FFGL_FARM_POLL_SECONDS=1 LP_NUM_THREADS=2 " + std::string(ZUB_FARM_SCRIPT_PATH) + " --render " +
           ZUB_RENDER_TOOL_PATH + " --wait " + options + " -- " + arguments + " 2>&1";
  }

  zub::test::TemporaryFolder work_{"farm_work"};  // one for each test
  const std::string folder_ = work_.path();
};

// ffprobe's entry for one stream kind: the duration or the packet count.
std::string Probe(const std::string& file, const std::string& stream, const std::string& entry) {
  std::string output;
  RunCommand("ffprobe -v error -count_packets -select_streams " + stream + " -show_entries stream=" + entry +
                 " -of csv=p=0 '" + file + "'",
             &output);
  while (!output.empty() && (output.back() == '\n' || output.back() == ',')) output.pop_back();
  return output;
}

TEST_F(FarmSlurm, FourPartsJoinedAreTheWholeRendersFilmWithItsAudio) {
  const std::string tool = ZUB_RENDER_TOOL_PATH;
  const std::string clip = folder_ + "/clip.mp4";
  // The performer over the input's own picture (Mix 0), lossless, with a 440 Hz tone as its sound.
  ASSERT_EQ(RunCommand(tool + " -s 320x180 -t 6 --set Mix=0 --set Inertia=0 -crf 0 -preset ultrafast -q -o '" +
                       folder_ + "/picture.mp4'"),
            0);
  ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -i '" + folder_ +
                       "/picture.mp4' -f lavfi -i sine=frequency=440:duration=6 " +
                       "-map 0:v -map 1:a -c:v copy -c:a aac -shortest '" + clip + "'"),
            0);
  // Motion reveal and inertia: state that carries from frame to frame across every seam.
  const std::string look = "-i '" + clip + "' --set 'Motion Mode=Motion' --set Inertia=2 -crf 0 -preset ultrafast";
  ASSERT_EQ(RunCommand(tool + " " + look + " -q -o '" + folder_ + "/whole.mp4'"), 0);
  std::string output;
  ASSERT_EQ(RunCommand(Farm("--parts 4", look + " -o '" + folder_ + "/farm.mp4'"), &output), 0) << output;
  EXPECT_NE(output.find("parts done: 4 of 4"), std::string::npos) << output;
  EXPECT_NE(output.find("wrote " + folder_ + "/farm.mp4"), std::string::npos) << output;

  const std::string whole = folder_ + "/whole.mp4", farm = folder_ + "/farm.mp4";
  EXPECT_EQ(Probe(farm, "v:0", "nb_read_packets"), "180");
  EXPECT_EQ(Probe(farm, "v:0", "nb_read_packets"), Probe(whole, "v:0", "nb_read_packets"));
  EXPECT_EQ(Probe(farm, "v:0", "duration"), Probe(whole, "v:0", "duration"));
  EXPECT_EQ(Probe(farm, "a:0", "duration"), Probe(whole, "a:0", "duration"));
  EXPECT_EQ(Probe(farm, "a:0", "nb_read_packets"), Probe(whole, "a:0", "nb_read_packets"));

  // Every frame, the seams included, by the close rule.
  for (const char* name : {"whole", "farm"}) {
    ASSERT_EQ(RunCommand("mkdir -p '" + folder_ + "/" + name + "' && ffmpeg -v error -nostdin -i '" + folder_ + "/" +
                         name + ".mp4' -pix_fmt rgba '" + folder_ + "/" + name + "/%04d.png'"),
              0);
  }
  zub::test::PartComparison comparison;
  std::string error;
  ASSERT_TRUE(zub::test::ComparePart(folder_ + "/whole", folder_ + "/farm", &comparison, &error)) << error;
  EXPECT_EQ(comparison.first, 1);
  EXPECT_EQ(comparison.last, 180);
  EXPECT_EQ(comparison.framesOutsideRule, 0)
      << "worst frame " << comparison.worstFrame << ": " << comparison.worst.OutlierLine();
}

// A part that cannot render is requeued its number of times, then named with its log; the join does not
// run and nothing is written under the output's name.
TEST_F(FarmSlurm, FailingPartIsRetriedThenNamedWithItsLogAndNothingIsJoined) {
  std::string output;
  const std::string film = folder_ + "/film.mp4";
  EXPECT_NE(RunCommand(Farm("--parts 2 --retries 1", "-s 64x36 -t 1 --plugin /nonexistent/plugin.so -o '" + film + "'"),
                       &output),
            0);
  // Both parts fail alike; the front end names whichever gives up first, and the other may still be
  // between its attempts.
  std::smatch named;
  ASSERT_TRUE(std::regex_search(output, named, std::regex("part ([12]) of 2 failed after its retries"))) << output;
  const std::string log_path = folder_ + "/film.farm/logs/part-" + named[1].str() + ".log";
  EXPECT_NE(output.find(log_path), std::string::npos) << output;
  EXPECT_NE(output.find("/nonexistent/plugin.so"), std::string::npos) << output;  // the log's last lines
  std::string log;
  RunCommand("cat '" + log_path + "'", &log);
  EXPECT_NE(log.find("attempt 2 of 2"), std::string::npos) << log;
  EXPECT_EQ(log.find("attempt 3"), std::string::npos) << log;
  EXPECT_NE(RunCommand("test -e '" + film + "'"), 0);
}

// A clip cut short three quarters in: the last part reaches the cut and fails after its retry, while the
// first renders once and is left alone (a requeue names its own part only).
TEST_F(FarmSlurm, APartThatFailsRequeuesOnlyItself) {
  const std::string whole = folder_ + "/whole.avi", cut = folder_ + "/cut.avi";
  ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=160x90:r=10:d=4 -c:v mpeg4 -q:v 2 '" + whole +
                       "' && head -c $(( $(stat -c %s '" + whole + "') * 3 / 4 )) '" + whole + "' > '" + cut + "'"),
            0);
  std::string output;
  EXPECT_NE(RunCommand(Farm("--parts 2 --retries 1", "-i '" + cut + "' -o '" + folder_ + "/film.mp4'"), &output), 0);
  EXPECT_NE(output.find("part 2 of 2 failed after its retries"), std::string::npos) << output;
  EXPECT_NE(output.find("decoding error"), std::string::npos) << output;  // the log's last lines
  EXPECT_EQ(output.find("part 1 of 2 failed"), std::string::npos) << output;
  std::string first, last;
  RunCommand("cat '" + folder_ + "/film.farm/logs/part-1.log'", &first);
  RunCommand("cat '" + folder_ + "/film.farm/logs/part-2.log'", &last);
  EXPECT_NE(first.find("part 1 done"), std::string::npos) << first;
  EXPECT_EQ(first.find("attempt 2"), std::string::npos) << first;
  EXPECT_NE(last.find("attempt 2 of 2"), std::string::npos) << last;
}

}  // namespace
