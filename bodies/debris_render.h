// Drawing the debris pieces over the effect image: the final picture of a frame with debris, written
// into the framebuffer bound at the call over the host's viewport. A pass of one fragment per piece
// and value works out what of each piece does not depend on the pixel (its views: bounds, centre,
// spin, light, fades); a small binning pass then lists, per 16 x 16-pixel screen tile, the
// pieces whose reach can touch the tile and, apart, those whose floor shadow can fall on it. The render then draws each
// tile by the program of its kind: the effect image alone, the effect image with floor shadows, or the pieces of the
// tile visited in index order at each pixel. The reference form visits all 96 pieces for every pixel and draws the same
// picture bit for bit. Each shape has its own render programs, made on first use. Puffs that always
// glow are soft and large: on a large viewport their layers are shaded at a half or a third of its
// resolution and upsampled where they are smooth; the pixels upsampled from where they bend sharply (an
// edge in a puff's picture, a puff only a few texels wide) are shaded at the viewport's resolution,
// as the reference shades them. The picture is close to the reference but not bit for bit.
#ifndef ZUB_BODIES_DEBRIS_RENDER_H
#define ZUB_BODIES_DEBRIS_RENDER_H

#include "platform/gl_api.h"

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "bodies/debris_materials.h"
#include "gpu/pass_program.h"
#include "gpu/render_target.h"
#include "shell/screen_quad.h"

namespace zub {

inline constexpr int kDebrisPieceCount = 96;
inline constexpr int kDebrisBinTilePixels = 16;
inline constexpr int kDebrisShapeCount = 9;
// A render program for each shape, and one more for puffs that glow at least half and so are never lit.
inline constexpr int kDebrisDrawProgramCount = kDebrisShapeCount + 1;

// What one render pass reads. Textures are not owned.
struct DebrisDrawInputs {
  GLuint effectImage = 0;          // premultiplied, any size: sampled bilinearly at the viewport's uv (it upscales)
  GLuint atlas = 0;                // 384 x 256, piece i in tile (i mod 12, i div 12)
  GLuint state[4] = {0, 0, 0, 0};  // the four 96 x 1 RGBA32F state textures of the new state
  const DebrisMaterial* material = nullptr;
  float lastDt = 1.f / 60.f;  // the frame time step
  float aspect = 1.7778f;     // effect image width / height
  float ptime = 0.f;          // the particle clock
  ScissorBox hostScissor;     // the draw into the framebuffer bound at the call stays inside it, when on
  // The effect image drawn below full size: what of it is the input unchanged, with its shares, and the
  // host's input that takes its place (full_size_input.glsl); none when 0.
  GLuint keptInput = 0;
  GLuint keptWeights = 0;
  GLuint hostInput = 0;
  float hostMaxU = 1.f;
  float hostMaxV = 1.f;
};

class DebrisRenderer {
 public:
  // Compiles the views and binning programs and the render programs of tiles without pieces, and
  // makes the views target and the tile geometry's vertex array; a shape's own render programs are
  // compiled on their first draw. False when any fails; the program cache remembers a failed compile,
  // so it is not retried.
  bool CompilePrograms();
  // Compiles the render programs of the material's shape for tiles with pieces unless they are ready
  // (for glowing puffs, also those at reduced resolution); false when one does not compile (the program
  // cache remembers that). Draw needs them.
  bool CompileShape(const DebrisMaterial& material);
  // Drops the programs, the vertex array and the targets.
  void Release();
  bool Ready() const;

  // Draws into the framebuffer bound now, over `viewport` (the host's); makes or remakes the bin
  // target when the viewport's size changes. False when it cannot (nothing was drawn then): no bin
  // target, or the material's shape program does not compile.
  // Blending is expected off. The framebuffer bindings and the viewport found at the call are kept;
  // every texture unit bound is unbound again, unit 0 left active, no program left in use.
  bool Draw(const DebrisDrawInputs& inputs, const ScreenQuad& quad, const GLint viewport[4]);
  // The reference form: every pixel visits all 96 pieces. For the tests and the benchmark.
  bool DrawAllPieces(const DebrisDrawInputs& inputs, const ScreenQuad& quad, const GLint viewport[4]);

  // By how much Draw divides the resolution of a viewport `height` pixels high to shade the material's
  // layers: 1 (the exact render) unless glowing puffs, whose smallest size (mSizeMin) keeps at least
  // kPuffSamplesAcross samples across at 2 or 3. Newborns may be smaller still: where one is too
  // narrow to upsample, its layers bend sharply and it is shaded at full resolution.
  static int ShadingDivisor(const DebrisMaterial& material, int height);
  static constexpr float kPuffSamplesAcross = 6.f;
  static constexpr int kMaxShadingDivisor = 3;
  // The largest second difference of a layer's channel across a texel that is still upsampled: an
  // eighth of it, about, is the upsampling's error over a smooth puff.
  static constexpr float kRoughLimit = 2.f / 255.f;

  // Tests may change the fragment text of the shape programs (to one that does not compile); nothing
  // edits it otherwise.
  void EditShapeSource(std::function<void(std::string&)> edit) { editShapeSource_ = std::move(edit); }
  // Tests and the benchmark hold the reduced render against the exact one: set, Draw shades every
  // material at the viewport's resolution.
  void ShadeExactly(bool exact) { shadeExactly_ = exact; }

  // The bin textures (RGBA32UI, one texel per tile: rgb a 96-piece mask) of the last Draw, the pieces
  // in reach and those with floor shadows; 0 before.
  GLuint BinTexture() const { return bins_.texture(); }
  GLuint ShadowBinTexture() const { return shadowBins_.texture(); }

 private:
  // The program of tiles with pieces (binned) or of all pieces for the material's shape, compiled now
  // if it is not yet; null when it does not compile.
  const PassProgram* ShapeProgram(const DebrisMaterial& material, bool binned);
  // The pieces' views of this frame into pieceViews_, for the bins and the render.
  void DrawViews(const DebrisDrawInputs& inputs, const ScreenQuad& quad, const GLint viewport[4]);
  // Makes the bin targets and their framebuffer for a viewport of that many tiles, unless they exist.
  bool MakeBins(int tilesX, int tilesY);
  void SetDrawUniforms(const PassProgram& program, const DebrisDrawInputs& inputs, const GLint viewport[4]) const;
  // The programs of the render at reduced resolution, compiled now if they are not yet; false when one
  // does not compile.
  bool CompileReducedResolution();
  // Makes the two layer targets, their framebuffer and the roughness marks at that size, unless they exist.
  bool MakeLayers(int width, int height);
  // Draw's form for a material shaded at the viewport's resolution divided by `divisor`: the layers
  // into the layer targets, the marks of where they are rough, then the layers laid over the effect
  // image, the pixels upsampled from marks shaded there instead.
  bool DrawAtReducedResolution(const DebrisDrawInputs& inputs, const ScreenQuad& quad, const GLint viewport[4],
                               int divisor);
  // Views, bins over `binned` (the viewport, or its reduced size at the corner of the layer targets), then each
  // tile by the program of its kind, over whole tiles from `binned`'s corner, into `layers` or, when
  // null, the framebuffer bound at the call. False without bin targets.
  bool DrawTiles(const DebrisDrawInputs& inputs, const ScreenQuad& quad, const GLint viewport[4], const GLint binned[4],
                 const MultiTargetFramebuffer* layers, std::initializer_list<std::pair<const PassProgram*, int>> kinds);

  PassProgram viewsProgram_;
  PassProgram binProgram_;
  PassProgram plainTilesProgram_;   // tiles without pieces or floor shadows: the effect image alone
  PassProgram shadowTilesProgram_;  // tiles with floor shadows and no piece
  std::array<PassProgram, kDebrisDrawProgramCount> piecePrograms_;      // visit the pieces of the pixel's tile
  std::array<PassProgram, kDebrisDrawProgramCount> allPiecesPrograms_;  // visit every piece
  PassProgram puffLayersProgram_;  // at reduced resolution: tiles with glowing puffs, floor shadows apart
  PassProgram roughnessProgram_;   // marks where they bend too sharply to upsample
  PassProgram roughTilesProgram_;  // and the output's 16-pixel tiles those marks fall on
  // Lay the effect image between them, tile by tile of the output, by kind: bit 0 adds floor shadows
  // at full resolution, bit 1 shades the pixels upsampled from marked texels.
  static constexpr int kComposeKinds = 4;
  std::array<PassProgram, kComposeKinds> composePrograms_;
  GLVertexArray tileVertices_;                // no attributes: the tile vertex stage works from gl_VertexID
  RenderTarget pieceViews_;                   // 96 x 8, written by the views program
  RenderTarget bins_;                         // one texel per tile: the pieces in reach
  RenderTarget shadowBins_;                   // the pieces with floor shadows
  MultiTargetFramebuffer binFramebuffer_;     // both bins at once; released before them
  std::array<RenderTarget, 2> layers_;        // at reduced resolution: all in front of the effect image, all behind
  MultiTargetFramebuffer layersFramebuffer_;  // both at once; released before them
  RenderTarget roughness_;                    // 1 at their texels that the last pass does not upsample
  RenderTarget roughTiles_;                   // one texel per 16-pixel tile of the output: 1 where any falls
  std::function<void(std::string&)> editShapeSource_;
  bool shadeExactly_ = false;
};

}  // namespace zub

#endif
