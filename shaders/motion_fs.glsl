#version 410 core
// Motion field: this frame's luma against the stored luma of the previous frame, with a trail that
// spreads half toward its four neighbours' mean and fades by decay each frame.
// Output: r trail, g raw motion, b luma (for the next frame), a 1.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

float lum(vec3 c) {
  return dot(c, vec3(0.299, 0.587, 0.114));
}

void main() {
  vec2 o = fieldTexel * 0.25;
  float lc = 0.0;
  lc += lum(texture(inputTexture, clamp(uv + vec2(-o.x, -o.y), 0.0, 1.0) * maxUV).rgb);
  lc += lum(texture(inputTexture, clamp(uv + vec2(o.x, -o.y), 0.0, 1.0) * maxUV).rgb);
  lc += lum(texture(inputTexture, clamp(uv + vec2(-o.x, o.y), 0.0, 1.0) * maxUV).rgb);
  lc += lum(texture(inputTexture, clamp(uv + vec2(o.x, o.y), 0.0, 1.0) * maxUV).rgb);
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
  fragColor = vec4(hist, raw, lc, 1.0);
}
