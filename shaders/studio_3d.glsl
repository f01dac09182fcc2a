// Studio 3D relief: the mask field's blurs read as an inflated height field and relit. Uses the
// accessors, fbm2, fieldGrad and over of the common library.

// The mask field around uv, read two texels apart: the field itself, the dome gradient of its blurs,
// the picture relief of its luma (only inside the person) and the crisp silhouette edge.
struct FxRelief {
  vec4 F;
  vec2 gB;
  vec2 gL;
  vec2 gM;
};

FxRelief fxRelief(vec2 uv) {
  vec2 e = fieldTexel * 2.0;
  FxRelief r;
  r.F = field(uv);
  vec4 fx1 = field(uv + vec2(e.x, 0.0));
  vec4 fx0 = field(uv - vec2(e.x, 0.0));
  vec4 fy1 = field(uv + vec2(0.0, e.y));
  vec4 fy0 = field(uv - vec2(0.0, e.y));
  r.gB = vec2(0.65 * (fx1.b - fx0.b) + 0.35 * (fx1.g - fx0.g), 0.65 * (fy1.b - fy0.b) + 0.35 * (fy1.g - fy0.g));
  r.gL = vec2(fx1.a - fx0.a, fy1.a - fy0.a) * step(0.2, r.F.r);
  r.gM = vec2(fx1.r - fx0.r, fy1.r - fy0.r);
  return r;
}

// Relit straight colour; a flat mask field and anything far outside the person come back unchanged.
// A program built for Volume 3D off (FX_VOLUME_3D 0) has none of the lighting below.
#ifndef FX_VOLUME_3D
#define FX_VOLUME_3D 1
#endif
vec3 vol3D(vec3 col, vec2 uv, float amt) {
#if FX_VOLUME_3D == 0
  return col;
#else
  if (amt <= 0.001) return col;
  FxRelief around = fxRelief(uv);
  vec4 F = around.F;
  vec2 gB = around.gB;
  vec2 gL = around.gL;
  vec2 gM = around.gM;
  vec3 N = normalize(vec3(-(7.0 * gB + 1.2 * gM + 1.8 * gL), 1.0));
  vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
  vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
  // Diffuse and specular are measured against a flat normal, so flat regions keep their colour.
  float flatD = 0.3 + 1.0 * Ld.z;
  float flatS = pow(H.z, 40.0);
  float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
  float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
  float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
  float ao = F.b > 0.98 ? 1.0 : 0.55 + 0.45 * smoothstep(0.0, 0.6, F.b);
  vec3 lit = col * dif * ao + (col * 0.6 + 0.4) * rim * 0.7 + vec3(spc) * 0.55;
  return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + 0.5 * F.g));
#endif
}

vec4 vol3DPM(vec4 pm, vec2 uv, float amt) {
  vec3 s = pm.a > 1e-4 ? pm.rgb / pm.a : vec3(0.0);
  return vec4(vol3D(s, uv, amt) * pm.a, pm.a);
}

// Glossy tube along the iso-line 0.5 + 0.2 * inset of the wide mask blur; premultiplied.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset, float lumpy) {
  if (width <= 0.001) return vec4(0.0);
  float hw = 0.05 + 0.14 * width;
  float cb = 0.5 + 0.2 * inset;
  vec2 pp = uv * vec2(resolution.x / resolution.y, 1.0);
  float nz = (fbm2(pp * 7.0 + vec2(0.0, time * 0.1)) - 0.5) * lumpy * 1.2;
  float b = field(uv).b;
  float w = 1.0 - abs(b - cb) / hw + nz;
  if (w <= 0.0) return vec4(0.0);
  vec2 e = fieldTexel * 1.5;
  float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
  float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);
  float prof = sqrt(clamp(w, 0.0, 1.0));
  vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + vec2(nz) * 0.6, 1.0));
  vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
  float df = max(dot(N, Ld), 0.0);
  float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
  float fr = (1.0 - N.z) * (1.0 - N.z);
  vec3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
  float al = smoothstep(0.0, 0.15, w);
  return vec4(col * al, al);
}

// Studio-lit version of a finished premultiplied image: body dome plus picture relief, a key light
// that swings with the body's motion, fill, rim, clear coat, filmic tone map, an outline tube in the
// effect's own colours and a drop plus contact shadow towards the lower right.
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow) {
  FxRelief around = fxRelief(uv);
  vec4 F = around.F;
  vec2 gB = around.gB;
  vec2 gL = around.gL;
  vec3 N = normalize(vec3(-(7.5 * gB + 2.2 * gL) * relief, 1.0));

  vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3(0.0);
  float cm = max(c.r, max(c.g, c.b));
  vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0);

  vec2 bv = bodyVel(uv) * 1.6;
  vec3 Lk = normalize(vec3(-0.45 - 0.5 * bv.x, 0.62 - 0.5 * bv.y, 0.62));
  vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
  vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));
  vec3 V = vec3(0.0, 0.0, 1.0);
  float dk = max(dot(N, Lk), 0.0);
  float df = max(dot(N, Lf), 0.0);
  float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
  float fres = pow(1.0 - max(N.z, 0.0), 2.5);
  vec3 Hk = normalize(Lk + V);
  float nh = max(dot(N, Hk), 0.0);
  float coat = pow(nh, 110.0);
  float broad = pow(nh, 14.0);
  float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, F.b));

  vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * df * 0.28 + 0.4) * ao +
             vec3(1.0, 0.97, 0.92) * (0.95 * coat + 0.18 * broad) +
             mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;
  lit = 1.0 - exp(-1.7 * lit);
  float y = dot(lit, vec3(0.299, 0.587, 0.114));
  lit = mix(vec3(y), lit, 1.18);
  vec4 r = vec4(mix(c, lit, clamp(1.1 * relief, 0.0, 1.0)) * fx.a, fx.a);

  vec2 g = fieldGrad(uv, 2);
  vec2 inw = length(g) > 1e-3 ? normalize(g) * 0.015 : vec2(0.0);
  vec4 s4 = srcPM(uv + inw);
  vec3 tint = fx.a > 0.25 ? c : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));
  vec4 tube = rimTube3(uv, edge, tint * 0.3, tint * 1.15 + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
  vec4 res = over(tube, r);

  float sh = smoothstep(0.05, 0.55, field(uv + vec2(-0.02, 0.032)).b) * 0.55 +
             smoothstep(0.3, 0.6, field(uv + vec2(-0.004, 0.006)).b) * 0.35;
  return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
}
