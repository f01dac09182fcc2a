#include "host/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace zub::host {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

void CloseQuietly(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// The programs running, for KillChildrenNow: fixed lock-free storage, since a signal handler reads it.
constexpr int kRunningSlots = 16;
std::atomic<pid_t> gRunning[kRunningSlots];

void HoldRunning(pid_t pid) {
  for (auto& slot : gRunning) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

void ReleaseRunning(pid_t pid) {
  for (auto& slot : gRunning) {
    pid_t held = pid;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

}  // namespace

std::string FindExecutable(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
  const char* path = std::getenv("PATH");
  std::string directories = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= directories.size()) {
    size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    std::string directory = directories.substr(start, end - start);
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                                                  int pipes, std::string* error) {
  // A reader that went away must show up as EPIPE on write, not kill this process.
  signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  char errorsPath[] = "/tmp/zub_child_stderr_XXXXXX";
  child->errors_ = mkstemp(errorsPath);
  if (child->errors_ < 0) {
    if (error) *error = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return nullptr;
  }
  unlink(errorsPath);
  if (((pipes & kInput) && pipe2(in, O_CLOEXEC) != 0) || ((pipes & kOutput) && pipe2(out, O_CLOEXEC) != 0)) {
    if (error) *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    for (int* fd : {&in[0], &in[1], &out[0], &out[1]}) CloseQuietly(fd);
    return nullptr;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipes & kInput) {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (pipes & kOutput) {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, child->errors_, STDERR_FILENO);
  // The child starts with default signal handling, SIGPIPE included.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Its own process group: a Ctrl-C at the terminal reaches this process only, which then decides how
  // the child ends (an encoder is let finish its file; see the callers).
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int result = posix_spawn(&child->pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  CloseQuietly(&in[0]);
  CloseQuietly(&out[1]);
  if (result != 0) {
    child->pid_ = -1;
    CloseQuietly(&in[1]);
    CloseQuietly(&out[0]);
    if (error) *error = "cannot run '" + program + "': " + std::strerror(result);
    return nullptr;
  }
  child->input_ = in[1];
  child->output_ = out[0];
  HoldRunning(child->pid_);
  return child;
}

void KillChildrenNow() {
  for (auto& slot : gRunning) {
    const pid_t pid = slot.load();
    if (pid <= 0) continue;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && status_ < 0) Kill();
  CloseInput();
  CloseOutput();
  CloseQuietly(&errors_);
}

bool ChildProcess::Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0 && input_ >= 0) {
    const ssize_t written = write(input_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;  // EPIPE when the program stopped reading
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return size == 0;
}

size_t ChildProcess::Read(void* data, size_t size) {
  auto* bytes = static_cast<char*>(data);
  size_t done = 0;
  while (done < size && output_ >= 0) {
    const ssize_t got = read(output_, bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void ChildProcess::CloseInput() {
  CloseQuietly(&input_);
}
void ChildProcess::CloseOutput() {
  CloseQuietly(&output_);
}

int ChildProcess::Wait() {
  if (status_ >= 0 || pid_ <= 0) return status_;
  CloseInput();
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      ReleaseRunning(pid_);
      return status_ = 255;
    }
  }
  ReleaseRunning(pid_);
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
  return status_;
}

int ChildProcess::Kill() {
  if (pid_ > 0 && status_ < 0) kill(pid_, SIGKILL);
  CloseOutput();
  return Wait();
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0 && status_ < 0) kill(pid_, signal);
}

std::string ChildProcess::ErrorTail(size_t lines) const {
  if (errors_ < 0) return "";
  const off_t size = lseek(errors_, 0, SEEK_END);
  const off_t from = size > 4096 ? size - 4096 : 0;
  std::string text(static_cast<size_t>(size - from), '\0');
  if (pread(errors_, text.data(), text.size(), from) < 0) return "";
  std::vector<std::string> found;
  size_t end = text.size();
  while (end > 0 && found.size() < lines) {
    const size_t newline = text.rfind('\n', end - 1);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) found.insert(found.begin(), line);
    if (newline == std::string::npos) break;
    end = newline;
  }
  std::string joined;
  for (const std::string& line : found) joined += (joined.empty() ? "" : "; ") + line;
  return joined;
}

}  // namespace zub::host
