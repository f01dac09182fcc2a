// OSC over UDP for the player: a thread of its own reads the socket, decodes each datagram with liblo
// (a bundle into its messages) and stamps it with its arrival; the render thread takes a bounded number
// of them a frame. Nothing a sender does can block a frame or grow memory: at most a fixed number wait,
// and the rest are counted and dropped. Replies (--osc-reply) go out on a non-blocking socket.
#ifndef ZUB_TOOLS_FFGL_PLAY_OSC_INPUT_H
#define ZUB_TOOLS_FFGL_PLAY_OSC_INPUT_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// One datagram as OSC messages: a message, or a bundle of messages and bundles (their time tags are
// not waited for: everything is taken as it arrives, as an immediate time tag asks). False with a
// one-line reason for anything else: a malformed packet, an argument type the player does not take.
bool ParseOscPacket(const std::uint8_t* data, size_t size, std::vector<OscMessage>* messages, std::string* problem);

// The text an argument stands for in a --set value: a number as written, a string as is, a boolean
// as on/off.
std::string OscArgumentText(const OscArgument& argument);

// A datagram's messages, or the reason it was refused, with the time it arrived.
struct OscPacket {
  std::vector<OscMessage> messages;
  std::string problem;  // "" when the messages were taken
  std::chrono::steady_clock::time_point arrived;
};

class OscInput {
 public:
  // Binds UDP `port` on `address` (an IPv4 address; 127.0.0.1 keeps it to this machine) and starts reading.
  static std::unique_ptr<OscInput> Open(const std::string& address, int port, std::string* error);
  ~OscInput();
  OscInput(const OscInput&) = delete;
  OscInput& operator=(const OscInput&) = delete;

  // Hands over at most `limit` packets, oldest first, never waiting for the socket. A count of packets
  // dropped since the last call (more arrived than could wait) comes as a packet with a problem.
  void Take(int limit, const std::function<void(const OscPacket&)>& onPacket);
  std::string Describe() const { return description_; }

 private:
  OscInput() = default;
  void Read();

  static constexpr size_t kWaiting = 1024;
  int socket_ = -1;
  std::string description_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<OscPacket> ring_;  // kWaiting slots
  size_t head_ = 0, count_ = 0;
  long long dropped_ = 0;
  OscPacket taken_, droppedNote_;
};

// Sends each parameter's value, as it changes, to a controller: /param/NAME VALUE in the parameter's
// units and /param/NAME/norm 0..1, so faders and labels show the real state. The socket never blocks;
// a reply the network buffer has no room for is dropped.
class OscReply {
 public:
  // `where` is HOST:PORT (a name or an IPv4 address).
  static std::unique_ptr<OscReply> Open(const std::string& where, std::string* error);
  ~OscReply();
  OscReply(const OscReply&) = delete;
  OscReply& operator=(const OscReply&) = delete;
  void Send(const std::string& path, float value);
  std::string Describe() const { return description_; }

 private:
  OscReply() = default;
  int socket_ = -1;
  std::string description_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace zub::play

#endif
