// The main pass: the effect's own program over the whole output, with every framework field the
// passes offer bound to its unit, drawn into the host's framebuffer or the blit's smaller target.
#ifndef ZUB_PIPELINE_MAIN_PASS_H
#define ZUB_PIPELINE_MAIN_PASS_H

#include "pipeline/frame_pass.h"

namespace zub {

class FXBase;

class MainPass : public FramePass {
 public:
  explicit MainPass(FXBase& effect) : effect_(effect) {}

  PassStage Stage() const override { return PassStage::Main; }
  // The effect program is compiled by the plugin shell before the framework's.
  bool CompilePrograms() override { return true; }
  void Release() override {}
  void Run(FrameState& frame) override;

 private:
  FXBase& effect_;
};

}  // namespace zub

#endif
