/*
 * Fits a texture into a framebuffer and lays one picture over another with a small shader program.
 * BlitFitted stands alone and needs no shader. OverComposite needs a successful Create before
 * Draw, and its GL objects live until Reset or destruction. Both drawing calls leave framebuffer 0
 * bound, so the caller must bind its own target again.
 */
#include "tools/ffgl_play/output_gl.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tools/ffgl_render/picture.h"

namespace zub::play {

namespace {

// One triangle over the whole target: its corners from the vertex number alone.
constexpr char kVertex[] = R"(#version 410 core
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// texelFetch reads the same pixel in both pictures without filtering or scaling. With over 0.3 at
// alpha 0.5 and under 0.8 the result is 0.3 + 0.8 * 0.5 = 0.7.
constexpr char kFragment[] = R"(#version 410 core
uniform sampler2D overPicture;
uniform sampler2D underPicture;
out vec4 colour;
void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  vec4 over = texelFetch(overPicture, pixel, 0);
  vec3 under = texelFetch(underPicture, pixel, 0).rgb;
  colour = vec4(over.rgb + under * (1.0 - over.a), 1.0);
}
)";

// Gives back an empty shader on failure, which Create tests for, with the driver's log in `error`.
GLShader CompileStage(GLenum stage, const char* source, std::string* error) {
  GLShader shader(glCreateShader(stage));
  const GLuint name = shader.get();
  glShaderSource(name, 1, &source, nullptr);
  glCompileShader(name);
  GLint compiled = GL_FALSE;
  glGetShaderiv(name, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) return shader;
  GLint length = 0;
  glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
  // At least one zeroed byte, so an empty log still reads as a terminated string.
  std::vector<char> log(static_cast<size_t>(std::max(length, 1)));
  glGetShaderInfoLog(name, static_cast<GLsizei>(log.size()), nullptr, log.data());
  *error = std::string("the compositing shader did not compile: ") + log.data();
  return GLShader();
}

}  // namespace

void BlitFitted(GLuint reader, GLuint texture, int width, int height, const host::HostFramebuffer& into) {
  const render::FitRect fit = render::FitInside(width, height, into.width(), into.height());
  // The blit covers only the fitted rectangle, so the bars around it keep what this clear leaves.
  into.Clear(0, 0, 0, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, reader);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, into.framebuffer());
  glBlitFramebuffer(0, 0, width, height, fit.left, fit.bottom, fit.left + fit.width, fit.bottom + fit.height,
                    GL_COLOR_BUFFER_BIT, GL_LINEAR);
  // GL_FRAMEBUFFER resets the read and draw bindings together; the texture stays attached to
  // `reader`.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool OverComposite::Create(std::string* error) {
  const GLShader vertex = CompileStage(GL_VERTEX_SHADER, kVertex, error);
  if (!vertex) return false;
  const GLShader fragment = CompileStage(GL_FRAGMENT_SHADER, kFragment, error);
  if (!fragment) return false;
  GLProgram program(glCreateProgram());
  glAttachShader(program.get(), vertex.get());
  glAttachShader(program.get(), fragment.get());
  glLinkProgram(program.get());
  // A shader still attached would outlive its handle until the program went; detached, both can be
  // freed on return.
  glDetachShader(program.get(), vertex.get());
  glDetachShader(program.get(), fragment.get());
  GLint linked = GL_FALSE;
  glGetProgramiv(program.get(), GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    *error = "the compositing program did not link";
    return false;
  }
  overLocation_ = glGetUniformLocation(program.get(), "overPicture");
  underLocation_ = glGetUniformLocation(program.get(), "underPicture");
  // Stored only once linked, so a failed Create leaves the members as they were. The locations are
  // read before the move empties `program`.
  program_ = std::move(program);
  empty_ = MakeVertexArray();
  return true;
}

void OverComposite::Draw(GLuint over, GLuint under, const host::HostFramebuffer& into) const {
  into.Bind();
  glUseProgram(program_.get());
  // Samplers take texture unit numbers, not texture names: `over` is on unit 0 and `under` on unit
  // 1, as bound below.
  glUniform1i(overLocation_, 0);
  glUniform1i(underLocation_, 1);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, under);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, over);
  glBindVertexArray(empty_.get());
  // Vertices 0, 1 and 2 land on (-1, -1), (3, -1) and (-1, 3), a triangle that covers the whole
  // target.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Unit 0 is made active again, so later texture binds land where GL starts by default.
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Must run while the context that made the objects is current; Draw needs a new Create afterwards.
void OverComposite::Reset() {
  program_.Reset();
  empty_.Reset();
}

}  // namespace zub::play
