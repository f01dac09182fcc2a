#version 410 core
// Body velocity and inertial spring, one field texel per fragment. The state is eight values held in
// two targets, written by one draw: output 0 the spring velocity and this frame's mask signal
// (physVTex), output 1 the body velocity and the displacement (physTex).
in vec2 uv;
layout(location = 0) out vec4 physVOut;
layout(location = 1) out vec4 physOut;
uniform sampler2D fieldTex;  // r mask, g small blur, b large blur, a luma
uniform sampler2D physTex;   // previous: rg body velocity (uv/s), ba displacement (uv)
uniform sampler2D physVTex;  // previous: rg spring velocity (uv/s), b and a the mask signal it saw
// Per field texel, with a border of gradPad texels: rg the mask signal's gradient, b its change since
// the previous frame. Linear in the signal, so a bilinear read between texel centres gives the
// gradient and change there.
uniform sampler2D gradTex;
uniform vec2 gradTexel;  // 1 / the size of gradTex
uniform float gradPad;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;

const float kStiffness = 101.0;
const float kDamping = 7.0349;  // 2 * 0.35 * sqrt(101): damping ratio 0.35, visible overshoot
const float kTwoPi = 6.28318531;

void main() {
  vec2 e = fieldTexel;
  vec4 F = texture(fieldTex, uv);
  vec4 Pp = texture(physTex, uv);
  vec4 Vp = texture(physVTex, uv);

  // Lucas-Kanade over a 5 x 5 window at 1.5-texel spacing: the window resolves the aperture problem.
  // Each window point's gradient and time difference is one read of gradTex.
  float sxx = 0.0;
  float sxy = 0.0;
  float syy = 0.0;
  float sxt = 0.0;
  float syt = 0.0;
  vec2 centre = gl_FragCoord.xy + gradPad;  // this texel's centre in gradTex, in texels
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      vec3 d = texture(gradTex, (centre + vec2(float(i), float(j)) * 1.5) * gradTexel).rgb;
      vec2 g = d.rg;
      float t = d.b / dt;
      float w = exp(-float(i * i + j * j) * 0.25);
      sxx += g.x * g.x * w;
      sxy += g.x * g.y * w;
      syy += g.y * g.y * w;
      sxt += g.x * t * w;
      syt += g.y * t * w;
    }
  }

  // Tikhonov-regularised solve; slow drifts are keying noise, not motion.
  float tr = sxx + syy;
  float lambda = 0.02 * tr + 0.001;
  float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
  vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
  vn = clamp(vn, -4.0, 4.0);
  vn *= smoothstep(0.03, 0.09, length(vn));
  float confidence = smoothstep(20.0, 200.0, tr) * warm;

  // Neighbour spread, weighted towards the body, so that limbs move as a whole.
  vec2 nbr = vec2(0.0);
  float nbrWeight = 0.0;
  for (int k = 0; k < 8; ++k) {
    float a = kTwoPi * float(k) / 8.0;
    vec2 q = uv + vec2(cos(a), sin(a)) * e * 2.5;
    float m = 0.3 + texture(fieldTex, q).g;
    nbr += m * texture(physTex, q).rg;
    nbrWeight += m;
  }
  nbr /= nbrWeight;

  // The body keeps its velocity longer than empty space.
  float inside = smoothstep(0.3, 0.7, F.g);
  float keep = exp(-dt * mix(4.0, 1.5, inside));
  vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, 0.6 * confidence) * warm;
  vec2 acc = clamp((vel - Pp.rg) / dt, -6.0, 6.0);

  // Damped spring driven by the body's acceleration, semi-implicit Euler.
  vec2 d0 = Pp.ba;
  vec2 v0 = Vp.rg;
  vec2 sv = v0 + (-kStiffness * d0 - kDamping * v0 - 3.0 * inertia * acc) * dt;
  vec2 d = clamp(d0 + sv * dt, -0.08, 0.08);

  physVOut = vec4(sv * warm, F.g, F.a);
  physOut = vec4(vel, d * warm);
}
