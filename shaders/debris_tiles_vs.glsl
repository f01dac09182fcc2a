// The render's geometry: one point sprite the size of a bin tile per tile (gl_VertexID), drawn only
// for the tiles of one kind: no piece and no floor shadow, floor shadows only, or pieces in reach; the
// points of the other tiles go outside the clip volume. llvmpipe runs a loop's body at least once even
// when no pixel enters it, so a tile without pieces drawn by the program with the piece loop would pay
// for one piece; drawn by a program without that loop it pays nothing. A square point rather than two
// triangles: the 4 x 4 pixel blocks along a quad's diagonal would be shaded once for each triangle.
// The viewport spans whole tiles (a scissor keeps the drawing inside the real one), so that every
// tile's centre lies inside it. Compiled after the #version line and the tile define.
uniform usampler2D binTex;        // the pieces that reach each tile, bits of rgb
uniform usampler2D shadowBinTex;  // the pieces whose floor shadow can fall on each tile
uniform vec2 tileGrid;            // tiles across and down
uniform int tileKind;             // 0 nothing, 1 floor shadows only, 2 pieces (with or without shadows)
#ifdef FX_DEBRIS_COMPOSE
// Laying the effect image between layers shaded at a reduced resolution: over the viewport at full
// resolution a tile of their bins spans tileScale times the pixels, and the kinds are 0 without floor
// shadows, 1 with. The fragments take the point's tile, which their own uv could round to the next one.
uniform float tileScale;
flat out ivec2 composeTile;
#endif

void main() {
  int across = int(tileGrid.x);
  ivec2 tile = ivec2(gl_VertexID % across, gl_VertexID / across);
  bool pieces = texelFetch(binTex, tile, 0).rgb != uvec3(0u);
  bool shadows = texelFetch(shadowBinTex, tile, 0).rgb != uvec3(0u);
#ifdef FX_DEBRIS_COMPOSE
  int kind = shadows ? 1 : 0;
  composeTile = tile;
  gl_PointSize = float(FX_DEBRIS_TILE) * tileScale;
#else
  int kind = pieces ? 2 : (shadows ? 1 : 0);
  gl_PointSize = float(FX_DEBRIS_TILE);
#endif
  vec2 centre = (vec2(tile) + 0.5) / tileGrid * 2.0 - 1.0;
  gl_Position = kind == tileKind ? vec4(centre, 0.0, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}
