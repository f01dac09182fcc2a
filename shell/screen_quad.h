// The full-screen quad every pass draws: two triangles of (u, v, x, y, z) vertices, positions at
// attribute 0 and uv at attribute 1, uv (0, 0) at the bottom-left corner.
#ifndef ZUB_SHELL_SCREEN_QUAD_H
#define ZUB_SHELL_SCREEN_QUAD_H

#include "shell/gl_objects.h"

namespace zub {

class ScreenQuad {
 public:
  // Makes the vertex array and buffer in the current context; false when GL could not make them.
  bool Create();
  void Release();
  bool Ready() const { return static_cast<bool>(vertexArray_); }
  // Binds the vertex array, draws six vertices and unbinds.
  void Draw() const;

 private:
  GLVertexArray vertexArray_;
  GLBuffer buffer_;
};

}  // namespace zub

#endif
