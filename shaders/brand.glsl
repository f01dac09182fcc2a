// Brand kit: text lines from a texture of pre-rendered rows and a logo placed beside a line or on the
// screen. With every brand uniform at zero (no text, no logo) all of it yields nothing.

uniform sampler2D brandTex;
uniform vec4 brandRow[16];
uniform int brandLines;
uniform sampler2D brandLogo;
uniform vec4 brandLogoInfo;
uniform vec4 brandLogoPos;

float brandW(int k) {
  if (k < 0 || k >= brandLines) return 0.0;
  return brandRow[clamp(k, 0, 15)].w;
}

// q in line heights: x from 0 to the line's width, y from 0 (bottom) to 1 (top). The text texture is
// read at level 0 explicitly, because this runs inside per-pixel branches.
float brandInk(int k, vec2 q) {
  if (k < 0 || k >= brandLines || q.y < 0.0 || q.y > 1.0 || q.x < 0.0) return 0.0;
  vec4 row = brandRow[clamp(k, 0, 15)];
  if (q.x > row.w) return 0.0;
  vec2 t = vec2(q.x / max(row.w, 1e-4) * row.x, mix(row.z, row.y, q.y));
  return textureLod(brandTex, t, 0.0).r;
}
float brandText(int k, vec2 P, vec2 org, float h) { return brandInk(k, (P - org) / h); }
float brandL(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org, h); }
float brandR(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org - vec2(brandW(k) * h, 0.0), h); }
float brandC(int k, vec2 P, vec2 org, float h) {
  return brandText(k, P, org - vec2(brandW(k) * h * 0.5, 0.0), h);
}
float brandLB(int k, vec2 P, vec2 org, float h, float b) {
  if (b <= 0.0) return brandL(k, P, org, h);
  return max(brandL(k, P, org, h), brandL(k, P - vec2(b * 0.075 * h, 0.0), org, h));
}
float brandRB(int k, vec2 P, vec2 org, float h, float b) {
  if (b <= 0.0) return brandR(k, P, org, h);
  return max(brandR(k, P, org, h), brandR(k, P + vec2(b * 0.075 * h, 0.0), org, h));
}

bool brandHasLogo() { return brandLogoInfo.x > 0.5; }
bool brandWithText() { return brandLogoInfo.x > 0.5 && int(brandLogoInfo.z + 0.5) == 1; }
float brandLogoAsp() { return max(brandLogoInfo.y, 0.05); }

// q is 0..1 inside the logo box with y up; the logo is stored top row first. The level is always
// explicit: the logo is drawn inside per-pixel branches.
vec4 brandLogoPML(vec2 q, float lod) {
  if (brandLogoInfo.x < 0.5 || q.x < 0.0 || q.x > 1.0 || q.y < 0.0 || q.y > 1.0) return vec4(0.0);
  return textureLod(brandLogo, vec2(q.x, 1.0 - q.y), lod) * brandLogoInfo.w;
}
float brandLogoLod(float h) { return max(0.0, log2(max(brandLogoPos.w, 1.0) / max(h * resolution.y, 1.0))); }
vec4 brandLogoPM(vec2 q) { return brandLogoPML(q, 0.0); }
vec4 brandLogoAt(vec2 P, vec2 org, float h) {
  return brandLogoPML((P - org) / vec2(h * brandLogoAsp(), h), brandLogoLod(h));
}

float brandLogoGap(float h) {
  if (!brandWithText()) return 0.0;
  return h * 1.25 * brandLogoPos.z * brandLogoAsp() + h * 0.35;
}
vec4 brandLogoBeside(vec2 P, vec2 textOrg, float h) {
  if (!brandWithText()) return vec4(0.0);
  float lh = h * 1.25 * brandLogoPos.z;
  vec2 org = vec2(textOrg.x - brandLogoGap(h), textOrg.y + (h - lh) * 0.5) + brandLogoPos.xy * h * 3.0;
  return brandLogoAt(P, org, lh);
}
vec4 brandLogoAfter(vec2 P, vec2 textOrg, float h, float textW) {
  if (!brandWithText()) return vec4(0.0);
  float lh = h * 1.25 * brandLogoPos.z;
  vec2 org = vec2(textOrg.x + textW + h * 0.35, textOrg.y + (h - lh) * 0.5) + brandLogoPos.xy * h * 3.0;
  return brandLogoAt(P, org, lh);
}

// The screen-anchored logo, premultiplied. Placement 2..5 are the corners, 6 and above the centre.
vec4 brandScreenLogo(vec2 uv) {
  int pl = int(brandLogoInfo.z + 0.5);
  if (!brandHasLogo() || pl < 2) return vec4(0.0);
  float A = ASPECT();
  float h = 0.16 * brandLogoPos.z;
  float w = h * brandLogoAsp();
  if (w > 0.92 * A) {
    h = h * 0.92 * A / w;
    w = 0.92 * A;
  }
  float m = 0.045;
  vec2 org = vec2((A - w) * 0.5, (1.0 - h) * 0.5);
  if (pl == 2) org = vec2(m, 1.0 - m - h);
  else if (pl == 3) org = vec2(A - m - w, 1.0 - m - h);
  else if (pl == 4) org = vec2(m, m);
  else if (pl == 5) org = vec2(A - m - w, m);
  org += brandLogoPos.xy * vec2(A, 1.0);
  return brandLogoAt(toP(uv), org, h);
}

// The screen-anchored logo over premultiplied c.
vec4 brandScreen(vec4 c, vec2 uv) {
  vec4 l = brandScreenLogo(uv);
  return l + c * (1.0 - l.a);
}
