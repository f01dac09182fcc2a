#include "support/host_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace zub::test {

int RunCommand(const std::string& command, std::string* output) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  std::string text;
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  const int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "_XXXXXX";
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  if (!path_.empty()) RunCommand("rm -rf '" + path_ + "'");
}

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  saved_ = dup(2);
  file_ = std::tmpfile();
  dup2(fileno(file_), 2);
}

StderrCapture::~StderrCapture() {
  Stop();
  std::fclose(file_);
}

std::string StderrCapture::Text() {
  Stop();
  std::string text;
  std::rewind(file_);
  char buffer[512];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
  return text;
}

void StderrCapture::Stop() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  saved_ = -1;
}

host::GLImage RampPicture(int width, int height) {
  host::GLImage picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * width + x) * 4];
      const bool opaque = y < height / 2;
      p[0] = opaque ? static_cast<std::uint8_t>(255 * x / (width - 1)) : 0;
      p[1] = opaque ? 128 : 0;
      p[2] = opaque ? 64 : 0;
      p[3] = opaque ? 255 : 0;
    }
  }
  return picture;
}

void DrawFrame(host::PluginInstance& instance, const host::InputTexture& input, const host::GLImage& picture,
               const host::HostFramebuffer& target, double seconds, int frame) {
  glBindTexture(GL_TEXTURE_2D, input.name());
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE,
                  picture.rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  instance.SetTime(seconds);
  target.Clear(1.f, 0.f, 1.f, 1.f);
  std::string problems;
  EXPECT_EQ(instance.Process(input, target, &problems), ffgl::FF_SUCCESS) << "frame " << frame;
  EXPECT_EQ(problems, "") << "frame " << frame;
}

ffgl::FFMixed Pointer(const void* pointer) {
  ffgl::FFMixed value;
  value.PointerValue = const_cast<void*>(pointer);
  return value;
}

}  // namespace zub::test
