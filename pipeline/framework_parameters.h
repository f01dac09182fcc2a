// The framework's parameters as one frame reads them, as the passes take them (the frame's reader,
// frame/framework_parameter_reader.h, fills them): a parameter the effect's list lacks reads as the
// fall-back given here, the one place those fall-backs live.
#ifndef ZUB_PIPELINE_FRAMEWORK_PARAMETERS_H
#define ZUB_PIPELINE_FRAMEWORK_PARAMETERS_H

#include <cmath>
#include <limits>

namespace zub {

struct FrameworkParameters {
  float motionMode = 0.f;  // "Motion_Mode": 0 "No Motion", 1 "Motion"
  float motion = 1.f;      // "Motion"
  // "Motion_Sens" and "Motion_Decay" fall back differently in the two passes that read them.
  float motionSensField = 0.5f;
  float motionSensReveal = 0.6f;
  float motionDecayField = 0.9f;
  float motionDecayReveal = 0.92f;
  float debris = 0.f;       // "Debris"
  float collide = 1.f;      // "Collide"
  float ground = 1.f;       // "Ground"
  float material = 0.f;     // "Material": 0 "None"
  float edgeSmooth = 0.8f;  // "Edge_Smooth"
  float inertia = 1.f;      // "Inertia"
  float scope = 1.f;        // "Scope": without it the mask is the person
  float maskSource = 0.f;   // "Mask_Source": 0 alpha, 1 luma key
  float lumaKey = 0.12f;    // "Luma_Key"
  float renderScale = 0.f;  // "Render_Scale": 0 "Auto"
  float delay = kNoDelay;   // "Delay": the history's capture interval, any value; NaN when the effect has none
  float mix = 0.f;          // "Mix": the effect's blend from the input (0) to its look (1); without it, any

  static constexpr float kNoDelay = std::numeric_limits<float>::quiet_NaN();
  bool HasDelay() const { return !std::isnan(delay); }

  bool PersonScope() const { return scope >= 0.5f; }
  // 0 alpha, 1 luma key, 2 the full frame.
  int MaskMode() const { return PersonScope() ? static_cast<int>(maskSource + 0.5f) : 2; }
  // The motion reveal asked for by "Motion_Mode" and "Motion" (the effect must also have the feature).
  bool RevealAsked() const { return motionMode > 0.5f && motion > 0.001f; }
  // Whether the main program may keep some of the input unchanged (fxInputKept, the reveal): an
  // effect with "Mix" at 1 keeps none of it.
  bool MayKeepInput(bool revealFeature) const { return mix < 1.f || (revealFeature && RevealAsked()); }
};

}  // namespace zub

#endif
