#include "bodies/debris_render.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gpu/tile_points.h"
#include "zub_glsl.h"

namespace zub {
namespace {

// The debris texts carry no #version line, so that defines can stand in front of them.
std::string DebrisProgramText(const std::string& defines, std::initializer_list<std::string_view> blocks) {
  std::string text = "#version 410 core\n#define FX_DEBRIS_TILE " + std::to_string(kDebrisBinTilePixels) + "\n";
  text += defines;
  for (std::string_view block : blocks) text += block;
  return text;
}

// The render program's slot of the glowing puffs, after the shapes'.
constexpr int kGlowingPuffSlot = kDebrisShapeCount;
constexpr int kPuffShape = 4;

// The shape a render program draws: its slot, or the puff for the glowing puffs' slot.
int SlotShape(int slot) {
  return slot == kGlowingPuffSlot ? kPuffShape : slot;
}

std::string DrawProgramText(int slot, const std::string& form) {
  const std::string glows = slot == kGlowingPuffSlot ? "#define FX_DEBRIS_PUFF_GLOWS\n" : "";
  return DebrisProgramText("#define FX_DEBRIS_SHAPE " + std::to_string(SlotShape(slot)) + "\n" + glows + form,
                           {glsl::kDebrisHash, glsl::kDebrisReach, glsl::kFullSizeInput, glsl::kDebrisDrawFS});
}

// The tile kinds of the tile vertex stage's `tileKind`, in drawing order.
enum TileKind { kTilePlain, kTileShadows, kTilePieces };

// Draws into the framebuffer bound at the call, over the given viewport.
struct BoundFramebuffer {
  const GLint* viewport;
  void BindForDrawing() const { glViewport(viewport[0], viewport[1], viewport[2], viewport[3]); }
};

// Whole tiles from a viewport's corner, in the layer targets or, without them, the framebuffer bound.
struct TilesIn {
  const MultiTargetFramebuffer* layers;
  TileViewport tiles;
  void BindForDrawing() const {
    if (layers != nullptr) layers->BindForDrawing();
    tiles.BindForDrawing();
  }
};

// Shapes beyond the table's are drawn as the last one.
int ShapeIndex(const DebrisMaterial& material) {
  return material.mShape >= 0 && material.mShape < kDebrisShapeCount ? material.mShape : kDebrisShapeCount - 1;
}

// A puff glows by its material's additive share and is lit as an object below a share of 0.5: the
// render of one that always glows leaves the lighting out of its program, where llvmpipe would
// work it out for every piece and pixel although no pixel uses it.
int DrawProgramSlot(const DebrisMaterial& material) {
  const int shape = ShapeIndex(material);
  return shape == kPuffShape && material.mAdditive >= 0.5f ? kGlowingPuffSlot : shape;
}

}  // namespace

bool DebrisRenderer::CompilePrograms() {
  if (!PointsCoverTiles(kDebrisBinTilePixels, "debris render")) {
    Release();
    return false;
  }
  const std::string tilesVertex = DebrisProgramText("", {glsl::kDebrisTilesVS});
  // Without pieces the shape plays no part: every material shares the plain and shadow tiles' programs.
  const bool made =
      viewsProgram_.Compile("debris piece views", DebrisProgramText("", {glsl::kDebrisReach, glsl::kDebrisViewsFS})) &&
      binProgram_.Compile("debris bin", DebrisProgramText("", {glsl::kDebrisReach, glsl::kDebrisBinFS})) &&
      plainTilesProgram_.Compile("debris draw, plain tiles", tilesVertex, DrawProgramText(0, "")) &&
      shadowTilesProgram_.Compile("debris draw, tiles with floor shadows", tilesVertex,
                                  DrawProgramText(0, "#define FX_DEBRIS_TILE_SHADOWS\n")) &&
      (tileVertices_ || (tileVertices_ = MakeVertexArray())) &&
      (pieceViews_.Exists() || pieceViews_.Create(kDebrisPieceCount, 8, TargetFormat::RGBA32F));
  if (!made) Release();
  return made;
}

bool DebrisRenderer::Ready() const {
  return viewsProgram_.Ready() && binProgram_.Ready() && pieceViews_.Exists() && plainTilesProgram_.Ready() &&
         shadowTilesProgram_.Ready() && static_cast<bool>(tileVertices_);
}

void DebrisRenderer::Release() {
  viewsProgram_.Release();
  binProgram_.Release();
  plainTilesProgram_.Release();
  shadowTilesProgram_.Release();
  for (PassProgram& program : piecePrograms_) program.Release();
  for (PassProgram& program : allPiecesPrograms_) program.Release();
  puffLayersProgram_.Release();
  roughnessProgram_.Release();
  roughTilesProgram_.Release();
  for (PassProgram& program : composePrograms_) program.Release();
  layersFramebuffer_.Release();
  for (RenderTarget& layer : layers_) layer.Release();
  roughness_.Release();
  roughTiles_.Release();
  tileVertices_.Reset();
  binFramebuffer_.Release();
  bins_.Release();
  shadowBins_.Release();
  pieceViews_.Release();
}

const PassProgram* DebrisRenderer::ShapeProgram(const DebrisMaterial& material, bool binned) {
  const int slot = DrawProgramSlot(material);
  PassProgram& program = (binned ? piecePrograms_ : allPiecesPrograms_)[static_cast<std::size_t>(slot)];
  if (program.Ready()) return &program;
  const std::string shapeText = std::to_string(SlotShape(slot)) + (slot == kGlowingPuffSlot ? ", glowing" : "");
  std::string fragment =
      DrawProgramText(slot, binned ? "#define FX_DEBRIS_TILE_SHADOWS\n#define FX_DEBRIS_TILE_PIECES\n"
                                   : "#define FX_DEBRIS_ALL_PIECES\n");
  if (editShapeSource_) editShapeSource_(fragment);
  const bool compiled = binned ? program.Compile("debris draw, tiles with pieces, shape " + shapeText,
                                                 DebrisProgramText("", {glsl::kDebrisTilesVS}), fragment)
                               : program.Compile("debris draw, all pieces, shape " + shapeText, fragment);
  return compiled ? &program : nullptr;
}

bool DebrisRenderer::CompileShape(const DebrisMaterial& material) {
  return ShapeProgram(material, true) != nullptr &&
         (DrawProgramSlot(material) != kGlowingPuffSlot || CompileReducedResolution());
}

bool DebrisRenderer::MakeBins(int tilesX, int tilesY) {
  if (binFramebuffer_.Exists() && bins_.width() == tilesX && bins_.height() == tilesY) return true;
  binFramebuffer_.Release();
  if (bins_.Create(tilesX, tilesY, TargetFormat::RGBA32UI) &&
      shadowBins_.Create(tilesX, tilesY, TargetFormat::RGBA32UI) && binFramebuffer_.Create({bins_, shadowBins_})) {
    return true;
  }
  binFramebuffer_.Release();
  bins_.Release();
  shadowBins_.Release();
  return false;
}

void DebrisRenderer::SetDrawUniforms(const PassProgram& program, const DebrisDrawInputs& inputs,
                                     const GLint viewport[4]) const {
  const DebrisMaterial& material = *inputs.material;
  program.Set("aspect", inputs.aspect);
  program.Set("lastDt", inputs.lastDt);
  program.Set("ptime", inputs.ptime);
  program.Set("mLife", material.mLife);
  program.Set("mStretch", material.mStretch);
  program.Set("mExpand", material.mExpand);
  program.Set("mTwinkle", material.mTwinkle);
  program.Set("mAdditive", material.mAdditive);
  program.Set("mQuant", material.mQuant);
  program.Set("mFlutA", material.mFlutA);
  program.Set("mFlutW", material.mFlutW);
  program.Set("viewportOrigin", static_cast<float>(viewport[0]), static_cast<float>(viewport[1]));
  program.Set("viewportSize", static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
  program.Set("hostMaxUV", inputs.hostMaxU, inputs.hostMaxV);
}

void DebrisRenderer::DrawViews(const DebrisDrawInputs& inputs, const ScreenQuad& quad, const GLint viewport[4]) {
  DrawPass(
      viewsProgram_, pieceViews_,
      {{"s0Tex", inputs.state[0]}, {"s1Tex", inputs.state[1]}, {"s2Tex", inputs.state[2]}, {"s3Tex", inputs.state[3]}},
      quad, [&] {
        SetDrawUniforms(viewsProgram_, inputs, viewport);
        viewsProgram_.SetInt("mShape", ShapeIndex(*inputs.material));
      });
}

int DebrisRenderer::ShadingDivisor(const DebrisMaterial& material, int height) {
  if (DrawProgramSlot(material) != kGlowingPuffSlot) return 1;
  const float divisor = std::floor(material.mSizeMin * static_cast<float>(height) / kPuffSamplesAcross);
  return static_cast<int>(std::clamp(divisor, 1.f, static_cast<float>(kMaxShadingDivisor)));
}

bool DebrisRenderer::DrawTiles(const DebrisDrawInputs& inputs, const ScreenQuad& quad, const GLint viewport[4],
                               const GLint binned[4], const MultiTargetFramebuffer* layers,
                               std::initializer_list<std::pair<const PassProgram*, int>> kinds) {
  if (!MakeBins(TilesCovering(binned[2], kDebrisBinTilePixels), TilesCovering(binned[3], kDebrisBinTilePixels))) {
    return false;
  }
  {
    const ScopedScissorOff ownTargets;
    DrawViews(inputs, quad, viewport);
    DrawPass(binProgram_, binFramebuffer_, {{"viewsTex", pieceViews_.texture()}}, quad,
             [&] { SetDrawUniforms(binProgram_, inputs, binned); });
  }
  const int tilesX = bins_.width(), tilesY = bins_.height();
  const TilePoints grid{tileVertices_.get(), tilesX * tilesY};
  // A scissor, the host's or one found on, has a say over the host's framebuffer only.
  const ScopedScissorOff ownTargets(layers != nullptr);
  const ScopedScissor hostScissor(layers == nullptr ? inputs.hostScissor : ScissorBox{});
  const ScopedTileRaster raster(binned);
  // Each tile once, by the program of its kind.
  for (const auto& [program, kind] : kinds) {
    DrawPass(*program, TilesIn{layers, {binned, tilesX, tilesY, kDebrisBinTilePixels}},
             {{"fxTex", inputs.effectImage},
              {"atlasTex", inputs.atlas},
              {"viewsTex", pieceViews_.texture()},
              {"binTex", bins_.texture()},
              {"shadowBinTex", shadowBins_.texture()},
              {"keptInput", inputs.keptInput},
              {"keptWeights", inputs.keptWeights},
              {"hostInput", inputs.hostInput}},
             grid, [&] {
               SetDrawUniforms(*program, inputs, binned);
               program->Set("tileGrid", static_cast<float>(tilesX), static_cast<float>(tilesY));
               program->SetInt("tileKind", kind);
             });
  }
  return true;
}

bool DebrisRenderer::Draw(const DebrisDrawInputs& inputs, const ScreenQuad& quad, const GLint viewport[4]) {
  const int width = viewport[2];
  const int height = viewport[3];
  if (!Ready() || inputs.material == nullptr || width <= 0 || height <= 0) return false;
  const int divisor = shadeExactly_ ? 1 : ShadingDivisor(*inputs.material, height);
  if (divisor > 1) return DrawAtReducedResolution(inputs, quad, viewport, divisor);
  const PassProgram* withPieces = ShapeProgram(*inputs.material, true);
  if (withPieces == nullptr) return false;
  return DrawTiles(
      inputs, quad, viewport, viewport, nullptr,
      {{&plainTilesProgram_, kTilePlain}, {&shadowTilesProgram_, kTileShadows}, {withPieces, kTilePieces}});
}

bool DebrisRenderer::CompileReducedResolution() {
  if (puffLayersProgram_.Ready() && roughnessProgram_.Ready() && roughTilesProgram_.Ready() &&
      std::all_of(composePrograms_.begin(), composePrograms_.end(), [](const PassProgram& p) { return p.Ready(); })) {
    return true;
  }
  const std::string tilesVertex = DebrisProgramText("", {glsl::kDebrisTilesVS});
  const std::string composeVertex = DebrisProgramText("#define FX_DEBRIS_COMPOSE\n", {glsl::kDebrisTilesVS});
  std::string puffs = DrawProgramText(kGlowingPuffSlot, "#define FX_DEBRIS_LAYERS\n#define FX_DEBRIS_TILE_PIECES\n");
  if (editShapeSource_) editShapeSource_(puffs);
  if (!puffLayersProgram_.Compile("debris layers at reduced resolution, tiles with glowing puffs", tilesVertex,
                                  puffs) ||
      !roughnessProgram_.Compile("debris layers at reduced resolution, where they are rough",
                                 DebrisProgramText("", {glsl::kDebrisRoughnessFS})) ||
      !roughTilesProgram_.Compile("debris layers at reduced resolution, tiles where they are rough",
                                  DebrisProgramText("#define FX_DEBRIS_ROUGH_TILES\n", {glsl::kDebrisRoughnessFS}))) {
    return false;
  }
  // By kind: floor shadows or not, then the same on rough tiles, where the puffs may be shaded here.
  for (int kind = 0; kind < kComposeKinds; ++kind) {
    const bool shadows = (kind & 1) != 0, rough = (kind & 2) != 0;
    const std::string name = std::string("debris layers at reduced resolution laid over the effect image") +
                             (shadows ? ", tiles with floor shadows" : "") + (rough ? ", rough tiles" : "");
    const std::string defines = std::string("#define FX_DEBRIS_COMPOSE\n") +
                                (shadows ? "#define FX_DEBRIS_TILE_SHADOWS\n" : "") +
                                (rough ? "#define FX_DEBRIS_COMPOSE_ROUGH\n" : "");
    if (!composePrograms_[static_cast<std::size_t>(kind)].Compile(name, composeVertex,
                                                                  DrawProgramText(kGlowingPuffSlot, defines))) {
      return false;
    }
  }
  return true;
}

bool DebrisRenderer::MakeLayers(int width, int height) {
  if (layersFramebuffer_.Exists() && layers_[0].width() == width && layers_[0].height() == height) return true;
  layersFramebuffer_.Release();
  bool made = true;
  for (RenderTarget& layer : layers_) made = made && layer.Create(width, height, TargetFormat::RGBA16F);
  if (made && roughness_.Create(width, height, TargetFormat::RGBA8) &&
      layersFramebuffer_.Create({layers_[0], layers_[1]})) {
    return true;
  }
  layersFramebuffer_.Release();
  for (RenderTarget& layer : layers_) layer.Release();
  roughness_.Release();
  return false;
}

bool DebrisRenderer::DrawAtReducedResolution(const DebrisDrawInputs& inputs, const ScreenQuad& quad,
                                             const GLint viewport[4], int divisor) {
  const GLint reduced[4] = {0, 0, TilesCovering(viewport[2], divisor), TilesCovering(viewport[3], divisor)};
  if (!CompileReducedResolution() || !MakeLayers(reduced[2], reduced[3])) return false;
  {
    const ScopedScissorOff ownTargets;
    const ScopedFramebufferBinding keepFramebuffers;
    const ScopedViewport keepViewport;
    layersFramebuffer_.BindForDrawing();
    layersFramebuffer_.ClearBound();  // tiles without pieces leave nothing
  }
  if (!DrawTiles(inputs, quad, viewport, reduced, &layersFramebuffer_, {{&puffLayersProgram_, kTilePieces}})) {
    return false;
  }
  // The last pass tiles the output at its own resolution, so that a rough tile is small.
  const int tilesX = TilesCovering(viewport[2], kDebrisBinTilePixels);
  const int tilesY = TilesCovering(viewport[3], kDebrisBinTilePixels);
  if (!(roughTiles_.width() == tilesX && roughTiles_.height() == tilesY) &&
      !roughTiles_.Create(tilesX, tilesY, TargetFormat::RGBA8)) {
    return false;
  }
  {
    const ScopedScissorOff ownTargets;
    DrawPass(roughnessProgram_, roughness_, {{"inFrontTex", layers_[0].texture()}, {"behindTex", layers_[1].texture()}},
             quad, [&] { roughnessProgram_.Set("roughLimit", kRoughLimit); });
    DrawPass(roughTilesProgram_, roughTiles_, {{"roughTex", roughness_.texture()}}, quad,
             [&] { roughTilesProgram_.Set("tileScale", static_cast<float>(divisor)); });
  }
  // Over the viewport, tile by tile: floor shadows are added where the bins list any.
  const ScopedScissor hostScissor(inputs.hostScissor);
  const TilePoints grid{tileVertices_.get(), tilesX * tilesY};
  const ScopedTileRaster raster(viewport);
  for (int kind = 0; kind < kComposeKinds; ++kind) {
    const PassProgram* program = &composePrograms_[static_cast<std::size_t>(kind)];
    DrawPass(*program, TileViewport{viewport, tilesX, tilesY, kDebrisBinTilePixels},
             {{"fxTex", inputs.effectImage},
              {"atlasTex", inputs.atlas},
              {"viewsTex", pieceViews_.texture()},
              {"binTex", bins_.texture()},
              {"shadowBinTex", shadowBins_.texture()},
              {"inFrontTex", layers_[0].texture()},
              {"behindTex", layers_[1].texture()},
              {"roughTex", roughness_.texture()},
              {"roughTilesTex", roughTiles_.texture()},
              {"keptInput", inputs.keptInput},
              {"keptWeights", inputs.keptWeights},
              {"hostInput", inputs.hostInput}},
             grid, [&] {
               SetDrawUniforms(*program, inputs, viewport);
               program->Set("tileGrid", static_cast<float>(tilesX), static_cast<float>(tilesY));
               program->SetInt("tileKind", kind);
               program->Set("tileScale", static_cast<float>(divisor));
             });
  }
  return true;
}

bool DebrisRenderer::DrawAllPieces(const DebrisDrawInputs& inputs, const ScreenQuad& quad, const GLint viewport[4]) {
  if (!Ready() || inputs.material == nullptr || viewport[2] <= 0 || viewport[3] <= 0) return false;
  const PassProgram* all = ShapeProgram(*inputs.material, false);
  if (all == nullptr) return false;
  {
    const ScopedScissorOff ownTargets;
    DrawViews(inputs, quad, viewport);
  }
  const ScopedScissor hostScissor(inputs.hostScissor);
  DrawPass(*all, BoundFramebuffer{viewport},
           {{"fxTex", inputs.effectImage},
            {"atlasTex", inputs.atlas},
            {"viewsTex", pieceViews_.texture()},
            {"keptInput", inputs.keptInput},
            {"keptWeights", inputs.keptWeights},
            {"hostInput", inputs.hostInput}},
           quad, [&] { SetDrawUniforms(*all, inputs, viewport); });
  return true;
}

}  // namespace zub
