#version 410 core
// Reveal history: a pixel counts as changed when its luma or (scaled) alpha moved by thr between two
// stabilised frames (the change mask, r 1 or 0); motion is confirmed only where enough of its 3x3
// neighbourhood changed, so isolated noise never shows. The trail blurs over two-texel neighbours and
// fades by decay. Output: r trail, g confirmed raw motion, b 0, a 1.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D changeTex;
uniform sampler2D histTex;
uniform vec2 texel;
uniform float decay;
uniform float warm;

void main() {
  float n = 0.0;
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i)
      n += texture(changeTex, uv + vec2(i, j) * texel).r;
  float raw = smoothstep(2.5, 5.0, n) * warm;

  float hb = 0.5 * texture(histTex, uv).r
           + 0.125 * (texture(histTex, uv + vec2(2.0 * texel.x, 0.0)).r
                     + texture(histTex, uv - vec2(2.0 * texel.x, 0.0)).r
                     + texture(histTex, uv + vec2(0.0, 2.0 * texel.y)).r
                     + texture(histTex, uv - vec2(0.0, 2.0 * texel.y)).r);
  float h = max(raw, hb * decay);
  fragColor = vec4(h, raw, 0.0, 1.0);
}
