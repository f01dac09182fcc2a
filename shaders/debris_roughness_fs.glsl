// Where the layers shaded at a reduced resolution bend too sharply for bilinear upsampling: one
// fragment per texel of the layer targets writes 1 where, across that texel, the second difference of
// any channel of either layer along its row or its column is above roughLimit, else 0. Over a
// smooth puff the second difference is small and so is the upsampling's error (an eighth of it, about);
// an edge in a puff's colour (the atlas picture's alpha edges, the clamp at its tile's border) or a
// puff only a few texels wide gives a large one, and the pixels upsampled from a marked texel are
// shaded at the output's resolution instead. With FX_DEBRIS_ROUGH_TILES, one fragment per tile of
// the output (FX_DEBRIS_TILE pixels a side) writes 1 where any of those marks falls under the tile or
// within two texels of it (its pixels' bilinear samples reach one beyond it): the last pass draws only
// those tiles by its program that can shade pixels itself. Compiled after the #version line and the
// tile define.
out vec4 roughness;
#ifdef FX_DEBRIS_ROUGH_TILES
uniform sampler2D roughTex;  // unit 0: the marks, one a layer texel
uniform float tileScale;     // output pixels a layer texel spans across

void main() {
  int scale = int(tileScale);
  ivec2 last = textureSize(roughTex, 0) - 1;
  ivec2 first = ivec2(gl_FragCoord.xy) * FX_DEBRIS_TILE / scale - 2;
  int span = (FX_DEBRIS_TILE + scale - 1) / scale + 4;
  float rough = 0.0;
  for (int y = 0; y < span; ++y) {
    for (int x = 0; x < span; ++x) {
      rough = max(rough, texelFetch(roughTex, clamp(first + ivec2(x, y), ivec2(0), last), 0).r);
    }
  }
  roughness = vec4(rough);
}
#else
uniform sampler2D inFrontTex;  // unit 0: what lies in front of the effect image
uniform sampler2D behindTex;   // unit 1: what lies behind it
uniform float roughLimit;

float largestComponent(vec4 v) {
  return max(max(v.r, v.g), max(v.b, v.a));
}

// The largest second difference of `layer` across texel t, neighbours clamped into the layer.
float bend(sampler2D layer, ivec2 t, ivec2 last) {
  const ivec2 directions[2] = ivec2[2](ivec2(1, 0), ivec2(0, 1));
  vec4 centre = texelFetch(layer, t, 0);
  float largest = 0.0;
  for (int d = 0; d < 2; ++d) {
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
#endif
