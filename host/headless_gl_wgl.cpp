// HeadlessGL on Windows: a hidden window whose device context carries an OpenGL pixel format, a
// legacy context just long enough to reach wglCreateContextAttribsARB, then a 4.1 core context.
// The window is never shown; callers render into their own framebuffers as with EGL.
#include "platform/gl_api.h"

#include <windows.h>

#include "host/headless_gl.h"
#include "platform/gl_loader.h"

namespace zub::host {

namespace {

// From WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int kContextMajorVersion = 0x2091;
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfileBit = 0x0001;
using CreateContextAttribsFunc = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

constexpr const char* kWindowClass = "ZubHeadlessGL";

bool RegisterWindowClass() {
  static const bool registered = [] {
    WNDCLASSA windowClass{};
    windowClass.style = CS_OWNDC;  // one device context for the window's whole life
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

std::string WithLastError(const std::string& what) {
  return what + " (Windows error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

std::unique_ptr<HeadlessGL> HeadlessGL::Create(std::string* error) {
  HWND window = nullptr;
  HGLRC legacy = nullptr;
  auto fail = [&](const std::string& what) -> std::unique_ptr<HeadlessGL> {
    if (error) *error = what;
    if (legacy) {
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(legacy);
    }
    if (window) DestroyWindow(window);
    return nullptr;
  };
  if (!RegisterWindowClass()) return fail(WithLastError("cannot register the GL window class"));
  window = CreateWindowA(kWindowClass, "ZubHeadlessGL", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
  if (!window) return fail(WithLastError("cannot create the hidden GL window"));
  HDC dc = GetDC(window);
  if (!dc) return fail(WithLastError("the hidden GL window has no device context"));

  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  format.cAlphaBits = 8;
  format.cDepthBits = 24;
  format.iLayerType = PFD_MAIN_PLANE;
  const int formatIndex = ChoosePixelFormat(dc, &format);
  if (formatIndex == 0 || !SetPixelFormat(dc, formatIndex, &format)) {
    return fail(WithLastError("no OpenGL pixel format"));
  }

  legacy = wglCreateContext(dc);
  if (!legacy || !wglMakeCurrent(dc, legacy)) return fail(WithLastError("no legacy OpenGL context"));
  // Through void*: PROC and the real signature differ, which GCC warns about on a direct cast.
  auto createContextAttribs = reinterpret_cast<CreateContextAttribsFunc>(
      reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
  if (!createContextAttribs) return fail("wglCreateContextAttribsARB is not available");
  const int attributes[] = {kContextMajorVersion,   4, kContextMinorVersion, 1, kContextProfileMask,
                            kContextCoreProfileBit, 0};
  HGLRC context = createContextAttribs(dc, nullptr, attributes);
  if (!context) return fail(WithLastError("no OpenGL 4.1 core context"));
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(legacy);
  legacy = nullptr;

  // display_ keeps the window (its device context is fixed by CS_OWNDC), context_ the GL context.
  std::unique_ptr<HeadlessGL> gl(new HeadlessGL());
  gl->display_ = window;
  gl->context_ = context;
  if (!gl->MakeCurrent()) {
    if (error) *error = WithLastError("wglMakeCurrent failed");
    return nullptr;
  }
  std::string loadError;
  if (!platform::LoadGLEntryPoints(&loadError)) {
    if (error) *error = loadError;
    return nullptr;
  }
  return gl;
}

HeadlessGL::~HeadlessGL() {
  auto window = static_cast<HWND>(display_);
  auto context = static_cast<HGLRC>(context_);
  if (context) {
    // Leave another context that is current on this thread alone.
    if (wglGetCurrentContext() == context) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
  }
  if (window) DestroyWindow(window);
}

bool HeadlessGL::MakeCurrent() {
  auto window = static_cast<HWND>(display_);
  return wglMakeCurrent(GetDC(window), static_cast<HGLRC>(context_)) == TRUE;
}

std::string HeadlessGL::Description() const {
  auto text = [](GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  return text(GL_VERSION) + " on " + text(GL_RENDERER);
}

}  // namespace zub::host
