// Where per-user files of the plugin may live, and whether a path names anything: the platform's
// documents folder and its path separator, the file system's answer by UTF-8 path.
#ifndef ZUB_PLATFORM_USER_FOLDERS_H
#define ZUB_PLATFORM_USER_FOLDERS_H

#include <string>

namespace zub::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The user's documents folder, UTF-8, without a closing separator; "" when there is none. Windows:
// the shell's personal folder, asked once per process (a failure is not retried). Elsewhere:
// $XDG_DOCUMENTS_DIR when exported, else the one the desktop keeps in user-dirs.dirs (read as
// xdg-user-dir reads it), else $HOME/Documents.
std::string DocumentsFolder();

// True when the status of `path` can be read (a file, a folder, a dangling link counts as nothing).
bool PathExists(const std::string& path);

#ifdef _WIN32
// A UTF-8 path as UTF-16; text that is no valid UTF-8 is read in the process's ANSI code page, as the
// narrow environment gives it.
std::wstring WidePath(const std::string& path);
#endif

}  // namespace zub::platform

#endif
