#version 410 core
// A history frame: the visible part of the input, stretched over the target.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;

void main() {
  fragColor = texture(inputTexture, uv * maxUV);
}
