#version 410 core
// The mask field's first pass: per field texel, the mask of the chosen mode and the picture's luma
// over black, averaged from four bilinear reads a quarter texel from the centre, into r and g.
// Built with FX_WITH_MOTION 1 it also writes the motion field from the same four reads: this frame's
// luma against the stored luma of the previous frame, with a trail that spreads half toward its four
// neighbours' mean and fades by decay each frame. Its output: r trail, g raw motion, b luma (for the
// next frame), a 1.
#ifndef FX_WITH_MOTION
#define FX_WITH_MOTION 0
#endif
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;
#if FX_WITH_MOTION
layout(location = 1) out vec4 motionColor;
uniform sampler2D prevTex;
uniform float sens;
uniform float decay;
uniform float warm;

// The motion field's luma, of the premultiplied colour as it is.
float lum(vec3 c) {
  return dot(c, vec3(0.299, 0.587, 0.114));
}
#endif

void main() {
  vec2 o = fieldTexel * 0.25;
  int mode = int(maskMode + 0.5);
  float maskSum = 0.0;
  float lumaSum = 0.0;
#if FX_WITH_MOTION
  float lc = 0.0;
#endif
  for (int i = 0; i < 4; ++i) {
    vec2 point = uv + vec2((i & 1) == 0 ? -o.x : o.x, i < 2 ? -o.y : o.y);
    vec4 c = texture(inputTexture, clamp(point, 0.0, 1.0) * maxUV);
    vec3 s = c.a > 0.0001 ? c.rgb / c.a : vec3(0.0);
    float y = 0.299 * s.r + 0.587 * s.g + 0.114 * s.b;
    float mm = 1.0;
    if (mode == 0)
      mm = c.a;
    else if (mode == 1)
      mm = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(0.0001, c.a);
    maskSum += mm;
    lumaSum += y * c.a;
#if FX_WITH_MOTION
    lc += lum(c.rgb);
#endif
  }
  fragColor = vec4(maskSum * 0.25, lumaSum * 0.25, 0.0, 1.0);  // a two-channel target: mask, luma
#if FX_WITH_MOTION
  lc *= 0.25;
  // The previous field has this target's size: its texel under this one and the four around it,
  // held inside it as clamp-to-edge reads would be, fetched without filtering.
  ivec2 here = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(prevTex, 0) - 1;
  vec4 p = texelFetch(prevTex, here, 0);
  float thr = mix(0.14, 0.012, sens);
  float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(lc - p.b)) * warm;
  float nb = 0.25 * (texelFetch(prevTex, ivec2(min(here.x + 1, last.x), here.y), 0).r
                    + texelFetch(prevTex, ivec2(max(here.x - 1, 0), here.y), 0).r
                    + texelFetch(prevTex, ivec2(here.x, min(here.y + 1, last.y)), 0).r
                    + texelFetch(prevTex, ivec2(here.x, max(here.y - 1, 0)), 0).r);
  float hist = max(raw, mix(p.r, nb, 0.5) * decay);
  motionColor = vec4(hist, raw, lc, 1.0);
#endif
}
