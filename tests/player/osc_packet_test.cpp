// OSC datagrams as the player decodes them: the argument types it takes, bundles as controllers send
// them, and refusals (not crashes) for everything else, including random bytes.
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
    std::vector<OscMessage> messages;
    std::string problem;
    ASSERT_TRUE(ParseOscPacket(bytes.data(), bytes.size(), &messages, &problem)) << c.path << ": " << problem;
    ASSERT_EQ(messages.size(), 1u);
    const OscMessage& message = messages[0];
    EXPECT_EQ(message.path, c.path);
    ASSERT_EQ(message.arguments.size(), 1u);
    EXPECT_EQ(zub::play::OscArgumentText(message.arguments[0]), c.text);
  }
}

// A bundle (an immediate time tag, a nested bundle inside) as liblo makes it gives its messages in order.
TEST(PlayerOsc, BundlesGiveTheirMessagesInOrder) {
  lo_bundle outer = lo_bundle_new(LO_TT_IMMEDIATE);
  lo_bundle inner = lo_bundle_new(LO_TT_IMMEDIATE);
  lo_message first = lo_message_new(), second = lo_message_new(), third = lo_message_new();
  lo_message_add_float(first, 0.5f);
  lo_message_add_string(second, "Digital");
  lo_message_add_int32(third, 90);
  lo_bundle_add_message(outer, "/param/Mix", first);
  lo_bundle_add_message(inner, "/param/Material", second);
  lo_bundle_add_bundle(outer, inner);
  lo_bundle_add_message(outer, "/param/Cell_W", third);
  size_t size = 0;
  void* data = lo_bundle_serialise(outer, nullptr, &size);
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  free(data);
  lo_bundle_free_recursive(outer);
  std::vector<OscMessage> messages;
  std::string problem;
  ASSERT_TRUE(ParseOscPacket(bytes.data(), bytes.size(), &messages, &problem)) << problem;
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].path, "/param/Mix");
  EXPECT_EQ(messages[1].path, "/param/Material");
  EXPECT_EQ(zub::play::OscArgumentText(messages[1].arguments[0]), "Digital");
  EXPECT_EQ(messages[2].path, "/param/Cell_W");
  EXPECT_EQ(zub::play::OscArgumentText(messages[2].arguments[0]), "90");
  // Every cut of it is refused, never read past its end, but a cut between elements, which leaves a
  // whole bundle of the elements before it.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    if (ParseOscPacket(bytes.data(), cut, &messages, &problem)) {
      EXPECT_LT(messages.size(), 3u) << cut;
    }
  }
}

TEST(PlayerOsc, RefusesBadBundlesCutPacketsForeignTypesAndNoise) {
  std::vector<OscMessage> message;
  std::string problem;
  // A bundle whose one element claims more bytes than follow.
  const char bundle[] = "#bundle\0\0\0\0\0\0\0\0\1\0\0\0\x40/a\0\0";
  EXPECT_FALSE(ParseOscPacket(reinterpret_cast<const std::uint8_t*>(bundle), sizeof bundle - 1, &message, &problem));
  EXPECT_NE(problem.find("bundle"), std::string::npos) << problem;
  // Bundles within bundles past any controller's depth.
  std::vector<std::uint8_t> deep;
  for (int level = 0; level < 20; ++level) {
    std::vector<std::uint8_t> wrapped = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (!deep.empty()) {
      const auto n = static_cast<std::uint32_t>(deep.size());
      wrapped.insert(wrapped.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
      wrapped.insert(wrapped.end(), deep.begin(), deep.end());
    }
    deep = wrapped;
  }
  EXPECT_FALSE(ParseOscPacket(deep.data(), deep.size(), &message, &problem));
  EXPECT_NE(problem.find("nested deeper"), std::string::npos) << problem;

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
