// Bins the debris pieces into screen tiles: one fragment per square tile of FX_DEBRIS_TILE pixels of
// the viewport writes the set of pieces (bit i of the 96-bit mask in rgb) that may draw anything in
// it: a live piece whose reach touches the tile, or a low piece whose floor shadow can be non-zero in
// float there. Conservative: the tile is widened by a pixel and the reach by a margin, so the render
// pass that visits only these pieces draws what a visit of all 96 would. Compiled after the #version
// line, the defines and the reach block.
out uvec4 binMask;
uniform sampler2D s0Tex;  // unit 0: pos.xy, vel.xy
uniform sampler2D s1Tex;  // unit 1: life, ...
uniform sampler2D s2Tex;  // unit 2: size, ...
uniform sampler2D s3Tex;  // unit 3: z, ...
uniform vec2 viewportSize;  // pixels

// exp(-x) of a larger x is below half the smallest float denormal: the shadow term is exactly 0.
const float kShadowExponentLimit = 110.0;

void main() {
  vec2 firstPixel = floor(gl_FragCoord.xy) * float(FX_DEBRIS_TILE);
  vec2 lastPixel = min(firstPixel + float(FX_DEBRIS_TILE), viewportSize) - 1.0;
  // The tile's pixel centres in uv, widened by one pixel against rounding of the interpolated uv.
  vec2 uvLo = (firstPixel - 0.5) / viewportSize;
  vec2 uvHi = (lastPixel + 1.5) / viewportSize;
  vec2 pLo = vec2(uvLo.x * aspect, uvLo.y);
  vec2 pHi = vec2(uvHi.x * aspect, uvHi.y);
  bool shadowRows = uvLo.y < 0.08;
  // The shadow's rows are those below uv.y 0.08; its vertical distance is measured from y 0.03.
  float shadowGapY = max(max(pLo.y - 0.03, 0.03 - min(pHi.y, 0.08)), 0.0) * 5.0;

  uvec3 mask = uvec3(0u);
  for (int i = 0; i < 96; ++i) {
    ivec2 texel = ivec2(i, 0);
    vec4 s0 = texelFetch(s0Tex, texel, 0);
    float life = texelFetch(s1Tex, texel, 0).r;
    float size = texelFetch(s2Tex, texel, 0).r;
    float z = texelFetch(s3Tex, texel, 0).r;
    DebrisView v = debrisView(s0, size, z);
    vec2 gap = max(max(pLo - v.cp, v.cp - pHi), 0.0);
    // Negated tests, so that a piece whose numbers are not finite is kept, as the render keeps it.
    bool reaches = !(length(gap) > v.ext * 1.001 + 1e-5) && !(life <= 0.0);
    bool shadows = false;
    float hgt = s0.y - 0.03;
    if (shadowRows && hgt < 0.2 && life >= 0.001) {
      vec2 sp = vec2(gap.x, shadowGapY);
      float exponent = dot(sp, sp) / max(2.0 * v.sz0 * v.sz0, 1e-6) + max(hgt, 0.0) * 12.0;
      shadows = !(exponent > kShadowExponentLimit);
    }
    if (reaches || shadows) mask[i >> 5] |= 1u << uint(i & 31);
  }
  binMask = uvec4(mask, 0u);
}
