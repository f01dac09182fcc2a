#include "platform/user_folders.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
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

std::string DocumentsFolder() {
  const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
  if (documents && *documents) return documents;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + kPathSeparator + "Documents";
  return std::string();
}

bool PathExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

#endif

}  // namespace zub::platform
