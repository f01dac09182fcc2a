// The GL state between the host and the plugin. A host may call with any state its own drawing left
// behind (blending, culling, colour masks, sampler objects, a pixel-unpack buffer, ...). For the length
// of each host call that touches GL, the plugin works from its own baseline, and the host gets back
// every piece of state as it was.
#ifndef ZUB_SHELL_HOST_GL_STATE_H
#define ZUB_SHELL_HOST_GL_STATE_H

#include "platform/gl_api.h"

#include "shell/plugin_base.h"

namespace zub {

// Records the host's state that the plugin's drawing depends on or changes, sets the plugin's
// baseline where the host's differs (the context's default state, with no sampler objects and no
// pixel-unpack buffer bound) and restores the host's on destruction. The scissor is turned off: the
// plugin's own targets are not the host's framebuffer; the passes that draw into the host's
// framebuffer put the host's scissor back for that draw (HostScissor()). The host's framebuffer
// bindings and viewport are the passes' to keep, and its sRGB write setting is left alone: it belongs
// to the host's framebuffer (the plugin's own targets have linear formats, where it does nothing).
// A few dozen queries; no allocation.
class ScopedPluginGLState {
 public:
  ScopedPluginGLState();
  ~ScopedPluginGLState();
  ScopedPluginGLState(const ScopedPluginGLState&) = delete;
  ScopedPluginGLState& operator=(const ScopedPluginGLState&) = delete;

  const ScissorBox& HostScissor() const { return scissor_; }

  // The texture units the passes bind (0 to 15), and the draw buffers the plugin's framebuffers draw
  // into (the host's framebuffer receives only the first); later draw buffers are neither read nor set.
  static constexpr int kTextureUnits = 16;
  static constexpr int kDrawBuffers = 4;
  static constexpr int kSwitches = 21;

 private:
  GLboolean switchOn_[kSwitches];
  GLboolean blendOn_[kDrawBuffers];
  GLboolean colourMask_[kDrawBuffers][4];
  bool colourMasked_[kDrawBuffers];
  GLint polygonMode_[2] = {GL_FILL, GL_FILL};
  GLint textures_[kTextureUnits];
  GLint samplers_[kTextureUnits];
  GLint activeUnit_ = GL_TEXTURE0;
  GLint program_ = 0;
  GLint vertexArray_ = 0;
  GLint arrayBuffer_ = 0;
  GLint unpackBuffer_ = 0;
  ScissorBox scissor_;
};

// The default pixel-unpack store (alignment 4, no row length, skips or byte swapping) for an upload
// from client memory; the store found is restored.
class ScopedDefaultUnpackStore {
 public:
  ScopedDefaultUnpackStore();
  ~ScopedDefaultUnpackStore();
  ScopedDefaultUnpackStore(const ScopedDefaultUnpackStore&) = delete;
  ScopedDefaultUnpackStore& operator=(const ScopedDefaultUnpackStore&) = delete;

  static constexpr int kSettings = 8;

 private:
  GLint found_[kSettings];
};

}  // namespace zub

#endif
