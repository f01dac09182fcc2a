// Debris render benchmark: the process CPU time of the binned render and of the visit of all 96
// pieces, with 96 live pieces over a keyed picture, beside a whole frame of the built LedgerGrid plugin
// at its defaults (mostly its main pass) and a plain full-screen blit, per output size and material.
// `build/debris_bench [--frames N] [--quick] [--all-pieces] [--material NAME]`: the all-pieces render
// takes seconds a frame, so it is measured only when asked for.
#include <time.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bodies/debris_materials.h"
#include "bodies/debris_render.h"
#include "host/ffgl_host.h"
#include "host/headless_gl.h"
#include "host/host_gl.h"
#include "zub_glsl.h"

namespace {

double ProcessCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The median process CPU time of `frames` calls of `draw`, each finished before the next, after one
// call that is not counted.
double MedianCpuMs(int frames, const std::function<void()>& draw) {
  draw();
  glFinish();
  std::vector<double> times;
  for (int n = 0; n < frames; ++n) {
    const double start = ProcessCpuMs();
    draw();
    glFinish();
    times.push_back(ProcessCpuMs() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A keyed figure: an opaque soft-edged disc with a coloured pattern on a transparent background.
zub::host::GLImage KeyedPicture(int width, int height) {
  zub::host::GLImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  const float cx = width * 0.5f, cy = height * 0.5f, radius = height * 0.35f;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float a = std::clamp((radius - std::hypot(x - cx, y - cy)) / 2.f, 0.f, 1.f);
      std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(a * (128 + 127 * std::sin(x * 0.05f)));
      p[1] = static_cast<std::uint8_t>(a * (128 + 127 * std::sin(y * 0.07f)));
      p[2] = static_cast<std::uint8_t>(a * 200);
      p[3] = static_cast<std::uint8_t>(a * 255);
    }
  }
  return image;
}

// 96 live pieces as the simulation leaves them a second into a fast move: around the body, flying
// out, of the material's sizes, some near the floor, at depths in front of and behind the body.
std::vector<std::vector<float>> LivePieces(const zub::DebrisMaterial& material, std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0.f, 1.f);
  auto within = [&](float lo, float hi) { return lo + (hi - lo) * unit(rng); };
  std::vector<std::vector<float>> stages(4);
  for (int i = 0; i < zub::kDebrisPieceCount; ++i) {
    const float size = within(material.mSizeMin, material.mSizeMax) * std::exp(within(-0.95f, 0.95f));
    const float y = unit(rng) < 0.15f ? within(0.03f, 0.1f) : within(0.1f, 0.9f);
    stages[0].insert(stages[0].end(), {within(0.2f, 0.8f), y, within(-0.8f, 0.8f), within(-0.8f, 0.8f)});
    stages[1].insert(stages[1].end(), {within(0.05f, 1.f), material.mG, within(-3.f, 3.f), within(-2.f, 2.f)});
    stages[2].insert(stages[2].end(), {std::clamp(size, 0.4f * material.mSizeMin, 2.f * material.mSizeMax),
                                       within(0.f, 97.f), 0.f, within(0.6f, 1.4f)});
    stages[3].insert(stages[3].end(), {within(-0.6f, 0.6f), within(-0.5f, 0.5f), within(-3.f, 3.f), 0.f});
  }
  return stages;
}

zub::GLTexture FloatTexture(int width, int height, const std::vector<float>& rgba) {
  zub::GLTexture texture = zub::MakeTexture();
  glBindTexture(GL_TEXTURE_2D, texture.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, rgba.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// Mean and largest number of pieces a bin lists, over the bin texture's tiles.
std::pair<double, int> BinOccupancy(GLuint bins) {
  GLint tilesX = 0, tilesY = 0;
  glBindTexture(GL_TEXTURE_2D, bins);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tilesX);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &tilesY);
  const int tiles = std::max(tilesX * tilesY, 1);
  std::vector<GLuint> masks(static_cast<std::size_t>(tilesX) * static_cast<std::size_t>(tilesY) * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, masks.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  std::size_t total = 0;
  int largest = 0;
  for (std::size_t i = 0; i < masks.size(); i += 4) {
    const int listed = static_cast<int>(std::bitset<32>(masks[i]).count() + std::bitset<32>(masks[i + 1]).count() +
                                        std::bitset<32>(masks[i + 2]).count());
    total += static_cast<std::size_t>(listed);
    largest = std::max(largest, listed);
  }
  return {static_cast<double>(total) / tiles, largest};
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 5;
  bool quick = false;      // 1280x720 only
  bool allPieces = false;  // also the all-pieces render, one frame a row
  const char* onlyMaterial = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--all-pieces") == 0) {
      allPieces = true;
    } else if (std::strcmp(argv[i], "--material") == 0 && i + 1 < argc) {
      onlyMaterial = argv[++i];
    } else {
      std::fprintf(stderr, "usage: debris_bench [--frames N] [--quick] [--all-pieces] [--material NAME]\n");
      return 2;
    }
  }
  std::string error;
  auto gl = zub::host::HeadlessGL::Create(&error);
  if (!gl) {
    std::fprintf(stderr, "debris_bench: %s\n", error.c_str());
    return 1;
  }
  auto plugin = zub::host::PluginHost::Load(ZUB_PLUGIN_PATH, &error);
  if (!plugin) {
    std::fprintf(stderr, "debris_bench: %s\n", error.c_str());
    return 1;
  }
  zub::ScreenQuad quad;
  zub::DebrisRenderer renderer;
  zub::PassProgram blit;
  if (!quad.Create() || !renderer.CompilePrograms() || !blit.Compile("blit", zub::glsl::kBlitFS)) {
    std::fprintf(stderr, "debris_bench: the programs do not build\n");
    return 1;
  }
  std::printf("%s\n%d measured frames a row (the all-pieces render: one, when asked for), process CPU ms, medians\n\n",
              gl->Description().c_str(), frames);
  std::printf("%-10s %-11s %9s %9s %8s %9s %9s %8s %12s\n", "output", "material", "binned", "all", "all/bin",
              "LG frame", "bin/LG", "blit", "per tile");
  std::printf("(\"/N\": shaded at 1/N of the resolution, its tiles 16 N output pixels a side)\n");

  std::mt19937 rng(1);
  std::vector<float> atlasTexels(384 * 256 * 4);
  for (std::size_t i = 0; i < atlasTexels.size(); i += 4) {
    const float a = std::uniform_real_distribution<float>(0.5f, 1.f)(rng);
    for (int c = 0; c < 3; ++c) atlasTexels[i + c] = a * std::uniform_real_distribution<float>(0.f, 1.f)(rng);
    atlasTexels[i + 3] = a;
  }
  const zub::GLTexture atlas = FloatTexture(384, 256, atlasTexels);

  const struct { int width, height; } sizes[] = {{1280, 720}, {1920, 1080}};
  const struct {
    const char* name;
    int row;
  } materials[] = {{"Fragment", 0}, {"Solid", 1}, {"Leaf Paper", 2}, {"Water", 3},     {"Viscous", 4},
                   {"Gas Fire", 5}, {"Light", 6}, {"Sparks", 7},     {"Sand Dust", 8}, {"Digital", 9}};
  for (const auto& size : sizes) {
    if (quick && size.width != 1280) continue;
    const zub::host::InputTexture picture = zub::host::InputTexture::Create(KeyedPicture(size.width, size.height));
    const zub::host::HostFramebuffer output = zub::host::HostFramebuffer::Create(size.width, size.height);
    const GLint viewport[4] = {0, 0, size.width, size.height};

    auto instance = plugin->Instantiate(size.width, size.height, &error);
    if (!instance) {
      std::fprintf(stderr, "debris_bench: %s\n", error.c_str());
      return 1;
    }
    int frame = 0;
    const double frameMs = MedianCpuMs(frames, [&] {
      instance->SetTime(++frame / 60.0);
      instance->Process(picture, output);
    });
    instance.reset();
    output.Bind();
    const double blitMs = MedianCpuMs(frames, [&] {
      glUseProgram(blit.id());
      zub::BindTextureUnit(0, picture.name());
      blit.SetInt("src", 0);
      quad.Draw();
      zub::BindTextureUnit(0, 0);
      glUseProgram(0);
    });

    for (const auto& material : materials) {
      // Every material's pieces are drawn from the generator, so that a material's pieces are the same
      // whichever rows are measured.
      const std::vector<std::vector<float>> stages = LivePieces(zub::kDebrisMaterials[material.row], rng);
      if (onlyMaterial != nullptr && std::strcmp(onlyMaterial, material.name) != 0) continue;
      zub::GLTexture state[4];
      zub::DebrisDrawInputs inputs;
      inputs.effectImage = picture.name();
      inputs.atlas = atlas.get();
      for (int s = 0; s < 4; ++s) {
        state[s] = FloatTexture(zub::kDebrisPieceCount, 1, stages[static_cast<std::size_t>(s)]);
        inputs.state[s] = state[s].get();
      }
      inputs.material = &zub::kDebrisMaterials[material.row];
      inputs.aspect = static_cast<float>(size.width) / static_cast<float>(size.height);
      inputs.ptime = 1.f;
      output.Bind();
      const double binnedMs = MedianCpuMs(frames, [&] { renderer.Draw(inputs, quad, viewport); });
      const double allMs = allPieces ? MedianCpuMs(1, [&] { renderer.DrawAllPieces(inputs, quad, viewport); }) : 0.0;
      const auto [meanListed, mostListed] = BinOccupancy(renderer.BinTexture());
      // A render at a reduced resolution bins tiles of 16 of its pixels: more of the output's.
      const int divisor = zub::DebrisRenderer::ShadingDivisor(*inputs.material, size.height);
      char sizeText[32], perTile[40], allText[32] = "-", allRatio[32] = "-", reduced[16] = "";
      if (divisor > 1) std::snprintf(reduced, sizeof reduced, " /%d", divisor);
      std::snprintf(sizeText, sizeof sizeText, "%dx%d", size.width, size.height);
      std::snprintf(perTile, sizeof perTile, "%.2f (<=%d)%s", meanListed, mostListed, reduced);
      if (allPieces) {
        std::snprintf(allText, sizeof allText, "%.1f", allMs);
        std::snprintf(allRatio, sizeof allRatio, "%.1f", allMs / binnedMs);
      }
      std::printf("%-10s %-11s %9.1f %9s %8s %9.1f %9.2f %8.1f %12s\n", sizeText, material.name, binnedMs, allText,
                  allRatio, frameMs, binnedMs / frameMs, blitMs, perTile);
      std::fflush(stdout);
    }
  }
  renderer.Release();
  blit.Release();
  quad.Release();
  return 0;
}
