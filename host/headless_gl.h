// A headless OpenGL 4.1+ core context: EGL on Mesa's surfaceless platform (a hidden window and WGL on
// Windows), no GPU needed.
// The context has no default framebuffer; callers render into their own framebuffers.
#ifndef ZUB_HOST_HEADLESS_GL_H
#define ZUB_HOST_HEADLESS_GL_H

#include <memory>
#include <string>

namespace zub::host {

class HeadlessGL {
 public:
  // Creates the context, makes it current on this thread and loads the GL entry points.
  // Returns null and fills `error` when any step fails.
  static std::unique_ptr<HeadlessGL> Create(std::string* error);

  ~HeadlessGL();
  HeadlessGL(const HeadlessGL&) = delete;
  HeadlessGL& operator=(const HeadlessGL&) = delete;

  bool MakeCurrent();
  // "4.5 (Core Profile) Mesa ..." and the renderer name, for logs.
  std::string Description() const;

 private:
  HeadlessGL() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace zub::host

#endif
