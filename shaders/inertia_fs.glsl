#version 410 core
// Low-pass of the inertial displacement, once per field texel: nine taps on a golden-angle spiral
// inside a disc of 0.04 picture heights, round on screen, the centre counted twice.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;  // ba displacement (uv)
uniform float aspYX;        // viewport height / width

void main() {
  vec2 sum = vec2(0.0);
  for (int k = 0; k < 9; ++k) {
    float an = 2.39996 * float(k);
    float rr = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
    vec2 o = vec2(cos(an) * rr * aspYX, sin(an) * rr);
    sum += (k == 0 ? 2.0 : 1.0) * texture(physTex, clamp(uv + o, 0.0, 1.0)).ba;
  }
  fragColor = vec4(sum / 10.0, 0.0, 1.0);
}
