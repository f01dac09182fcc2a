#version 410 core
// The motion reveal's still tiles: one fragment per square tile of the main pass's viewport
// writes 1 where the reveal field is at most 0.019 under every pixel of the tile, so that the main
// program's reveal mixes in nothing of the look there (smoothstep(0.02, ...) is exactly 0), else 0.
// Every texel a pixel's bilinear read can blend is scanned, and one more on each side against
// rounding; a tile whose footprint is wider than kMostTexels is not still. A value that is not a
// number is not still either.
out vec4 stillTile;
uniform sampler2D revealField;
uniform vec2 viewportSize;  // the main pass's, pixels
uniform float tilePixels;   // a tile's side
uniform vec2 maxUV;

const float kStillLimit = 0.019;
const int kMostTexels = 64;

void main() {
  vec2 firstPixel = floor(gl_FragCoord.xy) * tilePixels;
  vec2 lastPixel = min(firstPixel + tilePixels, viewportSize) - 1.0;
  ivec2 size = textureSize(revealField, 0);
  // Texel coordinates of the first and the last pixel centre's read (texel centres at integers).
  vec2 lo = (firstPixel + 0.5) / viewportSize * maxUV * vec2(size) - 0.5;
  vec2 hi = (lastPixel + 0.5) / viewportSize * maxUV * vec2(size) - 0.5;
  ivec2 first = clamp(ivec2(floor(lo)) - 1, ivec2(0), size - 1);
  ivec2 last = clamp(ivec2(floor(hi)) + 2, ivec2(0), size - 1);
  bool still = all(lessThanEqual(last - first, ivec2(kMostTexels)));
  for (int y = first.y; still && y <= last.y; ++y) {
    for (int x = first.x; x <= last.x; ++x) still = still && texelFetch(revealField, ivec2(x, y), 0).r <= kStillLimit;
  }
  stillTile = vec4(still ? 1.0 : 0.0);
}
