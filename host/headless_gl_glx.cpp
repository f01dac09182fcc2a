// HeadlessGL through GLX on the X display of $DISPLAY, for running the plugin in a process that has no
// EGL: an OpenGL 4.1 core context made current without a drawable (callers render into their own
// framebuffers).
#include "platform/gl_api.h"

#include <GL/glx.h>

#include "host/headless_gl.h"
#include "platform/gl_loader.h"

namespace zub::host {

std::unique_ptr<HeadlessGL> HeadlessGL::Create(std::string* error) {
  auto fail = [error](const std::string& what) -> std::unique_ptr<HeadlessGL> {
    if (error) *error = what;
    return nullptr;
  };
  Display* display = XOpenDisplay(nullptr);
  if (!display) return fail("no X display (is DISPLAY set?)");
  std::unique_ptr<HeadlessGL> gl(new HeadlessGL());
  gl->display_ = display;  // closed by the destructor from here on

  const int configAttributes[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
  int configCount = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), configAttributes, &configCount);
  if (!configs || configCount == 0) return fail("no GLX frame buffer configuration");
  const GLXFBConfig config = configs[0];
  XFree(configs);
  const auto createContext = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  if (!createContext) return fail("glXCreateContextAttribsARB is not available");
  const int attributes[] = {
      GLX_CONTEXT_MAJOR_VERSION_ARB,    4,   GLX_CONTEXT_MINOR_VERSION_ARB, 1, GLX_CONTEXT_PROFILE_MASK_ARB,
      GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  gl->context_ = createContext(display, config, nullptr, True, attributes);
  if (!gl->context_) return fail("no OpenGL 4.1 core GLX context");
  if (!gl->MakeCurrent()) return fail("glXMakeContextCurrent without a drawable failed");
  std::string loadError;
  if (!platform::LoadGLEntryPoints(&loadError)) return fail(loadError);
  return gl;
}

HeadlessGL::~HeadlessGL() {
  auto* display = static_cast<Display*>(display_);
  if (!display) return;
  if (context_) {
    const auto context = static_cast<GLXContext>(context_);
    // Leave another context that is current on this thread alone.
    if (glXGetCurrentContext() == context) glXMakeContextCurrent(display, None, None, nullptr);
    glXDestroyContext(display, context);
  }
  XCloseDisplay(display);
}

bool HeadlessGL::MakeCurrent() {
  return glXMakeContextCurrent(static_cast<Display*>(display_), None, None, static_cast<GLXContext>(context_));
}

std::string HeadlessGL::Description() const {
  auto text = [](GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  return text(GL_VERSION) + " on " + text(GL_RENDERER) + " (GLX)";
}

}  // namespace zub::host
