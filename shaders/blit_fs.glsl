// Upscales the reduced-size main pass: bilinear filtering of the smaller texture does the work, and
// the full-size input takes the place of what the render kept of the input.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;

void main() {
  fragColor = withFullSizeInput(texture(src, uv), uv);
}
