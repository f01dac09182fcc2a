#include "pipeline/memory_passes.h"

#include <algorithm>
#include <cmath>

#include "zub_glsl.h"

namespace zub {
namespace {

constexpr double kMostPixels = 1920.0 * 1080.0;
constexpr int kSmallest = 8;

int Round(double value) {
  return static_cast<int>(std::lround(value));
}

// Shrinks (w, h) by the same factor until w x h is within `pixels`, each side at least 8.
TargetSize WithinPixels(double width, double height, double pixels) {
  if (width * height > pixels) {
    const double factor = 1.0 / std::sqrt(width * height / pixels);
    width = std::floor(width * factor);
    height = std::floor(height * factor);
  }
  return TargetSize{std::max(kSmallest, static_cast<int>(width)), std::max(kSmallest, static_cast<int>(height))};
}

// Draws with the target bound and its viewport; the host's framebuffers and viewport come back after.
struct TargetScope {
  ScopedFramebufferBinding framebuffers;
  ScopedViewport viewport;
};

}  // namespace

TargetSize ViewportScaledSize(int width, int height, double scale) {
  const int w = std::max(kSmallest, Round(width * scale));
  const int h = std::max(kSmallest, Round(height * scale));
  return WithinPixels(w, h, kMostPixels);
}

TargetSize PreSize(int renderWidth, int renderHeight, int renderHeight0, const PreSettings& settings) {
  if (settings.fixedSize.width > 0) return settings.fixedSize;
  double factor = settings.scale;
  double height = renderHeight * factor;
  if (renderHeight0 > 720) {
    if (height < 720.0) {
      factor = 720.0 / renderHeight;
      height = 720.0;
    }
  } else if (height < renderHeight) {
    factor = 1.0;
    height = renderHeight;
  }
  const int w = std::max(kSmallest, Round(factor * renderWidth));
  const int h = std::max(kSmallest, Round(height));
  return WithinPixels(w, h, std::max(4096, settings.pixelBudget));
}

void ParameterUniforms::Locate(const ParameterSet& parameters, const SharedProgram& program) {
  locations_.assign(parameters.Count(), -1);
  for (std::size_t i = 0; i < parameters.Count(); ++i) locations_[i] = program.Location(parameters.Info(i).name);
}

void ParameterUniforms::Upload(const ParameterSet& parameters) const {
  for (std::size_t i = 0; i < locations_.size() && i < parameters.Count(); ++i) {
    if (locations_[i] < 0) continue;
    if (parameters.Info(i).kind == ParamKind::Bool) {
      glUniform1i(locations_[i], parameters.Value(i) != 0.f ? 1 : 0);
    } else {
      glUniform1f(locations_[i], parameters.Value(i));
    }
  }
}

// ---- History frames ----

void HistoryPass::Configure(const HistorySettings& settings) {
  settings_ = settings;
  settings_.frames = std::clamp(settings.frames, 0, static_cast<int>(slots_.size()));
}

int HistoryPass::SlotShown(int writeIndex, int frames, int i) {
  const int slot = (writeIndex - 1 - std::min(i, frames - 1)) % frames;
  return slot < 0 ? slot + frames : slot;
}

bool HistoryPass::CompilePrograms() {
  return settings_.frames <= 0 || copyInput_.Compile("copy input", glsl::kCopyInputFS);
}

void HistoryPass::Release() {
  copyInput_.Release();
  for (RenderTarget& slot : slots_) slot.Release();
  size_ = TargetSize{};
  writeIndex_ = 0;
  lastCapture_ = -1.0;
}

void HistoryPass::Run(FrameState& frame) {
  const int frames = settings_.frames;
  if (frames <= 0) return;
  now_ = frame.hostTime;
  bool reset = false;
  const TargetSize size = ViewportScaledSize(frame.hostViewport[2], frame.hostViewport[3], settings_.scale);
  if (size != size_ || !slots_[0].Exists()) {
    for (RenderTarget& slot : slots_) slot.Release();
    size_ = size;
    for (int i = 0; i < frames; ++i) {
      if (!slots_[i].Create(size.width, size.height, TargetFormat::RGBA8)) {
        for (RenderTarget& slot : slots_) slot.Release();
        size_ = TargetSize{};
        break;
      }
    }
    reset = true;
  }
  const double elapsed = lastCapture_ < 0.0 ? 1e9 : now_ - lastCapture_;
  if (lastCapture_ < 0.0 || elapsed < 0.0 || elapsed > 1.5) reset = true;
  const double interval =
      frame.parameters.HasDelay() ? std::max(0.02, static_cast<double>(frame.parameters.delay)) : settings_.interval;
  if (size_.width <= 0 || !(reset || elapsed >= interval)) return;

  const ProgramScope scope(copyInput_);
  const ScopedTextures input(copyInput_, {{"inputTexture", frame.input}});
  copyInput_.Set("maxUV", frame.maxU, frame.maxV);
  const auto capture = [&](int slot) {
    slots_[slot].BindForDrawing();
    frame.quad->Draw();
    captureTimes_[slot] = now_;
  };
  if (reset) {
    for (int slot = 0; slot < frames; ++slot) capture(slot);
    writeIndex_ = 0;
  } else {
    capture(writeIndex_);
    writeIndex_ = (writeIndex_ + 1) % frames;
  }
  lastCapture_ = now_;
}

void HistoryPass::OfferSamplers(SamplerRows& rows, GLuint empty) const {
  for (int i = 0; i < 4; ++i) {
    const GLuint texture = On() ? slots_[SlotShown(writeIndex_, settings_.frames, i)].texture() : empty;
    rows.Offer(static_cast<MainSampler>(static_cast<int>(MainSampler::EchoTex0) + i), texture);
  }
}

void HistoryPass::SetMainUniforms(const SharedProgram& program) const {
  if (!On()) return;
  float ages[4];
  for (int i = 0; i < 4; ++i) {
    ages[i] = static_cast<float>(std::max(0.0, now_ - captureTimes_[SlotShown(writeIndex_, settings_.frames, i)]));
  }
  glUniform4f(program.Location("echoAge"), ages[0], ages[1], ages[2], ages[3]);
  glUniform1i(program.Location("echoCount"), settings_.frames);
}

// ---- The effect's memory programs ----

bool EffectMemoryPass::CompilePrograms() {
  if (source_.empty()) return true;
  if (!program_.Acquire(name_, glsl::kEffectVertex, source_)) return false;
  parameters_.Locate(plugin_.Parameters(), program_);
  return true;
}

void EffectMemoryPass::Release() {
  program_.Release();
}

void EffectMemoryPass::UseProgram(const FrameState& frame, float resolutionX, float resolutionY) const {
  glUseProgram(program_.get());
  const FrameClock& clock = *frame.clock;
  Set("time", clock.Time());
  Set("deltaTime", clock.DeltaTime());
  SetInt("frame", clock.Frame());
  Set("bpm", plugin_.Bpm());
  Set("phase", plugin_.BarPhase());
  parameters_.Upload(plugin_.Parameters());
  Set("resolution", resolutionX, resolutionY);
  for (const BoundTexture& row : frame.fields) {
    BindTextureUnit(row.unit, row.texture);
    SetInt(row.sampler, row.unit);
  }
  Set("maxUV", frame.maxU, frame.maxV);
  Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
  Set("beatClock", clock.BeatClock());
}

void EffectMemoryPass::EndDraw(const FrameState& frame) const {
  for (const BoundTexture& row : frame.fields) BindTextureUnit(row.unit, 0);
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
}

void PrePass::Release() {
  EffectMemoryPass::Release();
  target_.Release();
  size_ = TargetSize{};
}

void PrePass::Run(FrameState& frame) {
  if (!On()) return;
  const int renderHeight0 = Round(frame.hostViewport[3] * frame.scale.scale);
  const TargetSize size = PreSize(frame.scale.width, frame.scale.height, renderHeight0, settings_);
  if (size != size_ || !target_.Exists()) {
    const TargetFormat format = settings_.fixedSize.width > 0 ? TargetFormat::RGBA32F : TargetFormat::RGBA16F;
    size_ = target_.Create(size.width, size.height, format) ? size : TargetSize{};
  }
  if (size_.width <= 0) return;
  TargetScope scope;
  target_.BindForDrawing();
  UseProgram(frame, static_cast<float>(frame.scale.width), static_cast<float>(frame.scale.height));
  Set("preTexel", 1.f / static_cast<float>(size_.width), 1.f / static_cast<float>(size_.height));
  frame.quad->Draw();
  EndDraw(frame);
}

void PrePass::OfferSamplers(SamplerRows& rows, GLuint empty) const {
  rows.Offer(MainSampler::PreTex, Texture() ? Texture() : empty);
}

void PrePass::SetMainUniforms(const SharedProgram& program) const {
  if (!Texture()) return;
  glUniform2f(program.Location("preTexel"), 1.f / static_cast<float>(size_.width),
              1.f / static_cast<float>(size_.height));
}

void StatePass::Release() {
  EffectMemoryPass::Release();
  pair_.Release();
  size_ = TargetSize{};
  lastTime_ = -1.0;
}

bool StatePass::AdvanceClock(double now, bool remade) {
  const double since = now - lastTime_;
  const bool reset = lastTime_ < 0.0 || since < 0.0 || since > 1.0 || remade;
  dt_ = reset ? 1.f / 60.f : static_cast<float>(std::clamp(since, 1.0 / 240.0, 1.0 / 15.0));
  lastTime_ = now;
  return reset;
}

void StatePass::Run(FrameState& frame) {
  if (!On()) return;
  const TargetSize size = ViewportScaledSize(frame.hostViewport[2], frame.hostViewport[3], settings_.scale);
  bool remade = false;
  if (size != size_ || !pair_.Member(0).Exists()) {
    size_ = pair_.Create(size.width, size.height, TargetFormat::RGBA16F) ? size : TargetSize{};
    remade = true;
  }
  const bool reset = AdvanceClock(frame.hostTime, remade);
  if (size_.width <= 0) return;
  if (reset) pair_.Clear();
  const GLuint pre = pre_.Texture();
  const BoundTexture state = MainSamplerUnit(MainSampler::StateTex);
  const BoundTexture preTex = MainSamplerUnit(MainSampler::PreTex);
  TargetScope scope;
  for (int pass = 0; pass < settings_.passesPerFrame; ++pass) {
    pair_.Next().BindForDrawing();
    UseProgram(frame, static_cast<float>(frame.hostViewport[2]), static_cast<float>(frame.hostViewport[3]));
    SetInt("stateIter", pass);
    BindTextureUnit(state.unit, pair_.Newest().texture());
    SetInt(state.sampler, state.unit);
    Set("stateTexel", 1.f / static_cast<float>(size_.width), 1.f / static_cast<float>(size_.height));
    Set("stateDt", dt_);
    if (pre) {
      BindTextureUnit(preTex.unit, pre);
      SetInt(preTex.sampler, preTex.unit);
      Set("preTexel", 1.f / static_cast<float>(pre_.Size().width), 1.f / static_cast<float>(pre_.Size().height));
    }
    frame.quad->Draw();
    if (pre) BindTextureUnit(preTex.unit, 0);
    BindTextureUnit(state.unit, 0);
    EndDraw(frame);
    pair_.Flip();
  }
}

void StatePass::OfferSamplers(SamplerRows& rows, GLuint empty) const {
  rows.Offer(MainSampler::StateTex, On() && size_.width > 0 ? pair_.Newest().texture() : empty);
}

void StatePass::SetMainUniforms(const SharedProgram& program) const {
  if (!On() || size_.width <= 0) return;
  glUniform2f(program.Location("stateTexel"), 1.f / static_cast<float>(size_.width),
              1.f / static_cast<float>(size_.height));
  glUniform1f(program.Location("stateDt"), dt_);
}

}  // namespace zub
