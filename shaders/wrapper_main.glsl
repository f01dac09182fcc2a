
// The framework's main: prepares the coordinate the effect reads, runs the effect, then applies the
// finishing stages its program was built with. The input coordinate comes from the pixel's window
// position in the viewport drawn (fxViewport: corner, size), so that a frame drawn tile by tile
// reads what one drawn whole reads. The program of the motion reveal's still tiles draws where the
// whole program's reveal would mix in nothing of the look: it shows the input alone.
// Beside the colour it writes what of it is the input taken unchanged (fxKeptInput, premultiplied)
// and the shares of that (fxKeptWeights: at the pixel, at the effect's coordinate, and that
// coordinate's offset from the pixel's in input units). Drawn below full size, the blit replaces
// that part by the full-size input; elsewhere they are not written and go nowhere.
void main() {
  vec2 inputUV = (gl_FragCoord.xy - fxViewport.xy) / fxViewport.zw * maxUV;
  vec2 uv0 = inputUV / maxUV;
  float keptHere = 0.0;
  float keptAtFxUV = 0.0;
#ifdef FX_STILL_TILE
  fragColor = srcPM(uv0);
  keptHere = 1.0;
  fxUV = inputUV;
#else
  fxUV = inputUV;
  fxUV0 = inputUV;
#if FX_GENERIC_INERTIA
  if (Inertia > 0.0) {
    // A program built for one way of low-passing (FX_INERTIA_FIELD 1: the field's, 0: the nine taps)
    // keeps only that one; otherwise fxInertiaPre picks each frame.
#ifdef FX_INERTIA_FIELD
    const bool lowPassed = FX_INERTIA_FIELD == 1;
#else
    bool lowPassed = fxInertiaPre > 0.5;
#endif
    vec2 Dm;
    if (lowPassed) {
      Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
    } else {
      // Nine golden-angle taps low-pass the spring displacement so the grid moves as one body.
      Dm = vec2(0.0);
      for (int k = 0; k < 9; ++k) {
        float an = 2.39996 * float(k);
        float rr = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(an) * rr * resolution.y / resolution.x, sin(an) * rr);
        Dm += (k == 0 ? 2.0 : 1.0) * inertiaD(uv0 + o);
      }
      Dm /= 10.0;
    }
    float dl = length(Dm);
    if (dl > 0.02)
      Dm *= 0.02 / dl;
    Dm *= smoothstep(0.0015, 0.005, dl);  // no jitter at rest
    fxUV = inputUV - Dm * Inertia * maxUV;
  }
#endif
  fxMainZub();
  keptAtFxUV = clamp(fxInputKept, 0.0, 1.0);
#if FX_MAKE_3D
  if (Studio_3D > 0.001) {
    fragColor = make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7);
    // The relief relights the colour by this share; its rim and shadow are left out of the count.
    keptAtFxUV *= 1.0 - clamp(1.1 * Studio_3D * 0.9, 0.0, 1.0);
  }
#endif
#if FX_MOTION_REVEAL
  if (Motion_Mode > 0.5 && Motion > 0.001) {
    float mv = smoothstep(0.02, 0.5, texture(revealField, inputUV).r);
    float shown = mix(1.0, mv, Motion);
    fragColor = mix(srcPM(uv0), fragColor, shown);
    keptHere = 1.0 - shown;
    keptAtFxUV *= shown;
  }
#endif
#endif  // FX_STILL_TILE
#if FX_BRAND
  vec4 logo = brandScreenLogo(uv0);
  fragColor = logo + fragColor * (1.0 - logo.a);
  keptHere *= 1.0 - logo.a;
  keptAtFxUV *= 1.0 - logo.a;
#endif
  // Only a reduced render has targets for them (fxKeepInput 1).
  if (fxKeepInput != 0) {
    fxKeptInput = keptHere * srcPM(uv0) + (keptAtFxUV > 0.0 ? keptAtFxUV * srcPM(fxUV / maxUV) : vec4(0.0));
    fxKeptWeights = vec4(keptHere, keptAtFxUV, fxUV - inputUV);
  }
}
