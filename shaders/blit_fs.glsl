#version 410 core
// Upscales the reduced-size main pass: bilinear filtering of the smaller texture does the work. The
// part of the render that is the input taken unchanged is swapped, by the same shares, for the
// host's input read at full size: at the pixel, and at the effect's coordinate, offset from it.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform sampler2D keptInput;    // premultiplied
uniform sampler2D keptWeights;  // share at the pixel, share at the effect's coordinate, its offset
uniform sampler2D hostInput;
uniform vec2 maxUV;

// The host's input at t in its texture, held half a texel inside the picture as the main pass reads it.
vec4 hostAt(vec2 t) {
  vec2 halfTexel = 0.5 / vec2(textureSize(hostInput, 0));
  return texture(hostInput, clamp(clamp(t, vec2(0.0), maxUV), halfTexel, max(maxUV - halfTexel, halfTexel)));
}

void main() {
  fragColor = texture(src, uv);
  vec4 kept = texture(keptWeights, uv);
  if (kept.x + kept.y > 0.0) {
    vec2 t = uv * maxUV;
    vec4 full = kept.x * hostAt(t) + (kept.y > 0.0 ? kept.y * hostAt(t + kept.zw) : vec4(0.0));
    vec4 c = clamp(fragColor - texture(keptInput, uv) + full, 0.0, 1.0);
    fragColor = vec4(min(c.rgb, vec3(c.a)), c.a);
  }
}
