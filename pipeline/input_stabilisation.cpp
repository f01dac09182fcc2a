#include "pipeline/input_stabilisation.h"

#include <algorithm>
#include <climits>

#include "zub_glsl.h"

namespace zub {
namespace {

int AtLeastOne(ffgl::FFUInt32 size) {
  return static_cast<int>(std::clamp<ffgl::FFUInt32>(size, 1u, INT_MAX));
}

}  // namespace

bool RevealHistory::Prepare(int width, int height) {
  if (!program_.Ready() && !programFailed_) {
    programFailed_ = !changeProgram_.Compile("reveal change", glsl::kRevealChangeFS) ||
                     !program_.Compile("reveal", glsl::kRevealFS);
  }
  if (!pair_.Member(0).Exists()) {
    // A new history has no trail yet: start it at 0 rather than whatever the memory held.
    if (pair_.Create(width, height, TargetFormat::RGBA8)) pair_.Clear();
    warmUp_.Restart();
  }
  if (!change_.Exists()) change_.Create(width, height, TargetFormat::RGBA8);  // fully drawn before each read
  return changeProgram_.Ready() && program_.Ready() && pair_.Exists() && change_.Exists();
}

void RevealHistory::Clean() {
  ReleaseTargets();
  changeProgram_.Release();
  program_.Release();
  programFailed_ = false;
}

void RevealHistory::Run(const ScreenQuad& quad, GLuint newestStabilised, GLuint previousStabilised, int width,
                        int height, float thr, float decayParam, float dt, bool stabilisationWarm) {
  if (!program_.Ready() || !changeProgram_.Ready() || !pair_.Exists() || !change_.Exists()) return;
  const float warm = warmUp_.Warm() && stabilisationWarm ? 1.f : 0.f;
  DrawPass(changeProgram_, change_, {{"curTex", 0, newestStabilised}, {"prevTex", 1, previousStabilised}}, quad,
           [&] { changeProgram_.Set("thr", thr); });
  DrawPass(program_, pair_.Next(), {{"changeTex", 0, change_.texture()}, {"histTex", 2, pair_.Newest().texture()}},
           quad, [&] {
             program_.Set("texel", 1.f / static_cast<float>(width), 1.f / static_cast<float>(height));
             program_.Set("decay", TrailDecay(decayParam, dt));
             program_.Set("warm", warm);
           });
  pair_.Flip();
  warmUp_.CountDown();
}

bool InputStabilisation::CompilePrograms() {
  return program_.Compile("stabilise", glsl::kStabiliseFS);
}

void InputStabilisation::Run(FrameState& frame) {
  const FrameworkParameters& p = frame.parameters;
  Settings settings;
  settings.edgeSmooth = p.edgeSmooth;
  settings.personScope = p.PersonScope();
  settings.revealRequested = features_->motionReveal && p.RevealAsked();
  settings.motionSens = p.motionSensReveal;
  settings.motionDecay = p.motionDecayReveal;
  output_ =
      Draw(*frame.quad, frame.host, frame.scale.width, frame.scale.height, frame.scale.BelowFull(), frame.dt, settings);
  frame.input = output_;
}

void InputStabilisation::OfferSamplers(SamplerRows& rows, GLuint empty) const {
  rows.Add("inputTexture", 0, output_);
  const GLuint reveal = reveal_.Newest();
  rows.Add("revealField", 6, features_->motionReveal && reveal ? reveal : empty);
}

void InputStabilisation::Release() {
  program_.Release();
  pair_.Release();
  reveal_.Clean();
  width_ = height_ = 0;
  active_ = revealActive_ = false;
  output_ = 0;
}

GLuint InputStabilisation::Draw(const ScreenQuad& quad, const ffgl::FFGLTextureStruct& host, int renderWidth,
                                int renderHeight, bool belowFullScale, float dt, const Settings& s) {
  // Steadying the edge only matters for a person; the reveal needs two stabilised frames anyway.
  if (!(s.personScope && s.edgeSmooth > 0.001f) && !s.revealRequested) {
    active_ = revealActive_ = false;
    return host.Handle;
  }
  if (!active_) {
    warmUp_.Restart();
    reveal_.RestartWarmUp();
  }
  if (s.revealRequested && !revealActive_) reveal_.RestartWarmUp();
  active_ = true;
  revealActive_ = s.revealRequested;

  // The pair covers the host's allocated texture, so maxUV keeps its meaning for every reader.
  int width = AtLeastOne(host.HardwareWidth);
  int height = AtLeastOne(host.HardwareHeight);
  if (belowFullScale) {
    width = std::min(width, renderWidth);
    height = std::min(height, renderHeight);
  }
  if (width != width_ || height != height_ || !pair_.Exists()) {
    // A missing second member is made again here too, so the pass never draws into framebuffer 0.
    const bool made = pair_.Create(width, height, TargetFormat::RGBA8);
    if (made) pair_.Clear();
    reveal_.ReleaseTargets();
    width_ = width;
    height_ = height;
    warmUp_.Restart();
    reveal_.RestartWarmUp();
    if (!made) return host.Handle;
  }
  if (!program_.Ready()) return host.Handle;
  const bool revealReady = s.revealRequested && reveal_.Prepare(width_, height_);

  // Remaining fraction after one second is (0.9 ES)^60 at any frame rate.
  const float amin = 1.f - PerFrameFactor(0.9f * s.edgeSmooth, dt);
  DrawPass(program_, pair_.Next(), {{"inputTexture", 0, host.Handle}, {"prevTex", 1, pair_.Newest().texture()}}, quad,
           [&] {
             program_.Set("amin", amin);
             program_.Set("warm", warmUp_.Uniform());
           });
  pair_.Flip();
  warmUp_.CountDown();

  if (revealReady) {
    reveal_.Run(quad, pair_.Newest().texture(), pair_.Next().texture(), width_, height_, 0.14f - 0.11f * s.motionSens,
                s.motionDecay, dt, warmUp_.Warm());
  }
  return pair_.Newest().texture();
}

}  // namespace zub
