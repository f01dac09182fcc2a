// Small helpers shared by the tests that drive the built plugin and tools as a host or user would.
#ifndef ZUB_TESTS_SUPPORT_HOST_SUPPORT_H
#define ZUB_TESTS_SUPPORT_HOST_SUPPORT_H

#include <cstdio>
#include <string>

#include "host/ffgl_host.h"
#include "host/host_gl.h"
#include "shell/ffgl_abi.h"

namespace zub::test {

// Runs a command through the shell, answering its exit status and what it printed on standard output.
int RunCommand(const std::string& command, std::string* output = nullptr);

// A fresh folder under /tmp named from `prefix`, removed with everything in it when the owner goes.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Redirects file descriptor 2 into a temporary file while alive; Text() stops and answers what was written.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string Text();

 private:
  void Stop();
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

// An FFGL call argument that carries `pointer`.
ffgl::FFMixed Pointer(const void* pointer);

// A small premultiplied picture: a horizontal ramp, opaque in the lower half, transparent above.
host::GLImage RampPicture(int width, int height);

// One frame as a host draws it: `picture` (the input's size) into `input`, the host time `seconds`, then
// the frame into `target` cleared to magenta, where a hole in the output would show. Expects success
// and the GL state handed back as found, naming `frame` when not.
void DrawFrame(host::PluginInstance& instance, const host::InputTexture& input, const host::GLImage& picture,
               const host::HostFramebuffer& target, double seconds, int frame);

}  // namespace zub::test

#endif
