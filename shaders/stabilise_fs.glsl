#version 410 core
// Input stabilisation: low-passes the input's alpha over time (small changes move by amin per
// frame, large ones pass whole), keeps the colour and premultiplies it again by the steadied alpha.
// The host texture is read at uv directly: the output covers its whole allocated area.
// The second output is the reveal's change mask: r is 1 where the new frame's luma or (scaled) alpha
// moved by thr from the previous one, else 0. It goes nowhere when the target has one attachment.
in vec2 uv;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 changeMask;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
uniform float thr;

float lum(vec3 c) {
  return dot(c, vec3(0.299, 0.587, 0.114));
}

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

  // The previous frame was read back from its RGBA8 target, so the new one is compared as that
  // target will hold it: rounded to the nearest byte (ties to even) and read back as byte / 255.
  vec4 stored = roundEven(clamp(fragColor, 0.0, 1.0) * 255.0) * (1.0 / 255.0);
  float d = max(abs(lum(stored.rgb) - lum(p.rgb)), abs(stored.a - p.a) * 0.8);
  changeMask = vec4(d >= thr ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
