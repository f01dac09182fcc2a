// The final picture of a frame with debris: the effect image (sampled bilinearly, so it also
// upscales a smaller render) with the pieces drawn behind and in front of it, each in its material's
// shape with depth, motion blur, lighting and glow. Layers from the back: floor shadow, back glow,
// back pieces, effect image, front glow, front pieces. One program per shape (FX_DEBRIS_SHAPE, the
// material's mShape; puffs that always glow, FX_DEBRIS_PUFF_GLOWS, have their own), in two forms:
// FX_DEBRIS_ALL_PIECES visits all 96 pieces at every pixel; the binned form visits only the pieces
// that the binning pass listed for the pixel's tile, in the same index order and with the same
// operations per piece, in a program for each kind of tile: with floor shadows
// (FX_DEBRIS_TILE_SHADOWS), with pieces in reach and shadows (that and FX_DEBRIS_TILE_PIECES), or with
// neither. All give the same picture. The pixel's uv comes from its window position, so that every
// form and every tile's geometry agree on it.
// A render at a reduced resolution has two more forms. FX_DEBRIS_LAYERS writes what lies in front of
// the effect image and what behind it apart, without floor shadows. FX_DEBRIS_COMPOSE then samples
// both bilinearly at the pixel's uv, which upsamples them, adds the floor shadows (thin and cut off
// sharply, so they are drawn at full resolution, listed by the reduced render's bins) and lays the
// effect image between; with FX_DEBRIS_COMPOSE_ROUGH, drawn on tiles where the layers are rough
// somewhere, a pixel whose bilinear samples mix a texel marked rough has its pieces shaded here
// instead, as the render at the output's resolution shades them (the reduced render's bins list at
// least the pieces of its own tiles). Compiled after the #version line, the defines, the hash and
// reach blocks.
#ifdef FX_DEBRIS_LAYERS
layout(location = 0) out vec4 inFrontLayer;  // all in front of the effect image, premultiplied
layout(location = 1) out vec4 behindLayer;   // all behind it, floor shadows apart
#else
out vec4 fragColor;
#endif
#ifdef FX_DEBRIS_COMPOSE
uniform sampler2D inFrontTex;  // unit 5: what lies in front of the effect image, at the reduced resolution
uniform sampler2D behindTex;   // unit 6: what lies behind it, floor shadows apart
#ifdef FX_DEBRIS_COMPOSE_ROUGH
uniform sampler2D roughTex;    // unit 7: 1 at the layers' texels that bend too sharply to upsample
#endif
flat in ivec2 composeTile;     // the tile of the bins made at the reduced resolution
#endif
uniform sampler2D fxTex;     // unit 0: the effect image, premultiplied
uniform sampler2D atlasTex;  // unit 1: 12 x 8 tiles, piece i in (i mod 12, i div 12)
uniform sampler2D viewsTex;  // unit 2: the pieces' views of this frame, 96 x 8
uniform float ptime;         // the particle clock
uniform float mLife;
uniform float mTwinkle;
uniform float mAdditive;
uniform vec2 viewportOrigin;  // window coordinates of the viewport's corner
uniform vec2 viewportSize;    // pixels
#ifndef FX_DEBRIS_ALL_PIECES
uniform usampler2D binTex;        // unit 3: the pieces that reach each tile, bits of rgb
uniform usampler2D shadowBinTex;  // unit 4: the pieces whose floor shadow can fall on each tile
#endif

vec2 uv;  // the pixel's centre in the viewport, 0 to 1

// A constant rather than a uniform: a software rasteriser runs every branch of a uniform switch.
const int mShape = FX_DEBRIS_SHAPE;
#ifdef FX_DEBRIS_PUFF_GLOWS
const bool kPuffGlows = true;  // a puff's additive share is at least 0.5: it is never lit as an object
#else
const bool kPuffGlows = false;
#endif

const vec2 kAtlasTiles = vec2(12.0, 8.0);

struct Layers {
  vec4 front;
  vec4 back;
  vec3 glowFront;
  vec3 glowBack;
  float floorShadow;
};

vec4 glowLayer(vec3 glow) {
  return vec4(glow, clamp(max(glow.r, max(glow.g, glow.b)), 0.0, 1.0));
}

vec4 overFloorShadow(vec4 behind, float floorShadow) {
  return behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
}

// All that lies behind the effect image, premultiplied: back pieces over back glow over floor shadow.
vec4 behindEffect(Layers layers) {
  return overFloorShadow(layers.back + glowLayer(layers.glowBack) * (1.0 - layers.back.a), layers.floorShadow);
}

// All that lies in front of it: front pieces over front glow.
vec4 inFrontOfEffect(Layers layers) {
  return layers.front + glowLayer(layers.glowFront) * (1.0 - layers.front.a);
}

// The effect image `f` (premultiplied) between the two; always valid premultiplied colour.
vec4 layBetween(vec4 inFront, vec4 f, vec4 behind) {
  vec4 res = f + behind * (1.0 - f.a);  // the effect image covers the pieces behind it
  vec4 o = inFront + res * (1.0 - inFront.a);
  float alpha = clamp(o.a, 0.0, 1.0);
  return vec4(clamp(o.rgb, 0.0, alpha), alpha);
}

// What every piece of one pixel shares.
struct PixelView {
  vec2 P;            // aspect space
  vec3 env;          // light bounced from the effect around the pixel
  vec3 floorLight;   // the effect's colour just above the floor below the pixel
};

vec3 unpm(vec4 c, vec3 d) {
  return c.a > 1e-3 ? c.rgb / c.a : d;
}

float satan(float y, float x) {
  return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x);
}

vec4 atlasAt(vec2 tile, vec2 t) {
  return texture(atlasTex, (tile + t) / kAtlasTiles);
}

float cube(float x) {
  return x * x * x;
}

// The piece's contact shadow on the floor: it spreads wider than the piece, so the bins list it apart.
// From the pieces' views: the projected centre, the lift (1e30 for a piece that casts none) and the
// spread's divisor.
void addFloorShadow(int i, vec2 P, inout float floorShadow) {
  vec4 view = texelFetch(viewsTex, ivec2(i, 0), 0);
  float divisor = texelFetch(viewsTex, ivec2(i, 1), 0).w;
  vec2 sp = vec2(P.x - view.x, (P.y - 0.03) * 5.0);
  float spread = dot(sp, sp) / divisor;
  if (uv.y < 0.08 && spread + view.w <= kFloorShadowExponentLimit) {
    floorShadow = max(floorShadow, exp(-spread) * exp(-view.w) * 0.5);
  }
}

void drawPiece(int i, PixelView px, inout Layers layers) {
  vec4 view = texelFetch(viewsTex, ivec2(i, 0), 0);  // projected centre, reach (negative when dead)
  if (length(px.P - view.xy) > view.z) return;
  vec2 travel = texelFetch(viewsTex, ivec2(i, 2), 0).zw;
  vec4 place = texelFetch(viewsTex, ivec2(i, 3), 0);  // drawn round, size, shutter length
  vec4 turn = texelFetch(viewsTex, ivec2(i, 4), 0);   // spin cosine and sine, foreshortening, squash
  vec4 shade = texelFetch(viewsTex, ivec2(i, 5), 0);  // key light, floor bounce, glint, variety
  vec4 time = texelFetch(viewsTex, ivec2(i, 6), 0);   // age, phase, end-of-life blend, life
  vec4 depth = texelFetch(viewsTex, ivec2(i, 7), 0);  // weight, z, projected speed
  float sz = place.z;
  float blurLen = place.w;
  float age = time.x;
  float ph = time.y;
  float endB = time.z;
  float life = time.w;
  float z = depth.y;
  float spd = depth.z;
  float ca = turn.x;
  float sa = turn.y;
  float fore = turn.z;

  vec2 dp = px.P - place.xy;
  dp -= travel * dot(dp, travel) * turn.w;  // squashed across the shutter's stretch
  vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
  vec2 lf = vec2(l.x / fore, l.y);

  vec2 tile = vec2(float(i % 12), float(i / 12));
  vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
  float m;
  vec4 c;
  float thick = 0.0;
  float emissive = 0.0;
  if (mShape == 0) {  // fragment
    float th = satan(lf.y, lf.x);
    float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
    float r = length(lf);
    m = 1.0 - smoothstep(rr - 0.06, rr, r);
    thick = 0.35 * smoothstep(rr - 0.12 - 0.25 * (1.0 - fore), rr - 0.04, r);
    c = atlasAt(tile, tuv);
  } else if (mShape == 1) {  // solid polygon with a lit cut edge
    float nn = 3.0 + floor(fract(0.37 * ph) * 3.0);
    float th = satan(lf.y, lf.x) + ph;
    float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
    float r = length(lf);
    m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
    thick = smoothstep(0.82 * rp - 0.1 - 0.35 * (1.0 - fore), 0.82 * rp - 0.02, r);
    c = atlasAt(tile, tuv);
    c.rgb += 0.3 * thick * c.a;
  } else if (mShape == 2) {  // leaf with a midrib
    float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
    m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
    thick = 0.25 * smoothstep(w - 0.1, w - 0.02, abs(lf.x));
    c = atlasAt(tile, tuv);
    c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
    c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * c.a;
  } else if (mShape == 3) {  // clear droplet, a sphere reflecting the room at its rim
    vec2 e = spd > 1e-4 ? travel : vec2(0.0, -1.0);
    vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
    q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
    float r = length(q);
    m = 1.0 - smoothstep(0.85, 1.0, r);
    vec3 body = unpm(atlasAt(tile, vec2(0.5)), vec3(0.6));
    vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
    float fr = cube(1.0 - nd.z);
    vec3 col = mix(1.05 * body + 0.08, px.env + 0.6 * body + 0.25, fr) +
               vec3(1.0) * pow(max(dot(reflect(-kKeyLight, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
    c = vec4(col, 0.85 + 0.15 * fr);  // a clear body: the colour is not multiplied by its alpha
  } else if (mShape == 4) {  // rolling puff of gas
    float rot = age * (0.6 + 0.4 * fract(ph));
    vec2 o1 = 0.45 * vec2(cos(ph + rot), sin(ph + rot));
    vec2 o2 = 0.4 * vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot));
    float r = length(l);
    m = 0.32 * (exp(-2.2 * r * r) + 0.7 * exp(-3.0 * dot(l - o1, l - o1)) + 0.6 * exp(-3.5 * dot(l - o2, l - o2)));
    c = vec4(unpm(atlasAt(tile, clamp(0.15 * l + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
    emissive = mAdditive;
  } else if (mShape == 5) {  // star with cross rays
    float r = length(l);
    float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
    m = (exp(-14.0 * r * r) +
         0.5 * (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x))) *
        mix(1.0, tw, mTwinkle);
    c = vec4(1.6 * mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35), 1.0);
    emissive = 1.0;
  } else if (mShape == 6) {  // spark streak cooling from white through orange to red
    vec2 q = vec2(dot(dp, travel), travel.x * dp.y - travel.y * dp.x) / sz;
    float len = 1.0 + mStretch * spd * 14.0 + blurLen;
    float along = clamp(q.x / len, -1.0, 0.3);
    m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len)) *
        mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
    float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
    vec3 hot = 1.8 * mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4);
    c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
    emissive = 1.0;
  } else if (mShape == 7) {  // grain of sand
    m = 1.0 - smoothstep(0.7, 1.0, length(l));
    c = vec4(unpm(atlasAt(tile, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(i), 3.0))), 1.0);
  } else {  // digital pixel: blinks off on about 18 % of the 1/15-s steps
    // The step number, wrapped after 4096 steps and spread over [0, 1) by the golden ratio: fed to the
    // hash as it grows with the particle clock, it would lose the fraction the hash needs in 32-bit
    // float, and the blinking would freeze into one pattern.
    float blinkStep = fract(mod(floor(15.0 * ptime), 4096.0) * 0.618034);
    if (h21(vec2(float(i), blinkStep)) < 0.18) return;
    vec2 lq = dp / sz;
    float edge = max(abs(lq.x), abs(lq.y));
    m = edge <= 0.7 ? 1.0 : 0.0;
    thick = edge >= 0.55 ? 0.4 : 0.0;
    c = atlasAt(tile, clamp(0.5 * lq + 0.5, 0.02, 0.98));
  }

  // Lit as an object in the room, unless it shines by itself or is a clear drop.
  if (emissive < 0.5 && mShape != 3 && !kPuffGlows) {
    vec3 alb = unpm(c, vec3(0.5));
    vec3 floorBounce = px.floorLight * 0.25 * shade.y;
    vec3 col = alb * shade.x + 0.45 * px.env * alb + floorBounce * alb;
    col = mix(col, 0.55 * col, thick);  // the side is in shade
    if (mShape == 1 || mShape == 8) col += vec3(shade.z);
    c = vec4(min(col, 1.0) * c.a, c.a);
  }
  c.rgb *= shade.w;  // variety

  if (mShape == 4) {
    float grown = 1.0 + mExpand * (1.0 - life);
    m /= grown * grown;  // the same mass over a bigger area
  } else if (mShape == 5) {
    m += 0.18 / (1.0 + 10.0 * dot(l, l));  // halo
  }
  float blob = 0.85 * exp(-1.6 * dot(lf, lf));
  m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);
  if (z > 0.0) c.rgb *= 1.0 - clamp(0.18 * z, 0.0, 0.45);  // far pieces are dimmer
  m *= depth.x;  // depth of field, the fades of birth and death, the shutter
  if (m <= 0.001) return;

  bool inFront = z < -0.05;  // flying at the camera, it passes in front of the body
  if (emissive > 0.0) {
    if (inFront) {
      layers.glowFront += c.rgb * m * emissive;
    } else {
      layers.glowBack += c.rgb * m * emissive;
    }
    c *= 1.0 - emissive;
  }
  c *= m;
  if (inFront) {
    layers.front = c + layers.front * (1.0 - c.a);
  } else {
    layers.back = c + layers.back * (1.0 - c.a);
  }
}

PixelView pixelView(vec2 P) {
  PixelView px;
  px.P = P;
  vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0)) +
              texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
  px.env = unpm(envS / 4.0, vec3(0.0)) * min(envS.a / 4.0 + 0.15, 1.0);
  px.floorLight = unpm(texture(fxTex, vec2(uv.x, 0.04)), px.env);
  return px;
}

// Takes the lowest piece out of a set (bit i of rgb) and answers its index.
int takeLowest(inout uvec3 pieces) {
  int word = pieces.x != 0u ? 0 : (pieces.y != 0u ? 1 : 2);
  uint bits = pieces[word];
  pieces[word] = bits & (bits - 1u);
  return word * 32 + findLSB(bits);
}

void main() {
  vec2 pixel = gl_FragCoord.xy - viewportOrigin;
  uv = pixel / viewportSize;
  vec2 P = vec2(uv.x * aspect, uv.y);

  Layers layers = Layers(vec4(0.0), vec4(0.0), vec3(0.0), vec3(0.0), 0.0);
#if defined(FX_DEBRIS_COMPOSE)
#ifdef FX_DEBRIS_TILE_SHADOWS
  uvec3 shadowing = texelFetch(shadowBinTex, composeTile, 0).rgb;
  while (shadowing != uvec3(0u)) addFloorShadow(takeLowest(shadowing), P, layers.floorShadow);
#endif
  vec4 inFront = texture(inFrontTex, uv);
  vec4 behind = overFloorShadow(texture(behindTex, uv), layers.floorShadow);
#ifdef FX_DEBRIS_COMPOSE_ROUGH
  vec4 rough = textureGather(roughTex, uv);  // the four texels the bilinear samples above mix
  if (max(max(rough.x, rough.y), max(rough.z, rough.w)) > 0.0) {
    PixelView px = pixelView(P);
    uvec3 pieces = texelFetch(binTex, composeTile, 0).rgb;
    while (pieces != uvec3(0u)) drawPiece(takeLowest(pieces), px, layers);
    inFront = inFrontOfEffect(layers);
    behind = behindEffect(layers);
  }
#endif
#else
#if defined(FX_DEBRIS_ALL_PIECES)
  PixelView px = pixelView(P);
  for (int i = 0; i < 96; ++i) {
    addFloorShadow(i, P, layers.floorShadow);
    drawPiece(i, px, layers);
  }
#else
  ivec2 tile = ivec2(pixel) / FX_DEBRIS_TILE;
#if defined(FX_DEBRIS_TILE_SHADOWS) && !defined(FX_DEBRIS_LAYERS)
  uvec3 shadowing = texelFetch(shadowBinTex, tile, 0).rgb;
  while (shadowing != uvec3(0u)) addFloorShadow(takeLowest(shadowing), P, layers.floorShadow);
#endif
#ifdef FX_DEBRIS_TILE_PIECES
  PixelView px = pixelView(P);
  uvec3 pieces = texelFetch(binTex, tile, 0).rgb;
  while (pieces != uvec3(0u)) drawPiece(takeLowest(pieces), px, layers);
#endif
#endif
  vec4 inFront = inFrontOfEffect(layers);
  vec4 behind = behindEffect(layers);
#endif

#ifdef FX_DEBRIS_LAYERS
  inFrontLayer = inFront;
  behindLayer = behind;
#else
  fragColor = layBetween(inFront, withFullSizeInput(texture(fxTex, uv), uv), behind);
#endif
}
