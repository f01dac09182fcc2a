#include "platform/user_folders.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>

#include <fstream>
#include <string_view>
#include <utility>
#endif

namespace zub::platform {

#ifdef _WIN32

std::wstring WidePath(const std::string& path) {
  if (path.empty()) return std::wstring();
  const int length = static_cast<int>(path.size());
  UINT codePage = CP_UTF8;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int wide = MultiByteToWideChar(codePage, flags, path.data(), length, nullptr, 0);
  if (wide <= 0) {
    codePage = CP_ACP;
    flags = 0;
    wide = MultiByteToWideChar(codePage, flags, path.data(), length, nullptr, 0);
    if (wide <= 0) return std::wstring();
  }
  std::wstring result(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(codePage, flags, path.data(), length, result.data(), wide);
  return result;
}

namespace {

std::string Utf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::string result(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
  result.pop_back();  // the terminating zero
  return result;
}

// Looked up at run time, so the plugin does not link the shell library.
std::string AskShellForDocuments() {
  using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  HMODULE shell = LoadLibraryA("shell32.dll");
  if (!shell) return std::string();
  const auto getFolderPath =
      reinterpret_cast<GetFolderPath>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
  if (!getFolderPath) return std::string();
  constexpr int kPersonalFolder = 5;
  wchar_t path[MAX_PATH] = {};
  if (FAILED(getFolderPath(nullptr, kPersonalFolder, nullptr, 0, path))) return std::string();
  return Utf8(path);
}

}  // namespace

std::string DocumentsFolder() {
  static const std::string documents = AskShellForDocuments();
  return documents;
}

bool PathExists(const std::string& path) {
  const std::wstring wide = WidePath(path);
  return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

#else

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The value of `XDG_DOCUMENTS_DIR=...` in one line of user-dirs.dirs, read as the shell reads that file
// when xdg-user-dir sources it: quotes removed, a backslash keeping the character after it, "$HOME"
// at the start standing for the home folder. "" when the line sets something else, or nothing usable.
std::string DocumentsLine(const std::string& line, const std::string& home) {
  constexpr std::string_view kName = "XDG_DOCUMENTS_DIR=";
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line.compare(start, kName.size(), kName) != 0) return std::string();
  std::string value;
  bool quoted = false;
  for (std::size_t i = start + kName.size(); i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && i + 1 < line.size()) {
      value += line[++i];
    } else if (!quoted && (c == ' ' || c == '\t' || c == '#')) {
      break;
    } else {
      value += c;
    }
  }
  constexpr std::string_view kHome = "$HOME";
  if (value.compare(0, kHome.size(), kHome) == 0 && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    if (home.empty()) return std::string();
    value.replace(0, kHome.size(), home);
  }
  return !value.empty() && value.front() == '/' ? value : std::string();
}

// The documents folder a desktop keeps in $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when that is not
// set), localised as the user's language names it; the last line that sets it counts, as in the shell.
std::string DocumentsFromUserDirs(const std::string& home) {
  std::string config = Variable("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') {
    if (home.empty()) return std::string();
    config = home + "/.config";
  }
  std::ifstream file(config + "/user-dirs.dirs");
  std::string documents;
  for (std::string line; std::getline(file, line);) {
    if (std::string value = DocumentsLine(line, home); !value.empty()) documents = std::move(value);
  }
  return documents;
}

}  // namespace

std::string DocumentsFolder() {
  if (std::string exported = Variable("XDG_DOCUMENTS_DIR"); !exported.empty()) return exported;
  const std::string home = Variable("HOME");
  if (std::string documents = DocumentsFromUserDirs(home); !documents.empty()) return documents;
  if (!home.empty()) return home + kPathSeparator + "Documents";
  return std::string();
}

bool PathExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

#endif

}  // namespace zub::platform
