#version 410 core
// Separable blur of the mask: the horizontal pass blurs the mask (r of the mask pass) with the small
// and the large kernel into a two-channel target, the vertical pass blurs those two further and
// writes the field (mask, small blur, large blur, luma), the mask and the luma (the mask pass's r
// and g) taken as they are. Every tap sits a whole number of texels from this one, so it is fetched
// unfiltered, held inside the field as clamp-to-edge would. Built as the horizontal pass; with
// FX_SMOOTH 1 as the vertical pass, which also does the temporal smoothing (below) of its own texel.
#ifndef FX_SMOOTH
#define FX_SMOOTH 0
#endif
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
#if FX_SMOOTH
uniform sampler2D maskTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

// x as the half-float target of a separate vertical pass would have stored it: cut to 11 significant
// bits towards zero, below the smallest normal half (2^-14) to a whole number of 2^-24 towards zero,
// as llvmpipe stores half floats. The field's values are in [0, 1], far from the half range's top.
float halfStored(float x) {
  if (abs(x) < 6.103515625e-5) return trunc(x * 16777216.0) / 16777216.0;
  return uintBitsToFloat(floatBitsToUint(x) & 0xFFFFE000u);
}
#endif

void main() {
  const bool horizontal = FX_SMOOTH == 0;
  ivec2 here = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(src, 0) - 1;
  ivec2 dir = horizontal ? ivec2(1, 0) : ivec2(0, 1);
  float smallSum = 0.0;
  float smallWeight = 0.0;
  for (int i = -4; i <= 4; ++i) {
    float w = exp(-float(i * i) / 8.0);
    vec4 s = texelFetch(src, clamp(here + dir * i, ivec2(0), last), 0);
    smallSum += w * s.r;
    smallWeight += w;
  }
  float largeSum = 0.0;
  float largeWeight = 0.0;
  for (int i = -7; i <= 7; ++i) {
    float w = exp(-float(i * i) / 32.0);
    vec4 s = texelFetch(src, clamp(here + dir * (i * 3), ivec2(0), last), 0);
    largeSum += w * (horizontal ? s.r : s.g);
    largeWeight += w;
  }
#if FX_SMOOTH
  vec4 c = texelFetch(maskTex, here, 0);
  vec4 blurred = vec4(c.r, smallSum / smallWeight, largeSum / largeWeight, c.g);
  // Temporal smoothing against the previous smoothed field: small changes move by amin per frame,
  // large ones pass whole; until its history is to be trusted (warm 0) the blurred field passes whole.
  vec4 cur = vec4(halfStored(blurred.r), halfStored(blurred.g), halfStored(blurred.b), halfStored(blurred.a));
  vec4 p = texelFetch(prevTex, here, 0);
  vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(cur - p)), 0.0, 1.0);
  fragColor = warm > 0.5 ? mix(p, cur, a) : cur;
#else
  fragColor = vec4(smallSum / smallWeight, largeSum / largeWeight, 0.0, 1.0);
#endif
}
