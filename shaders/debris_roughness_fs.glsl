// Where the layers shaded at a reduced resolution bend too sharply for bilinear upsampling: one
// fragment per texel of the layer targets writes 1 where, across that texel, the second difference of
// any channel of either layer along a row, a column or a diagonal is above roughLimit, else 0. Over a
// smooth puff the second difference is small and so is the upsampling's error (an eighth of it, about);
// an edge in a puff's colour (the atlas picture's alpha edges, the clamp at its tile's border) or a
// puff only a few texels wide gives a large one, and the pixels upsampled from a marked texel are
// shaded at the output's resolution instead. Compiled after the #version line.
out vec4 roughness;
uniform sampler2D inFrontTex;  // unit 0: what lies in front of the effect image
uniform sampler2D behindTex;   // unit 1: what lies behind it
uniform float roughLimit;

float largestComponent(vec4 v) {
  return max(max(v.r, v.g), max(v.b, v.a));
}

// The largest second difference of `layer` across texel t, neighbours clamped into the layer.
float bend(sampler2D layer, ivec2 t, ivec2 last) {
  const ivec2 directions[4] = ivec2[4](ivec2(1, 0), ivec2(0, 1), ivec2(1, 1), ivec2(1, -1));
  vec4 centre = texelFetch(layer, t, 0);
  float largest = 0.0;
  for (int d = 0; d < 4; ++d) {
    vec4 before = texelFetch(layer, clamp(t - directions[d], ivec2(0), last), 0);
    vec4 after = texelFetch(layer, clamp(t + directions[d], ivec2(0), last), 0);
    largest = max(largest, largestComponent(abs(before + after - 2.0 * centre)));
  }
  return largest;
}

void main() {
  ivec2 t = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(inFrontTex, 0) - 1;
  float largest = max(bend(inFrontTex, t, last), bend(behindTex, t, last));
  roughness = vec4(largest > roughLimit ? 1.0 : 0.0);
}
