// The debris render pass on real pixels, from piece states written straight into the state textures:
// the effect image untouched away from the pieces, the depth layers, valid premultiplied output, the
// end-of-life fade, shapes against their formulas, and the binned render against the visit of all 96
// pieces, bit for bit.
#include "bodies/debris_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bodies/debris_materials.h"
#include "gpu/render_target.h"
#include "host/frame_compare.h"
#include "support/gl_probe.h"
#include "zub_glsl.h"

namespace {

using zub::kDebrisMaterials;
using zub::kDebrisPieceCount;
using zub::test::GlHandle;
using zub::test::MakeTexture;
using zub::test::TexelFormat;

constexpr int kFragment = 0;
constexpr int kSolid = 1;
constexpr int kLeafPaper = 2;
constexpr int kWater = 3;
constexpr int kGasFire = 5;
constexpr int kLight = 6;
constexpr int kSparks = 7;
constexpr int kSandDust = 8;
constexpr int kDigital = 9;

// One piece as the four state textures hold it.
struct Piece {
  float x = 0.f, y = 0.f, vx = 0.f, vy = 0.f;              // stage 0
  float life = 0.f, grav = 0.f, ang = 0.f, spin = 0.f;     // stage 1
  float size = 0.f, sd = 0.f, spawned = 0.f, lifeS = 1.f;  // stage 2
  float z = 0.f, vz = 0.f, tilt = 0.f, tiltSpeed = 0.f;    // stage 3
};
using Pieces = std::array<Piece, kDebrisPieceCount>;  // all dead unless set

struct Rgba {
  float r, g, b, a;
};

// A picture read back from a float target, rows bottom-up.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<float> rgba;
  Rgba At(int x, int y) const {
    const float* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

std::vector<float> Filled(int width, int height, Rgba colour) {
  std::vector<float> texels;
  for (int i = 0; i < width * height; ++i) texels.insert(texels.end(), {colour.r, colour.g, colour.b, colour.a});
  return texels;
}

// Premultiplied noise: straight colour and alpha each uniform in [0, 1].
std::vector<float> RandomPremultiplied(int width, int height, std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0.f, 1.f);
  std::vector<float> texels;
  for (int i = 0; i < width * height; ++i) {
    const float a = unit(rng);
    texels.insert(texels.end(), {unit(rng) * a, unit(rng) * a, unit(rng) * a, a});
  }
  return texels;
}

// A piece at rest, facing the camera, in the middle of its life's first half.
Piece RestingPiece(float x, float y, float size) {
  Piece p;
  p.x = x;
  p.y = y;
  p.life = 1.f;
  p.size = size;
  p.sd = 10.f;
  return p;
}

Piece RandomPiece(std::mt19937& rng, const zub::DebrisMaterial& material, float sizeScale) {
  std::uniform_real_distribution<float> unit(0.f, 1.f);
  auto within = [&](float lo, float hi) { return lo + (hi - lo) * unit(rng); };
  Piece p;
  p.x = within(-0.15f, 1.15f);
  p.y = unit(rng) < 0.3f ? within(-0.05f, 0.25f) : within(-0.1f, 1.3f);  // many near the floor
  p.vx = within(-1.5f, 1.5f);
  p.vy = within(-1.5f, 1.5f);
  if (unit(rng) < 0.15f) p.vx = p.vy = 0.f;
  p.life = within(-0.3f, 1.f);
  p.grav = within(-1.f, 5.f);
  p.ang = within(-7.f, 7.f);
  p.spin = within(-5.f, 5.f);
  p.size = within(0.4f * material.mSizeMin, 2.f * material.mSizeMax) * sizeScale;
  p.sd = within(0.f, 97.f);
  p.spawned = unit(rng) < 0.1f ? 1.f : 0.f;
  p.lifeS = within(0.6f, 1.4f);
  p.z = within(-1.1f, 3.f);
  p.vz = within(-1.f, 1.f);
  p.tilt = within(-7.f, 7.f);
  p.tiltSpeed = within(-5.f, 5.f);
  return p;
}

// A still picture, a set of pieces and the textures a render reads; renders them into a float
// target through either form of the renderer.
// The RGBA32UI texels of a bin texture of `tiles` tiles.
std::vector<GLuint> ReadBins(GLuint texture, int tiles) {
  std::vector<GLuint> bins(static_cast<std::size_t>(tiles) * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, bins.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return bins;
}

class DebrisRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
    quad_ = new zub::ScreenQuad;
    renderer_ = new zub::DebrisRenderer;
    ASSERT_TRUE(quad_->Create());
    ASSERT_TRUE(renderer_->CompilePrograms());
  }
  static void TearDownTestSuite() {
    renderer_->Release();
    quad_->Release();
    delete renderer_;
    delete quad_;
  }

  void SetUp() override {
    ASSERT_TRUE(zub::test::SharedGL().MakeCurrent());
    ASSERT_TRUE(renderer_->Ready());
  }

  // A float effect image reads back exactly as written; the frame's own is RGBA8.
  void SetEffect(int width, int height, const std::vector<float>& rgba, TexelFormat format = TexelFormat::kRgba32f) {
    effect_ = MakeTexture(width, height, rgba, format, GL_LINEAR);
    inputs_.effectImage = effect_.get();
    inputs_.aspect = static_cast<float>(width) / static_cast<float>(height);
  }
  void SetAtlas(const std::vector<float>& rgba) {
    atlas_ = MakeTexture(384, 256, rgba, TexelFormat::kRgba8, GL_LINEAR);
    inputs_.atlas = atlas_.get();
  }
  void SetPieces(const Pieces& pieces) {
    for (int stage = 0; stage < 4; ++stage) {
      std::vector<float> texels;
      for (const Piece& piece : pieces) {
        const float* values = &piece.x + stage * 4;
        texels.insert(texels.end(), values, values + 4);
      }
      state_[stage] = MakeTexture(kDebrisPieceCount, 1, texels);
      inputs_.state[stage] = state_[stage].get();
    }
  }
  void SetMaterial(int row) { inputs_.material = &kDebrisMaterials[row]; }

  enum class Form { kBinned, kAllPieces };

  // Renders over a width x height viewport whose corner sits at (x0, y0) in a larger target; answers
  // the viewport's pixels.
  Picture Render(int width, int height, Form form, int x0 = 0, int y0 = 0) {
    return Capture(width, height, x0, y0, [&](const GLint* viewport) {
      return form == Form::kBinned ? renderer_->Draw(inputs_, *quad_, viewport)
                                   : renderer_->DrawAllPieces(inputs_, *quad_, viewport);
    });
  }

  // The effect image alone, as the framework's upscaling blit samples it over the same viewport.
  Picture EffectImageSampled(int width, int height) {
    zub::PassProgram blit;
    EXPECT_TRUE(blit.Compile("blit", zub::glsl::kBlitFS));
    return Capture(width, height, 0, 0, [&](const GLint*) {
      glUseProgram(blit.id());
      zub::BindTextureUnit(0, inputs_.effectImage);
      blit.SetInt("src", 0);
      quad_->Draw();
      zub::BindTextureUnit(0, 0);
      glUseProgram(0);
      return true;
    });
  }

  template <typename DrawInto>
  Picture Capture(int width, int height, int x0, int y0, DrawInto&& drawInto) {
    zub::RenderTarget target;
    EXPECT_TRUE(target.Create(x0 + width + 3, y0 + height + 2, zub::TargetFormat::RGBA32F));
    target.Clear();
    const GLint viewport[4] = {x0, y0, width, height};
    {
      zub::ScopedFramebufferBinding keepFramebuffers;
      zub::ScopedViewport keepViewport;
      glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
      glViewport(x0, y0, width, height);
      EXPECT_TRUE(drawInto(viewport));
      GLint after[4] = {0, 0, 0, 0};
      glGetIntegerv(GL_VIEWPORT, after);
      EXPECT_TRUE(std::equal(after, after + 4, viewport)) << "the caller's viewport is kept";
    }
    std::vector<float> all(static_cast<std::size_t>(target.width()) * target.height() * 4);
    glBindTexture(GL_TEXTURE_2D, target.texture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, all.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
      const float* row = &all[(static_cast<std::size_t>(y0 + y) * target.width() + x0) * 4];
      picture.rgba.insert(picture.rgba.end(), row, row + width * 4);
    }
    return picture;
  }

  // Aspect-space position of pixel (x, y) of a width x height viewport with the inputs' aspect.
  std::array<float, 2> PixelP(int x, int y, int width, int height) const {
    return {(x + 0.5f) / width * inputs_.aspect, (y + 0.5f) / height};
  }

  static zub::ScreenQuad* quad_;
  static zub::DebrisRenderer* renderer_;
  zub::DebrisDrawInputs inputs_;
  GlHandle effect_;
  GlHandle atlas_;
  GlHandle state_[4];
};

zub::ScreenQuad* DebrisRender::quad_ = nullptr;
zub::DebrisRenderer* DebrisRender::renderer_ = nullptr;

// Far from the pieces the output is the effect image as a plain bilinear blit gives it, to the bit,
// here upscaled from half the size.
TEST_F(DebrisRender, PixelsBeyondEveryPiecesReachShowTheEffectImageExactly) {
  constexpr int kW = 96, kH = 54;
  std::mt19937 rng(7);
  SetEffect(kW / 2, kH / 2, RandomPremultiplied(kW / 2, kH / 2, rng), TexelFormat::kRgba8);
  SetAtlas(RandomPremultiplied(384, 256, rng));
  const Picture effect = EffectImageSampled(kW, kH);
  for (int row : {kFragment, kLeafPaper, kGasFire, kLight, kSparks, kDigital}) {
    SCOPED_TRACE(row);
    SetMaterial(row);
    const zub::DebrisMaterial& material = kDebrisMaterials[row];
    // Live pieces up in the picture, away from the floor's shadow, moving and spinning.
    Pieces pieces;
    for (int i = 0; i < 12; ++i) {
      Piece p = RestingPiece(0.1f + 0.07f * i, 0.35f + 0.04f * (i % 5), 0.012f);
      p.vx = 0.4f * ((i % 3) - 1.f);
      p.vy = -0.3f;
      p.life = 0.2f + 0.06f * i;
      p.ang = 0.5f * i;
      p.tilt = 0.3f * i;
      p.z = (i % 2 == 0) ? -0.3f : 0.4f;
      pieces[static_cast<std::size_t>(i * 7)] = p;
    }
    SetPieces(pieces);
    for (Form form : {Form::kBinned, Form::kAllPieces}) {
      const Picture out = Render(kW, kH, form);
      int farPixels = 0;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const auto P = PixelP(x, y, kW, kH);
          bool near = false;
          for (const Piece& p : pieces) {
            if (p.life <= 0.f) continue;
            // A generous bound of the reach: perspective, stretch and expansion at their largest here.
            const float persp = 2.f / (2.f + p.z);
            const float cx = inputs_.aspect * 0.5f + (p.x * inputs_.aspect - inputs_.aspect * 0.5f) * persp;
            const float cy = 0.5f + (p.y - 0.5f) * persp;
            const float reach =
                2.f * p.size * persp * (1.f + material.mStretch * 8.f) * (1.f + material.mExpand) * 1.7f +
                material.mFlutA * 0.2f + 0.05f;
            near = near || std::hypot(P[0] - cx, P[1] - cy) < reach;
          }
          if (near) continue;
          ++farPixels;
          const Rgba want = effect.At(x, y);
          const Rgba got = out.At(x, y);
          ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
              << "pixel " << x << "," << y << " got " << got.r << " " << got.g << " " << got.b << " " << got.a
              << " want " << want.r << " " << want.g << " " << want.b << " " << want.a;
        }
      }
      EXPECT_GT(farPixels, kW * kH / 5);
    }
  }
}

TEST_F(DebrisRender, APieceBehindTheBodyHidesUnderOpaqueEffectAndOneInFrontShowsOverIt) {
  constexpr int kW = 64, kH = 64;
  const Rgba blue{0.1f, 0.2f, 0.8f, 1.f};
  SetEffect(kW, kH, Filled(kW, kH, blue));
  SetAtlas(Filled(384, 256, {0.9f, 0.1f, 0.05f, 1.f}));  // opaque red pieces
  for (int row : {kFragment, kSolid, kWater, kSandDust, kDigital, kLight, kSparks}) {
    SCOPED_TRACE(row);
    SetMaterial(row);
    Pieces pieces;
    pieces[5] = RestingPiece(0.5f, 0.5f, 0.1f);
    pieces[5].z = -0.5f;
    SetPieces(pieces);
    inputs_.ptime = 0.f;
    Picture inFront = Render(kW, kH, Form::kBinned);
    for (int step = 0; step < 20 && inFront.At(kW / 2, kH / 2).r == blue.r; ++step) {  // "Digital" blinks
      inputs_.ptime += 1.f / 15.f;
      inFront = Render(kW, kH, Form::kBinned);
    }
    const Rgba centre = inFront.At(kW / 2, kH / 2);
    EXPECT_EQ(centre.a, 1.f);
    EXPECT_GT(centre.r - blue.r, 0.25f) << "the piece covers the body";

    pieces[5].z = 0.5f;
    SetPieces(pieces);
    const Picture behind = Render(kW, kH, Form::kBinned);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const Rgba got = behind.At(x, y);
        ASSERT_TRUE(got.r == blue.r && got.g == blue.g && got.b == blue.b && got.a == 1.f) << "pixel " << x << "," << y;
      }
    }
  }
}

// The final clamp over random states of every material, with pieces far larger than they are born
// and a smaller effect image upscaled.
TEST_F(DebrisRender, OutputIsValidPremultipliedOverRandomStates) {
  std::mt19937 rng(11);
  SetEffect(60, 34, RandomPremultiplied(60, 34, rng));
  SetAtlas(RandomPremultiplied(384, 256, rng));
  inputs_.ptime = 3.7f;
  for (int row = 0; row < zub::kDebrisMaterialCount; ++row) {
    SCOPED_TRACE(row);
    SetMaterial(row);
    Pieces pieces;
    for (Piece& p : pieces) p = RandomPiece(rng, kDebrisMaterials[row], 3.f);
    SetPieces(pieces);
    const Picture out = Render(120, 68, Form::kBinned);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const Rgba c = out.At(x, y);
        ASSERT_TRUE(c.r >= 0.f && c.g >= 0.f && c.b >= 0.f && c.r <= c.a && c.g <= c.a && c.b <= c.a && c.a <= 1.f)
            << "pixel " << x << "," << y << ": " << c.r << " " << c.g << " " << c.b << " " << c.a;
      }
    }
  }
}

// Over a transparent effect image a piece's coverage is the output's alpha: its peak falls over the
// last half of the life and is exactly nothing at its end, for every material.
TEST_F(DebrisRender, EndOfLifeFadesToNothing) {
  constexpr int kW = 80, kH = 80;
  SetEffect(kW, kH, Filled(kW, kH, {0.f, 0.f, 0.f, 0.f}));
  SetAtlas(Filled(384, 256, {0.5f, 0.6f, 0.4f, 1.f}));
  auto peakCoverage = [&](float life) {
    Pieces pieces;
    pieces[40] = RestingPiece(0.5f, 0.5f, 0.08f);
    pieces[40].life = life;
    SetPieces(pieces);
    const Picture out = Render(kW, kH, Form::kBinned);
    float peak = 0.f;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) peak = std::max(peak, out.At(x, y).a);
    return peak;
  };
  for (int row = 0; row < zub::kDebrisMaterialCount; ++row) {
    SCOPED_TRACE(row);
    SetMaterial(row);
    inputs_.ptime = 0.5f;
    if (row == kDigital) {  // a step on which piece 40 is on
      while (peakCoverage(1.f) == 0.f) inputs_.ptime += 1.f / 15.f;
    }
    const float early = peakCoverage(0.6f);
    const float late = peakCoverage(0.1f);
    EXPECT_GT(early, 0.1f);
    EXPECT_LT(late, 0.5f * early);
    EXPECT_EQ(peakCoverage(0.002f), 0.f);
    EXPECT_EQ(peakCoverage(0.f), 0.f);
  }
}

// The binned render against the visit of all 96 pieces: the same floats at every pixel, over random
// states of several materials and sizes, viewports of odd sizes and offsets, and a small render
// upscaled.
TEST_F(DebrisRender, BinnedRenderEqualsTheVisitOfAllPiecesBitForBit) {
  struct Case {
    int row;
    float sizeScale;
    int effectW, effectH;  // the effect image
    int width, height;     // the viewport
    int x0, y0;
  };
  const Case cases[] = {
      {kFragment, 1.f, 160, 90, 160, 90, 0, 0},  {kSolid, 2.f, 97, 61, 97, 61, 3, 5},
      {kLeafPaper, 1.f, 33, 70, 33, 70, 0, 0},   {kWater, 4.f, 128, 72, 128, 72, 1, 0},
      {kGasFire, 1.f, 121, 47, 121, 47, 0, 2},   {kLight, 2.f, 64, 36, 64, 36, 0, 0},
      {kSparks, 1.f, 40, 22, 161, 91, 0, 0},     {kSandDust, 6.f, 200, 17, 200, 17, 0, 0},
      {kDigital, 2.f, 80, 45, 159, 89, 2, 1},    {kFragment, 8.f, 50, 50, 17, 17, 0, 0},
      {kLight, 5.f, 160, 90, 160, 90, 0, 0},      // the halo reaches to the edge of the reach
      {kGasFire, 2.f, 200, 112, 200, 112, 0, 0},  // grown puffs, binned by where their weight is kept
      {kSolid, 6.f, 160, 90, 160, 90, 0, 0},      // end-of-life blobs reach past the outline
  };
  std::mt19937 rng(3);
  int tileKinds[3] = {0, 0, 0};  // tiles without pieces or shadows, with shadows alone, with pieces
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "material " << c.row << ", viewport " << c.width << "x" << c.height);
    SetEffect(c.effectW, c.effectH, RandomPremultiplied(c.effectW, c.effectH, rng), TexelFormat::kRgba8);
    SetAtlas(RandomPremultiplied(384, 256, rng));
    SetMaterial(c.row);
    inputs_.ptime = std::uniform_real_distribution<float>(0.f, 40.f)(rng);
    inputs_.lastDt = 1.f / 30.f;
    Pieces pieces;
    for (Piece& p : pieces) p = RandomPiece(rng, kDebrisMaterials[c.row], c.sizeScale);
    SetPieces(pieces);
    const Picture binned = Render(c.width, c.height, Form::kBinned, c.x0, c.y0);
    const Picture all = Render(c.width, c.height, Form::kAllPieces, c.x0, c.y0);
    int different = 0;
    for (std::size_t i = 0; i < all.rgba.size(); ++i) different += std::memcmp(&binned.rgba[i], &all.rgba[i], 4) != 0;
    EXPECT_EQ(different, 0);

    // And the bins do bin: a tile lists far fewer pieces than are alive.
    constexpr int kTile = zub::kDebrisBinTilePixels;
    const int tilesX = (c.width + kTile - 1) / kTile, tilesY = (c.height + kTile - 1) / kTile;
    const std::vector<GLuint> bins = ReadBins(renderer_->BinTexture(), tilesX * tilesY);
    const std::vector<GLuint> shadowBins = ReadBins(renderer_->ShadowBinTexture(), tilesX * tilesY);
    std::size_t listed = 0;
    for (std::size_t i = 0; i < bins.size(); i += 4) {
      listed += std::bitset<32>(bins[i]).count() + std::bitset<32>(bins[i + 1]).count() +
                std::bitset<32>(bins[i + 2]).count();
      EXPECT_EQ(bins[i + 3], 0u);
      const bool withPieces = bins[i] != 0u || bins[i + 1] != 0u || bins[i + 2] != 0u;
      const bool withShadows = shadowBins[i] != 0u || shadowBins[i + 1] != 0u || shadowBins[i + 2] != 0u;
      ++tileKinds[withPieces ? 2 : (withShadows ? 1 : 0)];
    }
    const auto alive = std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.life > 0.f; });
    if (c.sizeScale <= 2.f) {
      EXPECT_LT(static_cast<double>(listed) / (tilesX * tilesY), 0.5 * static_cast<double>(alive));
    }
  }
  // Each of the render's three tile programs drew some of these tiles.
  EXPECT_GT(tileKinds[0], 0) << "tiles without pieces or shadows";
  EXPECT_GT(tileKinds[1], 0) << "tiles with floor shadows alone";
  EXPECT_GT(tileKinds[2], 0) << "tiles with pieces";
}

// A float picture in RGBA8, as the host would see it.
zub::host::GLImage Bytes(const Picture& picture) {
  zub::host::GLImage image{picture.width, picture.height, {}};
  image.rgba.reserve(picture.rgba.size());
  for (float v : picture.rgba) {
    image.rgba.push_back(static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)));
  }
  return image;
}

// Glowing puffs on a large viewport are shaded at a half or a third of its resolution and upsampled:
// against the visit of all pieces at the viewport's own resolution, every frame stays within the
// tolerance a pinned frame is held to across machines (99.9 % of bytes within 3/255) and, at the
// material's own sizes, within the closer one against the same rasteriser (besides, no more than 24
// pixels beyond 8/255), while the same pieces two pixels to the side do not; a scissor the host left on
// clips the picture alone. The atlas here is noise, a full-range jump from texel to texel that a puff
// magnifies three times and more: harsher than any picture. Small viewports, where newborn puffs are a
// few pixels wide, keep the exact binned render.
TEST_F(DebrisRender, GlowingPuffsAtReducedResolutionStayWithinTheFrameTolerance) {
  const zub::DebrisMaterial& gasFire = kDebrisMaterials[kGasFire];
  // The smallest newborn puff is 0.02 picture heights: at least 6 samples across it at each divisor.
  const std::pair<int, int> divisors[] = {{599, 1}, {600, 2}, {899, 2}, {900, 3}, {1080, 3}, {4320, 3}};
  for (const auto& [height, divisor] : divisors) {
    EXPECT_EQ(zub::DebrisRenderer::ShadingDivisor(gasFire, height), divisor) << height;
  }
  for (int row = 0; row < zub::kDebrisMaterialCount; ++row) {
    if (row != kGasFire) {
      EXPECT_EQ(zub::DebrisRenderer::ShadingDivisor(kDebrisMaterials[row], 4320), 1);
    }
  }

  struct Case {
    float sizeScale;
    int width, height, x0, y0;
    bool close;  // held to the close match too
  };
  const Case cases[] = {
      {1.f, 1280, 720, 0, 0, true},
      {2.f, 1281, 721, 3, 2, false},  // grown puffs; odd sizes, so the half is not exactly half; an offset viewport
      {1.f, 1920, 1080, 0, 0, true},  // a third
  };
  std::mt19937 rng(19);
  SetMaterial(kGasFire);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", sizes x" << c.sizeScale);
    SetEffect(c.width / 2, c.height / 2, RandomPremultiplied(c.width / 2, c.height / 2, rng), TexelFormat::kRgba8);
    SetAtlas(RandomPremultiplied(384, 256, rng));
    inputs_.ptime = std::uniform_real_distribution<float>(0.f, 40.f)(rng);
    inputs_.lastDt = 1.f / 30.f;
    Pieces pieces;
    for (Piece& p : pieces) p = RandomPiece(rng, gasFire, c.sizeScale);
    SetPieces(pieces);
    const zub::host::GLImage reduced = Bytes(Render(c.width, c.height, Form::kBinned, c.x0, c.y0));
    const zub::host::GLImage all = Bytes(Render(c.width, c.height, Form::kAllPieces, c.x0, c.y0));
    const zub::host::FrameDifference difference = zub::host::CompareFrames(reduced, all);
    std::printf("[ measured ] %dx%d: %s\n", c.width, c.height, difference.HistogramLine().c_str());
    EXPECT_TRUE(difference.Matches()) << difference.ShareLine();
    if (c.close) {
      EXPECT_TRUE(difference.MatchesClosely()) << difference.OutlierLine();
    }
    EXPECT_GT(difference.pixelsDiffering, difference.pixels / 20) << "the puffs cover the picture";

    if (c.x0 == 0) {  // the layer targets are the renderer's own: a host's scissor clips only the picture
      constexpr GLint kBox[4] = {100, 50, 600, 300};
      const Picture scissored = Capture(c.width, c.height, 0, 0, [&](const GLint* viewport) {
        glScissor(kBox[0], kBox[1], kBox[2], kBox[3]);
        glEnable(GL_SCISSOR_TEST);
        const bool drawn = renderer_->Draw(inputs_, *quad_, viewport);
        glDisable(GL_SCISSOR_TEST);
        return drawn;
      });
      const zub::host::GLImage inside = Bytes(scissored);
      int wrong = 0;
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          const bool in = x >= kBox[0] && x < kBox[0] + kBox[2] && y >= kBox[1] && y < kBox[1] + kBox[3];
          for (int k = 0; k < 4; ++k) wrong += inside.At(x, y)[k] != (in ? reduced.At(x, y)[k] : 0);
        }
      }
      EXPECT_EQ(wrong, 0);
    }

    for (Piece& p : pieces) p.x += 2.f / static_cast<float>(c.width);
    SetPieces(pieces);
    const zub::host::GLImage moved = Bytes(Render(c.width, c.height, Form::kAllPieces, c.x0, c.y0));
    EXPECT_FALSE(zub::host::CompareFrames(moved, all).MatchesClosely()) << "two pixels to the side";
  }
}

// The render draws its tiles as squares over a viewport of whole tiles: nothing may land outside the
// host's viewport nor outside a scissor the host set, and the raster state it changes comes back.
TEST_F(DebrisRender, TilesStayInsideTheViewportAndTheHostsScissor) {
  std::mt19937 rng(11);
  SetEffect(50, 30, RandomPremultiplied(50, 30, rng), TexelFormat::kRgba8);
  SetAtlas(RandomPremultiplied(384, 256, rng));
  SetMaterial(kLeafPaper);
  Pieces pieces;
  for (Piece& p : pieces) p = RandomPiece(rng, kDebrisMaterials[kLeafPaper], 1.f);
  SetPieces(pieces);
  const Picture reference = Render(37, 21, Form::kAllPieces);

  constexpr int kTargetW = 70, kTargetH = 50;
  const GLint viewport[4] = {5, 7, 37, 21};  // partial tiles to the right and at the top
  struct Case {
    bool hostScissor;
    GLint box[4];
  };
  const Case cases[] = {{false, {0, 0, 0, 0}}, {true, {20, 0, 100, 18}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostScissor ? "host scissor" : "no host scissor");
    zub::RenderTarget target;
    ASSERT_TRUE(target.Create(kTargetW, kTargetH, zub::TargetFormat::RGBA32F));
    std::vector<float> marker(static_cast<std::size_t>(kTargetW) * kTargetH * 4, -7.f);
    glBindTexture(GL_TEXTURE_2D, target.texture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kTargetW, kTargetH, GL_RGBA, GL_FLOAT, marker.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    {
      zub::ScopedFramebufferBinding keepFramebuffers;
      zub::ScopedViewport keepViewport;
      glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
      glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
      glScissor(c.box[0], c.box[1], c.box[2], c.box[3]);
      if (c.hostScissor) glEnable(GL_SCISSOR_TEST);
      glPointSize(3.f);
      ASSERT_TRUE(renderer_->Draw(inputs_, *quad_, viewport));
      EXPECT_EQ(static_cast<bool>(glIsEnabled(GL_SCISSOR_TEST)), c.hostScissor);
      EXPECT_FALSE(glIsEnabled(GL_PROGRAM_POINT_SIZE));
      GLfloat pointSize = 0.f;
      glGetFloatv(GL_POINT_SIZE, &pointSize);
      EXPECT_EQ(pointSize, 3.f) << "the host's point size is kept";
      glPointSize(1.f);
      GLint box[4];
      glGetIntegerv(GL_SCISSOR_BOX, box);
      EXPECT_TRUE(std::equal(box, box + 4, c.box)) << "the scissor box is kept";
      glDisable(GL_SCISSOR_TEST);
    }
    std::vector<float> all(marker.size());
    glBindTexture(GL_TEXTURE_2D, target.texture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, all.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    int drawn = 0;
    for (int y = 0; y < kTargetH; ++y) {
      for (int x = 0; x < kTargetW; ++x) {
        const float* got = &all[(static_cast<std::size_t>(y) * kTargetW + x) * 4];
        bool inside =
            x >= viewport[0] && x < viewport[0] + viewport[2] && y >= viewport[1] && y < viewport[1] + viewport[3];
        if (c.hostScissor) {
          inside = inside && x >= c.box[0] && x < c.box[0] + c.box[2] && y >= c.box[1] && y < c.box[1] + c.box[3];
        }
        if (!inside) {
          ASSERT_EQ(got[0], -7.f) << "pixel " << x << "," << y << " outside was drawn";
          continue;
        }
        const Rgba want = reference.At(x - viewport[0], y - viewport[1]);
        ASSERT_TRUE(got[0] == want.r && got[1] == want.g && got[2] == want.b && got[3] == want.a)
            << "pixel " << x << "," << y;
        ++drawn;
      }
    }
    EXPECT_GT(drawn, 100);
  }
}

// A "Digital" piece against its formula: a square of 0.7 of its size on a grid of its own size
// (wherever its centre lies in the grid cell), lit by the key light, a darker rim from 0.55 on.
TEST_F(DebrisRender, DigitalPieceIsALitSquareOnItsOwnGrid) {
  constexpr int kW = 256, kH = 144;
  SetEffect(kW, kH, Filled(kW, kH, {0.f, 0.f, 0.f, 0.f}));
  const Rgba albedo{0.3f, 0.5f, 0.2f, 1.f};
  atlas_ = MakeTexture(384, 256, Filled(384, 256, albedo), TexelFormat::kRgba32f, GL_LINEAR);
  inputs_.atlas = atlas_.get();
  SetMaterial(kDigital);
  Pieces pieces;
  constexpr float kSize = 0.3f;
  pieces[17] = RestingPiece(0.43f, 0.61f, kSize);
  pieces[17].ang = 0.7f;  // a digital piece does not turn
  SetPieces(pieces);
  inputs_.ptime = 0.5f;
  Picture out = Render(kW, kH, Form::kBinned);
  while (out.At(108, 108).a == 0.f) {  // a step on which the piece is on (108, 108 is its middle)
    inputs_.ptime += 1.f / 15.f;
    out = Render(kW, kH, Form::kBinned);
  }
  // The centre (0.7644, 0.61) snaps to the middle of its 0.3 cell, (0.75, 0.75).
  const float gridX = (std::floor(0.43f * inputs_.aspect / kSize) + 0.5f) * kSize;
  const float gridY = (std::floor(0.61f / kSize) + 0.5f) * kSize;
  // Key light on a face-on piece: |n . L| = 0.6202; the rim keeps 1 - 0.45 * 0.4 of it.
  const float lit = 0.34f + 0.8f * 0.6202f;
  const float variety = 0.72f + 0.56f * (3.17f * 10.f - std::floor(3.17f * 10.f));
  int inside = 0, rim = 0, outside = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const auto P = PixelP(x, y, kW, kH);
      const float edge = std::max(std::fabs(P[0] - gridX), std::fabs(P[1] - gridY)) / kSize;
      const Rgba got = out.At(x, y);
      if (std::fabs(edge - 0.7f) < 0.01f || std::fabs(edge - 0.55f) < 0.01f) continue;
      if (edge > 0.7f) {
        ++outside;
        ASSERT_EQ(got.a, 0.f) << "pixel " << x << "," << y << " edge " << edge;
        continue;
      }
      const float shade = edge >= 0.55f ? 1.f - 0.45f * 0.4f : 1.f;
      (edge >= 0.55f ? rim : inside)++;
      ASSERT_EQ(got.a, 1.f) << "pixel " << x << "," << y << " edge " << edge;
      const float want[3] = {albedo.r * lit * shade * variety, albedo.g * lit * shade * variety,
                             albedo.b * lit * shade * variety};
      const float have[3] = {got.r, got.g, got.b};
      for (int ch = 0; ch < 3; ++ch) {
        ASSERT_NEAR(have[ch], want[ch], 2e-5f) << "pixel " << x << "," << y << " channel " << ch << " edge " << edge;
      }
    }
  }
  EXPECT_GT(inside, 500);
  EXPECT_GT(rim, 300);
  EXPECT_GT(outside, 10000);
}

// "Digital" pieces blink off on about 18 % of the 1/15-s steps, each piece on its own steps.
TEST_F(DebrisRender, DigitalPiecesBlinkOnAboutOneStepInSix) {
  constexpr int kW = 192, kH = 128;
  SetEffect(kW, kH, Filled(kW, kH, {0.f, 0.f, 0.f, 0.f}));
  SetAtlas(Filled(384, 256, {0.5f, 0.5f, 0.5f, 1.f}));
  SetMaterial(kDigital);
  Pieces pieces;
  for (int i = 0; i < kDebrisPieceCount; ++i) {
    pieces[static_cast<std::size_t>(i)] = RestingPiece((i % 12 + 0.5f) / 12.f, 0.3f + 0.09f * (i / 12), 0.03f);
  }
  SetPieces(pieces);
  auto piecesOn = [&](float ptime) {
    inputs_.ptime = ptime;
    const Picture out = Render(kW, kH, Form::kBinned);
    std::bitset<kDebrisPieceCount> on;
    for (int i = 0; i < kDebrisPieceCount; ++i) {
      const Piece& p = pieces[static_cast<std::size_t>(i)];
      float peak = 0.f;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const auto P = PixelP(x, y, kW, kH);
          if (std::fabs(P[0] - p.x * inputs_.aspect) < 0.04f && std::fabs(P[1] - p.y) < 0.04f) {
            peak = std::max(peak, out.At(x, y).a);
          }
        }
      }
      on[static_cast<std::size_t>(i)] = peak > 0.f;
    }
    return on;
  };
  std::size_t off = 0;
  std::bitset<kDebrisPieceCount> previous;
  for (int step = 40; step < 44; ++step) {
    const auto on = piecesOn((step + 0.2f) / 15.f);
    EXPECT_EQ(on, piecesOn((step + 0.8f) / 15.f)) << "one pattern through a step";
    if (step > 40) {
      EXPECT_NE(on, previous) << "a new pattern each step";
    }
    previous = on;
    off += kDebrisPieceCount - on.count();
  }
  const double share = static_cast<double>(off) / (4 * kDebrisPieceCount);
  EXPECT_GT(share, 0.09);
  EXPECT_LT(share, 0.29);
}

// "Digital" blinking as written, at any particle clock up to its wrap: each piece hidden on a step with
// chance 0.18, independently of the other pieces and of the other steps. Over 10 s of steps (150) of 96
// pieces: every pattern differs (two equal ones have a chance below 1e-12), the share hidden and the
// share hidden on two steps running lie within 5 standard deviations of 0.18 and 0.18^2, and no piece
// stays on or off throughout (chance 0.82^150 and 0.18^150).
class DigitalBlink : public DebrisRender, public ::testing::WithParamInterface<double> {};

TEST_P(DigitalBlink, KeepsItsDistributionAtEveryParticleClock) {
  constexpr int kW = 192, kH = 128;
  constexpr int kSteps = 150;
  SetEffect(kW, kH, Filled(kW, kH, {0.f, 0.f, 0.f, 0.f}));
  SetAtlas(Filled(384, 256, {0.5f, 0.5f, 0.5f, 1.f}));
  SetMaterial(kDigital);
  Pieces pieces;
  for (int i = 0; i < kDebrisPieceCount; ++i) {
    pieces[static_cast<std::size_t>(i)] = RestingPiece((i % 12 + 0.5f) / 12.f, 0.3f + 0.09f * (i / 12), 0.03f);
  }
  SetPieces(pieces);
  // The pixels near each piece's centre, found once.
  std::vector<std::vector<int>> near(kDebrisPieceCount);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const auto P = PixelP(x, y, kW, kH);
      for (int i = 0; i < kDebrisPieceCount; ++i) {
        const Piece& p = pieces[static_cast<std::size_t>(i)];
        if (std::fabs(P[0] - p.x * inputs_.aspect) < 0.04f && std::fabs(P[1] - p.y) < 0.04f) {
          near[static_cast<std::size_t>(i)].push_back(y * kW + x);
        }
      }
    }
  }
  const double firstStep = std::round(GetParam() * 15.0);
  std::vector<std::bitset<kDebrisPieceCount>> patterns;
  for (int step = 0; step < kSteps; ++step) {
    inputs_.ptime = static_cast<float>((firstStep + step + 0.5) / 15.0);
    const Picture out = Render(kW, kH, Form::kBinned);
    std::bitset<kDebrisPieceCount> hidden;
    for (int i = 0; i < kDebrisPieceCount; ++i) {
      float peak = 0.f;
      for (int pixel : near[static_cast<std::size_t>(i)]) peak = std::max(peak, out.At(pixel % kW, pixel / kW).a);
      hidden[static_cast<std::size_t>(i)] = peak == 0.f;
    }
    patterns.push_back(hidden);
  }
  std::vector<std::string> distinct;
  for (const auto& pattern : patterns) distinct.push_back(pattern.to_string());
  std::sort(distinct.begin(), distinct.end());
  const auto patternCount = std::unique(distinct.begin(), distinct.end()) - distinct.begin();
  EXPECT_EQ(patternCount, kSteps);
  std::size_t hidden = 0, hiddenTwice = 0;
  std::bitset<kDebrisPieceCount> everHidden, everShown;
  for (int step = 0; step < kSteps; ++step) {
    hidden += patterns[static_cast<std::size_t>(step)].count();
    everHidden |= patterns[static_cast<std::size_t>(step)];
    everShown |= ~patterns[static_cast<std::size_t>(step)];
    if (step > 0) hiddenTwice += (patterns[static_cast<std::size_t>(step)] & patterns[step - 1u]).count();
  }
  const auto expectShare = [](std::size_t count, double trials, double p, const char* what) {
    const double tolerance = 5.0 * std::sqrt(p * (1.0 - p) / trials);
    EXPECT_NEAR(static_cast<double>(count) / trials, p, tolerance) << what;
  };
  expectShare(hidden, kSteps * kDebrisPieceCount, 0.18, "hidden on a step");
  expectShare(hiddenTwice, (kSteps - 1) * kDebrisPieceCount, 0.18 * 0.18, "hidden on two steps running");
  EXPECT_EQ(everHidden.count(), static_cast<std::size_t>(kDebrisPieceCount)) << "pieces that never blink";
  EXPECT_EQ(everShown.count(), static_cast<std::size_t>(kDebrisPieceCount)) << "pieces never drawn";
}

INSTANTIATE_TEST_SUITE_P(ParticleClock, DigitalBlink, ::testing::Values(10.0, 1300.0, 4000.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return "At" + std::to_string(static_cast<int>(info.param)) + "s";
                         });

// A resting water drop against its formula: the alpha of a clear sphere, 0.85 in the middle rising
// to the rim with the Fresnel term, cut off softly between 0.85 and 1 of its size.
TEST_F(DebrisRender, DropletAlphaFollowsItsSphere) {
  constexpr int kW = 160, kH = 90;
  SetEffect(kW, kH, Filled(kW, kH, {0.f, 0.f, 0.f, 0.f}));
  SetAtlas(Filled(384, 256, {0.2f, 0.4f, 0.6f, 1.f}));
  SetMaterial(kWater);
  constexpr float kSize = 0.25f;
  Pieces pieces;
  pieces[60] = RestingPiece(0.5f, 0.5f, kSize);
  SetPieces(pieces);
  const Picture out = Render(kW, kH, Form::kBinned);
  int checked = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const auto P = PixelP(x, y, kW, kH);
      const float r = std::hypot(P[0] - 0.5f * inputs_.aspect, P[1] - 0.5f) / kSize;
      const float t = std::clamp((r - 0.85f) / 0.15f, 0.f, 1.f);
      const float m = 1.f - t * t * (3.f - 2.f * t);
      const float nz = std::sqrt(std::max(1.f - 0.81f * r * r, 0.f));
      const float fresnel = (1.f - nz) * (1.f - nz) * (1.f - nz);
      if (std::fabs(m - 0.001f) < 1e-5f) continue;
      const float want = m <= 0.001f ? 0.f : (0.85f + 0.15f * fresnel) * m;  // a trace is not drawn
      ASSERT_NEAR(out.At(x, y).a, want, 2e-4f) << "pixel " << x << "," << y << " r " << r;
      checked += r < 1.f;
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST_F(DebrisRender, LeavesNoBindingOrErrorBehind) {
  std::mt19937 rng(5);
  SetEffect(32, 18, RandomPremultiplied(32, 18, rng));
  SetAtlas(RandomPremultiplied(384, 256, rng));
  SetMaterial(kSparks);
  Pieces pieces;
  for (Piece& p : pieces) p = RandomPiece(rng, kDebrisMaterials[kSparks], 1.f);
  SetPieces(pieces);
  while (glGetError() != GL_NO_ERROR) {
  }
  for (Form form : {Form::kBinned, Form::kAllPieces}) {
    Render(32, 18, form);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint program = -1, active = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(active, GL_TEXTURE0);
    for (int unit = 0; unit < 8; ++unit) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      GLint bound = -1;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      EXPECT_EQ(bound, 0) << "unit " << unit;
    }
    glActiveTexture(GL_TEXTURE0);
  }
}

}  // namespace
