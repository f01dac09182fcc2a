#version 410 core
// Separable blur of the mask: the horizontal pass blurs r into g (small kernel) and b (large kernel),
// the vertical pass blurs g and b further; r and a pass through. Every tap sits a whole number of
// texels from this one, so it is fetched unfiltered, held inside the field as clamp-to-edge would.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform float passIndex;

void main() {
  bool horizontal = passIndex < 0.5;
  ivec2 here = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(src, 0) - 1;
  ivec2 dir = horizontal ? ivec2(1, 0) : ivec2(0, 1);
  vec4 c = texelFetch(src, here, 0);
  float smallSum = 0.0;
  float smallWeight = 0.0;
  for (int i = -4; i <= 4; ++i) {
    float w = exp(-float(i * i) / 8.0);
    vec4 s = texelFetch(src, clamp(here + dir * i, ivec2(0), last), 0);
    smallSum += w * (horizontal ? s.r : s.g);
    smallWeight += w;
  }
  float largeSum = 0.0;
  float largeWeight = 0.0;
  for (int i = -7; i <= 7; ++i) {
    float w = exp(-float(i * i) / 32.0);
    vec4 s = texelFetch(src, clamp(here + dir * (i * 3), ivec2(0), last), 0);
    largeSum += w * (horizontal ? s.r : s.b);
    largeWeight += w;
  }
  fragColor = vec4(c.r, smallSum / smallWeight, largeSum / largeWeight, c.a);
}
