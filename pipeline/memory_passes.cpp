#include "pipeline/memory_passes.h"

#include "zub_glsl.h"

namespace zub {

void HistoryPass::OfferSamplers(SamplerRows& rows, GLuint empty) const {
  rows.Add("echoTex0", 9, empty);
  rows.Add("echoTex1", 10, empty);
  rows.Add("echoTex2", 11, empty);
  rows.Add("echoTex3", 12, empty);
}

bool EffectMemoryPass::CompilePrograms() {
  return source_.empty() || program_.Acquire(name_, glsl::kEffectVertex, source_);
}

}  // namespace zub
