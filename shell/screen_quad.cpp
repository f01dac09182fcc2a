#include "shell/screen_quad.h"

#include <cstdint>

namespace zub {
namespace {

constexpr GLfloat kVertices[6][5] = {
    {0.f, 1.f, -1.f, 1.f, 0.f},  {1.f, 1.f, 1.f, 1.f, 0.f}, {0.f, 0.f, -1.f, -1.f, 0.f},
    {0.f, 0.f, -1.f, -1.f, 0.f}, {1.f, 1.f, 1.f, 1.f, 0.f}, {1.f, 0.f, 1.f, -1.f, 0.f},
};
constexpr GLsizei kStride = 5 * sizeof(GLfloat);

}  // namespace

bool ScreenQuad::Create() {
  Release();
  GLVertexArray vertexArray = MakeVertexArray();
  GLBuffer buffer = MakeBuffer();
  if (!vertexArray || !buffer) return false;
  glBindVertexArray(vertexArray.get());
  glBindBuffer(GL_ARRAY_BUFFER, buffer.get());
  glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride,
                        reinterpret_cast<const void*>(std::uintptr_t{2 * sizeof(GLfloat)}));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  vertexArray_ = std::move(vertexArray);
  buffer_ = std::move(buffer);
  return true;
}

void ScreenQuad::Release() {
  vertexArray_.Reset();
  buffer_.Reset();
}

void ScreenQuad::Draw() const {
  glBindVertexArray(vertexArray_.get());
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindVertexArray(0);
}

}  // namespace zub
