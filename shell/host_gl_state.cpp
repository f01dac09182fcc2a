#include "shell/host_gl_state.h"

#include <iterator>

namespace zub {
namespace {

struct Switch {
  GLenum capability;
  GLboolean baseline;
};

// Everything here is off in the default state but dithering. Primitive restart plays no part (no
// indexed draws), nor the point-sprite origin (no program reads gl_PointCoord); the point-size mode
// is the tile draws' own to set.
constexpr Switch kSwitchBaselines[] = {
    {GL_CULL_FACE, GL_FALSE},  // the quads are wound clockwise
    {GL_COLOR_LOGIC_OP, GL_FALSE},
    {GL_DEPTH_TEST, GL_FALSE},  // a host framebuffer may have depth and stencil buffers
    {GL_STENCIL_TEST, GL_FALSE},
    {GL_SCISSOR_TEST, GL_FALSE},
    {GL_RASTERIZER_DISCARD, GL_FALSE},
    {GL_POLYGON_SMOOTH, GL_FALSE},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, GL_FALSE},  // these four and sample shading: a multisampled host framebuffer
    {GL_SAMPLE_ALPHA_TO_ONE, GL_FALSE},
    {GL_SAMPLE_COVERAGE, GL_FALSE},
    {GL_SAMPLE_MASK, GL_FALSE},
    {GL_SAMPLE_SHADING, GL_FALSE},
    {GL_DITHER, GL_TRUE},
    {GL_CLIP_DISTANCE0, GL_FALSE},  // no vertex stage writes gl_ClipDistance
    {GL_CLIP_DISTANCE0 + 1, GL_FALSE},
    {GL_CLIP_DISTANCE0 + 2, GL_FALSE},
    {GL_CLIP_DISTANCE0 + 3, GL_FALSE},
    {GL_CLIP_DISTANCE0 + 4, GL_FALSE},
    {GL_CLIP_DISTANCE0 + 5, GL_FALSE},
    {GL_CLIP_DISTANCE0 + 6, GL_FALSE},
    {GL_CLIP_DISTANCE0 + 7, GL_FALSE},
};
static_assert(std::size(kSwitchBaselines) == ScopedPluginGLState::kSwitches, "one record per switch");
constexpr int kScissorSwitch = 4;
static_assert(kSwitchBaselines[kScissorSwitch].capability == GL_SCISSOR_TEST, "the scissor's record");

void SetSwitch(GLenum capability, GLboolean on) {
  if (on) {
    glEnable(capability);
  } else {
    glDisable(capability);
  }
}

constexpr GLenum kUnpackStore[] = {GL_UNPACK_ALIGNMENT,  GL_UNPACK_ROW_LENGTH,   GL_UNPACK_SKIP_PIXELS,
                                   GL_UNPACK_SKIP_ROWS,  GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES,
                                   GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST};
constexpr GLint kDefaultUnpackStore[] = {4, 0, 0, 0, 0, 0, GL_FALSE, GL_FALSE};
static_assert(std::size(kUnpackStore) == ScopedDefaultUnpackStore::kSettings &&
                  std::size(kDefaultUnpackStore) == ScopedDefaultUnpackStore::kSettings,
              "one default per setting");

}  // namespace

ScopedPluginGLState::ScopedPluginGLState() {
  for (int i = 0; i < kSwitches; ++i) {
    const Switch& onOff = kSwitchBaselines[i];
    switchOn_[i] = glIsEnabled(onOff.capability);
    if (switchOn_[i] != onOff.baseline) SetSwitch(onOff.capability, onOff.baseline);
  }
  if (switchOn_[kScissorSwitch]) {
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    scissor_ = ScissorBox{true, box[0], box[1], box[2], box[3]};
  }

  // Blending and colour masks are per draw buffer: the plugin's framebuffers draw into several at once.
  for (int i = 0; i < kDrawBuffers; ++i) {
    const auto buffer = static_cast<GLuint>(i);
    blendOn_[i] = glIsEnabledi(GL_BLEND, buffer);
    if (blendOn_[i]) glDisablei(GL_BLEND, buffer);
    glGetBooleani_v(GL_COLOR_WRITEMASK, buffer, colourMask_[i]);
    colourMasked_[i] = !(colourMask_[i][0] && colourMask_[i][1] && colourMask_[i][2] && colourMask_[i][3]);
    if (colourMasked_[i]) glColorMaski(buffer, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  glGetIntegerv(GL_POLYGON_MODE, polygonMode_);
  if (polygonMode_[0] != GL_FILL) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

  // A sampler object on a unit overrides the filtering and wrapping of the texture the pass binds
  // there. The passes unbind their textures after drawing: the host's come back at the end.
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit_);
  for (int unit = 0; unit < kTextureUnits; ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures_[unit]);
    glGetIntegerv(GL_SAMPLER_BINDING, &samplers_[unit]);
    if (samplers_[unit] != 0) glBindSampler(static_cast<GLuint>(unit), 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
  // With a pixel-unpack buffer bound, making a texture reads from that buffer.
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
  if (unpackBuffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

ScopedPluginGLState::~ScopedPluginGLState() {
  if (unpackBuffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer_));
  if (arrayBuffer_ != 0) glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
  if (vertexArray_ != 0) glBindVertexArray(static_cast<GLuint>(vertexArray_));
  // A host that deleted its current program keeps it alive only while it stays current: once the
  // plugin's drawing replaced it, it is gone, and binding its name again would be an error.
  if (program_ != 0 && glIsProgram(static_cast<GLuint>(program_))) glUseProgram(static_cast<GLuint>(program_));
  for (int unit = 0; unit < kTextureUnits; ++unit) {
    if (samplers_[unit] != 0) glBindSampler(static_cast<GLuint>(unit), static_cast<GLuint>(samplers_[unit]));
    if (textures_[unit] != 0) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures_[unit]));
    }
  }
  glActiveTexture(static_cast<GLenum>(activeUnit_));

  if (polygonMode_[0] != GL_FILL) glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode_[0]));
  for (int i = 0; i < kDrawBuffers; ++i) {
    if (blendOn_[i]) glEnablei(GL_BLEND, static_cast<GLuint>(i));
    if (colourMasked_[i]) {
      glColorMaski(static_cast<GLuint>(i), colourMask_[i][0], colourMask_[i][1], colourMask_[i][2], colourMask_[i][3]);
    }
  }
  for (int i = 0; i < kSwitches; ++i) {
    if (switchOn_[i] != kSwitchBaselines[i].baseline) SetSwitch(kSwitchBaselines[i].capability, switchOn_[i]);
  }
}

ScopedDefaultUnpackStore::ScopedDefaultUnpackStore() {
  for (int i = 0; i < kSettings; ++i) {
    glGetIntegerv(kUnpackStore[i], &found_[i]);
    if (found_[i] != kDefaultUnpackStore[i]) glPixelStorei(kUnpackStore[i], kDefaultUnpackStore[i]);
  }
}

ScopedDefaultUnpackStore::~ScopedDefaultUnpackStore() {
  for (int i = 0; i < kSettings; ++i) {
    if (found_[i] != kDefaultUnpackStore[i]) glPixelStorei(kUnpackStore[i], found_[i]);
  }
}

}  // namespace zub
