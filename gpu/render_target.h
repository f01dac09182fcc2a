// Offscreen render targets: one framebuffer with one 2D colour texture (linear filtering, clamp to
// edge, no mipmaps), ping-pong pairs of them, and scoped saving of the bindings a pass changes.
#ifndef ZUB_GPU_RENDER_TARGET_H
#define ZUB_GPU_RENDER_TARGET_H

#include <functional>
#include <initializer_list>

#include "shell/gl_objects.h"
#include "shell/plugin_base.h"

namespace zub {

// RGBA32UI holds bit masks: nearest filtering (read with texelFetch), never cleared (its pass writes
// every texel).
enum class TargetFormat { RGBA8, RG16F, RGBA16F, RGBA32F, RGBA32UI };

class RenderTarget {
 public:
  // Releases, then makes texture and framebuffer and checks completeness. On any failure nothing
  // is left behind and the target stays empty. The framebuffer and texture bindings are restored.
  bool Create(int width, int height, TargetFormat format);
  void Release();
  bool Exists() const { return static_cast<bool>(framebuffer_); }

  // Clears to (0, 0, 0, 0), keeping the caller's framebuffer bindings and viewport.
  void Clear() const;
  // Binds the framebuffer for drawing and sets the viewport to the whole target.
  void BindForDrawing() const;

  GLuint framebuffer() const { return framebuffer_.get(); }
  GLuint texture() const { return texture_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  GLTexture texture_;
  GLFramebuffer framebuffer_;
  int width_ = 0;
  int height_ = 0;
};

// Two targets and the index of the one holding the newest content. A pass reads Newest(), writes
// Next() and then calls Flip(). The index outlives the targets.
class PingPongPair {
 public:
  bool Create(int width, int height, TargetFormat format);
  void Release();
  bool Exists() const { return members_[0].Exists() && members_[1].Exists(); }
  void Clear() const;

  const RenderTarget& Newest() const { return members_[index_]; }
  const RenderTarget& Next() const { return members_[index_ ^ 1]; }
  RenderTarget& Member(int i) { return members_[i]; }
  const RenderTarget& Member(int i) const { return members_[i]; }
  void Flip() { index_ ^= 1; }
  int index() const { return index_; }

 private:
  RenderTarget members_[2];
  int index_ = 0;
};

// One framebuffer that draws into several targets of the same size at once, as colour attachments 0,
// 1, ... in the order given, for a program with that many outputs. The targets keep their textures;
// release this before them.
class MultiTargetFramebuffer {
 public:
  static constexpr int kMaxTargets = 4;
  // Releases, then makes the framebuffer over the targets' textures and checks completeness; on
  // failure (or with more than kMaxTargets) it stays empty. The framebuffer bindings are restored.
  bool Create(std::initializer_list<std::reference_wrapper<const RenderTarget>> targets);
  void Release();
  bool Exists() const { return static_cast<bool>(framebuffer_); }
  // Binds the framebuffer for drawing and sets the viewport to the whole of the targets.
  void BindForDrawing() const;
  // Sets every attachment of the bound framebuffer to transparent black.
  void ClearBound() const;

 private:
  GLFramebuffer framebuffer_;
  int width_ = 0;
  int height_ = 0;
  int attachments_ = 0;
};

// Empties the context's error queue before calls whose own errors are to be judged. An error the host
// left pending would otherwise be taken for a failure of those calls; GL cannot put it back, so it is
// dropped.
void DiscardPendingErrors();

// Clears colour attachment 0 of the bound draw framebuffer to (0, 0, 0, 0).
void ClearBoundColour();

// Restores the draw and read framebuffer bindings found at construction.
class ScopedFramebufferBinding {
 public:
  ScopedFramebufferBinding();
  ~ScopedFramebufferBinding();
  ScopedFramebufferBinding(const ScopedFramebufferBinding&) = delete;
  ScopedFramebufferBinding& operator=(const ScopedFramebufferBinding&) = delete;

 private:
  GLint draw_ = 0;
  GLint read_ = 0;
};

// Turns the scissor on with `box` when the box is on (for drawing into the host's framebuffer inside
// the host's scissor); restores the scissor found.
class ScopedScissor {
 public:
  explicit ScopedScissor(const ScissorBox& box);
  ~ScopedScissor();
  ScopedScissor(const ScopedScissor&) = delete;
  ScopedScissor& operator=(const ScopedScissor&) = delete;

 private:
  bool applied_;
  GLboolean wasOn_ = GL_FALSE;
  GLint found_[4] = {0, 0, 0, 0};
};

// Turns the scissor off, when `off`, for drawing into the plugin's own targets, where a scissor set for
// the host's framebuffer has no say; turns it back on if it was.
class ScopedScissorOff {
 public:
  explicit ScopedScissorOff(bool off = true);
  ~ScopedScissorOff();
  ScopedScissorOff(const ScopedScissorOff&) = delete;
  ScopedScissorOff& operator=(const ScopedScissorOff&) = delete;

 private:
  bool turnedOff_;
};

// Restores the viewport found at construction.
class ScopedViewport {
 public:
  ScopedViewport();
  ~ScopedViewport();
  ScopedViewport(const ScopedViewport&) = delete;
  ScopedViewport& operator=(const ScopedViewport&) = delete;

 private:
  GLint viewport_[4] = {0, 0, 0, 0};
};

}  // namespace zub

#endif
