// Common shader library: framework inputs under fixed names and the vocabulary that effect code and
// the wrapper main are written against. Expects resolution, time, inputTexture and the float
// parameters Scope, Mask_Source, Luma_Key and Inertia to be declared ahead of it. Written with the
// plain built-ins; the assembly swaps in the guarded fx* versions.

uniform vec2 maxUV;
uniform sampler2D maskField;
uniform vec2 fieldTexel;
uniform float beatClock;
uniform sampler2D motionField;
uniform sampler2D physField;
uniform sampler2D stateTex;
uniform vec2 stateTexel;
uniform float stateDt;
uniform int stateIter;
uniform sampler2D echoTex0;
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform vec4 echoAge;
uniform int echoCount;
uniform sampler2D preTex;
uniform vec2 preTexel;

#define PI 3.14159265359
#define TAU 6.28318530718

// ---- Input and field accessors (p in uv, clamped to the visible picture) ----

// The host texture may be larger than the picture; the read is held half a texel inside maxUV so that
// filtering never blends in texels beyond the picture, whatever the texture's wrap mode.
vec4 srcPM(vec2 p) {
  vec2 half_texel = 0.5 / vec2(textureSize(inputTexture, 0));
  vec2 t = clamp(p, 0.0, 1.0) * maxUV;
  return texture(inputTexture, clamp(t, half_texel, max(maxUV - half_texel, half_texel)));
}
// How much of its colour the effect took unchanged from srcPM at its own coordinate (fxUV), as a
// linear share: 1 - Mix for a look that blends with the input. A render drawn below full size keeps
// that share sharp: the blit puts the full-size input back in its place.
float fxInputKept = 0.0;
vec3 srcRGB(vec2 p) {
  vec4 c = srcPM(p);
  return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
}
vec4 field(vec2 p) { return texture(maskField, clamp(p, 0.0, 1.0)); }
vec4 motionAt(vec2 p) { return texture(motionField, clamp(p, 0.0, 1.0)); }
vec2 bodyVel(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).rg; }
vec2 inertiaD(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).ba; }
vec4 echoAt(int i, vec2 p) {
  vec2 q = clamp(p, 0.0, 1.0);
  if (i == 0) return texture(echoTex0, q);
  if (i == 1) return texture(echoTex1, q);
  if (i == 2) return texture(echoTex2, q);
  return texture(echoTex3, q);
}
vec4 stateAt(vec2 p) { return texture(stateTex, clamp(p, 0.0, 1.0)); }
// Unfiltered texel under p: the index truncates and is held inside level 0; p itself is not clamped.
vec4 stateCell(vec2 p) {
  ivec2 size = textureSize(stateTex, 0);
  return texelFetch(stateTex, clamp(ivec2(p * vec2(size)), ivec2(0), size - 1), 0);
}
vec4 preAt(vec2 p) { return texture(preTex, clamp(p, 0.0, 1.0)); }
vec4 preCell(vec2 p) {
  ivec2 size = textureSize(preTex, 0);
  return texelFetch(preTex, clamp(ivec2(p * vec2(size)), ivec2(0), size - 1), 0);
}

// ---- Geometry: P space is (uv.x * aspect, uv.y); one pixel is PX() ----

float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
float PX() { return 1.0 / max(resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }
mat2 rot2(float a) {
  float c = cos(a);
  float s = sin(a);
  return mat2(c, s, -s, c);
}

// ---- Hashes (float arithmetic only) ----

float hash11(float p) {
  p = fract(p * 0.1031);
  p *= p + 33.33;
  p *= p + p;
  return fract(p);
}
float hash21(vec2 p) {
  vec3 q = fract(vec3(p.xyx) * 0.1031);
  q += dot(q, q.yzx + 33.33);
  return fract((q.x + q.y) * q.z);
}
vec2 hash22(vec2 p) {
  vec3 q = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973));
  q += dot(q, q.yzx + 33.33);
  return fract((q.xx + q.yz) * q.zy);
}
vec3 hash32(vec2 p) {
  vec3 q = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973));
  q += dot(q, q.yxz + 33.33);
  return fract((q.xxy + q.yzz) * q.zyx);
}

// ---- Noise ----

float vnoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = mix(hash21(i), hash21(i + vec2(1.0, 0.0)), u.x);
  float b = mix(hash21(i + vec2(0.0, 1.0)), hash21(i + vec2(1.0, 1.0)), u.x);
  return mix(a, b, u.y);
}

vec3 _m289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _m289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _perm(vec4 x) { return _m289((x * 34.0 + 1.0) * x); }
float _tis(float r) { return 1.79284291400159 - 0.85373472095314 * r; }
vec4 _tis(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

float snoise(vec3 v) {
  // Skew to the simplex grid and find the corner order.
  vec3 i = floor(v + (v.x + v.y + v.z) / 3.0);
  vec3 x0 = v - i + (i.x + i.y + i.z) / 6.0;
  vec3 g = step(x0.yzx, x0.xyz);
  vec3 l = 1.0 - g;
  vec3 i1 = min(g, l.zxy);
  vec3 i2 = max(g, l.zxy);
  vec3 x1 = x0 - i1 + 1.0 / 6.0;
  vec3 x2 = x0 - i2 + 1.0 / 3.0;
  vec3 x3 = x0 - 0.5;
  // Permute the corner indices.
  i = _m289(i);
  vec4 p = _perm(_perm(_perm(i.z + vec4(0.0, i1.z, i2.z, 1.0)) + i.y + vec4(0.0, i1.y, i2.y, 1.0)) +
                 i.x + vec4(0.0, i1.x, i2.x, 1.0));
  // Gradients on a 7x7 grid mapped onto an octahedron.
  float n = 0.142857142857;
  vec3 ns = vec3(2.0 * n, 0.5 * n - 1.0, n);
  vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
  vec4 gx = floor(j * ns.z);
  vec4 gy = floor(j - 7.0 * gx);
  vec4 x = gx * ns.x + ns.y;
  vec4 y = gy * ns.x + ns.y;
  vec4 h = 1.0 - abs(x) - abs(y);
  vec4 b0 = vec4(x.xy, y.xy);
  vec4 b1 = vec4(x.zw, y.zw);
  vec4 s0 = floor(b0) * 2.0 + 1.0;
  vec4 s1 = floor(b1) * 2.0 + 1.0;
  vec4 sh = -step(h, vec4(0.0));
  vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
  vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
  vec3 g0 = vec3(a0.xy, h.x);
  vec3 g1 = vec3(a0.zw, h.y);
  vec3 g2 = vec3(a1.xy, h.z);
  vec3 g3 = vec3(a1.zw, h.w);
  vec4 norm = _tis(vec4(dot(g0, g0), dot(g1, g1), dot(g2, g2), dot(g3, g3)));
  g0 *= norm.x;
  g1 *= norm.y;
  g2 *= norm.z;
  g3 *= norm.w;
  // Corner falloff and sum.
  vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
  m = m * m;
  return 42.0 * dot(m * m, vec4(dot(g0, x0), dot(g1, x1), dot(g2, x2), dot(g3, x3)));
}

float fbm2(vec2 p) {
  float s = 0.0;
  float a = 0.5;
  for (int k = 0; k < 5; ++k) {
    s += a * vnoise(p);
    p = rot2(0.5) * p * 2.03 + 11.7;
    a *= 0.5;
  }
  return s / 0.96875;
}
float fbm3(vec3 p) {
  float s = 0.0;
  float a = 0.5;
  for (int k = 0; k < 4; ++k) {
    s += a * snoise(p);
    p = p * 2.02 + vec3(5.1, 1.7, 9.3);
    a *= 0.5;
  }
  return 0.5 + 0.5 * s / 0.9375;
}

// ---- Colour, mask and output ----

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// Scope 0 is Full Frame; Mask_Source rounds to 0 (alpha) or 1 (luma key).
float maskAt(vec2 p) {
  vec4 c = srcPM(p);
  if (Scope < 0.5) return 1.0;
  int m = int(Mask_Source + 0.5);
  if (m == 1) {
    vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
    return smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(s)) * step(1e-4, c.a);
  }
  return c.a;
}

// Central difference of one maskField channel in uv units; points towards the inside of the person.
vec2 fieldGrad(vec2 p, int ch) {
  vec2 e = fieldTexel * 1.5;
  vec4 fr = field(p + vec2(e.x, 0.0));
  vec4 fl = field(p - vec2(e.x, 0.0));
  vec4 fu = field(p + vec2(0.0, e.y));
  vec4 fd = field(p - vec2(0.0, e.y));
  return vec2(fr[ch] - fl[ch], fu[ch] - fd[ch]) / (2.0 * e);
}

vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d) {
  t = clamp(t, 0.0, 1.0) * 3.0;
  if (t < 1.0) return mix(a, b, t);
  if (t < 2.0) return mix(b, c, t - 1.0);
  return mix(c, d, t - 2.0);
}

vec3 hex(int h) { return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0; }

vec4 outPM(vec3 c, float a) {
  a = clamp(a, 0.0, 1.0);
  return vec4(clamp(c, 0.0, 1.0) * a, a);
}

// isnan/isinf may be folded away by drivers that assume finite maths; the exponent test cannot be.
vec4 safePM(vec4 c) {
  uvec4 expo = floatBitsToUint(c) & uvec4(0x7F800000u);
  if (any(isnan(c)) || any(isinf(c)) || any(equal(expo, uvec4(0x7F800000u)))) return vec4(0.0);
  c = clamp(c, 0.0, 1.0);
  return vec4(min(c.rgb, vec3(c.a)), c.a);
}

vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }

// Premultiplied hud over a straight colour with coverage; col and alpha are updated in place.
void hudOver(inout vec3 col, inout float alpha, vec4 hud) {
  float na = hud.a + alpha * (1.0 - hud.a);
  if (na > 1e-4) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
  alpha = na;
}

vec2 bodyVelP(vec2 p) {
  vec2 v = bodyVel(p) * 1.6;
  return vec2(v.x * ASPECT(), v.y);
}
vec2 inertiaP(vec2 p) {
  vec2 d = inertiaD(p);
  return vec2(d.x * ASPECT(), d.y) * Inertia;
}
