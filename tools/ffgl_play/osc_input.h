// OSC over UDP for the player: a non-blocking socket on the render thread, read a bounded number of
// datagrams a frame, each checked and decoded by liblo. Nothing a sender does can block a frame or
// grow memory: extra datagrams wait in (or overflow) the socket's own buffer.
#ifndef ZUB_TOOLS_FFGL_PLAY_OSC_INPUT_H
#define ZUB_TOOLS_FFGL_PLAY_OSC_INPUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zub::play {

struct OscArgument {
  enum Kind { kNumber, kText, kBool } kind = kNumber;
  double number = 0;
  std::string text;
  bool on = false;
};

struct OscMessage {
  std::string path;
  std::vector<OscArgument> arguments;
};

// One datagram as an OSC message. False with a one-line reason for anything else: a bundle, a
// malformed packet, an argument type the player does not take.
bool ParseOscPacket(const std::uint8_t* data, size_t size, OscMessage* message, std::string* problem);

// The text an argument stands for in a --set value: a number as written, a string as is, a boolean
// as on/off.
std::string OscArgumentText(const OscArgument& argument);

class OscInput {
 public:
  // Binds UDP `port` on `address` (an IPv4 address; 127.0.0.1 keeps it to this machine).
  static std::unique_ptr<OscInput> Open(const std::string& address, int port, std::string* error);
  ~OscInput();
  OscInput(const OscInput&) = delete;
  OscInput& operator=(const OscInput&) = delete;

  // Reads at most `limit` waiting datagrams, never blocking; each becomes a message or a problem.
  void Poll(int limit, const std::function<void(const OscMessage&)>& onMessage,
            const std::function<void(const std::string&)>& onProblem);
  std::string Describe() const { return description_; }

 private:
  OscInput() = default;
  int socket_ = -1;
  std::string description_;
  std::vector<std::uint8_t> buffer_;
  OscMessage message_;
};

}  // namespace zub::play

#endif
