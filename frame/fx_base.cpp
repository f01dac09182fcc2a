#include "frame/fx_base.h"

#include <algorithm>
#include <cmath>

#include "assembly/program_assembly.h"
#include "shell/host_gl_state.h"

namespace zub {

using ffgl::FF_FAIL;
using ffgl::FF_SUCCESS;
using ffgl::FFResult;

namespace {

// Outputs above this many render pixels take the displacement low-pass once per field texel.
constexpr double kBigOutputPixels = 4000000.0;

// A name that is not a texture, or a texture of another kind (rectangle, array, ...), would leave
// GL_INVALID_OPERATION in the host's context at the first pass that binds it.
bool BindsAsTexture2D(GLuint texture) {
  if (!glIsTexture(texture)) return false;
  DiscardPendingErrors();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  const bool bound = glGetError() == GL_NO_ERROR;
  glBindTexture(GL_TEXTURE_2D, 0);
  return bound;
}

int ClampedSize(ffgl::FFUInt32 size) {
  return static_cast<int>(std::min<ffgl::FFUInt32>(size, 1u << 30));
}

}  // namespace

FXBase::FXBase() {
  SetInputCounts(1, 1);
}

FieldSize FXBase::FieldSizeFor(int outputWidth, int outputHeight) {
  constexpr double kTallest = 1920.0;
  const double width = std::max(1, outputWidth);
  const double height = std::max(1, outputHeight);
  const double fieldHeight = std::round(kFieldWidth * height / width);
  if (fieldHeight <= kTallest) return FieldSize{kFieldWidth, std::max(16, static_cast<int>(fieldHeight))};
  return FieldSize{std::max(16, static_cast<int>(std::round(kTallest * width / height))), static_cast<int>(kTallest)};
}

void FXBase::RegisterFrameworkParameters(bool hasStudio3D, int scopeDefault) {
  ParameterSet& parameters = Parameters();
  if (!parameters.Find("Motion_Sens")) {
    parameters.AddOption("Motion_Mode", {"No Motion", "Motion"}, 0);
    parameters.AddRange("Motion", 1.f, 0.f, 1.f);
    parameters.AddRange("Motion_Sens", 0.6f, 0.f, 1.f);
    parameters.AddRange("Motion_Decay", 0.92f, 0.f, 0.99f);
    features_.motionField = true;
    features_.motionReveal = true;
  }
  if (hasStudio3D) parameters.AddRange("Studio_3D", 0.f, 0.f, 1.f);
  parameters.AddRange("Debris", 0.35f, 0.f, 1.f);
  parameters.AddRange("Collide", 1.f, 0.f, 1.f);
  parameters.AddRange("Ground", 1.f, 0.f, 1.f);
  parameters.AddOption("Material",
                       {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
                        "Sparks", "Sand Dust", "Digital"},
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
  defaultMaterial_ = std::clamp(defaultMaterial, 0, kDebrisMaterialCount - 1);
  debris_.SetAutoMaterialRow(defaultMaterial_);
  RegisterFrameworkParameters(hasStudio3D, scopeDefault);
  Parameters().ApplyDisplayNames();
  parameterReader_.Locate(Parameters());

  features_.genericInertia = assembly::WantsGenericInertia(effectCode);
  assembly::FeatureDefines defines;
  defines.genericInertia = features_.genericInertia;
  defines.make3D = hasStudio3D;
  defines.motionReveal = features_.motionReveal;
  defines.brand = features_.brand;
  SetFragmentCode(assembly::AssembleMainProgram(effectCode, defines));
  main_.Variants().Configure(effectCode, defines, BuildFragmentSource(""), Parameters());
  if (features_.pre) {
    pre_.SetSource(BuildFragmentSource(assembly::AssembleMemoryProgram(effectCode, assembly::MemoryProgram::Pre)));
  }
  if (features_.state) {
    state_.SetSource(BuildFragmentSource(assembly::AssembleMemoryProgram(effectCode, assembly::MemoryProgram::State)));
  }
}

FFResult FXBase::Init() {
  for (FramePass* pass : passes_) {
    if (!pass->CompilePrograms()) return FF_FAIL;
  }
  emptyField_ = MakeTexture();
  if (!emptyField_) return FF_FAIL;
  const GLfloat zero[4] = {0.f, 0.f, 0.f, 0.f};
  glBindTexture(GL_TEXTURE_2D, emptyField_.get());
  {
    const ScopedDefaultUnpackStore unpackStore;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 1, 1, 0, GL_RGBA, GL_FLOAT, zero);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  return FF_SUCCESS;
}

void FXBase::Clean() {
  for (FramePass* pass : passes_) pass->Release();
  emptyField_.Reset();
  perfLog_.Release();
  passTimers_.Release();
  fieldInUse_.height = 0;
}

FFResult FXBase::Render(const ffgl::ProcessOpenGLStruct& input) {
  // The input texture and the field targets.
  if (!BeginFrame(input) || !MakeFieldTargets()) return FF_FAIL;
  // The framework parameters, the host viewport, the render scale and the big-output flag.
  ReadFrameSettings();
  perfLog_.FrameStart();
  // Every stage's passes in table order; each stage's timer starts whether or not it draws.
  RunStage(PassStage::Stab);
  RunStage(PassStage::Fields);
  PostFields();
  // The memory programs and the main program read the fields and the beat clock alike.
  for (const FramePass* pass : fieldPasses_) pass->OfferSamplers(frame_.fields, emptyField_.get());
  Clock().AdvanceBeatClock(BarPhase());
  RunStage(PassStage::Hist);
  RunStage(PassStage::Pre);
  RunStage(PassStage::State);
  RunStage(PassStage::Main);
  RunStage(PassStage::Blit);
  RunStage(PassStage::Debris);
  // This frame's stage times.
  passTimers_.Report();
  // The performance log's CPU and GPU time of the frame.
  perfLog_.FrameEnd(frame_.hostViewport[2], frame_.hostViewport[3], frame_.scale.scale, PluginName());
  return FF_SUCCESS;
}

bool FXBase::BeginFrame(const ffgl::ProcessOpenGLStruct& input) {
  if (input.numInputTextures == 0 || !input.inputTextures || !input.inputTextures[0]) return false;
  if (!BindsAsTexture2D(input.inputTextures[0]->Handle)) return false;
  frame_ = FrameState{};
  frame_.quad = &Quad();
  frame_.clock = &Clock();
  frame_.hostTime = HostTime();
  frame_.dt = Clock().FrameTimeStep();
  // An allocated size smaller than the picture (0 from some hosts) means the picture fills the texture.
  ffgl::FFGLTextureStruct& host = frame_.host;
  host = *input.inputTextures[0];
  host.HardwareWidth = std::max(host.HardwareWidth, host.Width);
  host.HardwareHeight = std::max(host.HardwareHeight, host.Height);
  frame_.input = host.Handle;
  frame_.maxU = host.HardwareWidth ? static_cast<float>(host.Width) / static_cast<float>(host.HardwareWidth) : 1.f;
  frame_.maxV = host.HardwareHeight ? static_cast<float>(host.Height) / static_cast<float>(host.HardwareHeight) : 1.f;
  return true;
}

bool FXBase::MakeFieldTargets() {
  const FieldSize field = FieldSizeFor(ClampedSize(Viewport().width), ClampedSize(Viewport().height));
  frame_.field = field;
  frame_.fieldTexelX = 1.f / static_cast<float>(field.width);
  frame_.fieldTexelY = 1.f / static_cast<float>(field.height);
  // Every pass's targets are checked: a frame that failed part-way through makes all of them again
  // rather than drawing a pass into a missing target.
  const bool allExist =
      std::all_of(passes_.begin(), passes_.end(), [](const FramePass* pass) { return pass->TargetsExist(); });
  if (field == fieldInUse_ && allExist) return true;
  fieldInUse_.height = 0;
  for (FramePass* pass : passes_) {
    if (!pass->MakeTargets(field)) {
      // A failed frame keeps none of them: the memory goes back at once and the next frame starts clean.
      for (FramePass* made : passes_) made->ReleaseTargets();
      return false;
    }
  }
  Clock().RestartFrameTimeStep();
  fieldInUse_ = field;
  return true;
}

void FXBase::ReadFrameSettings() {
  frame_.parameters = parameterReader_.Read(Parameters());
  GLint* viewport = frame_.hostViewport;
  glGetIntegerv(GL_VIEWPORT, viewport);
  frame_.hostScissor = HostScissor();
  frame_.scale = ChooseRenderScale(frame_.parameters.renderScale, viewport[2], viewport[3]);
  frame_.bigOutput =
      features_.genericInertia && static_cast<double>(frame_.scale.width) * frame_.scale.height > kBigOutputPixels;
  frame_.aspYX =
      static_cast<float>(Viewport().height) / static_cast<float>(std::max<ffgl::FFUInt32>(Viewport().width, 1));
}

void FXBase::RunStage(PassStage stage) {
  passTimers_.Begin(stage);
  for (FramePass* pass : passes_) {
    if (pass->Stage() == stage) pass->Run(frame_);
  }
}

}  // namespace zub
