// The main pass: the effect's own program over the whole output, with every framework field the
// passes offer bound to its unit, drawn into the host's framebuffer or the blit's smaller target.
// With the motion reveal at full strength ("Motion" 1), where the reveal field is still the program
// would show the input alone: a small pass marks the 16-pixel tiles where it is still under every
// pixel, and the frame is drawn tile by tile, the other tiles by the program of the frame's state and
// these by a program that only reads the input. The picture is the same.
#ifndef ZUB_FRAME_MAIN_PASS_H
#define ZUB_FRAME_MAIN_PASS_H

#include "gpu/pass_program.h"
#include "gpu/render_target.h"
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
  void Release() override;
  void Run(FrameState& frame) override;
  // Whether frames may be drawn tile by tile (on unless a test compares with the whole draw).
  void AllowStillTiles(bool allowed) { stillTilesAllowed_ = allowed; }
  bool LastFrameByTiles() const { return lastByTiles_; }

 private:
  // Marks the still tiles of `viewport` from `revealField` into stillTiles_ (made for the viewport's
  // tiles); false when it cannot, and the frame is drawn whole.
  bool MarkStillTiles(const FrameState& frame, const GLint viewport[4], GLuint revealField);

  FXBase& effect_;
  MainProgramVariants variants_;
  bool stillTilesAllowed_ = true;
  bool lastByTiles_ = false;
  PassProgram stillTilesProgram_;  // marks the still tiles; empty when tiles cannot be drawn here
  GLVertexArray tileVertices_;     // no attributes: the tile points come from gl_VertexID
  RenderTarget stillTiles_;        // one texel per tile: 1 still
};

}  // namespace zub

#endif
