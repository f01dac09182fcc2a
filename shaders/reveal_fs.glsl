#version 410 core
// Reveal history: a pixel counts as changed when its luma or (scaled) alpha moved by thr between two
// stabilised frames (the change mask, r 1 or 0); motion is confirmed only where enough of its 3x3
// neighbourhood changed, so isolated noise never shows. The trail blurs over two-texel neighbours and
// fades by decay. Output: r trail, g confirmed raw motion, b 0, a 1.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D changeTex;
uniform sampler2D histTex;
uniform vec2 texel;
uniform float decay;
uniform float warm;

// The 3x3 count from four 2x2 gathers, one on each corner of the pixel (half a texel off, so the
// block they fetch never depends on rounding): the lower-left block whole, then only the texels each
// other block adds. A gather returns the 0/1 texels themselves, so the sum is the nine reads' sum.
// Components: x (i0, j1), y (i1, j1), z (i1, j0), w (i0, j0).
float changedAround() {
  vec4 lowerLeft = textureGather(changeTex, uv + vec2(-0.5, -0.5) * texel);
  vec4 lowerRight = textureGather(changeTex, uv + vec2(0.5, -0.5) * texel);
  vec4 upperLeft = textureGather(changeTex, uv + vec2(-0.5, 0.5) * texel);
  vec4 upperRight = textureGather(changeTex, uv + vec2(0.5, 0.5) * texel);
  return dot(lowerLeft, vec4(1.0)) + lowerRight.y + lowerRight.z + upperLeft.x + upperLeft.y + upperRight.y;
}

void main() {
  float raw = smoothstep(2.5, 5.0, changedAround()) * warm;

  // The history has this target's size: its texels under this pixel and two texels either side,
  // held inside it as clamp-to-edge reads would be, fetched without filtering.
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(histTex, 0) - 1;
  float hb = 0.5 * texelFetch(histTex, p, 0).r
           + 0.125 * (texelFetch(histTex, ivec2(min(p.x + 2, last.x), p.y), 0).r
                     + texelFetch(histTex, ivec2(max(p.x - 2, 0), p.y), 0).r
                     + texelFetch(histTex, ivec2(p.x, min(p.y + 2, last.y)), 0).r
                     + texelFetch(histTex, ivec2(p.x, max(p.y - 2, 0)), 0).r);
  float h = max(raw, hb * decay);
  fragColor = vec4(h, raw, 0.0, 1.0);
}
