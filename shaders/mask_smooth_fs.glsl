#version 410 core
// Temporal smoothing of the mask field: small changes move by amin per frame, large ones pass whole.
// Until its history is to be trusted (warm 0) the current field passes whole.
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main() {
  // Both fields have this target's size: the texels under this one, unfiltered.
  vec4 c = texelFetch(curTex, ivec2(gl_FragCoord.xy), 0);
  vec4 p = texelFetch(prevTex, ivec2(gl_FragCoord.xy), 0);
  vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
  fragColor = warm > 0.5 ? mix(p, c, a) : c;
}
