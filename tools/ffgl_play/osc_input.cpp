#include "tools/ffgl_play/osc_input.h"

#include <arpa/inet.h>
#include <lo/lo.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zub::play {

namespace {

// The largest datagram taken whole; a longer one is cut by the kernel and then refused as malformed.
constexpr size_t kMaxDatagram = 8192;

struct MessageOwner {
  lo_message message;
  ~MessageOwner() {
    if (message) lo_message_free(message);
  }
};

constexpr int kMaxBundleDepth = 8;
constexpr size_t kMaxBundleMessages = 64;

bool ParseMessage(const std::uint8_t* data, size_t size, OscMessage* message, std::string* problem) {
  // liblo decodes in place in its own copy; ours stays as received.
  std::vector<std::uint8_t> copy(data, data + size);
  int result = 0;
  MessageOwner owner{lo_message_deserialise(copy.data(), copy.size(), &result)};
  if (!owner.message || result != 0) {
    *problem = "a malformed OSC packet (" + std::to_string(size) + " bytes)";
    return false;
  }
  const char* path = lo_get_path(copy.data(), static_cast<ssize_t>(copy.size()));
  if (!path || path[0] != '/') {
    *problem = "an OSC packet without an address";
    return false;
  }
  message->path = path;
  const char* types = lo_message_get_types(owner.message);
  const int count = lo_message_get_argc(owner.message);
  lo_arg** values = lo_message_get_argv(owner.message);
  message->arguments.resize(static_cast<size_t>(count));
  for (int a = 0; a < count; ++a) {
    OscArgument& argument = message->arguments[static_cast<size_t>(a)];
    argument = OscArgument();
    switch (types[a]) {
      case LO_FLOAT: argument.number = values[a]->f; break;
      case LO_DOUBLE: argument.number = values[a]->d; break;
      case LO_INT32: argument.number = values[a]->i; break;
      case LO_INT64: argument.number = static_cast<double>(values[a]->h); break;
      case LO_STRING:
      case LO_SYMBOL:
        argument.kind = OscArgument::kText;
        argument.text = &values[a]->s;
        break;
      case LO_TRUE:
      case LO_FALSE:
        argument.kind = OscArgument::kBool;
        argument.on = types[a] == LO_TRUE;
        break;
      default:
        *problem = message->path + ": argument type '" + std::string(1, types[a]) + "' is not taken";
        return false;
    }
  }
  return true;
}

// A bundle's elements, each a message or a bundle, in order; nested no deeper than a controller sends.
bool ParseElement(const std::uint8_t* data, size_t size, int depth, std::vector<OscMessage>* messages,
                  std::string* problem) {
  if (size < 8 || std::memcmp(data, "#bundle", 8) != 0) {
    messages->emplace_back();
    if (ParseMessage(data, size, &messages->back(), problem)) return true;
    messages->pop_back();
    return false;
  }
  if (depth >= kMaxBundleDepth) {
    *problem = "an OSC bundle nested deeper than " + std::to_string(kMaxBundleDepth);
    return false;
  }
  if (size < 16) {
    *problem = "a malformed OSC bundle (" + std::to_string(size) + " bytes)";
    return false;
  }
  for (size_t at = 16; at < size;) {
    if (size - at < 4) {
      *problem = "a malformed OSC bundle (an element cut short)";
      return false;
    }
    const size_t length = static_cast<size_t>(data[at]) << 24 | static_cast<size_t>(data[at + 1]) << 16 |
                          static_cast<size_t>(data[at + 2]) << 8 | data[at + 3];
    at += 4;
    if (length == 0 || length % 4 != 0 || length > size - at) {
      *problem = "a malformed OSC bundle (an element of " + std::to_string(length) + " bytes)";
      return false;
    }
    if (messages->size() >= kMaxBundleMessages) {
      *problem = "an OSC bundle of more than " + std::to_string(kMaxBundleMessages) + " messages";
      return false;
    }
    if (!ParseElement(data + at, length, depth + 1, messages, problem)) return false;
    at += length;
  }
  return true;
}

}  // namespace

bool ParseOscPacket(const std::uint8_t* data, size_t size, std::vector<OscMessage>* messages, std::string* problem) {
  messages->clear();
  return ParseElement(data, size, 0, messages, problem);
}

std::string OscArgumentText(const OscArgument& argument) {
  if (argument.kind == OscArgument::kText) return argument.text;
  if (argument.kind == OscArgument::kBool) return argument.on ? "on" : "off";
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", argument.number);
  return text;
}

std::unique_ptr<OscInput> OscInput::Open(const std::string& address, int port, std::string* error) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    *error = "bad OSC bind address '" + address + "' (expected an IPv4 address such as 127.0.0.1 or 0.0.0.0)";
    return nullptr;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("no UDP socket for OSC: ") + std::strerror(errno);
    return nullptr;
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    *error = "cannot listen for OSC on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  std::unique_ptr<OscInput> input(new OscInput());
  input->socket_ = fd;
  input->description_ = address + ":" + std::to_string(port);
  input->ring_.resize(kWaiting);
  input->thread_ = std::thread([raw = input.get()] { raw->Read(); });
  return input;
}

OscInput::~OscInput() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) close(socket_);
}

void OscInput::Read() {
  std::vector<std::uint8_t> buffer(kMaxDatagram);
  OscPacket packet;
  while (!stopping_) {
    pollfd wait{socket_, POLLIN, 0};
    if (poll(&wait, 1, 50) <= 0) continue;  // a timeout, to see the stop; or EINTR
    const ssize_t got = recv(socket_, buffer.data(), buffer.size(), MSG_TRUNC);
    if (got < 0) continue;  // nothing after all (EAGAIN) or a transient error
    {
      // No room to wait: counted without the cost of decoding it.
      std::lock_guard<std::mutex> lock(mutex_);
      if (count_ == ring_.size()) {
        ++dropped_;
        continue;
      }
    }
    packet.arrived = std::chrono::steady_clock::now();
    packet.problem.clear();
    if (static_cast<size_t>(got) > buffer.size()) {
      packet.messages.clear();
      packet.problem = "an OSC packet over " + std::to_string(buffer.size()) + " bytes";
    } else if (!ParseOscPacket(buffer.data(), static_cast<size_t>(got), &packet.messages, &packet.problem)) {
      packet.messages.clear();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == ring_.size()) {
      ++dropped_;
      continue;
    }
    std::swap(ring_[(head_ + count_) % ring_.size()], packet);
    ++count_;
  }
}

void OscInput::Take(int limit, const std::function<void(const OscPacket&)>& onPacket) {
  long long dropped = 0;
  for (int n = 0; n < limit; ++n) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (n == 0) std::swap(dropped, dropped_);
      if (count_ == 0) break;
      std::swap(taken_, ring_[head_]);
      head_ = (head_ + 1) % ring_.size();
      --count_;
    }
    onPacket(taken_);
  }
  if (dropped > 0) {
    droppedNote_.messages.clear();
    droppedNote_.problem = std::to_string(dropped) + " OSC packets (more came than the frames could take)";
    droppedNote_.arrived = std::chrono::steady_clock::now();
    onPacket(droppedNote_);
  }
}

std::unique_ptr<OscReply> OscReply::Open(const std::string& where, std::string* error) {
  const size_t colon = where.rfind(':');
  const std::string host = colon == std::string::npos ? "" : where.substr(0, colon);
  const std::string port = colon == std::string::npos ? "" : where.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (host.empty() || port.empty() || getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    *error = "bad --osc-reply '" + where + "' (expected HOST:PORT, such as 127.0.0.1:9001)";
    return nullptr;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    *error = "cannot send OSC replies to " + where + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    freeaddrinfo(found);
    return nullptr;
  }
  freeaddrinfo(found);
  std::unique_ptr<OscReply> reply(new OscReply());
  reply->socket_ = fd;
  reply->description_ = where;
  reply->buffer_.reserve(kMaxDatagram);
  return reply;
}

OscReply::~OscReply() {
  if (socket_ >= 0) close(socket_);
}

void OscReply::Send(const std::string& path, float value) {
  // An OSC message by hand: the address and the type tags, each padded to 4 bytes, then a big-endian float.
  auto padded = [this](const char* text, size_t length) {
    buffer_.insert(buffer_.end(), text, text + length);
    buffer_.insert(buffer_.end(), 4 - length % 4, 0);
  };
  buffer_.clear();
  padded(path.c_str(), path.size());
  padded(",f", 2);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int shift = 24; shift >= 0; shift -= 8) buffer_.push_back(static_cast<std::uint8_t>(bits >> shift));
  // A controller that is not listening (ECONNREFUSED) or a full buffer (EAGAIN) costs the reply only.
  send(socket_, buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace zub::play
