// The pieces' views: what of each piece does not depend on the pixel, worked out once a frame rather
// than once for every tile or pixel: a 96 x 8 target, column i for piece i. For the bins (and the
// floor shadows): row 0 the projected centre, the reach (negative for a dead piece) and the floor
// shadow's lift (1e30 for a piece that casts none); row 1 the shape's centre, its radius and the
// floor shadow's spread divisor; row 2 a spark's streak (length behind the head, half-width; 0, 0 for
// other shapes) and the direction of travel. For the render: row 3 the centre the piece is drawn
// round, its size and shutter length; row 4 the spin's cosine and sine, the foreshortening and the
// shutter's squash; row 5 the key light's scale, the floor's bounce, the specular glint and the
// colour variety; row 6 age, phase, end-of-life blend and life; row 7 the weight of depth of field and
// fading, the depth and the projected speed. Compiled after the #version line and the reach block.
out vec4 pieceView;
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
// The cut-off itself, less 2 % against rounding, for a bound of the whole final weight.
const float kKeptWeight = 0.00098;

// A piece's age, size and shutter this frame, as the render draws it; the bounds are reckoned from
// the same numbers.
struct PieceFrame {
  float age;
  float endB;     // the last half of life melts into a blob
  float grown;    // the material's expansion over the piece's life
  float sz;       // its drawn size
  float blurLen;  // one frame of shutter: most shapes stretch along their travel by 1 + blurLen
  float weight;   // depth of field, the fade of birth and the shutter, as the render weighs the shape
};

PieceFrame pieceFrame(DebrisView v, float life, float z) {
  PieceFrame f;
  f.age = (1.0 - life) * mLife;
  f.endB = 1.0 - smoothstep(0.0, 0.5, life);
  f.grown = 1.0 + mExpand * (1.0 - life);
  f.sz = v.sz0 * f.grown * (1.0 + 0.35 * f.endB);
  f.blurLen = v.spd * lastDt * 0.5 / max(f.sz, 1e-4);
  float dof = clamp(0.35 * abs(z), 0.0, 0.6);
  f.weight = (1.0 - 0.35 * dof) * smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * f.blurLen);
  return f;
}

// A puff's final weight at r from its centre (in units of its size, before the shutter's stretch) is
// at most this: each of its three gaussians at its nearest to the circle of radius r (their centres
// lie 0, 0.45 and 0.4 from the puff's), spread over its grown area, and the end-of-life blob at r (the
// foreshortening only narrows it), blended and faded as the render does. It falls as r grows.
float puffWeightBound(float r, PieceFrame f) {
  float r1 = max(r - 0.45, 0.0);
  float r2 = max(r - 0.4, 0.0);
  float m = 0.32 * (exp(-2.2 * r * r) + 0.7 * exp(-3.0 * r1 * r1) + 0.6 * exp(-3.5 * r2 * r2)) / (f.grown * f.grown);
  float blob = 0.85 * exp(-1.6 * r * r);
  return mix(m, min(m, blob) + 0.35 * blob, f.endB) * (1.0 - 0.85 * f.endB) * f.weight;
}

// How far from its centre a puff keeps a weight above the cut-off, in units of its size: the bound is
// below the cut-off beyond the radius found by halving, and at 2.6 for any puff (the materials' puffs
// only grow, so its parts sum to less than 1.04, all within exp(-1.6 (r - 0.45)^2)). A grown puff is
// faint, so its reach is well inside its grown size.
float puffRadius(PieceFrame f) {
  float atCentre = puffWeightBound(0.0, f);
  if (atCentre <= kKeptWeight) return 0.0;
  if (!(atCentre < 2.0)) return atCentre;  // numbers that are not finite: kept wherever the reach lets it
  float inside = 0.0;
  float outside = 2.6;
  for (int step = 0; step < 20; ++step) {
    float r = 0.5 * (inside + outside);
    if (puffWeightBound(r, f) > kKeptWeight) {
      inside = r;
    } else {
      outside = r;
    }
  }
  return outside;
}

// How far from its shape centre (the flutter-shifted centre, or the grid cell it snaps to) a piece
// can leave a weight above the cut-off, in aspect space; the render draws nothing of it beyond. The
// bounds follow the render's shape formulas: each shape's weight is 0 (or below the cut-off) past the
// radius given here, in the piece's own units of its size, before the stretch along its travel. A
// spark's streak is long and thin, so a disc round it would list it in many tiles it never touches:
// for it the radius is that of its end-of-life blob alone, and `streak` gives the streak's length
// behind the head and its half-width (0, 0 for the other shapes).
float shapeRadius(DebrisView v, PieceFrame f, float life, float phase, out vec2 centre, out vec2 streak) {
  float endB = f.endB;
  float sz = f.sz;
  float blurLen = f.blurLen;
  float gain = (1.0 - 0.85 * endB) * smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * blurLen);
  float cutOff = kHalfCutOff / max(gain, 1e-30);
  // The blob the last half of life melts into: 0.35 x endB x 0.85 exp(-1.6 r^2) above the cut-off.
  float blobRatio = 0.2975 * endB / cutOff;
  float radius = blobRatio > 1.0 ? sqrt(log(blobRatio) / 1.6) : 0.0;
  // Past the outline of a shape whose own weight ends there, the blob's share is all that is left of
  // the final weight, so that share alone must pass the whole cut-off.
  float tailRatio = 0.2975 * endB * (1.0 - 0.85 * endB) * f.weight / kKeptWeight;
  float tail = tailRatio > 1.0 ? sqrt(log(tailRatio) / 1.6) : 0.0;
  float stretch = 1.0;  // the shutter stretches most shapes along the travel by 1 + blurLen
  streak = vec2(0.0);
  if (mShape == 0) {
    radius = max(tail, 0.94);  // the fragment's outline: 0.72 + 0.14 + 0.08
  } else if (mShape == 1) {
    radius = max(tail, 0.82);
  } else if (mShape == 2) {
    radius = max(tail, 1.0847);  // |y| <= 1, |x| < 0.42
  } else if (mShape == 3) {  // the drop stretches by its own rule instead
    stretch = 0.0;
    radius = max(tail, 1.0 + mStretch * v.spd * 8.0 + blurLen);
  } else if (mShape == 4) {  // the blob is part of the puff's own bound
    radius = puffRadius(f);
  } else if (mShape == 5) {  // the core and rays below 2 exp(-1.5 r^2), the halo 0.18 / (1 + 10 r^2)
    radius = max(radius, sqrt(max(log(4.0 / cutOff), 0.0) / 1.5));
    radius = max(radius, sqrt(max(0.36 / cutOff - 1.0, 0.0) / 10.0));
  } else if (mShape == 6) {  // a streak from len behind the head to 0.3 len before it, exp(-6 y^2) across
    stretch = 0.0;
    streak = vec2(1.0 + mStretch * v.spd * 14.0 + blurLen, sqrt(max(log(1.0 / cutOff), 0.0) / 6.0));
  } else if (mShape == 7) {
    radius = max(tail, 1.0);
  } else {
    radius = max(tail, 0.99);  // a square of half-width 0.7
  }
  centre = v.cp + vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * f.age + phase), 0.0) * v.persp;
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
  vec4 s1 = texelFetch(s1Tex, texel, 0);
  vec2 sizePhase = texelFetch(s2Tex, texel, 0).rg;
  vec4 s3 = texelFetch(s3Tex, texel, 0);
  float life = s1.r;
  float z = s3.r;
  DebrisView v = debrisView(s0, sizePhase.x, z);
  PieceFrame f = pieceFrame(v, life, z);
  vec2 centre;
  vec2 streak;
  float radius = shapeRadius(v, f, life, sizePhase.y, centre, streak);
  float hgt = s0.y - 0.03;

  float age = f.age;
  float ph = sizePhase.y;
  float sz = f.sz;
  float blurLen = f.blurLen;
  bool squashed = v.spd > 1e-4 && mShape != 3 && mShape != 6 && !(mQuant > 0.5);
  float squash = squashed ? 1.0 - 1.0 / (1.0 + blurLen) : 0.0;
  float q = max(sz, 0.004);
  vec2 drawCentre = mQuant > 0.5 ? (floor(v.cp / q) + 0.5) * q : centre;  // on a grid of its own size
  float a = s1.b + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * age + 1.3 * ph) : 0.0);
  float tl = s3.b + (mFlutW > 0.0 ? 0.9 * sin(0.7 * mFlutW * age + ph) : 0.0);
  float ct = cos(tl);
  float fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);  // edge-on pieces are foreshortened
  float ca = cos(a);
  float sa = sin(a);
  vec3 n = normalize(vec3(ca * sin(tl), sa * sin(tl), ct));
  float light = (0.34 + 0.8 * abs(dot(n, kKeyLight))) * (ct < 0.0 ? 0.62 : 1.0);
  float glint = 0.8 * pow(max(dot(reflect(-kKeyLight, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0);

  vec4 rows[8] = vec4[8](
      // Written so that numbers that are not finite keep the piece, as the render keeps it.
      vec4(v.cp, life <= 0.0 ? -1.0 : v.ext, hgt < 0.2 && life >= 0.001 ? max(hgt, 0.0) * 12.0 : 1e30),
      vec4(centre, radius, max(2.0 * v.sz0 * v.sz0, 1e-6)),
      vec4(streak, v.spd > 1e-4 ? v.vP / v.spd : vec2(0.0, 1.0)),
      vec4(drawCentre, sz, blurLen),
      vec4(ca, sa, fore, squash),
      vec4(light, exp(-10.0 * max(hgt, 0.0)), glint, 0.72 + 0.56 * fract(3.17 * ph)),
      vec4(age, ph, f.endB, life),
      vec4(f.weight, z, v.spd, 0.0));
  pieceView = rows[clamp(int(gl_FragCoord.y), 0, 7)];
}
