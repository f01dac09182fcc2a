// The main pass: the effect's own program over the whole output, with every framework field the
// passes offer bound to its unit, drawn into the host's framebuffer or the blit's smaller target.
#ifndef ZUB_PIPELINE_MAIN_PASS_H
#define ZUB_PIPELINE_MAIN_PASS_H

#include "pipeline/frame_pass.h"
#include "pipeline/main_program_variants.h"

namespace zub {

class FXBase;

class MainPass : public FramePass {
 public:
  explicit MainPass(FXBase& effect) : effect_(effect) {}

  // The effect program built for each feature state, set up with the effect.
  MainProgramVariants& Variants() { return variants_; }

  PassStage Stage() const override { return PassStage::Main; }
  // The all-features program is compiled by the plugin shell before the framework's; this starts
  // the variant of the instance's starting state.
  bool CompilePrograms() override;
  void Release() override { variants_.Release(); }
  void Run(FrameState& frame) override;

 private:
  FXBase& effect_;
  MainProgramVariants variants_;
};

}  // namespace zub

#endif
