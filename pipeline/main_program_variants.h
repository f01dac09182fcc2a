// The effect's main program built for one feature state: the framework stages that are off this
// frame compiled out rather than skipped by a uniform branch, which a software rasteriser pays for
// whether it is taken or not. A stage that is off leaves the pixel as it was, so a variant draws
// exactly what the all-features program draws for the same state.
//
// The all-features program (compiled by the plugin shell) is always correct and draws whenever the
// variant of the frame's state is not ready. Making a variant ready takes three frames, so that no
// frame pays for more than one step of it: the first starts its build (when the driver compiles in
// the background it only starts it, and later frames ask whether it is done; otherwise the link takes
// that frame), the next warms it with a draw of one pixel, which a driver that makes its machine code
// at the first draw (llvmpipe does) pays for there, and the variant draws from the frame after. A
// frame takes at most one step, for its own state first. Where the driver builds in the background,
// a state that has held for a few frames spends its steps on the states one switch away (each stage
// toggled, the still tiles' program), so that a performer's next switch finds its variant ready; a
// driver that builds in the frame (llvmpipe) would turn each of those steps into a stall of a steady
// frame, so there the steps wait for the switch. Variants are shared through the program cache like
// the main program, so a second instance builds nothing.
#ifndef ZUB_PIPELINE_MAIN_PROGRAM_VARIANTS_H
#define ZUB_PIPELINE_MAIN_PROGRAM_VARIANTS_H

#include "platform/gl_api.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembly/program_assembly.h"
#include "pipeline/framework_parameters.h"
#include "shell/effect_plugin.h"
#include "shell/parameters.h"
#include "shell/shader_program.h"

namespace zub {

// How the generic inertia displaces this frame: not at all ("Inertia" 0), by the per-pixel nine-tap
// low-pass, or by the low-passed field (big outputs).
enum class InertiaForm : std::uint8_t { Off, Taps, Field };

// Which optional stages of the main program do anything this frame.
struct MainVariantKey {
  bool studio3D = false;
  bool motionReveal = false;
  bool volume3D = false;
  InertiaForm inertia = InertiaForm::Off;
  // The program of the motion reveal's still tiles, which shows the input alone; the stages above
  // play no part in it.
  bool stillTile = false;
};

class MainProgramVariants {
 public:
  // At set-up, no GL: the effect's code, the all-features program's defines, the fragment source's
  // head (standard uniforms, inputs and parameter uniforms) and the complete parameter list.
  void Configure(std::string_view effectCode, const assembly::FeatureDefines& allFeatures, std::string sourceHead,
                 const ParameterSet& parameters);
  // Every frame draws with the all-features program; no variant is built.
  void KeepAllFeaturesProgram() { enabled_ = false; }
  // Steady states prepare their neighbours whatever the driver (for tests on a driver that builds in
  // the frame).
  void PrepareNeighboursAlways() { neighboursAlways_ = true; }
  bool Enabled() const { return enabled_; }

  // The state of a frame: the effect's own "Studio_3D" and "Volume_3D" values, the framework's
  // parameters and whether the physics pass low-passed the inertia field this frame. A stage the
  // effect was not built with is off in every state.
  MainVariantKey KeyFor(const ParameterSet& parameters, const FrameworkParameters& framework,
                        bool inertiaLowPassed) const;
  // The defines of the program built for `key`.
  assembly::FeatureDefines DefinesFor(const MainVariantKey& key) const;

  // Starts building the variant of `key` unless it exists or another build is under way; a driver
  // that builds in the frame has it linked on return.
  void Prepare(const MainVariantKey& key, const ParameterSet& parameters);
  // At the start of each frame's main pass: learns whether the build under way is done.
  void BeginFrame(const ParameterSet& parameters) {
    ++frame_;
    PollBuild(parameters);
  }
  // This frame's one step towards the variants of `needed` (the frame's own keys, the state's first),
  // or, when they are ready, the state has held for kSteadyFrames frames and the driver builds in
  // the background, towards the states one switch away: a build started, or the answered key, whose
  // linked variant the caller warms now with UseToWarm and a draw of one pixel that the frame's own
  // draws cover. None when nothing is to be warmed.
  std::optional<MainVariantKey> TakeStep(const MainVariantKey* needed, std::size_t count,
                                         const ParameterSet& parameters);
  // Makes the linked variant of `key` current with its uniforms for its warming draw; from the next
  // frame on it draws its state.
  const SharedProgram& UseToWarm(const MainVariantKey& key, const EffectPlugin& effect);
  // Makes the program to draw `key` with current: its variant once warmed in an earlier frame, with
  // the standard and parameter uniforms the plugin shell gave the all-features program this frame,
  // or else `allFeatures`. The other uniforms are the caller's to set on the program answered.
  const SharedProgram& Use(const MainVariantKey& key, const EffectPlugin& effect, const SharedProgram& allFeatures);
  // Frames a state holds before the steps go to its neighbours.
  static constexpr int kSteadyFrames = 3;
  // Every variant (GL tear-down); the next frames build them again.
  void Release();

 private:
  enum class State : std::uint8_t { Unbuilt, Building, Linked, Warm, Failed };
  struct Variant {
    SharedProgram program;
    State state = State::Unbuilt;
    std::uint64_t warmedInFrame = 0;
    std::vector<GLint> parameterLocations;  // per parameter, in the order of the parameter list
  };
  static constexpr std::size_t kCount = 2 * 2 * 2 * 3 + 1;  // the last: the still tiles
  static std::size_t IndexOf(const MainVariantKey& key);
  // The step towards the variant of `key`: true when one was taken (a build started, or `key` set
  // into `toWarm`); false when it is ready, failed or building.
  bool StepTowards(const MainVariantKey& key, std::optional<MainVariantKey>& toWarm, const ParameterSet& parameters);
  // Asks whether the build under way is done (a linked variant learns its parameter uniforms).
  void PollBuild(const ParameterSet& parameters);
  // The states one switch away from `key`, in the order their steps are taken; answers how many.
  std::size_t NeighboursOf(const MainVariantKey& key, std::array<MainVariantKey, 6>& neighbours) const;
  void BindUniforms(Variant& variant, const EffectPlugin& effect) const;

  bool enabled_ = true;
  bool neighboursAlways_ = false;
  bool backgroundBuilds_ = false;  // a build was seen still under way after its request returned
  std::string effectCode_;
  assembly::FeatureDefines allFeatures_;
  std::string sourceHead_;
  std::optional<std::size_t> studio3DIndex_;
  std::optional<std::size_t> volume3DIndex_;
  std::array<Variant, kCount> variants_;
  Variant* building_ = nullptr;
  bool allFeaturesDrawn_ = false;  // since the last GL set-up
  std::uint64_t frame_ = 0;        // frames begun since the last GL set-up
  MainVariantKey lastState_;
  int framesInState_ = 0;
  InertiaForm inertiaInUse_ = InertiaForm::Taps;  // the form the inertia takes when on, as last seen
};

}  // namespace zub

#endif
