// The player's log on its way out: lines leave the render thread through a bounded queue that a thread
// of its own writes to a file descriptor (standard output), so a terminal, pipe or file that stops
// reading never stalls a frame. A full queue drops lines and counts them; the count is written once the
// output moves again. Lines alike (the same text but for its numbers) are collapsed: the first of a
// second is let through, the rest become one "N more like this in the last second".
#ifndef ZUB_TOOLS_FFGL_PLAY_LOG_QUEUE_H
#define ZUB_TOOLS_FFGL_PLAY_LOG_QUEUE_H

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zub::play {

// Lets through the first line of each kind in a second, and says how many more of that kind came in it.
class LogCollapser {
 public:
  using Clock = std::chrono::steady_clock;
  // Whether `line`, at `now`, is to be shown. Before it, `summaries` gets the lines that close seconds
  // gone by ("<line> (and 41 more like this in the last second)").
  bool Admit(const std::string& line, Clock::time_point now, std::vector<std::string>* summaries);
  // The summaries of every second that has ended by `now`.
  void Expire(Clock::time_point now, std::vector<std::string>* summaries);

 private:
  struct Kind {
    std::uint64_t shape = 0;  // 0 = free
    std::string first;        // the line let through
    Clock::time_point since;
    long long more = 0;
  };
  static constexpr size_t kKinds = 32;
  void Close(Kind* kind, std::vector<std::string>* summaries);
  std::array<Kind, kKinds> kinds_{};
  size_t nextVictim_ = 0;
};

class LogQueue {
 public:
  // Writes to `fd`, each line after `prefix`; at most `capacity` lines wait.
  LogQueue(int fd, std::string prefix, size_t capacity = 512);
  // Flush(), then lets the writer go; one still blocked is left to the process's exit.
  ~LogQueue();
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // From any thread; never waits for the output.
  void Add(const std::string& line);
  // Waits until every line added so far is written, or `limit` has passed; whether they all were.
  bool Flush(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));
  // Lines dropped so far because the queue was full.
  long long dropped() const;

 private:
  struct State;
  static void Drain(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;  // shared with the writer, which may outlive this
};

}  // namespace zub::play

#endif
