// The debris programs' hash: a 2-vector to [0, 1). The frame seed it is fed stays below 64, where a
// 32-bit float still holds the fraction that fract(p * 456.21) needs.
float h21(vec2 p) {
  vec2 q = fract(p * vec2(123.34, 456.21));
  float d = q.x * (q.x + 45.32) + q.y * (q.y + 45.32);
  return fract((q.x + d) * (q.y + d));
}
