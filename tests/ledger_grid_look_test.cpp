// The LedgerGrid look on real frames: the built plugin, loaded by the headless host, draws into a
// float framebuffer, and pixels are compared with the look's formulas computed here.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/ffgl_host.h"
#include "support/gl_probe.h"
#include "support/plugin_suite.h"

namespace {

// The plugin's `time` follows host time under the demo clock, which the plugin reads once per
// process: set before any test of this binary loads the plugin, so frames are reproducible.
const bool kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1) == 0;

using zub::host::GLImage;
using zub::host::GLImageF;

// Output 768 x 432: a cell of Cell_W x Cell_H (in 1080-line pixels) is 0.4 times that here.
constexpr int kWidth = 768;
constexpr int kHeight = 432;

float Fract(float x) {
  return x - std::floor(x);
}

// The look's per-cell hash, in the same float arithmetic as the shader.
std::array<float, 3> Hash32(float px, float py) {
  float qx = Fract(px * 0.1031f), qy = Fract(py * 0.1030f), qz = Fract(px * 0.0973f);
  const float d = qx * (qy + 33.33f) + qy * (qx + 33.33f) + qz * (qz + 33.33f);
  qx += d;
  qy += d;
  qz += d;
  return {Fract((qx + qy) * qz), Fract((qx + qz) * qy), Fract((qy + qz) * qx)};
}

float Grey(float lc) {
  return std::min(1.f, std::floor(lc * 6.f) / 5.f * 0.92f + 0.04f);
}

const std::array<std::array<float, 3>, 5> kPalette = {
    {{0.95f, 0.35f, 0.75f}, {0.35f, 0.85f, 0.45f}, {0.6f, 0.4f, 0.95f}, {0.3f, 0.85f, 0.95f}, {0.98f, 0.85f, 0.3f}}};

// Where a pixel centre falls in the sheet.
struct CellPoint {
  float cidX, cidY;  // cell id
  float fx, fy;      // position inside the cell, 0..1
  float edge;        // distance to the nearest cell edge in aspect space
  float px;          // one pixel in aspect space
};

CellPoint Locate(int x, int y, float cellW, float cellH) {
  const float aspect = static_cast<float>(kWidth) / kHeight;
  const float u = (x + 0.5f) / kWidth, v = (y + 0.5f) / kHeight;
  const float csx = cellW / 1080.f, csy = cellH / 1080.f;
  const float qx = u * aspect / csx, qy = v / csy;
  CellPoint p{std::floor(qx), std::floor(qy), Fract(qx), Fract(qy), 0.f, 1.f / kHeight};
  p.edge = std::min(std::min(p.fx, 1.f - p.fx) * csx, std::min(p.fy, 1.f - p.fy) * csy);
  return p;
}

// Pixel of the output at the given cell-relative position of cell (i, j).
std::pair<int, int> PixelIn(int i, int j, float fx, float fy, float cellW, float cellH) {
  const float pxPerCellX = cellW / 1080.f * kHeight, pxPerCellY = cellH / 1080.f * kHeight;
  return {static_cast<int>((i + fx) * pxPerCellX), static_cast<int>((j + fy) * pxPerCellY)};
}

GLImage Solid(int width, int height, std::array<std::uint8_t, 4> rgba) {
  GLImage image{width, height, {}};
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) std::copy(rgba.begin(), rgba.end(), image.rgba.begin() + i);
  return image;
}

class LedgerGridLook : public zub::test::PluginSuite<> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kDemoClock);
    PluginSuite::SetUpTestSuite();
  }

  // One frame of a fresh instance with the given parameters, at host time `seconds`.
  GLImageF Render(const GLImage& picture, const std::map<std::string, float>& settings, double seconds = 0.25,
                  int hardwareWidth = 0, int hardwareHeight = 0) {
    std::string error;
    auto instance = host_->Instantiate(kWidth, kHeight, &error);
    EXPECT_TRUE(instance) << error;
    if (!instance) return {};
    std::map<std::string, float> all = {{"Headers", 0.f}, {"Color", 0.f}, {"Contrast", 0.f}};
    for (const auto& [name, value] : settings) all[name] = value;
    for (const auto& [name, value] : all) EXPECT_TRUE(instance->SetParameter(name, value)) << name;
    instance->SetTime(seconds);
    const auto input = zub::host::InputTexture::Create(picture, hardwareWidth, hardwareHeight);
    const auto target = zub::host::HostFramebuffer::Create(kWidth, kHeight, GL_RGBA32F);
    EXPECT_EQ(instance->Process(input, target), ffgl::FF_SUCCESS);
    return target.ReadFloat();
  }
};

void ExpectPixel(const GLImageF& image, int x, int y, std::array<float, 4> expected, float tolerance,
                 const std::string& what) {
  const float* p = image.At(x, y);
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(p[c], expected[c], tolerance) << what << " at (" << x << ", " << y << ") channel " << c;
  }
}

TEST_F(LedgerGridLook, CellGreyLevelsFollowTheBrightnessAtTheCellCentre) {
  struct Case {
    std::uint8_t grey;
    float contrast;
  };
  const Case cases[] = {{0, 0.f},   {40, 0.f},  {77, 0.f},   {128, 0.f},  {180, 0.f},
                        {250, 0.f}, {255, 0.f}, {100, 0.5f}, {150, 0.5f}, {200, 1.f}};
  for (const Case& c : cases) {
    const GLImageF out = Render(Solid(kWidth, kHeight, {c.grey, c.grey, c.grey, 255}), {{"Contrast", c.contrast}});
    const float v = c.grey / 255.f;
    const float lc = std::clamp((v - 0.5f) * (1.f + 2.f * c.contrast) + 0.5f, 0.f, 1.f);
    const float g = Grey(lc);
    for (auto [i, j] : {std::pair{1, 1}, std::pair{4, 7}}) {
      const auto [x, y] = PixelIn(i, j, 0.5f, 0.5f, 56.f, 18.f);
      ExpectPixel(out, x, y, {g, g, g, 1.f}, 1e-3f, "grey " + std::to_string(c.grey));
    }
  }
}

TEST_F(LedgerGridLook, ColouredCellsTextBarsAndGridLinesMatchTheCellHash) {
  // Mid-grey input: every cell's chance of colour is Color itself.
  const float cellW = 200.f, cellH = 60.f, color = 0.6f;
  const GLImageF out = Render(Solid(kWidth, kHeight, {128, 128, 128, 255}),
                              {{"Cell_W", cellW}, {"Cell_H", cellH}, {"Color", color}, {"Rate", 0.f}});
  const float lc = 128.f / 255.f;
  const float chance = color * (0.3f + 0.7f * (1.f - std::abs(lc - 0.5f) * 2.f));
  const float factor = 0.75f + 0.35f * lc;
  int coloured = 0, cells = 0, barsChecked = 0;
  for (int j = 0; j < 7; ++j) {
    for (int i = 0; i < 5; ++i) {
      const auto h = Hash32(static_cast<float>(i), static_cast<float>(j));
      if (std::abs(h[0] - chance) < 1e-3f) continue;  // too close to call
      ++cells;
      const bool isColoured = h[0] < chance;
      coloured += isColoured;
      std::array<float, 3> cell = {Grey(lc), Grey(lc), Grey(lc)};
      if (isColoured) {
        const auto& pc = kPalette[static_cast<std::size_t>(h[1] * 5.f)];
        cell = {pc[0] * factor, pc[1] * factor, pc[2] * factor};
      }
      // Above the text bar: the cell's own colour.
      const auto [x, y] = PixelIn(i, j, 0.5f, 0.8f, cellW, cellH);
      ExpectPixel(out, x, y, {cell[0], cell[1], cell[2], 1.f}, 2e-3f,
                  "cell " + std::to_string(i) + "," + std::to_string(j));
      if (!isColoured) continue;
      // On the bar: pick a dash inside the bar's length, and a point past its end.
      const float barEnd = 0.15f + 0.7f * h[2];
      const float dash = (std::floor(0.15f * 9.f) + 1.f + 0.7f) / 9.f;  // 70% into the second ninth
      if (dash < barEnd - 0.02f) {
        const auto [bx, by] = PixelIn(i, j, dash, 0.5f, cellW, cellH);
        ExpectPixel(out, bx, by, {cell[0] * 0.35f, cell[1] * 0.35f, cell[2] * 0.35f, 1.f}, 3e-3f, "text bar");
        ++barsChecked;
      }
      if (barEnd < 0.8f) {
        const float past = (std::floor((barEnd + 0.03f) * 9.f) + 0.7f) / 9.f;  // a dash's spot past the end
        const auto [px, py] = PixelIn(i, j, std::max(past, barEnd + 0.03f), 0.5f, cellW, cellH);
        ExpectPixel(out, px, py, {cell[0], cell[1], cell[2], 1.f}, 3e-3f, "past the text bar");
      }
    }
  }
  EXPECT_GT(cells, 30);
  EXPECT_GT(coloured, 5);
  EXPECT_LT(coloured, cells);
  EXPECT_GT(barsChecked, 3);
}

TEST_F(LedgerGridLook, GridLinesAreLightGreyFadingOverAPixelAndAHalf) {
  const float cellW = 100.f, cellH = 40.f;
  const GLImageF out = Render(Solid(kWidth, kHeight, {0, 0, 0, 255}), {{"Cell_W", cellW}, {"Cell_H", cellH}});
  // Walk across the vertical line between cells 2 and 3 on a row through the middle of a cell.
  const int y = PixelIn(0, 3, 0.5f, 0.5f, cellW, cellH).second;
  const int lineX = PixelIn(3, 0, 0.f, 0.f, cellW, cellH).first;
  int onLine = 0;
  for (int x = lineX - 4; x <= lineX + 4; ++x) {
    const CellPoint p = Locate(x, y, cellW, cellH);
    const float t = std::clamp(p.edge / (1.1f * p.px), 0.f, 1.f);
    const float gl = 1.f - t * t * (3.f - 2.f * t);
    const float g = 0.04f + (0.72f - 0.04f) * gl * 0.8f;
    onLine += gl > 0.3f;
    ExpectPixel(out, x, y, {g, g, g, 1.f}, 2e-3f, "grid line");
  }
  EXPECT_GE(onLine, 1);
}

TEST_F(LedgerGridLook, HeadersBandTheTopAndLeftEdges) {
  const float cellW = 100.f, cellH = 40.f;
  const GLImage black = Solid(kWidth, kHeight, {0, 0, 0, 255});
  const float bandHeight = cellH / 1080.f * kHeight;  // one cell high, in pixels
  const float bandWidth = 0.6f * cellW / 1080.f * kHeight;
  for (bool headers : {true, false}) {
    const GLImageF out = Render(black, {{"Cell_W", cellW}, {"Cell_H", cellH}, {"Headers", headers ? 1.f : 0.f}});
    const float band = headers ? 0.9f : 0.04f;
    const int topY = kHeight - static_cast<int>(bandHeight * 0.5f);
    // Away from grid lines: the middle of a cell column, inside the top band.
    const int midX = PixelIn(4, 0, 0.5f, 0.f, cellW, cellH).first;
    ExpectPixel(out, midX, topY, {band, band, band, 1.f}, 2e-3f, "top band");
    ExpectPixel(out, static_cast<int>(bandWidth * 0.5f), kHeight / 2 + 3, {band, band, band, 1.f}, 2e-3f, "left band");
    // Just below the band (not on a grid line) the sheet shows again.
    const int belowY = kHeight - static_cast<int>(std::ceil(bandHeight)) - 3;
    if (Locate(midX, belowY, cellW, cellH).edge > 2.f / kHeight) {
      ExpectPixel(out, midX, belowY, {0.04f, 0.04f, 0.04f, 1.f}, 2e-3f, "below the band");
    }
  }
}

TEST_F(LedgerGridLook, CoverageComesFromTheAlphaAtTheCellCentre) {
  struct Case {
    std::uint8_t alpha;
    float background;
    float expectedAlpha;
  };
  const Case cases[] = {{0, 0.f, 0.f}, {0, 1.f, 1.f}, {0, 0.4f, 0.4f}, {23, 0.f, 0.f}, {26, 0.f, 1.f}, {255, 0.f, 1.f}};
  for (const Case& c : cases) {
    // Black premultiplied input: its straight colour is black, so covered cells are grey 0.04.
    const GLImageF out = Render(Solid(kWidth, kHeight, {0, 0, 0, c.alpha}), {{"Background", c.background}});
    const float a = c.expectedAlpha;
    const auto [x, y] = PixelIn(3, 5, 0.5f, 0.5f, 56.f, 18.f);
    ExpectPixel(out, x, y, {0.04f * a, 0.04f * a, 0.04f * a, a}, 2e-3f,
                "alpha " + std::to_string(c.alpha) + " background " + std::to_string(c.background));
  }
}

TEST_F(LedgerGridLook, MixZeroReturnsTheInputPictureEvenFromALargerTexture) {
  GLImage picture{kWidth, kHeight, {}};
  picture.rgba.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &picture.rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      const auto a = static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
      p[0] = static_cast<std::uint8_t>(a * (y % 97) / 96);
      p[1] = static_cast<std::uint8_t>(a / 2);
      p[2] = static_cast<std::uint8_t>(a * ((y * 7) % 31) / 30);
      p[3] = a;
    }
  }
  for (auto [hw, hh] : {std::pair{0, 0}, std::pair{1024, 512}}) {
    const GLImageF out = Render(picture, {{"Mix", 0.f}, {"Color", 1.f}, {"Headers", 1.f}}, 0.25, hw, hh);
    float worst = 0.f;
    for (std::size_t i = 0; i < picture.rgba.size(); ++i) {
      worst = std::max(worst, std::abs(out.rgba[i] - picture.rgba[i] / 255.f));
    }
    EXPECT_LT(worst, 1.5e-3f) << "hardware size " << hw << " x " << hh;
  }
}

TEST_F(LedgerGridLook, RateRerollsThePatternOnWholeStepsOfTime) {
  const GLImage grey = Solid(kWidth, kHeight, {128, 128, 128, 255});
  auto frameAt = [&](float rate, double seconds) {
    return Render(grey, {{"Color", 0.5f}, {"Rate", rate}}, seconds).rgba;
  };
  struct Case {
    float rate;
    double a, b;
    bool same;
  };
  const Case cases[] = {
      {2.f, 0.1, 0.4, true},                            // both in the first half second
      {2.f, 0.4, 0.6, false},                           // a new half second
      {2.f, 0.6, 0.9, true},  {0.f, 0.1, 100.0, true},  // never re-rolls
      {1.f, 0.9, 1.1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frameAt(c.rate, c.a) == frameAt(c.rate, c.b), c.same)
        << "Rate " << c.rate << " at " << c.a << " s and " << c.b << " s";
  }
}

}  // namespace
