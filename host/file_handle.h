// A C stdio file closed when it goes out of scope.
#ifndef ZUB_HOST_FILE_HANDLE_H
#define ZUB_HOST_FILE_HANDLE_H

#include <cstdio>
#include <memory>

namespace zub::host {

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace zub::host

#endif
