// Appending one line to a log file that may lie in a folder other users can write to: the file is
// never reached through a symbolic link (a reparse point on Windows), is written only when it is a
// regular file of this user's (its owner checked against the process's user on Windows too), is made
// readable by its owner alone (mode 0600; on Windows it takes its folder's permissions), and stops
// growing at a cap. Processes appending at once take turns under an advisory lock on the file, taken
// without waiting: a line that finds the lock held is not written, so that the caller never stalls.
#ifndef ZUB_PLATFORM_CAPPED_APPEND_H
#define ZUB_PLATFORM_CAPPED_APPEND_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zub::platform {

enum class AppendResult {
  kWritten,  // the line is in the file
  kClosed,   // the line would pass the cap: `closingLine` was written instead, or had been already
  kRefused,  // no such folder, a link, no regular file, someone else's file, or an error
  kBusy,     // another appender held the lock: nothing was written
};

// Appends `line` to the file at `path` (UTF-8), creating it (mode 0600) when missing. Lines are only
// written while the file with the line and `closingLine` stays within `cap` bytes, so the closing line
// always fits: it is written once, by the first append that no longer fits, and the file ends with it.
AppendResult AppendCapped(const std::string& path, std::string_view line, std::string_view closingLine,
                          std::uint64_t cap);

}  // namespace zub::platform

#endif
