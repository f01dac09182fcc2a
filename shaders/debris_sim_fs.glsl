// One debris piece per fragment of a 96 x 1 target: the whole update of piece i from last frame's
// state, of which this draw keeps one stage's four values (four draws, one per state texture). A pure
// function of the old state, the fields and the uniforms; every random number is h21 of the piece
// index and the frame seed. Compiled after the #version line and the hash block.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;      // unit 0: the effect image of this frame
uniform sampler2D s0Tex;      // unit 1: pos.xy, vel.xy
uniform sampler2D s1Tex;      // unit 2: life, grav, ang, spin
uniform sampler2D s2Tex;      // unit 3: size, sd, spawned, lifeS
uniform sampler2D s3Tex;      // unit 7: z, vz, tilt, tiltSpeed
uniform sampler2D physTex;    // unit 4: rg body velocity
uniform sampler2D fieldTex;   // unit 5: r mask, g small blur, b large blur
uniform sampler2D motionTex;  // unit 6: r motion history (the mask field when there is no motion field)
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform int stage;
uniform float aspect;
uniform float mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mTurb, mSizeBy;
uniform float mRest, mFric, mCollide, mFloor;

const float kPi = 3.14159;
const float kGradStep = 0.004;

float largeBlur(vec2 p) {
  return texture(fieldTex, p).b;
}

// Central difference of the large blur, in uv.
vec2 largeBlurGradient(vec2 p) {
  return vec2(largeBlur(p + vec2(kGradStep, 0.0)) - largeBlur(p - vec2(kGradStep, 0.0)),
              largeBlur(p + vec2(0.0, kGradStep)) - largeBlur(p - vec2(0.0, kGradStep)));
}

void main() {
  int index = int(gl_FragCoord.x);
  float i = float(index);
  ivec2 texel = ivec2(index, 0);
  vec4 S0 = texelFetch(s0Tex, texel, 0);
  vec4 S1 = texelFetch(s1Tex, texel, 0);
  vec4 S2 = texelFetch(s2Tex, texel, 0);
  vec4 S3 = texelFetch(s3Tex, texel, 0);
  vec2 pos = S0.xy;
  vec2 vel = S0.zw;
  float life = S1.x, grav = S1.y, ang = S1.z, spin = S1.w;
  float size = S2.x, sd = S2.y;
  float spawned = 0.0;
  float lifeS = S2.w > 0.1 ? S2.w : 1.0;
  float z = S3.x, vz = S3.y, tilt = S3.z, tspd = S3.w;
  vec2 toUV = vec2(1.0 / aspect, 1.0);

  if (life > 0.0) {
    // Linear drag towards the terminal velocity, solved exactly over the step.
    float sizeMid = (mSizeMin + mSizeMax) * 0.5;
    float tau = mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8);
    float k = exp(-dt / tau);
    vec2 gv = vec2(0.0, -grav * tau);
    vec2 vOld = vel;
    vel = gv + (vOld - gv) * k;
    vel += vec2(h21(vec2(i, seed)) - 0.5, h21(vec2(seed, i + 5.0)) - 0.5) * mTurb * toUV * sqrt(dt) * 4.0;
    pos += gv * dt + (vOld - gv) * tau * (1.0 - k);
    float age = (1.0 - life) * mLife;

    // The moving body: bounce off its surface (relative to its own velocity), then push out of it.
    if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28 && texture(fieldTex, pos).r > 0.5) {
      vec2 gn = largeBlurGradient(pos);
      vec2 gP = vec2(gn.x / aspect, gn.y);
      if (length(gP) > 1e-6) {
        vec2 n = -gP / length(gP);
        vec2 vP = vec2(vel.x * aspect, vel.y);
        vec2 bP = 1.6 * texture(physTex, pos).rg;
        bP.x *= aspect;
        vec2 vr = vP - bP;
        float vn = dot(vr, n);
        if (vn < 0.0) {
          vec2 vt = vr - vn * n;
          float r = mRest * mCollide;
          float fr = mFric * mCollide;
          vr = -r * vn * n + vt * (1.0 - fr);
          spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;
          tspd += abs(vn) * 6.0 * fr;
          vel = vec2((bP + vr).x / aspect, (bP + vr).y);
        }
        float pen = max((texture(fieldTex, pos).g - 0.5) * 0.03, 0.0) + 0.004;
        pos += vec2(n.x / aspect, n.y) * pen * mCollide;
      }
    }

    if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
      float fy = 0.03 + size * 0.5;
      if (pos.y < fy) {
        pos.y = fy;
        if (vel.y < 0.0) {
          vel.y = -vel.y * mRest;
          if (vel.y < 0.06) vel.y = 0.0;
          vel.x *= 1.0 - mFric * 0.7;
          spin *= 0.4;
          tspd *= 0.3;
        }
        vel.x *= exp(-dt * 6.0 * mFric);
        tilt = mix(tilt, floor(tilt / kPi + 0.5) * kPi, 0.25);
      }
    }

    if (mCollide > 0.0) {
      if (pos.x < 0.0 && vel.x < 0.0) {
        pos.x = 0.0;
        vel.x = -vel.x * mRest;
      }
      if (pos.x > 1.0 && vel.x > 0.0) {
        pos.x = 1.0;
        vel.x = -vel.x * mRest;
      }
    }

    vz *= k;
    z = clamp(z + vz * dt, -1.1, 3.0);
    ang += spin * dt;
    spin *= exp(-dt / 1.5);
    tilt += tspd * dt;
    tspd *= exp(-dt / 2.0);
    life -= dt / (mLife * lifeS);
    if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) life = 0.0;
  } else if (h21(vec2(i, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
    life = 0.0;
    for (int attempt = 0; attempt < 24; ++attempt) {
      float c0 = float(attempt);
      vec2 c = vec2(h21(vec2(i * 1.37 + c0, seed * 1.1)), h21(vec2(c0 * 2.11 + i, seed * 1.7 + 3.0)));
      vec2 bv = 1.6 * texture(physTex, c).rg;
      float spd = length(vec2(bv.x * aspect, bv.y));
      float edge = 1.0 - abs(largeBlur(c) - 0.5) * 2.0;
      float mot = useMotion > 0.5 ? texture(motionTex, c).r : 1.0;
      if (edge < 0.35 || mot < 0.3 || texture(fxTex, c).a < 0.6) continue;
      vec2 gn = largeBlurGradient(c);
      vec2 nout = length(gn) > 1e-5 ? -gn / length(gn) : vec2(0.0);
      bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
      if (spd < 0.15 && !drip) continue;
      if (drip && h21(vec2(i + 3.0, seed * 2.3)) > 0.25) continue;

      vec4 hh = vec4(h21(vec2(i, seed + 7.0)), h21(vec2(i + 9.0, seed)), h21(vec2(seed, i * 3.0)),
                     h21(vec2(seed * 0.7, i + 11.0)));
      float strong = smoothstep(0.15, 1.2, spd);
      pos = c;
      z = 0.0;
      life = 1.0;
      ang = 0.0;
      tilt = 0.0;
      spawned = 1.0;
      vec2 inherited = bv * mInherit * inertia;
      if (drip) {
        vel = vec2(0.0, -0.05);
        vz = 0.0;
      } else {
        vel = inherited + nout * (mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong)) * toUV * inertia +
              vec2(hh.x - 0.5, hh.y - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
        vz = (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
      }
      grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
      spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
      tspd = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);
      // Log-normal and wide: tiny bits and a few big chunks; a violent move shifts the middle.
      float sMid = (mSizeMin + mSizeMax) * 0.5;
      float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
      size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
      size *= exp((hh.w - 0.5) * 1.9);
      size = clamp(size, 0.4 * mSizeMin, 2.0 * mSizeMax);
      // Light pieces are flung harder, heavy ones lag.
      float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
      if (!drip) vel = (vel - inherited) / sqrt(massK) + inherited * (0.7 + 0.6 * fract(hh.y * 5.3));
      lifeS = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
      sd = 97.0 * hh.x;
      break;
    }
  } else {
    life = 0.0;
  }

  if (stage == 0) {
    fragColor = vec4(pos, vel);
  } else if (stage == 1) {
    fragColor = vec4(max(life, 0.0), grav, ang, spin);
  } else if (stage == 2) {
    fragColor = vec4(size, sd, spawned, lifeS);
  } else {
    fragColor = vec4(z, vz, tilt, tspd);
  }
}
