/*
 * Keeps logging from flooding the output or holding up the caller. LogCollapser lets the first
 * line of a shape through and counts those like it over the next second into one summary, working
 * on the times it is given. LogQueue copies lines into a ring of fixed length under a mutex, and a
 * detached thread in Drain writes them out with the lock released. A slow output therefore fills
 * the ring and costs lines instead of stalling Add.
 */
#include "tools/ffgl_play/log_queue.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zub::play {

namespace {

// The text without its numbers: lines that differ only in a count, a size or a value are alike.
std::uint64_t Shape(const std::string& line) {
  std::uint64_t hash = 14695981039346656037ull;
  bool inNumber = false;
  for (const char c : line) {
    const bool digit = c >= '0' && c <= '9';
    // A run of digits counts as one '#': "took 12 ms" and "took 345 ms" both hash as "took # ms",
    // while "1.5" hashes as "#.#".
    if (digit && inNumber) continue;
    inNumber = digit;
    hash = (hash ^ static_cast<unsigned char>(digit ? '#' : c)) * 1099511628211ull;
  }
  // Shape 0 marks a free slot, so no line may have it.
  return hash == 0 ? 1 : hash;
}

constexpr auto kSecond = std::chrono::seconds(1);

}  // namespace

void LogCollapser::Close(Kind* kind, std::vector<std::string>* summaries) {
  if (kind->more > 0) {
    summaries->push_back(std::to_string(kind->more) + " more like this in the last second, the last: " + kind->first);
  }
  // Clearing the shape is enough to free the slot; Admit sets since and more when it is taken
  // again.
  kind->shape = 0;
}

void LogCollapser::Expire(Clock::time_point now, std::vector<std::string>* summaries) {
  for (Kind& kind : kinds_) {
    // Measured from the line let through, not the latest, so a steady stream is still summed up
    // about once a second.
    if (kind.shape != 0 && now - kind.since >= kSecond) Close(&kind, summaries);
  }
}

// Of three alike lines within a second the first returns true and the other two false, leaving
// more at 2 for the summary.
bool LogCollapser::Admit(const std::string& line, Clock::time_point now, std::vector<std::string>* summaries) {
  Expire(now, summaries);
  const std::uint64_t shape = Shape(line);
  Kind* free = nullptr;
  for (Kind& kind : kinds_) {
    if (kind.shape == shape) {
      ++kind.more;
      kind.first = line;  // the latest, said with the count
      return false;
    }
    // The search goes on past a free slot, since the matching kind may sit further along.
    if (kind.shape == 0 && !free) free = &kind;
  }
  if (!free) {
    // More kinds at once than the table holds: the oldest slot in turn is closed early.
    free = &kinds_[nextVictim_];
    nextVictim_ = (nextVictim_ + 1) % kKinds;
    Close(free, summaries);
  }
  free->shape = shape;
  free->since = now;
  free->more = 0;
  return true;
}

// Held by the queue and its thread together, so it outlives the LogQueue while a write is still
// blocked.
struct LogQueue::State {
  int fd = 1;
  std::string prefix;
  std::vector<std::string> ring;
  size_t head = 0, count = 0;
  long long added = 0, written = 0;
  long long dropped = 0, droppedUnsaid = 0;
  bool stopping = false;
  std::mutex mutex;
  std::condition_variable wake, progress;
};

LogQueue::LogQueue(int fd, std::string prefix, size_t capacity) : state_(std::make_shared<State>()) {
  state_->fd = fd;
  state_->prefix = std::move(prefix);
  state_->ring.resize(capacity);
  for (std::string& slot : state_->ring) slot.reserve(160);
  std::thread(Drain, state_).detach();
}

LogQueue::~LogQueue() {
  Flush();
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
}

void LogQueue::Add(const std::string& line) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  // With the ring full the new line is the one lost; those already queued stay.
  if (s.count == s.ring.size()) {
    ++s.dropped;
    ++s.droppedUnsaid;
    return;
  }
  s.ring[(s.head + s.count) % s.ring.size()].assign(line);
  ++s.count;
  ++s.added;
  s.wake.notify_one();
}

bool LogQueue::Flush(std::chrono::milliseconds limit) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  // Lines added during the wait do not extend it; false means the limit ran out first.
  const long long target = s.added;
  return s.progress.wait_for(lock, limit, [&] { return s.written >= target; });
}

long long LogQueue::dropped() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->dropped;
}

void LogQueue::Drain(std::shared_ptr<State> state) {
  State& s = *state;
  std::string line, text;
  while (true) {
    long long dropped = 0;
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.wake.wait(lock, [&] { return s.count > 0 || s.droppedUnsaid > 0 || s.stopping; });
      if (s.count == 0 && s.droppedUnsaid == 0) return;  // stopping, all written
      if (s.count > 0) {
        line.swap(s.ring[s.head]);  // the slots trade buffers, so neither side allocates
        s.head = (s.head + 1) % s.ring.size();
        --s.count;
      } else {
        // The notice waits until the ring is empty, so it follows the lines that were kept.
        dropped = s.droppedUnsaid;
        s.droppedUnsaid = 0;
      }
    }
    text.assign(s.prefix);
    if (dropped > 0) {
      text += std::to_string(dropped) + " log lines dropped: the output was not taking them\n";
    } else {
      text += line;
      text += '\n';
    }
    // A blocked output blocks this thread only; an output that is gone (EPIPE) loses the line.
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(s.fd, text.data() + done, text.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd wait{s.fd, POLLOUT, 0};
        poll(&wait, 1, 100);
      } else if (!(n < 0 && errno == EINTR)) {
        break;
      }
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    // A line lost to a dead output counts too, or Flush would wait for it in vain. The drop notice
    // was not in added, so it is left out.
    if (dropped == 0) ++s.written;
    s.progress.notify_all();
  }
}

}  // namespace zub::play
