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
// Laying the effect image between layers shaded at a reduced resolution: the points tile the output at
// its own resolution, a tile of the layers' bins spanning tileScale of them across and down; the kinds
// are 0 without floor shadows, 1 with, and 2 and 3 the same on tiles where the layers are rough
// somewhere. The fragments take the point's tile of the bins, which their own uv could round to the next one.
uniform float tileScale;
uniform sampler2D roughTilesTex;  // 1 on the output's tiles where the layers are rough
flat out ivec2 composeTile;
#endif

void main() {
  int across = int(tileGrid.x);
  ivec2 tile = ivec2(gl_VertexID % across, gl_VertexID / across);
#ifdef FX_DEBRIS_COMPOSE
  composeTile = tile / int(tileScale);
  bool shadows = texelFetch(shadowBinTex, composeTile, 0).rgb != uvec3(0u);
  int kind = (shadows ? 1 : 0) + (texelFetch(roughTilesTex, tile, 0).r > 0.0 ? 2 : 0);
#else
  bool pieces = texelFetch(binTex, tile, 0).rgb != uvec3(0u);
  bool shadows = texelFetch(shadowBinTex, tile, 0).rgb != uvec3(0u);
  int kind = pieces ? 2 : (shadows ? 1 : 0);
#endif
  gl_PointSize = float(FX_DEBRIS_TILE);
  vec2 centre = (vec2(tile) + 0.5) / tileGrid * 2.0 - 1.0;
  gl_Position = kind == tileKind ? vec4(centre, 0.0, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}
