// The blit of a frame whose main pass kept some of the input: the upscale, with the full-size input
// in the place of what the render kept of it.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;

void main() {
  fragColor = withFullSizeInput(texture(src, uv), uv);
}
