// The player's option table: every row, shared with the renderer or its own, parses with a valid value
// and is listed by --help and the manual page; the renderer's other flags are refused by name.
#include "tools/ffgl_play/player_options.h"

#include <gtest/gtest.h>

#include "support/option_table_checks.h"

namespace zub::play {
namespace {

TEST(PlayerOptions, EveryRowParsesAndIsInTheHelpAndTheManualPage) {
  test::ExpectRowsTakenHelpedAndDocumented<PlayerOptions>(PlayerOptionRows(), ParsePlayerArguments, PlayerUsage(),
                                                          ZUB_MAN_PAGE_DIR "/ffgl_play.1.in");
}

TEST(PlayerOptions, FramesAreTheShowsLengthAndRendererFlagsAreRefused) {
  test::ExpectComplaints<PlayerOptions>(
      ParsePlayerArguments,
      {
          {{"-ss", "1", "-to", "2", "--frames", "6"}, ""},
          {{"--osc", "65536"}, "bad OSC port '65536' (expected 1 to 65535)"},
          {{"--screen", "0"}, "bad monitor number '0' for --screen (1 = the primary, 2 the next, ...)"},
          {{"--record", ""}, "--record needs a file name"},
          {{"-c:v", "vp9"}, "-c:v is a renderer flag; the player records with --record"},
          {{"--save-preset", "a.json"}, "--save-preset is a renderer flag; the player saves presets from its panel"},
          {{"-crf", "20"}, "-crf is a renderer flag; see --help"},
          {{"--bogus"}, "unknown argument '--bogus' (see --help)"},
      },
      [](const PlayerOptions& options) { EXPECT_EQ(options.render.frames, 6); });
}

}  // namespace
}  // namespace zub::play
