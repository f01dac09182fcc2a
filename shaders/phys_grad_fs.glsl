#version 410 core
// Physics gradients: for each field texel, the mask signal's central-difference gradient (rg, per uv)
// and its change since the previous frame (b), worked out once so that the physics window reads one
// texel where it would take six samples. The target is the field with a border of gradPad texels on
// every side, each border texel holding what the clamped field gives there, so that the window's
// bilinear reads between texel centres never reach the target's edge and match the field's clamping.
out vec4 fragColor;
uniform sampler2D fieldTex;  // r mask, g small blur, b large blur, a luma
uniform sampler2D physVTex;  // previous: b and a the mask signal it saw
uniform vec2 fieldTexel;
uniform float gradPad;

float signalAt(ivec2 p, ivec2 last) {
  vec4 f = texelFetch(fieldTex, clamp(p, ivec2(0), last), 0);
  return 0.75 * f.g + 0.25 * f.a;
}

void main() {
  ivec2 last = textureSize(fieldTex, 0) - 1;
  ivec2 p = ivec2(floor(gl_FragCoord.xy - gradPad));  // negative in the border
  vec2 g = vec2((signalAt(p + ivec2(1, 0), last) - signalAt(p - ivec2(1, 0), last)) / (2.0 * fieldTexel.x),
                (signalAt(p + ivec2(0, 1), last) - signalAt(p - ivec2(0, 1), last)) / (2.0 * fieldTexel.y));
  vec4 before = texelFetch(physVTex, clamp(p, ivec2(0), last), 0);
  float change = signalAt(p, last) - (0.75 * before.b + 0.25 * before.a);
  fragColor = vec4(g, change, 0.0);
}
