#version 410 core
// Upscales the reduced-size main pass: bilinear filtering of the smaller texture does the work.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;

void main() {
  fragColor = texture(src, uv);
}
