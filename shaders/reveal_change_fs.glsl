#version 410 core
// Reveal change mask: r is 1 where a pixel's luma or (scaled) alpha moved by thr between two
// stabilised frames, else 0. Worked out once per pixel, so the reveal's 3x3 count reads one texel
// of this mask where it would read two pictures.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float thr;

float lum(vec3 c) {
  return dot(c, vec3(0.299, 0.587, 0.114));
}

void main() {
  vec4 c = texture(curTex, uv);
  vec4 p = texture(prevTex, uv);
  float d = max(abs(lum(c.rgb) - lum(p.rgb)), abs(c.a - p.a) * 0.8);
  fragColor = vec4(d >= thr ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
