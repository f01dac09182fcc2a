// Drawing the debris pieces over the effect image: the final picture of a frame with debris, written
// into the framebuffer bound at the call over the host's viewport. A small binning pass first marks,
// per 16 x 16-pixel screen tile, the pieces whose reach (or floor shadow) can touch the tile; the
// render pass then visits, at each pixel and in index order, only the pieces of its tile (a tile
// without pieces takes the effect image alone). The reference form visits all 96 pieces for every
// pixel and draws the same picture bit for bit. Each shape has its own render programs, made on first use.
#ifndef ZUB_BODIES_DEBRIS_RENDER_H
#define ZUB_BODIES_DEBRIS_RENDER_H

#include <GL/glew.h>

#include <array>

#include "bodies/debris_materials.h"
#include "pipeline/pass_program.h"
#include "pipeline/render_target.h"
#include "shell/screen_quad.h"

namespace zub {

inline constexpr int kDebrisPieceCount = 96;
inline constexpr int kDebrisBinTilePixels = 16;
inline constexpr int kDebrisShapeCount = 9;

// What one render pass reads. Textures are not owned.
struct DebrisDrawInputs {
  GLuint effectImage = 0;          // premultiplied, any size: sampled bilinearly at the viewport's uv (it upscales)
  GLuint atlas = 0;                // 384 x 256, piece i in tile (i mod 12, i div 12)
  GLuint state[4] = {0, 0, 0, 0};  // the four 96 x 1 RGBA32F state textures of the new state
  const DebrisMaterial* material = nullptr;
  float lastDt = 1.f / 60.f;  // the frame time step
  float aspect = 1.7778f;     // effect image width / height
  float ptime = 0.f;          // the particle clock
};

class DebrisRenderer {
 public:
  // Compiles the binning program; a shape's render programs are compiled on their first draw. False
  // when it fails; the program cache remembers the failure, so it is not retried.
  bool CompilePrograms();
  // Drops the programs and the bin target.
  void Release();
  bool Ready() const { return binProgram_.Ready(); }

  // Draws into the framebuffer bound now, over `viewport` (the host's); makes or remakes the bin
  // target when the viewport's size changes. False when it cannot (nothing was drawn then): no bin
  // target, or the material's shape program does not compile.
  // Blending is expected off. The framebuffer bindings and the viewport found at the call are kept;
  // every texture unit bound is unbound again, unit 0 left active, no program left in use.
  bool Draw(const DebrisDrawInputs& inputs, const ScreenQuad& quad, const GLint viewport[4]);
  // The reference form: every pixel visits all 96 pieces. For the tests and the benchmark.
  bool DrawAllPieces(const DebrisDrawInputs& inputs, const ScreenQuad& quad, const GLint viewport[4]);

  // The bin texture (RGBA32UI, one texel per tile: rgb the 96-piece mask) of the last Draw; 0 before.
  GLuint BinTexture() const { return bins_.texture(); }

 private:
  // The binned or all-pieces program of the material's shape, compiled now if it is not yet; null when
  // it does not compile.
  const PassProgram* ShapeProgram(const DebrisMaterial& material, bool binned);
  void SetDrawUniforms(const PassProgram& program, const DebrisDrawInputs& inputs) const;

  PassProgram binProgram_;
  std::array<PassProgram, kDebrisShapeCount> binnedPrograms_;  // visit the pieces of the pixel's tile
  std::array<PassProgram, kDebrisShapeCount> allPiecesPrograms_;  // visit every piece
  RenderTarget bins_;                                             // one texel per tile
};

}  // namespace zub

#endif
