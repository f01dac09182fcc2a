#include "bodies/debris_simulation.h"

#include <cmath>
#include <string>

#include "bodies/physics_field.h"
#include "pipeline/motion_field.h"
#include "zub_glsl.h"

namespace zub {
namespace {

constexpr int kAtlasWidth = 384;
constexpr int kAtlasHeight = 256;
constexpr float kDefaultAspect = 1.7778f;
constexpr float kParticleClockWrap = 4096.f;

// The material fields the simulation reads, by uniform name.
struct MaterialUniform {
  const char* name;
  float DebrisMaterial::*field;
};
constexpr MaterialUniform kMaterialUniforms[] = {
    {"mG", &DebrisMaterial::mG},
    {"mTau", &DebrisMaterial::mTau},
    {"mInherit", &DebrisMaterial::mInherit},
    {"mPop", &DebrisMaterial::mPop},
    {"mSpin", &DebrisMaterial::mSpin},
    {"mLife", &DebrisMaterial::mLife},
    {"mSizeMin", &DebrisMaterial::mSizeMin},
    {"mSizeMax", &DebrisMaterial::mSizeMax},
    {"mSpawn", &DebrisMaterial::mSpawn},
    {"mDrip", &DebrisMaterial::mDrip},
    {"mTurb", &DebrisMaterial::mTurb},
    {"mSizeBy", &DebrisMaterial::mSizeBy},
    {"mRest", &DebrisMaterial::mRest},
    {"mFric", &DebrisMaterial::mFric},
};

float AspectOf(const RenderTarget& image) {
  return image.height() < 1 ? kDefaultAspect : static_cast<float>(image.width()) / static_cast<float>(image.height());
}

}  // namespace

float DebrisSeed(int counter) {
  constexpr double kGolden = 0.6180339887498949;
  const double turn = static_cast<double>(counter) * kGolden;
  return static_cast<float>(1.0 + 61.8 * (turn - std::floor(turn)));
}

void DebrisSimulation::Release() {
  simProgram_.Release();
  atlasProgram_.Release();
  renderer_.Release();
  programsFailed_ = false;
  ReleaseTextures();
  effectImage_.Release();
  preparedWidth_ = preparedHeight_ = 0;
}

const RenderTarget* DebrisSimulation::Activate(const FrameState& frame) {
  row_ = DebrisMaterialRow(frame.parameters.material, autoRow_);
  if (row_ < 0 || !(frame.parameters.debris > 0.001f)) return nullptr;
  // The effect image holds the picture the main pass would draw without debris: at the render size
  // below full scale, otherwise at the output's own size (the render size's 16-pixel floor would have
  // the composite resample a narrow output's picture, which must reach it unchanged).
  const bool full = !frame.scale.BelowFull();
  const int width = full ? frame.hostViewport[2] : frame.scale.width;
  const int height = full ? frame.hostViewport[3] : frame.scale.height;
  if (!Prepare(width, height)) return nullptr;
  return effectImage_.target();
}

bool DebrisSimulation::CompileAll(const DebrisMaterial& material) {
  if (programsFailed_) return false;
  if (!(simProgram_.Ready() && atlasProgram_.Ready() && renderer_.Ready())) {
    std::string simSource = "#version 410 core\n";
    simSource += glsl::kDebrisHash;
    simSource += glsl::kDebrisSimFS;
    if (editSimulationSource_) editSimulationSource_(simSource);
    if (!simProgram_.Compile("debris simulation", simSource) ||
        !atlasProgram_.Compile("debris atlas", glsl::kDebrisAtlasFS) || !renderer_.CompilePrograms()) {
      programsFailed_ = true;
    }
  }
  // Before the frame is committed to debris: a render program that fails later would leave it with no
  // way to draw its pieces.
  if (!programsFailed_ && renderer_.CompileShape(material)) return true;
  simProgram_.Release();
  atlasProgram_.Release();
  renderer_.Release();
  programsFailed_ = true;
  return false;
}

bool DebrisSimulation::Prepare(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (!CompileAll(kDebrisMaterials[static_cast<std::size_t>(row_)])) return false;
  if (!effectImage_.Acquire(width, height)) return false;
  const bool texturesExist = atlas_[1].Exists();  // made last: the whole set exists
  if (texturesExist && width == preparedWidth_ && height == preparedHeight_) return true;
  // A new render size keeps the pieces: only the effect image changes.
  if (!texturesExist && !MakeTextures()) return false;
  preparedWidth_ = width;
  preparedHeight_ = height;
  return true;
}

bool DebrisSimulation::MakeTextures() {
  for (auto& set : states_) {
    for (RenderTarget& state : set) {
      if (!state.Create(kDebrisPieceCount, 1, TargetFormat::RGBA32F)) {
        ReleaseTextures();
        return false;
      }
    }
  }
  for (RenderTarget& atlas : atlas_) {
    if (!atlas.Create(kAtlasWidth, kAtlasHeight, TargetFormat::RGBA8)) {
      ReleaseTextures();
      return false;
    }
  }
  // Every piece starts dead, every tile empty.
  for (const auto& set : states_) {
    for (const RenderTarget& state : set) state.Clear();
  }
  for (const RenderTarget& atlas : atlas_) atlas.Clear();
  return true;
}

void DebrisSimulation::ReleaseTextures() {
  for (auto& set : states_) {
    for (RenderTarget& state : set) state.Release();
  }
  for (RenderTarget& atlas : atlas_) atlas.Release();
}

void DebrisSimulation::Step(const DebrisStepInputs& in, const ScreenQuad& quad) {
  const auto& old = states_[index_];
  const auto& next = states_[index_ ^ 1];
  const bool hasMotion = in.motionField != 0;
  for (int stage = 0; stage < 4; ++stage) {
    DrawPass(simProgram_, next[stage],
             {{"fxTex", in.effectImage},
              {"s0Tex", old[0].texture()},
              {"s1Tex", old[1].texture()},
              {"s2Tex", old[2].texture()},
              {"s3Tex", old[3].texture()},
              {"physTex", in.physTex},
              {"fieldTex", in.maskField},
              {"motionTex", hasMotion ? in.motionField : in.maskField}},
             quad, [&] {
               simProgram_.Set("useMotion", hasMotion ? 1.f : 0.f);
               simProgram_.Set("dt", in.dt);
               simProgram_.Set("amount", in.amount);
               simProgram_.Set("inertia", in.inertia);
               simProgram_.Set("seed", in.seed);
               simProgram_.SetInt("stage", stage);
               simProgram_.Set("aspect", in.aspect);
               for (const MaterialUniform& uniform : kMaterialUniforms) {
                 simProgram_.Set(uniform.name, in.material->*uniform.field);
               }
               simProgram_.Set("mCollide", in.collide * in.material->mCollide);
               simProgram_.Set("mFloor", in.ground);
             });
  }
  DrawPass(atlasProgram_, atlas_[index_ ^ 1],
           {{"fxTex", in.effectImage},
            {"prevAtlas", atlas_[index_].texture()},
            {"s0Tex", next[0].texture()},
            {"s2Tex", next[2].texture()}},
           quad, [&] { atlasProgram_.Set("aspect", in.aspect); });
  index_ ^= 1;
}

void DebrisSimulation::Run(FrameState& frame) {
  const RenderTarget* image = frame.effectImage;
  if (!image) return;
  const DebrisMaterial& material = kDebrisMaterials[static_cast<std::size_t>(row_)];
  DebrisStepInputs inputs;
  inputs.effectImage = image->texture();
  inputs.aspect = AspectOf(*image);
  inputs.physTex = physics_->PhysTex();
  inputs.maskField = frame.maskField;
  inputs.motionField = features_->motionField ? motion_->Newest() : 0;
  inputs.dt = frame.dt;
  inputs.amount = frame.parameters.debris;
  inputs.inertia = frame.parameters.inertia;
  inputs.collide = frame.parameters.collide;
  inputs.ground = frame.parameters.ground;
  ++counter_;
  inputs.seed = DebrisSeed(counter_);
  inputs.material = &material;
  ptime_ = std::fmod(ptime_ + frame.dt, kParticleClockWrap);
  Step(inputs, *frame.quad);
  Render(frame, material, inputs.aspect);
}

void DebrisSimulation::Render(const FrameState& frame, const DebrisMaterial& material, float aspect) {
  DebrisDrawInputs inputs;
  inputs.effectImage = frame.effectImage->texture();
  inputs.atlas = Atlas();
  for (int stage = 0; stage < 4; ++stage) inputs.state[stage] = StateTexture(stage);
  inputs.material = &material;
  inputs.lastDt = frame.dt;
  inputs.aspect = aspect;
  inputs.ptime = ptime_;
  inputs.hostScissor = frame.hostScissor;
  inputs.keptInput = frame.keptInput;
  inputs.keptWeights = frame.keptWeights;
  inputs.hostInput = frame.host.Handle;
  inputs.hostMaxU = frame.maxU;
  inputs.hostMaxV = frame.maxV;
  const GLint* viewport = frame.hostViewport;
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  if (renderer_.Draw(inputs, *frame.quad, viewport)) return;
  // The renderer could not draw (its bin target could not be made): the effect image alone still
  // reaches the host, upscaled as the renderer would.
  const RenderTarget& image = *frame.effectImage;
  ScopedFramebufferBinding keepFramebuffers;
  const ScopedScissor hostScissor(frame.hostScissor);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, image.framebuffer());
  glBlitFramebuffer(0, 0, image.width(), image.height(), viewport[0], viewport[1], viewport[0] + viewport[2],
                    viewport[1] + viewport[3], GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

}  // namespace zub
