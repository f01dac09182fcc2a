// The GL side of the host: the input texture it hands to a plugin, the framebuffer it renders into,
// reading the result back, and checks of what a plugin leaves behind in the context.
// All functions expect the host's context to be current.
#ifndef ZUB_HOST_HOST_GL_H
#define ZUB_HOST_HOST_GL_H

#include "platform/gl_api.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/ffgl_abi.h"
#include "shell/gl_objects.h"

namespace zub::host {

// Pixels of a picture, 4 bytes RGBA per pixel, rows bottom-up (GL order).
struct GLImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Float read-back of a framebuffer, 4 floats per pixel, rows bottom-up.
struct GLImageF {
  int width = 0;
  int height = 0;
  std::vector<float> rgba;
  const float* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// A GL_TEXTURE_2D RGBA8 texture as a host hands it to an effect. The picture (premultiplied) sits in
// the lower-left corner; when the allocated size is larger, the rest is filled with `padding` so a plugin
// that ignores the used area shows it.
class InputTexture {
 public:
  static InputTexture Create(const GLImage& picture, int hardwareWidth = 0, int hardwareHeight = 0,
                             std::array<std::uint8_t, 4> padding = {255, 0, 255, 255});
  GLuint name() const { return texture_.get(); }
  // Width/Height = picture, HardwareWidth/HardwareHeight = allocation.
  const ffgl::FFGLTextureStruct& description() const { return description_; }

 private:
  GLTexture texture_;
  ffgl::FFGLTextureStruct description_{};
};

// The host's output: a framebuffer with one colour texture (GL_RGBA8 by default, or GL_RGBA16F/GL_RGBA32F
// for reading values without 8-bit rounding).
class HostFramebuffer {
 public:
  static HostFramebuffer Create(int width, int height, GLenum internalFormat = GL_RGBA8);
  GLuint framebuffer() const { return framebuffer_.get(); }
  GLuint colourTexture() const { return colour_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  // Binds the framebuffer for drawing and reading and sets the viewport to its full size.
  void Bind() const;
  // Binds, then clears to the colour.
  void Clear(float r, float g, float b, float a) const;
  GLImage ReadRGBA8() const;
  GLImageF ReadFloat() const;

 private:
  GLFramebuffer framebuffer_;
  GLTexture colour_;
  int width_ = 0;
  int height_ = 0;
};

// The part of the default-state contract a host checks after a plugin call: current program 0, active
// texture unit 0, no texture on units 0..15 (2D, rectangle, 2D array, 3D, cube), no VAO, no array or pixel
// buffer, blending, depth test, culling and scissor off, full colour mask, the host's framebuffer still
// bound for drawing and reading, and the viewport unchanged. Returns "" when all hold, otherwise one line
// per violation.
std::string CheckGLStateContract(GLuint hostFramebuffer, const std::array<GLint, 4>& viewport);
std::array<GLint, 4> CurrentViewport();

// Number of live GL object names among 1..maxName of each kind (programs, shaders, buffers, vertex
// arrays, textures, framebuffers, renderbuffers, queries), summed.
size_t CountLiveGLObjects(GLuint maxName = 4096);

// Any GL error pending, drained; "" when none.
std::string DrainGLErrors();

// The current context's GL_RENDERER: "llvmpipe (LLVM ...)" for Mesa's software rasteriser, "zink (...)"
// for Mesa's GL over Vulkan; "" when the context names none.
std::string CurrentRenderer();
// Whether that name begins with `driver`.
bool CurrentRendererIs(const std::string& driver);

}  // namespace zub::host

#endif
