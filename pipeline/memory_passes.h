// The memory passes' places in the frame: history frames ("hist"), the pre pass ("pre") and the
// persistent state ("state"). An effect switches them on before its set-up; their programs are
// built from the effect's own code with the effect's vertex stage. Until a pass has a target, the
// main pass reads its samplers as zero.
#ifndef ZUB_PIPELINE_MEMORY_PASSES_H
#define ZUB_PIPELINE_MEMORY_PASSES_H

#include <string>

#include "pipeline/frame_pass.h"

namespace zub {

class HistoryPass : public FramePass {
 public:
  PassStage Stage() const override { return PassStage::Hist; }
  bool CompilePrograms() override { return true; }
  void Release() override {}
  void Run(FrameState& /*frame*/) override {}
  void OfferSamplers(SamplerRows& rows, GLuint empty) const override;
};

// The pre pass or the state pass: one program of the effect's, compiled when the effect has the feature.
class EffectMemoryPass : public FramePass {
 public:
  EffectMemoryPass(PassStage stage, const char* name, const char* sampler, GLint unit)
      : stage_(stage), name_(name), sampler_(sampler), unit_(unit) {}

  // The complete fragment source of the effect's program; empty leaves the pass off.
  void SetSource(std::string fragmentSource) { source_ = std::move(fragmentSource); }

  PassStage Stage() const override { return stage_; }
  bool CompilePrograms() override;
  void Release() override { program_.Release(); }
  void Run(FrameState& /*frame*/) override {}
  void OfferSamplers(SamplerRows& rows, GLuint empty) const override { rows.Add(sampler_, unit_, empty); }

 private:
  PassStage stage_;
  const char* name_;
  const char* sampler_;
  GLint unit_;
  std::string source_;
  SharedProgram program_;
};

}  // namespace zub

#endif
