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

  vec4 p = texture(prevTex, uv);
  float thr = mix(0.14, 0.012, sens);
  float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(lc - p.b)) * warm;

  float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r
                    + texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r
                    + texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r
                    + texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
  float hist = max(raw, mix(p.r, nb, 0.5) * decay);
  fragColor = vec4(hist, raw, lc, 1.0);
}
