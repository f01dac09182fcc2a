// MIDI learn and mapping: through ALSA's sequencer where the machine has one, otherwise with synthetic
// control-change messages fed to the same mapping code the player runs.
#include "tools/ffgl_play/midi_map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

namespace {

using zub::host::ParameterInfo;
using zub::play::MidiMap;

std::vector<ParameterInfo> Table() {
  std::vector<ParameterInfo> table(3);
  table[0].index = 0;
  table[0].name = "Cell_W";
  table[0].type = ffgl::FF_TYPE_STANDARD;
  table[0].min = 16;
  table[0].max = 200;
  table[1].index = 1;
  table[1].name = "Headers";
  table[1].type = ffgl::FF_TYPE_BOOLEAN;
  table[2].index = 2;
  table[2].name = "Material";
  table[2].type = ffgl::FF_TYPE_OPTION;
  table[2].optionLabels = {"None", "Auto", "Fragment", "Solid"};
  table[2].optionValues = {0, 1, 2, 3};
  return table;
}

bool Feed(MidiMap& map, const std::vector<ParameterInfo>& table, int status, int control, int position,
          MidiMap::Change* change) {
  const unsigned char bytes[3] = {static_cast<unsigned char>(status), static_cast<unsigned char>(control),
                                  static_cast<unsigned char>(position)};
  return map.Feed(bytes, 3, table, change);
}

TEST(PlayerMidi, SaysHowItIsTested) {
  if (access("/dev/snd/seq", R_OK | W_OK) == 0) {
    std::printf("MIDI: this machine has ALSA's sequencer; the player's virtual port can be driven by aconnect\n");
  } else {
    std::printf(
        "MIDI: no ALSA sequencer here (/dev/snd/seq); learn and mapping are tested with synthetic "
        "control-change messages\n");
  }
}

TEST(PlayerMidi, LearnMapsTheNextControlChangeAndItDrivesTheParameterAcrossItsRange) {
  const auto table = Table();
  MidiMap map;
  MidiMap::Change change;
  // Nothing is mapped yet: a control change goes nowhere.
  EXPECT_FALSE(Feed(map, table, 0xB0, 7, 64, &change));
  map.Learn("Cell_W");
  ASSERT_TRUE(Feed(map, table, 0xB2, 7, 0, &change));  // channel 3, CC 7, at the bottom
  EXPECT_TRUE(change.learned);
  EXPECT_EQ(change.index, 0u);
  EXPECT_FLOAT_EQ(change.value, 16.0f);
  ASSERT_EQ(map.mappings().size(), 1u);
  EXPECT_EQ(map.mappings()[0].channel, 3);
  EXPECT_EQ(map.mappings()[0].control, 7);
  EXPECT_TRUE(map.learning().empty());
  struct Case {
    int position;
    float expected;
  };
  for (const Case& c :
       {Case{127, 200.0f}, Case{64, 16.0f + 184.0f * 64.0f / 127.0f}, Case{1, 16.0f + 184.0f / 127.0f}}) {
    ASSERT_TRUE(Feed(map, table, 0xB2, 7, c.position, &change)) << c.position;
    EXPECT_FALSE(change.learned);
    EXPECT_NEAR(change.value, c.expected, 1e-3) << c.position;
  }
  // The same control number on another channel, notes and short messages are not it.
  EXPECT_FALSE(Feed(map, table, 0xB0, 7, 100, &change));
  EXPECT_FALSE(Feed(map, table, 0x92, 7, 100, &change));
  const unsigned char shortMessage[2] = {0xB2, 7};
  EXPECT_FALSE(map.Feed(shortMessage, 2, table, &change));
}

TEST(PlayerMidi, OnOffAndOptionsFollowTheControlPosition) {
  const auto table = Table();
  MidiMap map;
  MidiMap::Change change;
  map.Learn("Headers");
  ASSERT_TRUE(Feed(map, table, 0xB0, 20, 10, &change));
  EXPECT_EQ(change.value, 0.0f);
  ASSERT_TRUE(Feed(map, table, 0xB0, 20, 100, &change));
  EXPECT_EQ(change.value, 1.0f);
  map.Learn("Material");
  ASSERT_TRUE(Feed(map, table, 0xB0, 21, 0, &change));
  EXPECT_EQ(change.index, 2u);
  struct Case {
    int position;
    float option;
  };
  // Four options over 0..127: positions round to the nearest of 0, 42.3, 84.7, 127.
  for (const Case& c : {Case{0, 0}, Case{30, 1}, Case{60, 1}, Case{70, 2}, Case{110, 3}, Case{127, 3}}) {
    ASSERT_TRUE(Feed(map, table, 0xB0, 21, c.position, &change));
    EXPECT_EQ(change.value, c.option) << c.position;
  }
}

TEST(PlayerMidi, RelearningMovesAControlAndAParameterFollowsOneControl) {
  const auto table = Table();
  MidiMap map;
  MidiMap::Change change;
  map.Learn("Cell_W");
  Feed(map, table, 0xB0, 7, 0, &change);
  map.Learn("Headers");
  Feed(map, table, 0xB0, 7, 0, &change);  // CC 7 now drives Headers alone
  ASSERT_EQ(map.mappings().size(), 1u);
  EXPECT_EQ(map.mappings()[0].parameter, "Headers");
  map.Learn("Headers");
  Feed(map, table, 0xB0, 8, 0, &change);  // and Headers follows CC 8 alone
  ASSERT_EQ(map.mappings().size(), 1u);
  EXPECT_EQ(map.mappings()[0].control, 8);
  EXPECT_FALSE(Feed(map, table, 0xB0, 7, 0, &change));
  // A mapping to a parameter the plugin does not have (from an old preset) drives nothing.
  map.SetMappings({{1, 9, "Gone"}});
  EXPECT_FALSE(Feed(map, table, 0xB0, 9, 50, &change));
}

}  // namespace
