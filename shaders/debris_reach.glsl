// Where a debris piece appears on screen and how far from its projected centre it can draw anything,
// and the light it is lit by. Shared by the views, binning and render programs, so that all reckon
// the reach and the light with the same operations. A library block: compiled after the #version line.
uniform float aspect;    // effect image width / height
uniform float lastDt;    // the frame time step
uniform float mStretch;  // the material's drawing fields that widen the reach
uniform float mExpand;
uniform float mFlutA;

const float kCameraDistance = 2.0;  // picture heights
const vec3 kKeyLight = vec3(-0.4472, 0.6202, 0.6202);  // used as it is, length about 0.985
// A piece's floor shadow is exp(-x) of its spread and lift, times 0.5: past this x it is under 1e-4 of
// full darkness, and none is drawn (so that the bins list a shadow only where it shows).
const float kFloorShadowExponentLimit = 9.0;

struct DebrisView {
  float persp;  // nearer is bigger
  vec2 cp;      // projected centre, aspect space
  vec2 vP;      // projected velocity, aspect space per second
  float spd;
  float sz0;  // projected size
  float ext;  // nothing of the piece is drawn farther than this from cp
};

// s0: pos.xy, vel.xy (uv); size in picture heights; z the depth.
DebrisView debrisView(vec4 s0, float size, float z) {
  DebrisView v;
  v.persp = kCameraDistance / max(kCameraDistance + z, 0.35);
  vec2 ctr = vec2(aspect * 0.5, 0.5);
  v.cp = ctr + (vec2(s0.x * aspect, s0.y) - ctr) * v.persp;
  v.vP = vec2(s0.z * aspect, s0.w) * v.persp;
  v.spd = length(v.vP);
  v.sz0 = size * v.persp;
  v.ext = v.sz0 * (1.0 + mStretch * v.spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + v.spd * lastDt * 1.5;
  return v;
}
