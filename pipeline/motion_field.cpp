#include "pipeline/motion_field.h"

#include <algorithm>

#include "zub_glsl.h"

namespace zub {
namespace {

float TrailDecay(float decayParam, float dt) { return PerFrameFactor(std::clamp(decayParam, 0.f, 0.999f), dt); }

}  // namespace

bool MotionField::CompileProgram() { return program_.Compile(glsl::kMotionFS); }

bool MotionField::AllocateTargets(int fieldHeight) {
  if (!pair_.Create(kFieldWidth, fieldHeight, TargetFormat::RGBA16F)) return false;
  pair_.Clear();
  warmUp_.Restart();
  return true;
}

void MotionField::Run(const FrameContext& frame, float sens, float decayParam) {
  if (!program_.Ready() || !pair_.Exists()) return;
  DrawPass(program_, pair_.Next(), {{"inputTexture", 0, frame.input}, {"prevTex", 1, pair_.Newest().texture()}},
           *frame.quad, [&] {
             program_.Set("maxUV", frame.maxU, frame.maxV);
             program_.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
             program_.Set("sens", sens);
             program_.Set("decay", TrailDecay(decayParam, frame.dt));
             program_.Set("warm", warmUp_.Uniform());
           });
  pair_.Flip();
  warmUp_.CountDown();
}

bool RevealHistory::Prepare(int width, int height) {
  if (!program_.Ready() && !programFailed_) programFailed_ = !program_.Compile(glsl::kRevealFS);
  if (!pair_.Member(0).Exists()) {
    // A new history has no trail yet: start it at 0 rather than whatever the memory held.
    if (pair_.Create(width, height, TargetFormat::RGBA8)) pair_.Clear();
    warmUp_.Restart();
  }
  return program_.Ready() && pair_.Exists();
}

void RevealHistory::Clean() {
  pair_.Release();
  program_.Release();
  programFailed_ = false;
}

void RevealHistory::Run(const ScreenQuad& quad, GLuint newestStabilised, GLuint previousStabilised, int width,
                        int height, float thr, float decayParam, float dt, bool stabilisationWarm) {
  if (!program_.Ready() || !pair_.Exists()) return;
  const float warm = warmUp_.Warm() && stabilisationWarm ? 1.f : 0.f;
  DrawPass(program_, pair_.Next(),
           {{"curTex", 0, newestStabilised},
            {"prevTex", 1, previousStabilised},
            {"histTex", 2, pair_.Newest().texture()}},
           quad, [&] {
             program_.Set("texel", 1.f / static_cast<float>(width), 1.f / static_cast<float>(height));
             program_.Set("thr", thr);
             program_.Set("decay", TrailDecay(decayParam, dt));
             program_.Set("warm", warm);
           });
  pair_.Flip();
  warmUp_.CountDown();
}

}  // namespace zub
