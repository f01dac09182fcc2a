// Bins the debris pieces into screen tiles: one fragment per square tile of FX_DEBRIS_TILE pixels of
// the viewport writes two sets of pieces (bit i of a 96-bit mask in rgb): those that may draw anything
// in the tile, a live piece whose reach touches it and whose shape can leave a weight above the
// render's cut-off there; and those whose floor shadow can show there. Conservative: the tile is
// widened by a pixel, the reach and the shape's radius by a margin, so the render pass that visits
// only these pieces draws what a visit of all 96 would. Reads the pieces' views of this frame.
// Compiled after the #version line, the defines and the reach block.
layout(location = 0) out uvec4 reachMask;
layout(location = 1) out uvec4 shadowMask;
uniform sampler2D viewsTex;  // unit 0: the pieces' views, rows 0 to 2 their bounds
uniform vec2 viewportSize;    // pixels

// How far p lies outside the box from lo to hi, along each axis.
vec2 gapToBox(vec2 p, vec2 lo, vec2 hi) {
  return max(max(lo - p, p - hi), 0.0);
}

// The distance from p to the segment from a to b.
float segmentDistance(vec2 p, vec2 a, vec2 b) {
  vec2 ab = b - a;
  float t = clamp(dot(p - a, ab) / max(dot(ab, ab), 1e-30), 0.0, 1.0);
  return length(p - a - ab * t);
}

void main() {
  vec2 firstPixel = floor(gl_FragCoord.xy) * float(FX_DEBRIS_TILE);
  vec2 lastPixel = min(firstPixel + float(FX_DEBRIS_TILE), viewportSize) - 1.0;
  // The tile's pixel centres in uv, widened by one pixel against rounding of the pixel's uv.
  vec2 uvLo = (firstPixel - 0.5) / viewportSize;
  vec2 uvHi = (lastPixel + 1.5) / viewportSize;
  vec2 pLo = vec2(uvLo.x * aspect, uvLo.y);
  vec2 pHi = vec2(uvHi.x * aspect, uvHi.y);
  vec2 boxCentre = 0.5 * (pLo + pHi);
  float boxHalfDiagonal = 0.5 * length(pHi - pLo);
  bool shadowRows = uvLo.y < 0.08;
  // The shadow's rows are those below uv.y 0.08; its vertical distance is measured from y 0.03.
  float shadowGapY = max(max(pLo.y - 0.03, 0.03 - min(pHi.y, 0.08)), 0.0) * 5.0;

  uvec3 reaching = uvec3(0u);
  uvec3 shadowing = uvec3(0u);
  for (int i = 0; i < 96; ++i) {
    vec4 view = texelFetch(viewsTex, ivec2(i, 0), 0);
    vec4 shape = texelFetch(viewsTex, ivec2(i, 1), 0);
    vec4 streak = texelFetch(viewsTex, ivec2(i, 2), 0);
    vec2 gap = gapToBox(view.xy, pLo, pHi);
    // Negated tests, so that a piece whose numbers are not finite is kept, as the render keeps it.
    bool inShape = !(length(gapToBox(shape.xy, pLo, pHi)) > shape.z * 1.01 + 1e-5);
    if (streak.xy != vec2(0.0)) {  // the box's centre near the streak, by less than its half-diagonal
      float d = segmentDistance(boxCentre, shape.xy - streak.zw * (1.01 * streak.x),
                                shape.xy + streak.zw * (0.31 * streak.x));
      inShape = inShape || !(d - boxHalfDiagonal > streak.y * 1.01 + 1e-5);
    }
    bool reaches = !(length(gap) > view.z * 1.001 + 1e-5) && inShape;
    vec2 sp = vec2(gap.x, shadowGapY);
    bool shadows = shadowRows && !(dot(sp, sp) / shape.w + view.w > kFloorShadowExponentLimit * 1.001 + 1e-4);
    uint bit = 1u << uint(i & 31);
    if (reaches) reaching[i >> 5] |= bit;
    if (shadows) shadowing[i >> 5] |= bit;
  }
  reachMask = uvec4(reaching, 0u);
  shadowMask = uvec4(shadowing, 0u);
}
