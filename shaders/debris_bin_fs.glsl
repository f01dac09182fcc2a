// Bins the debris pieces into screen tiles: one fragment per square tile of FX_DEBRIS_TILE pixels of
// the viewport writes the set of pieces (bit i of the 96-bit mask in rgb) that may draw anything in
// it: a live piece whose reach touches the tile and whose shape can leave a weight above the render's
// cut-off there, or a low piece whose floor shadow can be non-zero in float there. Conservative: the
// tile is widened by a pixel, the reach and the shape's radius by a margin and the cut-off lowered,
// so the render pass that visits only these pieces draws what a visit of all 96 would. Compiled after
// the #version line, the defines and the reach block.
out uvec4 binMask;
uniform sampler2D s0Tex;  // unit 0: pos.xy, vel.xy
uniform sampler2D s1Tex;  // unit 1: life, ...
uniform sampler2D s2Tex;  // unit 2: size, phase, ...
uniform sampler2D s3Tex;  // unit 3: z, ...
uniform vec2 viewportSize;  // pixels
uniform int mShape;         // the drawing's shape, 0 to 8
uniform float mLife;
uniform float mFlutW;
uniform float mQuant;

// exp(-x) of a larger x is below half the smallest float denormal: the shadow term is exactly 0.
const float kShadowExponentLimit = 110.0;
// The render keeps a piece's pixel when its final weight is above 0.001. The weight is at most
// gain x (shape weight + 0.35 x blob), so one of the two terms must pass half of that, 0.0005; the
// bins use 0.0004.
const float kHalfCutOff = 0.0004;

// How far p lies outside the box from lo to hi, along each axis.
vec2 gapToBox(vec2 p, vec2 lo, vec2 hi) {
  return max(max(lo - p, p - hi), 0.0);
}

// How far from its shape centre (the flutter-shifted centre, or the grid cell it snaps to) a piece
// can leave a weight above the cut-off, in aspect space; the render draws nothing of it beyond. The
// bounds follow the render's shape formulas: each shape's weight is 0 (or below the cut-off) past the
// radius given here, in the piece's own units of its size, before the stretch along its travel.
float shapeRadius(DebrisView v, float life, float phase, out vec2 centre) {
  float endB = 1.0 - smoothstep(0.0, 0.5, life);
  float grown = 1.0 + mExpand * (1.0 - life);
  float sz = v.sz0 * grown * (1.0 + 0.35 * endB);
  float blurLen = v.spd * lastDt * 0.5 / max(sz, 1e-4);
  float gain = (1.0 - 0.85 * endB) * smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * blurLen);
  float cutOff = kHalfCutOff / max(gain, 1e-30);
  // The blob the last half of life melts into: 0.35 x endB x 0.85 exp(-1.6 r^2) above the cut-off.
  float blobRatio = 0.2975 * endB / cutOff;
  float radius = blobRatio > 1.0 ? sqrt(log(blobRatio) / 1.6) : 0.0;
  float stretch = 1.0;  // the shutter stretches most shapes along the travel by 1 + blurLen
  if (mShape == 0) {
    radius = max(radius, 0.94);  // the fragment's outline: 0.72 + 0.14 + 0.08
  } else if (mShape == 1) {
    radius = max(radius, 0.82);
  } else if (mShape == 2) {
    radius = max(radius, 1.0847);  // |y| <= 1, |x| < 0.42
  } else if (mShape == 3) {  // the drop stretches by its own rule instead
    stretch = 0.0;
    radius = max(radius, 1.0 + mStretch * v.spd * 8.0 + blurLen);
  } else if (mShape == 4) {  // three gaussians within 0.45 of the centre, the widest exp(-2.2 r^2)
    float puffRatio = 0.736 / (grown * grown * cutOff);
    radius = max(radius, puffRatio > 1.0 ? 0.45 + sqrt(log(puffRatio) / 2.2) : 0.0);
  } else if (mShape == 5) {  // the core and rays below 2 exp(-1.5 r^2), the halo 0.18 / (1 + 10 r^2)
    radius = max(radius, sqrt(max(log(4.0 / cutOff), 0.0) / 1.5));
    radius = max(radius, sqrt(max(0.36 / cutOff - 1.0, 0.0) / 10.0));
  } else if (mShape == 6) {  // a streak of len behind the head, exp(-6 y^2) across
    stretch = 0.0;
    float len = 1.0 + mStretch * v.spd * 14.0 + blurLen;
    radius = max(radius, sqrt(len * len + max(log(1.0 / cutOff), 0.0) / 6.0));
  } else if (mShape == 7) {
    radius = max(radius, 1.0);
  } else {
    radius = max(radius, 0.99);  // a square of half-width 0.7
  }
  float age = (1.0 - life) * mLife;
  centre = v.cp + vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + phase), 0.0) * v.persp;
  if (mQuant > 0.5) {  // on a grid of its own size, without flutter or shutter
    centre = v.cp;
    return sz * radius + max(sz, 0.004) * 0.7072;
  }
  if (v.spd > 1e-4) radius *= 1.0 + stretch * blurLen;
  return sz * radius;
}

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
    vec2 sizePhase = texelFetch(s2Tex, texel, 0).rg;
    float z = texelFetch(s3Tex, texel, 0).r;
    DebrisView v = debrisView(s0, sizePhase.x, z);
    vec2 gap = gapToBox(v.cp, pLo, pHi);
    vec2 centre;
    float radius = shapeRadius(v, life, sizePhase.y, centre);
    // Negated tests, so that a piece whose numbers are not finite is kept, as the render keeps it.
    bool reaches = !(length(gap) > v.ext * 1.001 + 1e-5) && !(life <= 0.0) &&
                   !(length(gapToBox(centre, pLo, pHi)) > radius * 1.01 + 1e-5);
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
