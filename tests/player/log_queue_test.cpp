// The player's log on its way out: alike lines collapsed a second at a time, and a queue whose output
// is blocked that drops and counts lines instead of waiting, then says how many once the output moves.
#include "tools/ffgl_play/log_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using zub::play::LogCollapser;
using zub::play::LogQueue;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(PlayerLog, AlikeLinesCollapseIntoACountEachSecond) {
  LogCollapser collapser;
  std::vector<std::string> summaries;
  const auto start = Clock::now();
  EXPECT_TRUE(collapser.Admit("osc: ignored a malformed OSC packet (12 bytes)", start, &summaries));
  for (int i = 1; i <= 41; ++i) {
    EXPECT_FALSE(collapser.Admit("osc: ignored a malformed OSC packet (" + std::to_string(i) + " bytes)",
                                 start + milliseconds(10 * i), &summaries));
  }
  // Another kind of line is let through beside them.
  EXPECT_TRUE(collapser.Admit("osc: ignored unknown address /x", start + milliseconds(500), &summaries));
  EXPECT_TRUE(summaries.empty());
  collapser.Expire(start + milliseconds(999), &summaries);
  EXPECT_TRUE(summaries.empty());
  collapser.Expire(start + milliseconds(1000), &summaries);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0],
            "41 more like this in the last second, the last: osc: ignored a malformed OSC packet (41 bytes)");
  // A new second: the next such line is shown again.
  summaries.clear();
  EXPECT_TRUE(collapser.Admit("osc: ignored a malformed OSC packet (7 bytes)", start + milliseconds(1200), &summaries));
  EXPECT_TRUE(summaries.empty()) << "the lone line of the other kind had nothing more to count";
}

TEST(PlayerLog, BlockedOutputDropsAndCountsThenSaysSo) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
  fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
  const char byte = 'x';
  size_t filled = 0;
  while (write(pipeFds[1], &byte, 1) == 1) ++filled;
  fcntl(pipeFds[1], F_SETFL, 0);  // full, and a write to it blocks
  {
    LogQueue queue(pipeFds[1], "test: ", 8);
    // Were a line to wait for the output, this would never end.
    for (int i = 0; i < 1000; ++i) queue.Add("line " + std::to_string(i));
    EXPECT_GE(queue.dropped(), 1000 - 8 - 1);  // the queue's 8 and the one being written
    EXPECT_FALSE(queue.Flush(milliseconds(100)));
    // The output moves again: what waited comes out, and the count of what did not.
    std::string read;
    char buffer[4096];
    while (read.find("log lines dropped") == std::string::npos) {
      const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
      ASSERT_GT(got, 0);
      read.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_TRUE(queue.Flush(milliseconds(5000)));
    while (true) {
      fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
      const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      read.append(buffer, static_cast<size_t>(got));
    }
    const std::string text = read.substr(filled);
    EXPECT_EQ(text.rfind("test: line 0\n", 0), 0u) << text;
    EXPECT_NE(text.find("test: " + std::to_string(queue.dropped()) + " log lines dropped"), std::string::npos) << text;
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
