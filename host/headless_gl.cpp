#include "platform/gl_api.h"

#include "host/headless_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "platform/gl_loader.h"

namespace zub::host {

std::unique_ptr<HeadlessGL> HeadlessGL::Create(std::string* error) {
  auto fail = [error](const std::string& what) -> std::unique_ptr<HeadlessGL> {
    if (error) *error = what + " (EGL error 0x" + std::to_string(eglGetError()) + ")";
    return nullptr;
  };
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return fail("eglGetPlatformDisplayEXT is not available");
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return fail("no surfaceless EGL display (is Mesa's libegl-mesa0 installed?)");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return fail("eglInitialize failed");
  if (!eglBindAPI(EGL_OPENGL_API)) return fail("eglBindAPI(EGL_OPENGL_API) failed");
  const EGLint attributes[] = {
      EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 1, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return fail("no OpenGL 4.1 core context");

  std::unique_ptr<HeadlessGL> gl(new HeadlessGL());
  gl->display_ = display;
  gl->context_ = context;
  if (!gl->MakeCurrent()) return fail("eglMakeCurrent failed");
  std::string loadError;
  if (!platform::LoadGLEntryPoints(&loadError)) {
    if (error) *error = loadError;
    return nullptr;
  }
  return gl;
}

HeadlessGL::~HeadlessGL() {
  if (context_) {
    // Leave another context that is current on this thread alone.
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  // The display stays initialised: EGL displays are process-wide and other contexts may share it.
}

bool HeadlessGL::MakeCurrent() {
  return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

std::string HeadlessGL::Description() const {
  auto text = [](GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  return text(GL_VERSION) + " on " + text(GL_RENDERER);
}

}  // namespace zub::host
