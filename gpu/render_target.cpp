/*
 * Creates textures and framebuffers for offscreen drawing and puts back the GL bindings that
 * creation disturbs. Both framebuffer-building Create functions work on local owners and move them
 * into the members only after the completeness check, so an early return leaves the object empty.
 * BindForDrawing changes the framebuffer and viewport without restoring them; callers such as
 * RenderTarget::Clear hold the scoped guards around it. Those guards query state in their
 * constructors, so they must be made before the change.
 */
#include "gpu/render_target.h"

#include "shell/host_gl_state.h"

namespace zub {
namespace {

static_assert(MultiTargetFramebuffer::kMaxTargets <= ScopedPluginGLState::kDrawBuffers,
              "the host-state guard clears blending and colour masks on every draw buffer drawn into");

struct FormatInfo {
  GLenum internalFormat;
  GLenum pixelFormat;
  GLenum type;
  GLint filter;  // an integer texture is incomplete under linear filtering
};

FormatInfo Describe(TargetFormat format) {
  switch (format) {
    case TargetFormat::RG16F: return {GL_RG16F, GL_RG, GL_FLOAT, GL_LINEAR};
    case TargetFormat::RGBA16F: return {GL_RGBA16F, GL_RGBA, GL_FLOAT, GL_LINEAR};
    case TargetFormat::RGBA32F: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, GL_LINEAR};
    case TargetFormat::RGBA32UI: return {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, GL_NEAREST};
    // Leaves the switch for the return below, which also serves a value outside the enum, so every
    // path returns.
    case TargetFormat::RGBA8: break;
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR};
}

}  // namespace

void DiscardPendingErrors() {
  // Bounded at 16 reads, because a lost context may go on reporting errors and an open loop would
  // then hang.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

bool RenderTarget::Create(int width, int height, TargetFormat format) {
  Release();
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // The old objects are already released here, so a refused size leaves the target empty, not at
  // its former size.
  if (width <= 0 || height <= 0 || width > maxSize || height > maxSize) return false;

  DiscardPendingErrors();
  GLint previousTexture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
  GLTexture texture = MakeTexture();
  if (!texture) return false;
  const FormatInfo info = Describe(format);
  glBindTexture(GL_TEXTURE_2D, texture.get());
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info.internalFormat), width, height, 0, info.pixelFormat, info.type,
               nullptr);
  const bool stored = glGetError() == GL_NO_ERROR;  // out of memory shows here
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, info.filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, info.filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Restored before `stored` is tested, so the failure return leaves the caller's texture binding
  // in place too.
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
  if (!stored) return false;

  GLFramebuffer framebuffer = MakeFramebuffer();
  if (!framebuffer) return false;
  bool complete = false;
  {
    // The guard's block ends before a failed framebuffer is destroyed, so the caller's bindings
    // are already back when it is deleted.
    ScopedFramebufferBinding keep;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.get(), 0);
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  if (!complete) return false;
  texture_ = std::move(texture);
  framebuffer_ = std::move(framebuffer);
  width_ = width;
  height_ = height;
  return true;
}

void RenderTarget::Release() {
  // The framebuffer goes first: GL keeps a deleted texture's storage while a framebuffer that is
  // not bound still has it attached.
  framebuffer_.Reset();
  texture_.Reset();
  width_ = height_ = 0;
}

void RenderTarget::BindForDrawing() const {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
  glViewport(0, 0, width_, height_);
}

void RenderTarget::Clear() const {
  if (!Exists()) return;
  ScopedFramebufferBinding keepFramebuffers;
  ScopedViewport keepViewport;
  BindForDrawing();
  ClearBoundColour();
}

bool PingPongPair::Create(int width, int height, TargetFormat format) {
  // If the second member fails, the first is released as well, so Create leaves both members or
  // neither.
  if (members_[0].Create(width, height, format) && members_[1].Create(width, height, format)) return true;
  Release();
  return false;
}

void PingPongPair::Release() {
  members_[0].Release();
  members_[1].Release();
}

void PingPongPair::Clear() const {
  members_[0].Clear();
  members_[1].Clear();
}

bool MultiTargetFramebuffer::Create(std::initializer_list<std::reference_wrapper<const RenderTarget>> targets) {
  Release();
  if (targets.size() == 0 || targets.size() > kMaxTargets) return false;
  const RenderTarget& first = *targets.begin();
  for (const RenderTarget& target : targets) {
    // GL accepts attachments of unequal size and draws only into their common area, so sizes are
    // compared here: 640x360 beside 320x180 is refused.
    if (!target.Exists() || target.width() != first.width() || target.height() != first.height()) return false;
  }
  GLFramebuffer framebuffer = MakeFramebuffer();
  if (!framebuffer) return false;
  bool complete = false;
  {
    ScopedFramebufferBinding keep;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.get());
    GLenum attachments[kMaxTargets] = {};
    GLsizei count = 0;
    for (const RenderTarget& target : targets) {
      attachments[count] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(count);
      glFramebufferTexture2D(GL_FRAMEBUFFER, attachments[count], GL_TEXTURE_2D, target.texture(), 0);
      ++count;
    }
    // A new framebuffer draws into attachment 0 alone, so outputs 1 and up would be lost without
    // this list; three targets give attachments 0, 1 and 2.
    glDrawBuffers(count, attachments);  // framebuffer state: kept with this framebuffer
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  if (!complete) return false;
  framebuffer_ = std::move(framebuffer);
  width_ = first.width();
  height_ = first.height();
  attachments_ = static_cast<int>(targets.size());
  return true;
}

void MultiTargetFramebuffer::Release() {
  framebuffer_.Reset();
  width_ = height_ = attachments_ = 0;
}

void MultiTargetFramebuffer::BindForDrawing() const {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
  glViewport(0, 0, width_, height_);
}

void MultiTargetFramebuffer::ClearBound() const {
  const GLfloat transparent[4] = {0.f, 0.f, 0.f, 0.f};
  // `buffer` indexes the draw buffer list, which Create filled in attachment order, so this
  // framebuffer must be the one bound. An empty object has attachments_ 0 and clears nothing.
  for (GLint buffer = 0; buffer < attachments_; ++buffer) glClearBufferfv(GL_COLOR, buffer, transparent);
}

// Scissor and colour masks limit this clear as they do a draw, so both must be open for the whole
// attachment to be emptied.
void ClearBoundColour() {
  const GLfloat transparent[4] = {0.f, 0.f, 0.f, 0.f};
  glClearBufferfv(GL_COLOR, 0, transparent);  // leaves the context's clear colour alone
}

// Draw and read bindings are saved apart because binding GL_FRAMEBUFFER replaces both, and the
// caller may have had a different framebuffer on each.
ScopedFramebufferBinding::ScopedFramebufferBinding() {
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
}

ScopedFramebufferBinding::~ScopedFramebufferBinding() {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
}

ScopedScissor::ScopedScissor(const ScissorBox& box) : applied_(box.enabled) {
  if (!applied_) return;
  wasOn_ = glIsEnabled(GL_SCISSOR_TEST);
  glGetIntegerv(GL_SCISSOR_BOX, found_);
  glScissor(box.x, box.y, box.width, box.height);
  glEnable(GL_SCISSOR_TEST);
}

ScopedScissor::~ScopedScissor() {
  if (!applied_) return;
  // The box is state of its own, kept while the test is off, so it is put back in either case; the
  // test is turned off only if it was off before.
  glScissor(found_[0], found_[1], found_[2], found_[3]);
  if (!wasOn_) glDisable(GL_SCISSOR_TEST);
}

// Only a guard that really turned the test off turns it on again, so in nested use the inner one
// does nothing and the outer one restores.
ScopedScissorOff::ScopedScissorOff(bool off) : turnedOff_(off && glIsEnabled(GL_SCISSOR_TEST)) {
  if (turnedOff_) glDisable(GL_SCISSOR_TEST);
}

ScopedScissorOff::~ScopedScissorOff() {
  if (turnedOff_) glEnable(GL_SCISSOR_TEST);
}

ScopedViewport::ScopedViewport() {
  glGetIntegerv(GL_VIEWPORT, viewport_);
}

ScopedViewport::~ScopedViewport() {
  glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
}

}  // namespace zub
