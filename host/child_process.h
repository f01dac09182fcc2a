// A helper program run without a shell: an argument vector, optional pipes to its standard input and
// from its standard output, and its standard error kept in an unlinked temporary file so it can be
// quoted when the program fails. Writing to a program that has gone away reports EPIPE instead of
// raising SIGPIPE. The program runs in a process group of its own, out of reach of the terminal's
// Ctrl-C: the caller decides how it ends (an encoder is let finish its file).
#ifndef ZUB_HOST_CHILD_PROCESS_H
#define ZUB_HOST_CHILD_PROCESS_H

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zub::host {

// The full path of an executable found on PATH (or `name` itself when it holds a slash and is
// executable); "" when there is none.
std::string FindExecutable(const std::string& name);

// Ends every program still running (SIGKILL) and reaps it, at once: for a process that gives up from its
// signal handler (it only calls kill and waitpid), so that no child outlives it.
void KillChildrenNow();

class ChildProcess {
 public:
  enum Pipes { kNone = 0, kInput = 1, kOutput = 2 };
  // Starts `program` (a full path) with `arguments` (argv[0] included). Null with a reason on failure.
  static std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& arguments,
                                             int pipes, std::string* error);
  // Ends a program still running (SIGKILL) and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all bytes to the program's standard input. False when it stopped reading (EPIPE) or on error.
  bool Write(const void* data, size_t size);
  // Reads exactly `size` bytes from its standard output; answers the bytes read (fewer at the end).
  size_t Read(void* data, size_t size);
  void CloseInput();
  void CloseOutput();
  // Waits for the program to end: its exit code, or 128 + signal number when a signal ended it.
  int Wait();
  // SIGKILL, then Wait().
  int Kill();
  // Sends `signal` to the program while it runs (SIGINT to ask it to stop, say).
  void Signal(int signal);
  pid_t pid() const { return pid_; }
  // The last non-empty lines the program wrote to standard error, joined by "; ".
  std::string ErrorTail(size_t lines = 2) const;

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  int status_ = -1;
};

}  // namespace zub::host

#endif
