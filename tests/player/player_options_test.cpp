// The player's option table: every row, shared with the renderer or its own, parses with a valid value
// and is listed by --help and the manual page; the renderer's other flags are refused by name.
#include <gtest/gtest.h>

#include "support/option_table_checks.h"
#include "tools/ffgl_play/player_options.h"

namespace zub::play {
namespace {

TEST(PlayerOptions, EveryRowParsesAndIsInTheHelpAndTheManualPage) {
  test::ExpectRowsTakenHelpedAndDocumented<PlayerOptions>(PlayerOptionRows(), ParsePlayerArguments, PlayerUsage(),
                                                          ZUB_MAN_PAGE_DIR "/ffgl_play.1.in");
}

TEST(PlayerOptions, FramesAreTheShowsLengthAndRendererFlagsAreRefused) {
  struct Case {
    std::vector<std::string> words;
    std::string complaint;  // "" = taken
  };
  const std::vector<Case> cases = {
      {{"-ss", "1", "-to", "2", "--frames", "6"}, ""},
      {{"--osc", "65536"}, "bad OSC port '65536' (expected 1 to 65535)"},
      {{"--screen", "0"}, "bad monitor number '0' for --screen (1 = the primary, 2 the next, ...)"},
      {{"--record", ""}, "--record needs a file name"},
      {{"-c:v", "vp9"}, "-c:v is a renderer flag; the player records with --record"},
      {{"--save-preset", "a.json"}, "--save-preset is a renderer flag; the player saves presets from its panel"},
      {{"-crf", "20"}, "-crf is a renderer flag; see --help"},
      {{"--bogus"}, "unknown argument '--bogus' (see --help)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"ffgl_play"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    PlayerOptions options;
    EXPECT_EQ(ParsePlayerArguments(static_cast<int>(argv.size()), argv.data(), &options), c.complaint) << c.words[0];
    if (c.complaint.empty()) {
      EXPECT_EQ(options.render.frames, 6);
    }
  }
}

}  // namespace
}  // namespace zub::play
