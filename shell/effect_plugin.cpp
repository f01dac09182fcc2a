#include "shell/effect_plugin.h"

#include "zub_glsl.h"

namespace zub {

using ffgl::FF_FAIL;
using ffgl::FF_SUCCESS;
using ffgl::FFResult;

EffectPlugin::EffectPlugin() {
  SetInputCounts(1, 1);
}

std::string EffectPlugin::BuildFragmentSource(std::string_view code) const {
  std::string source;
  source += glsl::kFragmentHeader;
  source += glsl::kEffectInputs;
  source += Parameters().UniformDeclarations();
  source += code;
  return source;
}

FFResult EffectPlugin::InitGL(const ffgl::FFGLViewportStruct& viewport) {
  if (!mainProgram_.Acquire("main", glsl::kEffectVertex, BuildFragmentSource(fragmentCode_)) || !quad_.Create() ||
      Init() != FF_SUCCESS) {
    DeInitGL();
    return FF_FAIL;
  }
  Parameters().LocateUniforms(mainProgram_.get());
  SetViewport(viewport);
  return FF_SUCCESS;
}

FFResult EffectPlugin::DeInitGL() {
  mainProgram_.Release();
  quad_.Release();
  Clean();
  return FF_SUCCESS;
}

void EffectPlugin::UploadStandardUniforms(const SharedProgram& program) const {
  const auto& viewport = Viewport();
  glUniform2f(program.Location("resolution"), static_cast<float>(viewport.width), static_cast<float>(viewport.height));
  glUniform1f(program.Location("time"), clock_.Time());
  glUniform1f(program.Location("deltaTime"), clock_.DeltaTime());
  glUniform1i(program.Location("frame"), clock_.Frame());
  glUniform1f(program.Location("bpm"), Bpm());
  glUniform1f(program.Location("phase"), BarPhase());
}

FFResult EffectPlugin::ProcessOpenGL(const ffgl::ProcessOpenGLStruct& frame) {
  if (!mainProgram_.get()) return FF_FAIL;
  clock_.Update(DemoClockEnabled(), HostTime(), WallClockNanoseconds());
  glUseProgram(mainProgram_.get());
  UploadStandardUniforms(mainProgram_);
  Parameters().UploadUniforms();
  Update();
  const FFResult result = Render(frame);
  glUseProgram(0);
  return result;
}

}  // namespace zub
