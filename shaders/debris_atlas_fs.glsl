#version 410 core
// The debris atlas: 12 x 8 tiles of 32 x 32 texels, tile i (column i mod 12, row i div 12 from the
// bottom) holding piece i's picture. A piece born this frame takes the square of the effect image
// around its birth place, half a side of its size in picture heights; every other tile is copied on.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;      // unit 0: the effect image of this frame
uniform sampler2D prevAtlas;  // unit 1: last frame's atlas
uniform sampler2D s0Tex;      // unit 2: the new state's pos.xy
uniform sampler2D s2Tex;      // unit 3: the new state's size, sd, spawned
uniform float aspect;

const vec2 kTiles = vec2(12.0, 8.0);

void main() {
  vec2 tile = floor(uv * kTiles);
  ivec2 piece = ivec2(int(12.0 * tile.y + tile.x), 0);
  vec4 S2 = texelFetch(s2Tex, piece, 0);
  if (S2.z < 0.5) {
    fragColor = texture(prevAtlas, uv);
    return;
  }
  vec2 loc = fract(uv * kTiles) * 2.0 - 1.0;
  vec2 birthPlace = texelFetch(s0Tex, piece, 0).xy;
  fragColor = texture(fxTex, birthPlace + loc * S2.x * vec2(1.0 / aspect, 1.0));
}
