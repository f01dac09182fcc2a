#version 410 core
// Input stabilisation: low-passes the input's alpha over time (small changes move by amin per
// frame, large ones pass whole), keeps the colour and premultiplies it again by the steadied alpha.
// The host texture is read at uv directly: the output covers its whole allocated area.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main() {
  vec4 c = texture(inputTexture, uv);
  vec4 p = texture(prevTex, uv);
  float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
  float a = warm > 0.5 ? mix(p.a, c.a, k) : c.a;
  // An almost transparent input keeps the previous colour, so a fading edge does not turn black.
  vec3 rgb = vec3(0.0);
  if (c.a > 0.02)
    rgb = c.rgb / c.a;
  else if (p.a > 0.001)
    rgb = p.rgb / p.a;
  fragColor = vec4(rgb * a, a);
}
