// A render drawn below full size, upscaled, with the part of it that is the input taken unchanged
// swapped, by the same shares, for the host's input read at full size: at the pixel, and at the
// effect's coordinate, offset from it. Where the main pass kept nothing (weights 0, or no texture on
// keptWeights, which reads as (0, 0, 0, 1)) the render is returned as it is.
uniform sampler2D keptInput;    // premultiplied
uniform sampler2D keptWeights;  // share at the pixel, share at the effect's coordinate, its offset
uniform sampler2D hostInput;
uniform vec2 hostMaxUV;

// The host's input at t in its texture, held half a texel inside the picture as the main pass reads it.
vec4 hostInputAt(vec2 t) {
  vec2 halfTexel = 0.5 / vec2(textureSize(hostInput, 0));
  return texture(hostInput, clamp(clamp(t, vec2(0.0), hostMaxUV), halfTexel, max(hostMaxUV - halfTexel, halfTexel)));
}

// `render` is the reduced render filtered at uv, uv spanning the output.
vec4 withFullSizeInput(vec4 render, vec2 uv) {
  vec4 kept = texture(keptWeights, uv);
  if (kept.x + kept.y <= 0.0) return render;
  vec2 t = uv * hostMaxUV;
  // The effect's coordinate is the pixel's unless the inertia moved it: one read of the input then.
  vec4 full = (kept.x + kept.y) * hostInputAt(t);
  if (kept.y > 0.0 && kept.zw != vec2(0.0)) full += kept.y * (hostInputAt(t + kept.zw) - hostInputAt(t));
  vec4 c = clamp(render - texture(keptInput, uv) + full, 0.0, 1.0);
  return vec4(min(c.rgb, vec3(c.a)), c.a);
}
