#include "bodies/debris_render.h"

#include <string>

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

std::string DrawProgramText(const std::string& defines) {
  return DebrisProgramText(defines, {glsl::kDebrisHash, glsl::kDebrisReach, glsl::kDebrisDrawFS});
}

// Draws into the framebuffer bound at the call, over the given viewport.
struct BoundFramebuffer {
  const GLint* viewport;
  void BindForDrawing() const { glViewport(viewport[0], viewport[1], viewport[2], viewport[3]); }
};

int TileCount(int pixels) {
  return (pixels + kDebrisBinTilePixels - 1) / kDebrisBinTilePixels;
}

// Shapes beyond the table's are drawn as the last one.
int ShapeIndex(const DebrisMaterial& material) {
  return material.mShape >= 0 && material.mShape < kDebrisShapeCount ? material.mShape : kDebrisShapeCount - 1;
}

}  // namespace

bool DebrisRenderer::CompilePrograms() {
  return binProgram_.Compile("debris bin", DebrisProgramText("", {glsl::kDebrisReach, glsl::kDebrisBinFS}));
}

void DebrisRenderer::Release() {
  binProgram_.Release();
  for (PassProgram& program : binnedPrograms_) program.Release();
  for (PassProgram& program : allPiecesPrograms_) program.Release();
  bins_.Release();
}

const PassProgram* DebrisRenderer::ShapeProgram(const DebrisMaterial& material, bool binned) {
  const int shape = ShapeIndex(material);
  PassProgram& program = (binned ? binnedPrograms_ : allPiecesPrograms_)[static_cast<std::size_t>(shape)];
  if (program.Ready()) return &program;
  const std::string shapeText = std::to_string(shape);
  const std::string name = (binned ? "debris draw, shape " : "debris draw, all pieces, shape ") + shapeText;
  const std::string defines = "#define FX_DEBRIS_SHAPE " + shapeText + "\n" +
                              (binned ? "#define FX_DEBRIS_BINNED\n" : "#define FX_DEBRIS_ALL_PIECES\n");
  return program.Compile(name, DrawProgramText(defines)) ? &program : nullptr;
}

void DebrisRenderer::SetDrawUniforms(const PassProgram& program, const DebrisDrawInputs& inputs) const {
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
}

bool DebrisRenderer::Draw(const DebrisDrawInputs& inputs, const ScreenQuad& quad, const GLint viewport[4]) {
  const int width = viewport[2];
  const int height = viewport[3];
  if (!Ready() || inputs.material == nullptr || width <= 0 || height <= 0) return false;
  const PassProgram* binned = ShapeProgram(*inputs.material, true);
  if (binned == nullptr) return false;
  const int tilesX = TileCount(width);
  const int tilesY = TileCount(height);
  if ((bins_.width() != tilesX || bins_.height() != tilesY || !bins_.Exists()) &&
      !bins_.Create(tilesX, tilesY, TargetFormat::RGBA32UI)) {
    return false;
  }

  DrawPass(binProgram_, bins_,
           {{"s0Tex", 0, inputs.state[0]},
            {"s1Tex", 1, inputs.state[1]},
            {"s2Tex", 2, inputs.state[2]},
            {"s3Tex", 3, inputs.state[3]}},
           quad, [&] {
             SetDrawUniforms(binProgram_, inputs);
             binProgram_.SetInt("mShape", ShapeIndex(*inputs.material));
             binProgram_.Set("viewportSize", static_cast<float>(width), static_cast<float>(height));
           });
  // Every pixel, tiles without pieces included: a software rasteriser shades a pixel in full even when
  // it is discarded, so drawing those tiles by a cheaper pass first saves nothing.
  DrawPass(*binned, BoundFramebuffer{viewport},
           {{"fxTex", 0, inputs.effectImage},
            {"atlasTex", 1, inputs.atlas},
            {"s0Tex", 2, inputs.state[0]},
            {"s1Tex", 3, inputs.state[1]},
            {"s2Tex", 4, inputs.state[2]},
            {"s3Tex", 5, inputs.state[3]},
            {"binTex", 6, bins_.texture()}},
           quad, [&] {
             SetDrawUniforms(*binned, inputs);
             binned->Set("viewportOrigin", static_cast<float>(viewport[0]), static_cast<float>(viewport[1]));
           });
  return true;
}

bool DebrisRenderer::DrawAllPieces(const DebrisDrawInputs& inputs, const ScreenQuad& quad, const GLint viewport[4]) {
  if (inputs.material == nullptr || viewport[2] <= 0 || viewport[3] <= 0) return false;
  const PassProgram* all = ShapeProgram(*inputs.material, false);
  if (all == nullptr) return false;
  DrawPass(*all, BoundFramebuffer{viewport},
           {{"fxTex", 0, inputs.effectImage},
            {"atlasTex", 1, inputs.atlas},
            {"s0Tex", 2, inputs.state[0]},
            {"s1Tex", 3, inputs.state[1]},
            {"s2Tex", 4, inputs.state[2]},
            {"s3Tex", 5, inputs.state[3]}},
           quad, [&] { SetDrawUniforms(*all, inputs); });
  return true;
}

}  // namespace zub
