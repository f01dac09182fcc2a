// The GL work the player does around the plugin's call: the input fitted into the output's size (aspect
// kept, transparent around, as the renderer fits its inputs), and the output laid over the input's own
// picture (--over input). Everything here runs in the output window's context.
#ifndef ZUB_TOOLS_FFGL_PLAY_OUTPUT_GL_H
#define ZUB_TOOLS_FFGL_PLAY_OUTPUT_GL_H

#include <string>

#include "host/host_gl.h"

namespace zub::play {

// Clears `into` to transparent and draws the texture `width` x `height` into it, fitted inside with the
// aspect kept and centred, filtered linearly. `reader` is a framebuffer the texture is attached to for
// reading.
void BlitFitted(GLuint reader, GLuint texture, int width, int height, const host::HostFramebuffer& into);

// Premultiplied `over` laid on the opaque `under` (textures of the target's size): over + under (1 - alpha),
// opaque.
class OverComposite {
 public:
  // Compiles the program; false with the driver's reason.
  bool Create(std::string* error);
  void Draw(GLuint over, GLuint under, const host::HostFramebuffer& into) const;
  void Reset();

 private:
  GLProgram program_;
  GLVertexArray empty_;  // the core profile draws only with a vertex array bound; the corners are computed
  GLint overLocation_ = -1, underLocation_ = -1;
};

}  // namespace zub::play

#endif
