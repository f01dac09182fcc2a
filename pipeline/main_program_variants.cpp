#include "pipeline/main_program_variants.h"

#include <utility>

#include "zub_glsl.h"

namespace zub {

void MainProgramVariants::Configure(std::string_view effectCode, const assembly::FeatureDefines& allFeatures,
                                    std::string sourceHead, const ParameterSet& parameters) {
  effectCode_ = std::string(effectCode);
  allFeatures_ = allFeatures;
  sourceHead_ = std::move(sourceHead);
  studio3DIndex_ = parameters.Find("Studio_3D");
  volume3DIndex_ = parameters.Find("Volume_3D");
}

MainVariantKey MainProgramVariants::KeyFor(const ParameterSet& parameters, const FrameworkParameters& framework,
                                           bool inertiaLowPassed) const {
  // Each test is the wrapper's or the library's own, on the same float, so that NaN falls alike.
  MainVariantKey key;
  key.studio3D = allFeatures_.make3D && studio3DIndex_ && parameters.Value(*studio3DIndex_) > 0.001f;
  key.motionReveal = allFeatures_.motionReveal && framework.RevealAsked();
  key.volume3D = volume3DIndex_ && !(parameters.Value(*volume3DIndex_) <= 0.001f);
  if (allFeatures_.genericInertia && framework.inertia > 0.f) {
    key.inertia = inertiaLowPassed ? InertiaForm::Field : InertiaForm::Taps;
  }
  return key;
}

assembly::FeatureDefines MainProgramVariants::DefinesFor(const MainVariantKey& key) const {
  assembly::FeatureDefines defines = allFeatures_;
  defines.stillTile = key.stillTile;
  defines.make3D = key.studio3D;
  defines.motionReveal = key.motionReveal;
  if (volume3DIndex_) defines.volume3D = key.volume3D;
  defines.genericInertia = key.inertia != InertiaForm::Off;
  if (defines.genericInertia) defines.inertiaField = key.inertia == InertiaForm::Field;
  return defines;
}

std::size_t MainProgramVariants::IndexOf(const MainVariantKey& key) {
  if (key.stillTile) return kCount - 1;
  return ((static_cast<std::size_t>(key.studio3D) * 2 + key.motionReveal) * 2 + key.volume3D) * 3 +
         static_cast<std::size_t>(key.inertia);
}

void MainProgramVariants::Prepare(const MainVariantKey& key, const ParameterSet& parameters) {
  Variant& variant = variants_[IndexOf(key)];
  if (!enabled_ || variant.state != State::Unbuilt || building_) return;
  const std::string source = sourceHead_ + assembly::AssembleMainProgram(effectCode_, DefinesFor(key));
  if (!variant.program.Request("main variant", glsl::kEffectVertex, source)) {
    variant.state = State::Failed;
    return;
  }
  variant.state = State::Building;
  building_ = &variant;
  PollBuild(parameters);
}

void MainProgramVariants::PollBuild(const ParameterSet& parameters) {
  if (!building_) return;
  const SharedProgram::Status status = building_->program.Poll();
  if (status == SharedProgram::Status::Building) {
    backgroundBuilds_ = true;
    return;
  }
  building_->state = status == SharedProgram::Status::Linked ? State::Linked : State::Failed;
  if (building_->state == State::Linked) {
    building_->parameterLocations.clear();
    for (std::size_t i = 0; i < parameters.Count(); ++i) {
      building_->parameterLocations.push_back(building_->program.Location(parameters.Info(i).name));
    }
  }
  building_ = nullptr;
}

bool MainProgramVariants::StepTowards(const MainVariantKey& key, std::optional<MainVariantKey>& toWarm,
                                      const ParameterSet& parameters) {
  const Variant& variant = variants_[IndexOf(key)];
  if (variant.state == State::Unbuilt && !building_) {
    Prepare(key, parameters);
    return true;
  }
  if (variant.state == State::Linked) {
    toWarm = key;
    return true;
  }
  return false;
}

std::size_t MainProgramVariants::NeighboursOf(const MainVariantKey& key,
                                              std::array<MainVariantKey, 6>& neighbours) const {
  std::size_t count = 0;
  if (allFeatures_.motionReveal) {
    MainVariantKey stillTile;
    stillTile.stillTile = true;
    neighbours[count++] = stillTile;
  }
  MainVariantKey toggled = key;
  if (allFeatures_.make3D && studio3DIndex_) {
    toggled.studio3D = !key.studio3D;
    neighbours[count++] = toggled;
    toggled = key;
  }
  if (allFeatures_.motionReveal) {
    toggled.motionReveal = !key.motionReveal;
    neighbours[count++] = toggled;
    toggled = key;
  }
  if (volume3DIndex_) {
    toggled.volume3D = !key.volume3D;
    neighbours[count++] = toggled;
    toggled = key;
  }
  if (allFeatures_.genericInertia) {
    toggled.inertia = key.inertia == InertiaForm::Off ? inertiaInUse_ : InertiaForm::Off;
    neighbours[count++] = toggled;
  }
  return count;
}

std::optional<MainVariantKey> MainProgramVariants::TakeStep(const MainVariantKey* needed, std::size_t count,
                                                            const ParameterSet& parameters) {
  std::optional<MainVariantKey> toWarm;
  if (!enabled_ || count == 0) return toWarm;
  const MainVariantKey& state = needed[0];
  if (state.inertia != InertiaForm::Off) inertiaInUse_ = state.inertia;
  framesInState_ = IndexOf(state) == IndexOf(lastState_) ? framesInState_ + 1 : 0;
  lastState_ = state;
  // The first frame makes the machine code of every program it draws: no step adds to it.
  if (!allFeaturesDrawn_) return toWarm;
  for (std::size_t i = 0; i < count; ++i) {
    if (StepTowards(needed[i], toWarm, parameters)) return toWarm;
  }
  if (framesInState_ < kSteadyFrames || !(backgroundBuilds_ || neighboursAlways_)) return toWarm;
  std::array<MainVariantKey, 6> neighbours;
  const std::size_t neighbourCount = NeighboursOf(state, neighbours);
  for (std::size_t i = 0; i < neighbourCount; ++i) {
    if (StepTowards(neighbours[i], toWarm, parameters)) return toWarm;
  }
  return toWarm;
}

void MainProgramVariants::BindUniforms(Variant& variant, const EffectPlugin& effect) const {
  glUseProgram(variant.program.get());
  effect.UploadStandardUniforms(variant.program);
  effect.Parameters().UploadUniforms(variant.parameterLocations);
}

const SharedProgram& MainProgramVariants::UseToWarm(const MainVariantKey& key, const EffectPlugin& effect) {
  Variant& variant = variants_[IndexOf(key)];
  variant.state = State::Warm;
  variant.warmedInFrame = frame_;
  BindUniforms(variant, effect);
  return variant.program;
}

const SharedProgram& MainProgramVariants::Use(const MainVariantKey& key, const EffectPlugin& effect,
                                              const SharedProgram& allFeatures) {
  Variant& variant = variants_[IndexOf(key)];
  // The all-features program draws the first frame whatever is built: a software rasteriser makes a
  // program's machine code at its first draw, and that cost belongs to the start, not to a switch.
  if (variant.state != State::Warm || variant.warmedInFrame == frame_ || !allFeaturesDrawn_) {
    allFeaturesDrawn_ = true;
    glUseProgram(allFeatures.get());
    return allFeatures;
  }
  BindUniforms(variant, effect);
  return variant.program;
}

void MainProgramVariants::Release() {
  for (Variant& variant : variants_) variant = Variant{};
  building_ = nullptr;
  allFeaturesDrawn_ = false;
  frame_ = 0;
  lastState_ = MainVariantKey{};
  framesInState_ = 0;
}

}  // namespace zub
