// The effect framework: registers the framework parameters around an effect's own, assembles the
// effect's programs, and drives every frame's passes in the host's GL context.
#ifndef ZUB_FRAME_FX_BASE_H
#define ZUB_FRAME_FX_BASE_H

#include <array>
#include <string_view>

#include "bodies/debris_simulation.h"
#include "bodies/physics_field.h"
#include "frame/framework_parameter_reader.h"
#include "frame/main_pass.h"
#include "gpu/pass_timers.h"
#include "pipeline/blit_pass.h"
#include "pipeline/frame_pass.h"
#include "pipeline/input_stabilisation.h"
#include "pipeline/mask_field.h"
#include "pipeline/memory_passes.h"
#include "pipeline/motion_field.h"
#include "pipeline/perf_log.h"
#include "shell/effect_plugin.h"
#include "shell/gl_objects.h"

namespace zub {

class FXBase : public EffectPlugin {
 public:
  FXBase();

  // The field size for an output: 480 texels across and the output's aspect, at least 16 high; a
  // field that would be taller than 1920 texels is narrowed instead (at least 16 across), so tall
  // and narrow outputs cost no more than ordinary ones.
  static FieldSize FieldSizeFor(int outputWidth, int outputHeight);

 protected:
  // Adds the framework parameters after the effect's, sets every display name and assembles the
  // programs. No GL.
  void Setup(std::string_view effectCode, bool hasStudio3D, int defaultMaterial, int scopeDefault);
  // Optional features; an effect switches them on before Setup.
  void EnableHistory(const HistorySettings& settings) { history_.Configure(settings); }
  void EnablePre(const PreSettings& settings = {}) {
    features_.pre = true;
    pre_.Configure(settings);
  }
  void EnableState(const StateSettings& settings = {}) {
    features_.state = true;
    state_.Configure(settings);
  }
  void EnableBrand() { features_.brand = true; }
  // Draws every frame with the all-features program, for an effect whose own code would tell the
  // programs built per feature state apart (one that calls vol3D with an amount other than its
  // "Volume_3D", for instance).
  void KeepAllFeaturesProgram() { main_.Variants().KeepAllFeaturesProgram(); }
  // Whether the main pass may draw a frame tile by tile (for tests that compare with the whole draw),
  // and whether it drew the last frame so.
  void AllowStillTiles(bool allowed) { main_.AllowStillTiles(allowed); }
  bool LastFrameByTiles() const { return main_.LastFrameByTiles(); }

  ffgl::FFResult Init() override;
  ffgl::FFResult Render(const ffgl::ProcessOpenGLStruct& frame) override;
  void Clean() override;

  // Extension hooks around the main pass (PreDraw and PostDraw around each draw of the main program,
  // two when the frame is drawn by tiles, with that program current); the framework's versions do
  // nothing.
  virtual void PreDraw() {}
  virtual void PostDraw() {}
  virtual void PostFields() {}
  virtual void BrandUniforms(GLuint /*program*/) {}
  virtual void PostBrandDraw() {}

  // The debris stage, for tests of an effect that look at its pieces or break its compile.
  DebrisSimulation& Debris() { return debris_; }

 private:
  friend class MainPass;  // draws the effect program with the hooks above

  void RegisterFrameworkParameters(bool hasStudio3D, int scopeDefault);

  // Frame steps.
  bool BeginFrame(const ffgl::ProcessOpenGLStruct& input);
  bool MakeFieldTargets();
  void ReadFrameSettings();
  void RunStage(PassStage stage);

  FrameworkFeatures features_;
  int defaultMaterial_ = 0;
  FrameworkParameterReader parameterReader_;

  // The passes, each the one owner of its programs and targets, in frame order.
  InputStabilisation stabilisation_{features_};
  MotionField motion_{features_};
  MaskField mask_{motion_};
  PhysicsField physics_{features_};
  HistoryPass history_;
  PrePass pre_{*this};
  StatePass state_{*this, pre_};
  MainPass main_{*this};
  BlitPass blit_;
  DebrisSimulation debris_{features_, physics_, motion_};
  // The motion field's targets are made before the mask field's, whose first pass draws into both.
  const std::array<FramePass*, 10> passes_{&stabilisation_, &motion_, &mask_, &physics_, &history_,
                                           &pre_,           &state_,  &main_, &blit_,    &debris_};
  // The input and the fields, which the memory programs read as the main program does.
  const std::array<const FramePass*, 4> fieldPasses_{&stabilisation_, &mask_, &motion_, &physics_};

  FrameState frame_;
  PerfLog perfLog_;
  PassTimers passTimers_;
  FieldSize fieldInUse_{kFieldWidth, 0};  // height 0: the next frame makes the field targets anew
  // Stands in for any field a frame has no texture for: a 1 x 1 all-zero texture.
  GLTexture emptyField_;
};

}  // namespace zub

#endif
