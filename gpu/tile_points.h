// Drawing a pass tile by tile: one square point sprite per tile of a viewport, made from the vertex
// index alone, so that a vertex stage can send each tile to the program of its kind. A point is
// clipped by its centre, so the points are drawn over a viewport of whole tiles from the real one's
// corner, with a scissor that keeps the drawing inside the real viewport (and inside the host's own
// scissor when it has one). Two triangles per tile would do without, but llvmpipe shades the 4 x 4
// pixel blocks along each triangle pair's diagonal once for each triangle.
#ifndef ZUB_GPU_TILE_POINTS_H
#define ZUB_GPU_TILE_POINTS_H

#include "platform/gl_api.h"

namespace zub {

// The points of `tiles` tiles from the vertex array of no attributes given.
struct TilePoints {
  GLuint vertexArray;
  int tiles;
  void Draw() const;
};

// The framebuffer bound at the call, over whole tiles of `tilePixels` from the viewport's corner.
struct TileViewport {
  const GLint* viewport;
  int tilesX, tilesY, tilePixels;
  void BindForDrawing() const;
};

// Tiles of `pixels` across a side cover `size` pixels in this many.
int TilesCovering(int size, int pixels);

// The raster state of tile points for the length of a scope: point sizes from the vertex stage, and
// the scissor to the viewport within the host's scissor. The state found is restored.
class ScopedTileRaster {
 public:
  explicit ScopedTileRaster(const GLint viewport[4]);
  ~ScopedTileRaster();
  ScopedTileRaster(const ScopedTileRaster&) = delete;
  ScopedTileRaster& operator=(const ScopedTileRaster&) = delete;

 private:
  GLint scissor_[4] = {0, 0, 0, 0};
  GLboolean scissorWasOn_;
  GLboolean programPointSizeWasOn_;
};

// Whether this GL draws points as large as a tile of `pixels` (GL promises 1 pixel; desktop drivers
// far more); says so on the debugger output under `who` when not.
bool PointsCoverTiles(int pixels, const char* who);

}  // namespace zub

#endif
