#include "pipeline/input_stabilisation.h"

#include <algorithm>
#include <climits>

#include "zub_glsl.h"

namespace zub {
namespace {

int AtLeastOne(ffgl::FFUInt32 size) { return static_cast<int>(std::clamp<ffgl::FFUInt32>(size, 1u, INT_MAX)); }

}  // namespace

bool InputStabilisation::CompileProgram() { return program_.Compile(glsl::kStabiliseFS); }

void InputStabilisation::Clean() {
  program_.Release();
  pair_.Release();
  reveal_.Clean();
  width_ = height_ = 0;
  active_ = revealActive_ = false;
}

GLuint InputStabilisation::Run(const ScreenQuad& quad, const ffgl::FFGLTextureStruct& host, int renderWidth,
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
  DrawPass(program_, pair_.Next(), {{"inputTexture", 0, host.Handle}, {"prevTex", 1, pair_.Newest().texture()}},
           quad, [&] {
             program_.Set("amin", amin);
             program_.Set("warm", warmUp_.Uniform());
           });
  pair_.Flip();
  warmUp_.CountDown();

  if (revealReady) {
    reveal_.Run(quad, pair_.Newest().texture(), pair_.Next().texture(), width_, height_,
                0.14f - 0.11f * s.motionSens, s.motionDecay, dt, warmUp_.Warm());
  }
  return pair_.Newest().texture();
}

}  // namespace zub
