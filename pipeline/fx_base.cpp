#include "pipeline/fx_base.h"

#include <algorithm>
#include <cmath>

namespace zub {

using ffgl::FF_FAIL;
using ffgl::FF_SUCCESS;
using ffgl::FFResult;

namespace {

constexpr int kFieldWidth = 480;

// Texture units of the main pass.
constexpr GLint kInputUnit = 0;
constexpr GLint kMaskFieldUnit = 1;
constexpr GLint kMotionFieldUnit = 3;
constexpr GLint kPhysFieldUnit = 5;
constexpr GLint kRevealFieldUnit = 6;
constexpr GLint kInertiaFieldUnit = 15;

struct FieldSampler {
  const char* name;
  GLint unit;
};
constexpr FieldSampler kFieldSamplers[] = {
    {"maskField", kMaskFieldUnit},   {"motionField", kMotionFieldUnit},
    {"physField", kPhysFieldUnit},   {"revealField", kRevealFieldUnit},
    {"inertiaField", kInertiaFieldUnit},
};

void BindTexture(GLint unit, GLuint texture) {
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  glBindTexture(GL_TEXTURE_2D, texture);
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

void FXBase::Clean() { emptyField_.Reset(); }

FFResult FXBase::Render(const ffgl::ProcessOpenGLStruct& frame) {
  if (frame.numInputTextures == 0 || !frame.inputTextures || !frame.inputTextures[0]) return FF_FAIL;
  const ffgl::FFGLTextureStruct& input = *frame.inputTextures[0];

  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int fieldHeight = FieldHeight(viewport[2], viewport[3]);

  Clock().AdvanceBeatClock(BarPhase());
  DrawMainPass(input, fieldHeight);
  return FF_SUCCESS;
}

void FXBase::DrawMainPass(const ffgl::FFGLTextureStruct& input, int fieldHeight) {
  const GLuint program = MainProgram();
  glUseProgram(program);

  BindTexture(kInputUnit, input.Handle);
  glUniform1i(glGetUniformLocation(program, "inputTexture"), kInputUnit);
  const float maxU = input.HardwareWidth ? static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth) : 1.f;
  const float maxV = input.HardwareHeight ? static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight) : 1.f;
  glUniform2f(glGetUniformLocation(program, "maxUV"), maxU, maxV);
  glUniform2f(glGetUniformLocation(program, "fieldTexel"), 1.f / kFieldWidth, 1.f / static_cast<float>(fieldHeight));
  glUniform1f(glGetUniformLocation(program, "beatClock"), Clock().BeatClock());
  for (const FieldSampler& sampler : kFieldSamplers) {
    BindTexture(sampler.unit, emptyField_.get());
    glUniform1i(glGetUniformLocation(program, sampler.name), sampler.unit);
  }
  if (genericInertia_) glUniform1f(glGetUniformLocation(program, "fxInertiaPre"), 0.f);

  if (brandEnabled_) BrandUniforms(program);
  PreDraw();
  Quad().Draw();
  PostDraw();
  if (brandEnabled_) PostBrandDraw();

  for (const FieldSampler& sampler : kFieldSamplers) BindTexture(sampler.unit, 0);
  BindTexture(kInputUnit, 0);  // leaves unit 0 active
  glUseProgram(0);
}

}  // namespace zub
