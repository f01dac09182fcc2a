// The pieces' bounds for the binning pass, worked out once a frame rather than once for every tile:
// a 96 x 3 target, column i for piece i. Row 0: the projected centre, the reach (negative for a dead
// piece) and the floor shadow's lift (1e30 for a piece that casts none); row 1: the shape's centre,
// its radius and the floor shadow's spread divisor; row 2: a spark's streak (length behind the head,
// half-width; 0, 0 for other shapes) and its direction. Compiled after the #version line and the
// reach block.
out vec4 bounds;
uniform sampler2D s0Tex;  // unit 0: pos.xy, vel.xy
uniform sampler2D s1Tex;  // unit 1: life, ...
uniform sampler2D s2Tex;  // unit 2: size, phase, ...
uniform sampler2D s3Tex;  // unit 3: z, ...
uniform int mShape;       // the drawing's shape, 0 to 8
uniform float mLife;
uniform float mFlutW;
uniform float mQuant;

// The render keeps a piece's pixel when its final weight is above 0.001. The weight is at most
// gain x (shape weight + 0.35 x blob), so one of the two terms must pass half of that, 0.0005; the
// bins use 0.0004.
const float kHalfCutOff = 0.0004;

// How far from its shape centre (the flutter-shifted centre, or the grid cell it snaps to) a piece
// can leave a weight above the cut-off, in aspect space; the render draws nothing of it beyond. The
// bounds follow the render's shape formulas: each shape's weight is 0 (or below the cut-off) past the
// radius given here, in the piece's own units of its size, before the stretch along its travel. A
// spark's streak is long and thin, so a disc round it would list it in many tiles it never touches:
// for it the radius is that of its end-of-life blob alone, and `streak` gives the streak's length
// behind the head and its half-width (0, 0 for the other shapes).
float shapeRadius(DebrisView v, float life, float phase, out vec2 centre, out vec2 streak) {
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
  streak = vec2(0.0);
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
  } else if (mShape == 6) {  // a streak from len behind the head to 0.3 len before it, exp(-6 y^2) across
    stretch = 0.0;
    streak = vec2(1.0 + mStretch * v.spd * 14.0 + blurLen, sqrt(max(log(1.0 / cutOff), 0.0) / 6.0));
  } else if (mShape == 7) {
    radius = max(radius, 1.0);
  } else {
    radius = max(radius, 0.99);  // a square of half-width 0.7
  }
  float age = (1.0 - life) * mLife;
  centre = v.cp + vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + phase), 0.0) * v.persp;
  if (mQuant > 0.5) {  // on a grid of its own size, without flutter or shutter
    centre = v.cp;
    radius = max(radius, length(streak));  // the streak's bound round its head, as a disc
    streak = vec2(0.0);
    return sz * radius + max(sz, 0.004) * 0.7072;
  }
  if (v.spd > 1e-4) radius *= 1.0 + stretch * blurLen;
  streak *= sz;
  return sz * radius;
}

void main() {
  ivec2 texel = ivec2(int(gl_FragCoord.x), 0);
  vec4 s0 = texelFetch(s0Tex, texel, 0);
  float life = texelFetch(s1Tex, texel, 0).r;
  vec2 sizePhase = texelFetch(s2Tex, texel, 0).rg;
  DebrisView v = debrisView(s0, sizePhase.x, texelFetch(s3Tex, texel, 0).r);
  vec2 centre;
  vec2 streak;
  float radius = shapeRadius(v, life, sizePhase.y, centre, streak);
  float hgt = s0.y - 0.03;
  int row = int(gl_FragCoord.y);
  if (row == 0) {
    // Written so that numbers that are not finite keep the piece, as the render keeps it.
    bounds = vec4(v.cp, life <= 0.0 ? -1.0 : v.ext, hgt < 0.2 && life >= 0.001 ? max(hgt, 0.0) * 12.0 : 1e30);
  } else if (row == 1) {
    bounds = vec4(centre, radius, max(2.0 * v.sz0 * v.sz0, 1e-6));
  } else {
    bounds = vec4(streak, v.spd > 1e-4 ? v.vP / v.spd : vec2(0.0, 1.0));
  }
}
