#include "tools/ffgl_play/osc_input.h"

#include <arpa/inet.h>
#include <lo/lo.h>
#include <netinet/in.h>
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

}  // namespace

bool ParseOscPacket(const std::uint8_t* data, size_t size, OscMessage* message, std::string* problem) {
  if (size >= 8 && std::memcmp(data, "#bundle", 8) == 0) {
    *problem = "an OSC bundle (send plain messages)";
    return false;
  }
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
  input->buffer_.resize(kMaxDatagram);
  return input;
}

OscInput::~OscInput() {
  if (socket_ >= 0) close(socket_);
}

void OscInput::Poll(int limit, const std::function<void(const OscMessage&)>& onMessage,
                    const std::function<void(const std::string&)>& onProblem) {
  for (int n = 0; n < limit; ++n) {
    const ssize_t got = recv(socket_, buffer_.data(), buffer_.size(), MSG_TRUNC);
    if (got < 0) return;  // nothing waiting (EAGAIN) or a transient error
    if (static_cast<size_t>(got) > buffer_.size()) {
      onProblem("an OSC packet over " + std::to_string(buffer_.size()) + " bytes");
      continue;
    }
    std::string problem;
    if (ParseOscPacket(buffer_.data(), static_cast<size_t>(got), &message_, &problem)) {
      onMessage(message_);
    } else {
      onProblem(problem);
    }
  }
}

}  // namespace zub::play
