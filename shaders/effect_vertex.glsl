#version 410 core
// The effect programs' vertex stage. fxTileKind 0 (the default): the screen quad. 1 or 2: the main
// pass drawn tile by tile, as point sprites over a viewport of whole tiles of fxTilePixels, only the
// tiles of that kind (1 where the motion reveal may show the look, 2 where it cannot: fxStillTiles
// holds 1 there); the other tiles go outside the clip volume.
uniform vec2 maxUV;
uniform int fxTileKind;
uniform sampler2D fxStillTiles;
uniform vec2 fxTileGrid;  // tiles across and down
uniform float fxTilePixels;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
void main() {
  i_uv = vUV * maxUV;
  if (fxTileKind == 0) {
    gl_Position = vPosition;
    return;
  }
  int across = int(fxTileGrid.x);
  ivec2 tile = ivec2(gl_VertexID % across, gl_VertexID / across);
  int kind = texelFetch(fxStillTiles, tile, 0).r > 0.5 ? 2 : 1;
  vec2 centre = (vec2(tile) + 0.5) / fxTileGrid * 2.0 - 1.0;
  gl_Position = kind == fxTileKind ? vec4(centre, 0.0, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
  gl_PointSize = fxTilePixels;
}
