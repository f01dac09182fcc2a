#include "frame/main_pass.h"

#include <algorithm>
#include <optional>
#include <string>

#include "frame/fx_base.h"
#include "gpu/tile_points.h"
#include "platform/debug_output.h"
#include "zub_glsl.h"

namespace zub {
namespace {

constexpr int kTilePixels = 16;
enum TileKind { kWhole = 0, kMovingTiles = 1, kStillTiles = 2 };  // the vertex stage's fxTileKind

// The first pixel of `viewport` within the scissor box in force, if any (an empty box when the box
// leaves it out).
ScissorBox OnePixelOf(const GLint viewport[4]) {
  ScissorBox box{true, viewport[0], viewport[1], 1, 1};
  if (glIsEnabled(GL_SCISSOR_TEST)) {
    GLint found[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, found);
    box.x = std::max(box.x, found[0]);
    box.y = std::max(box.y, found[1]);
    box.width = std::clamp(std::min(viewport[0] + 1, found[0] + found[2]) - box.x, 0, 1);
    box.height = std::clamp(std::min(viewport[1] + 1, found[1] + found[3]) - box.y, 0, 1);
  }
  return box;
}

// Masks colour outputs 1 and 2 for the draws of its lifetime where the bound framebuffer draws into
// those buffers; restores their masks.
class ScopedExtraOutputsMasked {
 public:
  explicit ScopedExtraOutputsMasked(bool check) {
    if (!check) return;
    for (GLuint i = 0; i < 2; ++i) {
      GLint buffer = GL_NONE;
      glGetIntegerv(GL_DRAW_BUFFER1 + i, &buffer);
      if (buffer == GL_NONE) continue;
      masked_[i] = true;
      glGetBooleani_v(GL_COLOR_WRITEMASK, i + 1, found_[i]);
      glColorMaski(i + 1, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
  }
  ~ScopedExtraOutputsMasked() {
    for (GLuint i = 0; i < 2; ++i) {
      if (masked_[i]) glColorMaski(i + 1, found_[i][0], found_[i][1], found_[i][2], found_[i][3]);
    }
  }
  ScopedExtraOutputsMasked(const ScopedExtraOutputsMasked&) = delete;
  ScopedExtraOutputsMasked& operator=(const ScopedExtraOutputsMasked&) = delete;

 private:
  bool masked_[2] = {false, false};
  GLboolean found_[2][4] = {};
};

}  // namespace

bool MainPass::CompilePrograms() {
  FXBase& fx = effect_;
  // The fields' fixed units and the still tiles' own must all exist in this GL.
  GLint unitsNeeded = 1;
  for (int sampler = 0; sampler < static_cast<int>(MainSampler::Count); ++sampler) {
    unitsNeeded = std::max(unitsNeeded, MainSamplerUnit(static_cast<MainSampler>(sampler)).unit + 1);
  }
  if (unitsNeeded > TextureUnitLimit()) {
    platform::DebugOutput("Pass error: the main pass binds texture units 0 to " + std::to_string(unitsNeeded - 1) +
                          ", but this GL has " + std::to_string(TextureUnitLimit()));
    return false;
  }
  // The inertia's form follows the output size, which the first frame brings: taps until then.
  const FrameworkParameters parameters = fx.parameterReader_.Read(fx.Parameters());
  variants_.Prepare(variants_.KeyFor(fx.Parameters(), parameters, false), fx.Parameters());
  // Without them every frame is drawn whole, as it would be anyway.
  if (!PointsCoverTiles(kTilePixels, "main pass tiles") ||
      !stillTilesProgram_.Compile("still tiles", glsl::kStillTilesFS) ||
      !(tileVertices_ || (tileVertices_ = MakeVertexArray()))) {
    stillTilesProgram_.Release();
  }
  return true;
}

void MainPass::Release() {
  variants_.Release();
  stillTilesProgram_.Release();
  tileVertices_.Reset();
  stillTiles_.Release();
}

bool MainPass::MarkStillTiles(const FrameState& frame, const GLint viewport[4], GLuint revealField) {
  const int tilesX = TilesCovering(viewport[2], kTilePixels);
  const int tilesY = TilesCovering(viewport[3], kTilePixels);
  if ((stillTiles_.width() != tilesX || stillTiles_.height() != tilesY || !stillTiles_.Exists()) &&
      !stillTiles_.Create(tilesX, tilesY, TargetFormat::RGBA8)) {
    return false;
  }
  DrawPass(stillTilesProgram_, stillTiles_, {{"revealField", revealField}}, *frame.quad, [&] {
    stillTilesProgram_.Set("viewportSize", static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
    stillTilesProgram_.Set("maxUV", frame.maxU, frame.maxV);
    stillTilesProgram_.Set("tilePixels", static_cast<float>(kTilePixels));
  });
  return true;
}

void MainPass::Run(FrameState& frame) {
  FXBase& fx = effect_;
  // With debris on, the effect image takes the picture and the debris stage upscales it: no blit.
  frame.effectImage = fx.debris_.Activate(frame);
  frame.mainTarget = frame.effectImage ? nullptr : fx.blit_.TargetForMainPass(frame.scale);
  const RenderTarget* target = frame.effectImage ? frame.effectImage : frame.mainTarget;
  frame.keptInput = frame.keptWeights = 0;

  ScopedFramebufferBinding keepFramebuffers;
  // Straight into the host's framebuffer, the drawing stays inside the host's scissor.
  const ScopedScissor hostScissor(target ? ScissorBox{} : frame.hostScissor);
  const MainVariantKey key = variants_.KeyFor(fx.Parameters(), frame.parameters, frame.inertiaLowPassed);
  if (target) fx.blit_.BindForMainPass(*target, frame.parameters.MayKeepInput(fx.features_.motionReveal), frame);
  // The program's outputs beside its colour are for the blit alone: a host framebuffer that draws
  // into more than one buffer keeps what its others hold.
  const ScopedExtraOutputsMasked hostBuffers(target == nullptr);
  GLint viewport[4] = {0, 0, 0, 0};  // the target's whole, or the host's viewport
  glGetIntegerv(GL_VIEWPORT, viewport);
  SamplerRows samplers;
  for (const FramePass* pass : fx.passes_) pass->OfferSamplers(samplers, fx.emptyField_.get());
  GLuint revealField = 0;
  const GLint revealUnit = MainSamplerUnit(MainSampler::RevealField).unit;
  for (const BoundTexture& row : samplers) {
    if (row.unit == revealUnit) revealField = row.texture;
  }
  // The vertex stage reads the still tiles on a unit no field takes.
  const GLint stillTilesUnit = samplers.FreeUnit();
  // The reveal shows the input alone where it is still only at full strength: mix(1, 0, 1) is 0.
  const bool byTiles = stillTilesAllowed_ && key.motionReveal && frame.parameters.motion == 1.f &&
                       stillTilesProgram_.Ready() && variants_.Enabled() && revealField != 0 && viewport[2] > 0 &&
                       viewport[3] > 0 && MarkStillTiles(frame, viewport, revealField);
  lastByTiles_ = byTiles;

  auto drawWith = [&](const SharedProgram& program, TileKind kind) {
    if (target) {
      glUniform2f(program.Location("resolution"), static_cast<float>(target->width()),
                  static_cast<float>(target->height()));
    }
    for (const BoundTexture& row : samplers) {
      BindTextureUnit(row.unit, row.texture);
      glUniform1i(program.Location(row.sampler), row.unit);
    }
    for (const FramePass* pass : fx.passes_) pass->SetMainUniforms(program);
    glUniform2f(program.Location("maxUV"), frame.maxU, frame.maxV);
    glUniform4f(program.Location("fxViewport"), static_cast<float>(viewport[0]), static_cast<float>(viewport[1]),
                static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
    glUniform2f(program.Location("fieldTexel"), frame.fieldTexelX, frame.fieldTexelY);
    glUniform1f(program.Location("beatClock"), fx.Clock().BeatClock());
    if (fx.features_.genericInertia) {
      glUniform1f(program.Location("fxInertiaPre"), frame.inertiaLowPassed ? 1.f : 0.f);
    }
    glUniform1i(program.Location("fxTileKind"), kind);
    glUniform1i(program.Location("fxKeepInput"), frame.keptWeights != 0 ? 1 : 0);
    if (fx.features_.brand) fx.BrandUniforms(program.get());
    if (kind != kWhole) {
      BindTextureUnit(stillTilesUnit, stillTiles_.texture());
      glUniform1i(program.Location("fxStillTiles"), stillTilesUnit);
      glUniform2f(program.Location("fxTileGrid"), static_cast<float>(stillTiles_.width()),
                  static_cast<float>(stillTiles_.height()));
      glUniform1f(program.Location("fxTilePixels"), static_cast<float>(kTilePixels));
    }
    fx.PreDraw();
    if (kind == kWhole) {
      frame.quad->Draw();
    } else {
      TilePoints{tileVertices_.get(), stillTiles_.width() * stillTiles_.height()}.Draw();
      BindTextureUnit(stillTilesUnit, 0);
    }
    fx.PostDraw();
  };

  auto draw = [&](const MainVariantKey& programKey, TileKind kind) {
    drawWith(variants_.Use(programKey, fx, fx.MainProgram()), kind);
  };

  MainVariantKey stillKey;
  stillKey.stillTile = true;
  const MainVariantKey needed[] = {key, stillKey};
  variants_.BeginFrame(fx.Parameters());
  const std::optional<MainVariantKey> toWarm = variants_.TakeStep(needed, byTiles ? 2 : 1, fx.Parameters());
  if (toWarm) {
    // One pixel that the frame's own draws cover again: the driver makes the variant's machine code
    // now, with this frame's targets and textures, and the variant draws from the next frame.
    const SharedProgram& program = variants_.UseToWarm(*toWarm, fx);
    if (!glIsEnabled(GL_BLEND)) {
      const ScopedScissor onePixel(OnePixelOf(viewport));
      drawWith(program, kWhole);
    }
  }

  if (byTiles) {
    const ScopedTileRaster raster(viewport);
    TileViewport{viewport, stillTiles_.width(), stillTiles_.height(), kTilePixels}.BindForDrawing();
    draw(key, kMovingTiles);
    draw(stillKey, kStillTiles);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  } else {
    draw(key, kWhole);
  }
  if (fx.features_.brand) fx.PostBrandDraw();

  for (const BoundTexture& row : samplers) BindTextureUnit(row.unit, 0);
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
}

}  // namespace zub
