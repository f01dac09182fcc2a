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
  if (!program_.Ready() && !programFailed_) programFailed_ = !program_.Compile("reveal", glsl::kRevealFS);
  if (!pair_.Member(0).Exists()) {
    // A new history has no trail yet: start it at 0 rather than whatever the memory held.
    if (pair_.Create(width, height, TargetFormat::RGBA8)) pair_.Clear();
    warmUp_.Restart();
  }
  if (!change_.Exists()) change_.Create(width, height, TargetFormat::RGBA8);  // fully drawn before each read
  return program_.Ready() && pair_.Exists() && change_.Exists();
}

void RevealHistory::Clean() {
  ReleaseTargets();
  program_.Release();
  programFailed_ = false;
}

void RevealHistory::Run(const ScreenQuad& quad, int width, int height, float decayParam, float dt) {
  if (!program_.Ready() || !pair_.Exists() || !change_.Exists()) return;
  DrawPass(program_, pair_.Next(), {{"changeTex", change_.texture()}, {"histTex", pair_.Newest().texture()}}, quad,
           [&] {
             program_.Set("texel", 1.f / static_cast<float>(width), 1.f / static_cast<float>(height));
             program_.Set("decay", TrailDecay(decayParam, dt));
             program_.Set("warm", warmUp_.Uniform());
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
  rows.Offer(MainSampler::InputTexture, output_);
  const GLuint reveal = reveal_.Newest();
  rows.Offer(MainSampler::RevealField, features_->motionReveal && reveal ? reveal : empty);
}

void InputStabilisation::Release() {
  program_.Release();
  ReleaseRevealTargets();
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
    ReleaseRevealTargets();
    // A missing second member is made again here too, so the pass never draws into framebuffer 0.
    const bool made = pair_.Create(width, height, TargetFormat::RGBA8);
    if (made) pair_.Clear();
    width_ = width;
    height_ = height;
    warmUp_.Restart();
    reveal_.RestartWarmUp();
    if (!made) return host.Handle;
  }
  if (!program_.Ready()) return host.Handle;
  const bool revealReady = s.revealRequested && PrepareReveal();

  // Remaining fraction after one second is (0.9 ES)^60 at any frame rate.
  const float amin = 1.f - PerFrameFactor(0.9f * s.edgeSmooth, dt);
  const auto stabilise = [&](const auto& target) {
    DrawPass(program_, target, {{"inputTexture", host.Handle}, {"prevTex", pair_.Newest().texture()}}, quad, [&] {
      program_.Set("amin", amin);
      program_.Set("warm", warmUp_.Uniform());
      program_.Set("thr", 0.14f - 0.11f * s.motionSens);
    });
  };
  // With the reveal on, the same draw writes the change mask between the new frame and pair_.Newest().
  if (revealReady) {
    stabilise(withChangeMask_[pair_.index() ^ 1]);
  } else {
    stabilise(pair_.Next());
  }
  pair_.Flip();
  warmUp_.CountDown();

  if (revealReady) reveal_.Run(quad, width_, height_, s.motionDecay, dt);
  return pair_.Newest().texture();
}

bool InputStabilisation::PrepareReveal() {
  if (!reveal_.Prepare(width_, height_)) return false;
  for (int i = 0; i < 2; ++i) {
    MultiTargetFramebuffer& framebuffer = withChangeMask_[i];
    if (!framebuffer.Exists() && !framebuffer.Create({pair_.Member(i), reveal_.ChangeMask()})) {
      withChangeMask_[0].Release();
      withChangeMask_[1].Release();
      return false;
    }
  }
  return true;
}

void InputStabilisation::ReleaseRevealTargets() {
  withChangeMask_[0].Release();
  withChangeMask_[1].Release();
  reveal_.ReleaseTargets();
}

}  // namespace zub
