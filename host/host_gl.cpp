#include "host/host_gl.h"

#include <algorithm>
#include <cstdio>

namespace zub::host {

namespace {

GLuint MakeTexture2D(GLenum internalFormat, int width, int height, GLenum type, const void* pixels) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, type, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  return name;
}

}  // namespace

InputTexture InputTexture::Create(const GLImage& picture, int hardwareWidth, int hardwareHeight,
                                  std::array<std::uint8_t, 4> padding) {
  const int hw = std::max(hardwareWidth, picture.width);
  const int hh = std::max(hardwareHeight, picture.height);
  std::vector<std::uint8_t> pixels(static_cast<size_t>(hw) * hh * 4);
  for (int y = 0; y < hh; ++y) {
    for (int x = 0; x < hw; ++x) {
      std::uint8_t* out = &pixels[(static_cast<size_t>(y) * hw + x) * 4];
      if (x < picture.width && y < picture.height) {
        std::copy_n(picture.At(x, y), 4, out);
      } else {
        std::copy_n(padding.data(), 4, out);
      }
    }
  }
  InputTexture texture;
  texture.texture_ = GLTexture(MakeTexture2D(GL_RGBA8, hw, hh, GL_UNSIGNED_BYTE, pixels.data()));
  texture.description_.Width = static_cast<ffgl::FFUInt32>(picture.width);
  texture.description_.Height = static_cast<ffgl::FFUInt32>(picture.height);
  texture.description_.HardwareWidth = static_cast<ffgl::FFUInt32>(hw);
  texture.description_.HardwareHeight = static_cast<ffgl::FFUInt32>(hh);
  texture.description_.Handle = texture.texture_.get();
  return texture;
}

HostFramebuffer HostFramebuffer::Create(int width, int height, GLenum internalFormat) {
  HostFramebuffer target;
  target.width_ = width;
  target.height_ = height;
  const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
  target.colour_ = GLTexture(MakeTexture2D(internalFormat, width, height, type, nullptr));
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  target.framebuffer_ = GLFramebuffer(fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.colour_.get(), 0);
  target.Clear(0, 0, 0, 0);
  return target;
}

void HostFramebuffer::Bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
  glViewport(0, 0, width_, height_);
}

void HostFramebuffer::Clear(float r, float g, float b, float a) const {
  Bind();
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
}

GLImage HostFramebuffer::ReadRGBA8() const {
  GLImage image;
  image.width = width_;
  image.height = height_;
  image.rgba.resize(static_cast<size_t>(width_) * height_ * 4);
  Bind();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return image;
}

GLImageF HostFramebuffer::ReadFloat() const {
  GLImageF image;
  image.width = width_;
  image.height = height_;
  image.rgba.resize(static_cast<size_t>(width_) * height_ * 4);
  Bind();
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, image.rgba.data());
  return image;
}

std::array<GLint, 4> CurrentViewport() {
  std::array<GLint, 4> viewport{};
  glGetIntegerv(GL_VIEWPORT, viewport.data());
  return viewport;
}

std::string CheckGLStateContract(GLuint hostFramebuffer, const std::array<GLint, 4>& viewport) {
  std::string problems;
  auto report = [&problems](const std::string& what) { problems += what + "\n"; };
  auto integer = [](GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
  };

  if (GLint program = integer(GL_CURRENT_PROGRAM)) report("program " + std::to_string(program) + " is current");
  const GLint activeUnit = integer(GL_ACTIVE_TEXTURE);
  if (activeUnit != GL_TEXTURE0) report("active texture unit is " + std::to_string(activeUnit - GL_TEXTURE0));
  struct Target {
    GLenum binding;
    const char* name;
  };
  static const Target kTargets[] = {{GL_TEXTURE_BINDING_2D, "2D"},
                                    {GL_TEXTURE_BINDING_RECTANGLE, "rectangle"},
                                    {GL_TEXTURE_BINDING_2D_ARRAY, "2D array"},
                                    {GL_TEXTURE_BINDING_3D, "3D"},
                                    {GL_TEXTURE_BINDING_CUBE_MAP, "cube map"}};
  for (int unit = 0; unit < 16; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    for (const Target& target : kTargets) {
      if (GLint bound = integer(target.binding)) {
        report(std::string(target.name) + " texture " + std::to_string(bound) + " bound on unit " +
               std::to_string(unit));
      }
    }
  }
  glActiveTexture(static_cast<GLenum>(activeUnit));

  if (GLint vao = integer(GL_VERTEX_ARRAY_BINDING)) report("vertex array " + std::to_string(vao) + " bound");
  if (GLint buffer = integer(GL_ARRAY_BUFFER_BINDING)) report("array buffer " + std::to_string(buffer) + " bound");
  if (GLint buffer = integer(GL_PIXEL_PACK_BUFFER_BINDING))
    report("pixel-pack buffer " + std::to_string(buffer) + " bound");
  if (GLint buffer = integer(GL_PIXEL_UNPACK_BUFFER_BINDING))
    report("pixel-unpack buffer " + std::to_string(buffer) + " bound");
  if (GLint buffer = integer(GL_UNIFORM_BUFFER_BINDING)) report("uniform buffer " + std::to_string(buffer) + " bound");

  if (glIsEnabled(GL_BLEND)) report("blending is on");
  if (glIsEnabled(GL_DEPTH_TEST)) report("depth test is on");
  if (glIsEnabled(GL_CULL_FACE)) report("face culling is on");
  if (glIsEnabled(GL_SCISSOR_TEST)) report("scissor test is on");
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  if (!mask[0] || !mask[1] || !mask[2] || !mask[3]) report("colour mask is not all on");

  const GLint draw = integer(GL_DRAW_FRAMEBUFFER_BINDING);
  const GLint read = integer(GL_READ_FRAMEBUFFER_BINDING);
  if (static_cast<GLuint>(draw) != hostFramebuffer) {
    report("draw framebuffer is " + std::to_string(draw) + ", the host's is " + std::to_string(hostFramebuffer));
  }
  if (static_cast<GLuint>(read) != hostFramebuffer) {
    report("read framebuffer is " + std::to_string(read) + ", the host's is " + std::to_string(hostFramebuffer));
  }
  const std::array<GLint, 4> now = CurrentViewport();
  if (now != viewport) {
    char text[160];
    std::snprintf(text, sizeof text, "viewport is {%d, %d, %d, %d}, was {%d, %d, %d, %d}", now[0], now[1], now[2],
                  now[3], viewport[0], viewport[1], viewport[2], viewport[3]);
    report(text);
  }
  return problems;
}

size_t CountLiveGLObjects(GLuint maxName) {
  size_t count = 0;
  for (GLuint name = 1; name <= maxName; ++name) {
    count += glIsProgram(name) ? 1 : 0;
    count += glIsShader(name) ? 1 : 0;
    count += glIsBuffer(name) ? 1 : 0;
    count += glIsVertexArray(name) ? 1 : 0;
    count += glIsTexture(name) ? 1 : 0;
    count += glIsFramebuffer(name) ? 1 : 0;
    count += glIsRenderbuffer(name) ? 1 : 0;
    count += glIsQuery(name) ? 1 : 0;
  }
  return count;
}

std::string DrainGLErrors() {
  std::string errors;
  for (int i = 0; i < 32; ++i) {
    GLenum error = glGetError();
    if (error == GL_NO_ERROR) break;
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X ", error);
    errors += text;
  }
  return errors;
}

std::string CurrentRenderer() {
  const GLubyte* name = glGetString(GL_RENDERER);
  return name ? std::string(reinterpret_cast<const char*>(name)) : std::string();
}

bool CurrentRendererIs(const std::string& driver) {
  return CurrentRenderer().rfind(driver, 0) == 0;
}

}  // namespace zub::host
