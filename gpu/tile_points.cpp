/*
 * Draws a viewport as a grid of point sprites and sets the raster state they need. TilesCovering
 * gives the grid size and TileViewport a viewport rounded up to whole tiles. ScopedTileRaster must
 * be alive during the draw, to cut off the excess and let the vertex stage set point sizes.
 */
#include "gpu/tile_points.h"

#include <algorithm>
#include <string>

#include "platform/debug_output.h"

namespace zub {

void TilePoints::Draw() const {
  glBindVertexArray(vertexArray);
  glDrawArrays(GL_POINTS, 0, tiles);
  glBindVertexArray(0);
}

void TileViewport::BindForDrawing() const {
  glViewport(viewport[0], viewport[1], tilesX * tilePixels, tilesY * tilePixels);
}

int TilesCovering(int size, int pixels) {
  // Rounds up: 1080 pixels in tiles of 16 give 1095 / 16 = 68 tiles, which span 1088 pixels.
  return (size + pixels - 1) / pixels;
}

ScopedTileRaster::ScopedTileRaster(const GLint viewport[4])
    : scissorWasOn_(glIsEnabled(GL_SCISSOR_TEST)), programPointSizeWasOn_(glIsEnabled(GL_PROGRAM_POINT_SIZE)) {
  glGetIntegerv(GL_SCISSOR_BOX, scissor_);
  GLint x0 = viewport[0], y0 = viewport[1];
  GLint x1 = viewport[0] + viewport[2], y1 = viewport[1] + viewport[3];
  if (scissorWasOn_) {
    x0 = std::max(x0, scissor_[0]);
    y0 = std::max(y0, scissor_[1]);
    x1 = std::min(x1, scissor_[0] + scissor_[2]);
    y1 = std::min(y1, scissor_[1] + scissor_[3]);
  }
  // Rectangles that do not meet can give a negative difference; glScissor rejects a negative size,
  // so 0 is used and nothing is drawn.
  glScissor(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_PROGRAM_POINT_SIZE);
}

ScopedTileRaster::~ScopedTileRaster() {
  glScissor(scissor_[0], scissor_[1], scissor_[2], scissor_[3]);
  if (!scissorWasOn_) glDisable(GL_SCISSOR_TEST);
  if (!programPointSizeWasOn_) glDisable(GL_PROGRAM_POINT_SIZE);
}

bool PointsCoverTiles(int pixels, const char* who) {
  GLfloat pointSizes[2] = {0.f, 0.f};
  glGetFloatv(GL_POINT_SIZE_RANGE, pointSizes);
  if (pointSizes[1] >= static_cast<GLfloat>(pixels)) return true;
  platform::DebugOutput(std::string(who) + ": this GL draws points of at most " + std::to_string(pointSizes[1]) +
                        " pixels, a tile needs " + std::to_string(pixels));
  return false;
}

}  // namespace zub
