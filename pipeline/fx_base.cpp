#include "pipeline/fx_base.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "pipeline/pass_timers.h"
#include "zub_glsl.h"

namespace zub {

using ffgl::FF_FAIL;
using ffgl::FF_SUCCESS;
using ffgl::FFResult;

namespace {

// Texture units of the main pass.
constexpr GLint kInputUnit = 0;
constexpr GLint kMaskFieldUnit = 1;
constexpr GLint kMotionFieldUnit = 3;
constexpr GLint kPhysFieldUnit = 5;
constexpr GLint kRevealFieldUnit = 6;
constexpr GLint kInertiaFieldUnit = 15;

// Outputs above this many render pixels take the displacement low-pass once per field texel.
constexpr double kBigOutputPixels = 4000000.0;

void SetSampler(GLuint program, const char* name, GLint unit, GLuint texture) {
  BindTextureUnit(unit, texture);
  glUniform1i(glGetUniformLocation(program, name), unit);
}

}  // namespace

FXBase::FXBase() { SetInputCounts(1, 1); }

int FXBase::FieldHeight(int outputWidth, int outputHeight) {
  const double width = std::max(1, outputWidth);
  const double height = std::max(1, outputHeight);
  // Bounded only to stay an int; a height no texture can have fails at target creation.
  const double fieldHeight = std::min(std::round(kFieldWidth * height / width), 16777216.0);
  return std::max(16, static_cast<int>(fieldHeight));
}

void FXBase::RegisterFrameworkParameters(bool hasStudio3D, int scopeDefault) {
  ParameterSet& parameters = Parameters();
  if (!parameters.Find("Motion_Sens")) {
    parameters.AddOption("Motion_Mode", {"No Motion", "Motion"}, 0);
    parameters.AddRange("Motion", 1.f, 0.f, 1.f);
    parameters.AddRange("Motion_Sens", 0.6f, 0.f, 1.f);
    parameters.AddRange("Motion_Decay", 0.92f, 0.f, 0.99f);
    motionField_ = true;
    motionReveal_ = true;
  }
  if (hasStudio3D) parameters.AddRange("Studio_3D", 0.f, 0.f, 1.f);
  parameters.AddRange("Debris", 0.35f, 0.f, 1.f);
  parameters.AddRange("Collide", 1.f, 0.f, 1.f);
  parameters.AddRange("Ground", 1.f, 0.f, 1.f);
  parameters.AddOption("Material",
                       {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire",
                        "Light", "Sparks", "Sand Dust", "Digital"},
                       0);
  parameters.AddRange("Edge_Smooth", 0.8f, 0.f, 1.f);
  parameters.AddRange("Inertia", 1.f, 0.f, 2.f);
  // scopeDefault: 0 person by alpha, 1 person by luma key, 2 full frame; anything else as 0.
  parameters.AddOption("Scope", {"Full Frame", "Person"}, scopeDefault == 2 ? 0 : 1);
  parameters.AddOption("Mask_Source", {"Alpha (ZubAlpha)", "Luma Key"}, scopeDefault == 1 ? 1 : 0);
  parameters.AddRange("Luma_Key", 0.12f, 0.f, 1.f);
  parameters.AddOption("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0);
}

void FXBase::Setup(std::string_view effectCode, bool hasStudio3D, int defaultMaterial, int scopeDefault) {
  defaultMaterial_ = std::clamp(defaultMaterial, 0, 9);
  RegisterFrameworkParameters(hasStudio3D, scopeDefault);
  Parameters().ApplyDisplayNames();

  genericInertia_ = assembly::WantsGenericInertia(effectCode);
  assembly::FeatureDefines defines;
  defines.genericInertia = genericInertia_;
  defines.make3D = hasStudio3D;
  defines.motionReveal = motionReveal_;
  defines.brand = brandEnabled_;
  SetFragmentCode(assembly::AssembleMainProgram(effectCode, defines));
  if (preEnabled_) preCode_ = assembly::AssembleMemoryProgram(effectCode, assembly::MemoryProgram::Pre);
  if (stateEnabled_) stateCode_ = assembly::AssembleMemoryProgram(effectCode, assembly::MemoryProgram::State);
}

FFResult FXBase::Init() {
  // In this order, stopping at the first failure.
  const bool compiled =
      mask_.CompilePrograms() && (!motionField_ || motion_.CompileProgram()) &&
      (!stateEnabled_ || stateProgram_.Acquire(glsl::kEffectVertex, BuildFragmentSource(stateCode_))) &&
      (!preEnabled_ || preProgram_.Acquire(glsl::kEffectVertex, BuildFragmentSource(preCode_))) &&
      physics_.CompilePrograms(genericInertia_) && stabilisation_.CompileProgram() && mask_.CompileSmoothing();
  if (!compiled) return FF_FAIL;
  emptyField_ = MakeTexture();
  if (!emptyField_) return FF_FAIL;
  const GLfloat zero[4] = {0.f, 0.f, 0.f, 0.f};
  glBindTexture(GL_TEXTURE_2D, emptyField_.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 1, 1, 0, GL_RGBA, GL_FLOAT, zero);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  return FF_SUCCESS;
}

void FXBase::Clean() {
  mask_.ReleasePrograms();
  mask_.ReleaseTargets();
  motion_.ReleaseProgram();
  motion_.ReleaseTargets();
  physics_.ReleasePrograms();
  physics_.ReleaseTargets();
  stabilisation_.Clean();
  preProgram_.Release();
  stateProgram_.Release();
  copy_.Release();
  copyFailed_ = false;
  renderScaleSlot_.Release();
  emptyField_.Reset();
  fieldHeightInUse_ = 0;
}

bool FXBase::AllocateFieldTargets(int fieldHeight) {
  // Every field target is checked, not just the mask's: a frame that failed part-way through the
  // allocation makes all of them again rather than drawing a pass into a missing target.
  const bool allExist = mask_.TargetsExist() && (!motionField_ || motion_.TargetsExist()) && physics_.TargetsExist();
  if (fieldHeight == fieldHeightInUse_ && allExist) return true;
  fieldHeightInUse_ = 0;
  const bool made = mask_.AllocateTargets(fieldHeight) && (!motionField_ || motion_.AllocateTargets(fieldHeight)) &&
                    physics_.AllocateTargets(fieldHeight, genericInertia_);
  if (!made) {
    // A failed frame keeps none of them: the memory goes back at once and the next frame starts clean.
    mask_.ReleaseTargets();
    motion_.ReleaseTargets();
    physics_.ReleaseTargets();
    return false;
  }
  Clock().RestartFrameTimeStep();
  fieldHeightInUse_ = fieldHeight;
  return true;
}

FFResult FXBase::Render(const ffgl::ProcessOpenGLStruct& frame) {
  // 1-2: the input and the field targets.
  if (frame.numInputTextures == 0 || !frame.inputTextures || !frame.inputTextures[0]) return FF_FAIL;
  // An allocated size smaller than the picture (0 from some hosts) means the picture fills the texture.
  ffgl::FFGLTextureStruct input = *frame.inputTextures[0];
  input.HardwareWidth = std::max(input.HardwareWidth, input.Width);
  input.HardwareHeight = std::max(input.HardwareHeight, input.Height);
  const int fieldHeight = FieldHeight(static_cast<int>(std::min<ffgl::FFUInt32>(Viewport().width, 1u << 30)),
                                      static_cast<int>(std::min<ffgl::FFUInt32>(Viewport().height, 1u << 30)));
  if (!AllocateFieldTargets(fieldHeight)) return FF_FAIL;

  // 4: the host viewport of the frame and the render size.
  GLint hostViewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, hostViewport);
  const ParameterSet& parameters = Parameters();
  const std::optional<std::size_t> renderScaleIndex = parameters.Find("Render_Scale");
  const RenderScale scale = ChooseRenderScale(
      renderScaleIndex ? std::optional<float>(parameters.Value(*renderScaleIndex)) : std::nullopt, hostViewport[2],
      hostViewport[3]);
  // 5: big outputs take the inertia low-pass once per field texel.
  const bool bigOutput = genericInertia_ && static_cast<double>(scale.width) * scale.height > kBigOutputPixels;

  FrameContext context;
  context.quad = &Quad();
  context.fieldHeight = fieldHeight;
  context.fieldTexelY = 1.f / static_cast<float>(fieldHeight);
  context.input = input.Handle;
  context.maxU = input.HardwareWidth ? static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth) : 1.f;
  context.maxV =
      input.HardwareHeight ? static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight) : 1.f;
  context.dt = Clock().FrameTimeStep();  // the previous frame's until the physics block

  // 6 ["stab"]: the steadied input replaces the host's texture for the rest of the frame.
  InputStabilisation::Settings stabilise;
  stabilise.edgeSmooth = parameters.ValueOr("Edge_Smooth", 0.8f);
  stabilise.personScope = PersonScope();
  stabilise.revealRequested =
      motionReveal_ && parameters.ValueOr("Motion_Mode", 0.f) > 0.5f && parameters.ValueOr("Motion", 1.f) > 0.001f;
  stabilise.motionSens = parameters.ValueOr("Motion_Sens", 0.6f);
  stabilise.motionDecay = parameters.ValueOr("Motion_Decay", 0.92f);
  PassTimers::Begin(PassStage::Stab);
  context.input = stabilisation_.Run(Quad(), input, scale.width, scale.height, scale.BelowFull(), context.dt, stabilise);

  // 7 ["fields"]: mask, motion, physics.
  PassTimers::Begin(PassStage::Fields);
  RunFieldPasses(context, bigOutput);
  PostFields();

  // 8-10 ["hist", "pre", "state"]: the memory passes belong here; this framework's effects use none.
  PassTimers::Begin(PassStage::Hist);
  PassTimers::Begin(PassStage::Pre);
  PassTimers::Begin(PassStage::State);

  // 11 ["main"], 12 ["blit"].
  PassTimers::Begin(PassStage::Main);
  Clock().AdvanceBeatClock(BarPhase());
  const RenderTarget* offscreen = ChooseMainTarget(scale);
  DrawMainPass(context, offscreen, bigOutput);
  PassTimers::Begin(PassStage::Blit);
  if (offscreen) Blit(*offscreen, hostViewport);

  // 13 ["debris"]: the debris simulation and its composite come here.
  PassTimers::Begin(PassStage::Debris);

  // 14: this frame's stage times.
  PassTimers::Report();
  return FF_SUCCESS;
}

bool FXBase::PersonScope() const {
  const std::optional<std::size_t> scope = Parameters().Find("Scope");
  return !scope || Parameters().Value(*scope) >= 0.5f;  // without the parameter the mask is the person
}

void FXBase::RunFieldPasses(FrameContext& frame, bool bigOutput) {
  const ParameterSet& parameters = Parameters();
  MaskField::Settings mask;
  mask.mode = static_cast<int>(parameters.ValueOr("Mask_Source", 0.f) + 0.5f);
  if (!PersonScope()) mask.mode = 2;  // full frame
  mask.lumaKey = parameters.ValueOr("Luma_Key", 0.12f);
  mask.edgeSmooth = parameters.ValueOr("Edge_Smooth", 0.8f);
  mask_.Run(frame, mask);

  if (motionField_) {
    motion_.Run(frame, parameters.ValueOr("Motion_Sens", 0.5f), parameters.ValueOr("Motion_Decay", 0.9f));
  }

  frame.dt = Clock().UpdateFrameTimeStep(HostTime());
  const float inertia = parameters.ValueOr("Inertia", 1.f);
  const auto& viewport = Viewport();
  const float aspYX = static_cast<float>(viewport.height) / static_cast<float>(std::max<ffgl::FFUInt32>(viewport.width, 1));
  physics_.Run(frame, mask_.Newest(), inertia, bigOutput && inertia > 0.f, aspYX);
}

const RenderTarget* FXBase::ChooseMainTarget(const RenderScale& scale) {
  if (!scale.BelowFull()) return nullptr;
  if (!copy_.Ready() && !copyFailed_) copyFailed_ = !copy_.Compile(glsl::kCopyFS);
  if (copy_.Ready() && renderScaleSlot_.Acquire(scale.width, scale.height)) return renderScaleSlot_.target();
  return nullptr;  // draws directly at full size
}

void FXBase::DrawMainPass(const FrameContext& frame, const RenderTarget* offscreen, bool bigOutput) {
  const GLuint program = MainProgram();
  ScopedFramebufferBinding keepFramebuffers;
  glUseProgram(program);
  if (offscreen) {
    offscreen->BindForDrawing();
    ClearBoundColour();
    glUniform2f(glGetUniformLocation(program, "resolution"), static_cast<float>(offscreen->width()),
                static_cast<float>(offscreen->height()));
  }
  SetSampler(program, "inputTexture", kInputUnit, frame.input);
  glUniform2f(glGetUniformLocation(program, "maxUV"), frame.maxU, frame.maxV);
  glUniform2f(glGetUniformLocation(program, "fieldTexel"), frame.fieldTexelX, frame.fieldTexelY);
  glUniform1f(glGetUniformLocation(program, "beatClock"), Clock().BeatClock());
  SetSampler(program, "maskField", kMaskFieldUnit, mask_.Newest());
  SetSampler(program, "physField", kPhysFieldUnit, physics_.PhysTex());
  // A field this frame has nothing for reads as zero rather than as whatever unit 0 holds.
  SetSampler(program, "motionField", kMotionFieldUnit, motionField_ ? motion_.Newest() : emptyField_.get());
  const GLuint reveal = stabilisation_.RevealField();
  SetSampler(program, "revealField", kRevealFieldUnit, motionReveal_ && reveal ? reveal : emptyField_.get());
  const bool lowPassed = genericInertia_ && bigOutput && physics_.InertiaField() != 0;
  SetSampler(program, "inertiaField", kInertiaFieldUnit, lowPassed ? physics_.InertiaField() : emptyField_.get());
  if (genericInertia_) glUniform1f(glGetUniformLocation(program, "fxInertiaPre"), lowPassed ? 1.f : 0.f);

  if (brandEnabled_) BrandUniforms(program);
  PreDraw();
  Quad().Draw();
  PostDraw();
  if (brandEnabled_) PostBrandDraw();

  for (GLint unit : {kInertiaFieldUnit, kRevealFieldUnit, kPhysFieldUnit, kMotionFieldUnit, kMaskFieldUnit, kInputUnit}) {
    BindTextureUnit(unit, 0);
  }
  glUseProgram(0);
}

void FXBase::Blit(const RenderTarget& source, const GLint (&hostViewport)[4]) {
  glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
  glUseProgram(copy_.id());
  SetSampler(copy_.id(), "src", 0, source.texture());
  Quad().Draw();
  BindTextureUnit(0, 0);
  glUseProgram(0);
}

}  // namespace zub
