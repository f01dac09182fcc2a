// OSC datagrams as the player decodes them: the argument types it takes, and refusals (not crashes) for
// everything else, including random bytes.
#include <gtest/gtest.h>
#include <lo/lo.h>

#include <random>

#include "tools/ffgl_play/osc_input.h"

namespace {

using zub::play::OscArgument;
using zub::play::OscMessage;
using zub::play::ParseOscPacket;

std::vector<std::uint8_t> Serialise(const char* path, lo_message message) {
  size_t size = 0;
  void* data = lo_message_serialise(message, path, nullptr, &size);
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  free(data);
  lo_message_free(message);
  return bytes;
}

TEST(PlayerOsc, TakesNumbersStringsAndBooleansAsSetValues) {
  struct Case {
    const char* path;
    lo_message message;
    std::string text;
  };
  lo_message asFloat = lo_message_new();
  lo_message_add_float(asFloat, 0.25f);
  lo_message asInt = lo_message_new();
  lo_message_add_int32(asInt, 80);
  lo_message asDouble = lo_message_new();
  lo_message_add_double(asDouble, 1.5);
  lo_message asString = lo_message_new();
  lo_message_add_string(asString, "Digital");
  lo_message asTrue = lo_message_new();
  lo_message_add_true(asTrue);
  for (const Case& c : {Case{"/param/Mix", asFloat, "0.25"}, Case{"/param/Cell_W", asInt, "80"},
                        Case{"/param/Inertia", asDouble, "1.5"}, Case{"/param/Material", asString, "Digital"},
                        Case{"/param/Headers", asTrue, "on"}}) {
    const auto bytes = Serialise(c.path, c.message);
    OscMessage message;
    std::string problem;
    ASSERT_TRUE(ParseOscPacket(bytes.data(), bytes.size(), &message, &problem)) << c.path << ": " << problem;
    EXPECT_EQ(message.path, c.path);
    ASSERT_EQ(message.arguments.size(), 1u);
    EXPECT_EQ(zub::play::OscArgumentText(message.arguments[0]), c.text);
  }
}

TEST(PlayerOsc, RefusesBundlesCutPacketsForeignTypesAndNoise) {
  OscMessage message;
  std::string problem;
  const char bundle[] = "#bundle\0\0\0\0\0\0\0\0\1";
  EXPECT_FALSE(ParseOscPacket(reinterpret_cast<const std::uint8_t*>(bundle), sizeof bundle, &message, &problem));
  EXPECT_NE(problem.find("bundle"), std::string::npos);

  lo_message blob = lo_message_new();
  const int payload = 7;
  lo_blob b = lo_blob_new(sizeof payload, &payload);
  lo_message_add_blob(blob, b);
  const auto withBlob = Serialise("/param/Mix", blob);
  lo_blob_free(b);
  EXPECT_FALSE(ParseOscPacket(withBlob.data(), withBlob.size(), &message, &problem));
  EXPECT_NE(problem.find("type 'b'"), std::string::npos) << problem;

  lo_message good = lo_message_new();
  lo_message_add_float(good, 1);
  const auto whole = Serialise("/param/Mix", good);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    EXPECT_FALSE(ParseOscPacket(whole.data(), cut, &message, &problem)) << cut;
  }
  std::mt19937 random(20);
  std::vector<std::uint8_t> noise;
  for (int i = 0; i < 20000; ++i) {
    noise.resize(random() % 96);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    if (i % 3 == 0 && noise.size() > 4) noise[0] = '/';
    ParseOscPacket(noise.data(), noise.size(), &message, &problem);  // answers, never crashes
  }
}

}  // namespace
