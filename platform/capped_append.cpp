#include "platform/capped_append.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which these need.
#include <aclapi.h>

#include "platform/user_folders.h"
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zub::platform {
namespace {

constexpr std::size_t kLongestClosingLine = 256;

// What to append to a file of `size` bytes whose last bytes are `tail`.
enum class Step { kLine, kClosing, kNothing };

Step NextStep(std::uint64_t size, std::string_view tail, std::string_view line, std::string_view closingLine,
              std::uint64_t cap) {
  if (tail == closingLine) return Step::kNothing;
  if (size + line.size() + closingLine.size() <= cap) return Step::kLine;
  return size + closingLine.size() <= cap ? Step::kClosing : Step::kNothing;
}

}  // namespace

#ifdef _WIN32

namespace {

// Owns one file handle.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Holds an exclusive lock on one byte far beyond any data, so that processes appending to the same file
// take turns without their reads and writes of the data itself being locked out. Taken without waiting.
class AppendLock {
 public:
  explicit AppendLock(HANDLE file) : file_(file) {
    locked_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, Place());
    held_ = !locked_ && GetLastError() == ERROR_LOCK_VIOLATION;
  }
  ~AppendLock() {
    if (locked_) UnlockFileEx(file_, 0, 1, 0, Place());
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;
  bool locked() const { return locked_; }
  bool heldByAnother() const { return held_; }

 private:
  OVERLAPPED* Place() {
    place_ = OVERLAPPED{};
    place_.Offset = 0xFFFFFFFEu;
    place_.OffsetHigh = 0x7FFFFFFFu;
    return &place_;
  }
  HANDLE file_;
  OVERLAPPED place_{};
  BOOL locked_ = FALSE;
  bool held_ = false;
};

// Whether the file belongs to this process's user, or to the owner its token gives the files it makes
// (an elevated administrator's new files belong to the Administrators group).
bool OwnedByThisUser(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool owned = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    // Room for the structure and the longest SID.
    alignas(TOKEN_USER) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    alignas(TOKEN_OWNER) unsigned char newFiles[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    owned = (GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
             EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid)) ||
            (GetTokenInformation(token, TokenOwner, newFiles, sizeof newFiles, &size) &&
             EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(newFiles)->Owner));
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return owned;
}

bool WriteAll(HANDLE file, std::string_view text) {
  DWORD written = 0;
  return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

}  // namespace

AppendResult AppendCapped(const std::string& path, std::string_view line, std::string_view closingLine,
                          std::uint64_t cap) {
  if (closingLine.size() > kLongestClosingLine) return AppendResult::kRefused;
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return AppendResult::kRefused;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it points to; it is refused below.
  FileHandle file(CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return AppendResult::kRefused;
  // Only our own file on disk with one name: no link, no folder, no device, no other user's file.
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      information.nNumberOfLinks > 1 || !OwnedByThisUser(file.get())) {
    return AppendResult::kRefused;
  }
  // The size is read and the line appended under the lock: another process appending between the two
  // would carry the file past its cap.
  const AppendLock lock(file.get());
  if (lock.heldByAnother()) return AppendResult::kBusy;
  if (!lock.locked() || !GetFileInformationByHandle(file.get(), &information)) return AppendResult::kRefused;
  const std::uint64_t size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  char tail[kLongestClosingLine];
  DWORD tailSize = 0;
  if (size >= closingLine.size() && !closingLine.empty()) {
    OVERLAPPED at{};
    const std::uint64_t offset = size - closingLine.size();
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (!ReadFile(file.get(), tail, static_cast<DWORD>(closingLine.size()), &tailSize, &at)) tailSize = 0;
  }
  switch (NextStep(size, std::string_view(tail, tailSize), line, closingLine, cap)) {
    case Step::kLine: return WriteAll(file.get(), line) ? AppendResult::kWritten : AppendResult::kRefused;
    case Step::kClosing: return WriteAll(file.get(), closingLine) ? AppendResult::kClosed : AppendResult::kRefused;
    case Step::kNothing: break;
  }
  return AppendResult::kClosed;
}

#else

namespace {

// Owns one file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view text) {
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

AppendResult AppendCapped(const std::string& path, std::string_view line, std::string_view closingLine,
                          std::uint64_t cap) {
  if (closingLine.size() > kLongestClosingLine) return AppendResult::kRefused;
  // O_NOFOLLOW refuses a link as the last part of the path; O_NONBLOCK keeps a planted FIFO from
  // blocking the render thread (it is refused below as no regular file).
  FileDescriptor file(
      open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (file.get() < 0) return AppendResult::kRefused;
  // Only our own regular file with one name: no device, no other user's file, no hard link to a file
  // elsewhere.
  struct stat status;
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
      status.st_nlink != 1) {
    return AppendResult::kRefused;
  }
  // The size is read and the line appended under an advisory lock, released with the descriptor:
  // another process appending between the two would carry the file past its cap.
  if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? AppendResult::kBusy : AppendResult::kRefused;
  }
  if (fstat(file.get(), &status) != 0) return AppendResult::kRefused;
  const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
  char tail[kLongestClosingLine];
  ssize_t tailSize = 0;
  if (size >= closingLine.size() && !closingLine.empty()) {
    tailSize = pread(file.get(), tail, closingLine.size(), static_cast<off_t>(size - closingLine.size()));
    if (tailSize < 0) tailSize = 0;
  }
  switch (NextStep(size, std::string_view(tail, static_cast<std::size_t>(tailSize)), line, closingLine, cap)) {
    case Step::kLine: return WriteAll(file.get(), line) ? AppendResult::kWritten : AppendResult::kRefused;
    case Step::kClosing: return WriteAll(file.get(), closingLine) ? AppendResult::kClosed : AppendResult::kRefused;
    case Step::kNothing: break;
  }
  return AppendResult::kClosed;
}

#endif

}  // namespace zub::platform
