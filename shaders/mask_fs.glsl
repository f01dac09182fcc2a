#version 410 core
// The mask field's first pass: per field texel, the mask of the chosen mode and the picture's luma
// over black, averaged from four bilinear reads a quarter texel from the centre.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;

void main() {
  vec2 o = fieldTexel * 0.25;
  int mode = int(maskMode + 0.5);
  float maskSum = 0.0;
  float lumaSum = 0.0;
  for (int i = 0; i < 4; ++i) {
    vec2 point = uv + vec2((i & 1) == 0 ? -o.x : o.x, i < 2 ? -o.y : o.y);
    vec4 c = texture(inputTexture, clamp(point, 0.0, 1.0) * maxUV);
    vec3 s = c.a > 0.0001 ? c.rgb / c.a : vec3(0.0);
    float y = 0.299 * s.r + 0.587 * s.g + 0.114 * s.b;
    float mm = 1.0;
    if (mode == 0)
      mm = c.a;
    else if (mode == 1)
      mm = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(0.0001, c.a);
    maskSum += mm;
    lumaSum += y * c.a;
  }
  fragColor = vec4(maskSum * 0.25, 0.0, 0.0, lumaSum * 0.25);
}
