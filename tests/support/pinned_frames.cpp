#include "support/pinned_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "host/png_io.h"
#include "tools/ffgl_render/performer.h"

namespace zub::test {

namespace {

using host::GLImage;

// Options by index.
constexpr float kPerson = 1.f;
constexpr float kLumaKey = 1.f;
constexpr float kMotion = 1.f;
constexpr float kHalfScale = 3.f;

PinnedCase Case(std::string name, std::map<std::string, float> settings, int frames = 6) {
  PinnedCase pinned;
  pinned.name = std::move(name);
  pinned.settings = std::move(settings);
  pinned.frames = frames;
  return pinned;
}

std::vector<PinnedCase> MakeCases() {
  PinnedCase padded = Case("padded_input", {{"Scope", kPerson}, {"Motion_Mode", kMotion}});
  padded.textureWidth = 400;
  padded.textureHeight = 256;
  // Above 4,000,000 render pixels the inertia displacement takes the low-pass. The kept region holds the
  // torso's leading edge in the last frame, the figure still moving.
  PinnedCase big = Case("big_output_low_pass", {{"Inertia", 2.f}, {"Scope", kPerson}}, 5);
  big.width = 2720;
  big.height = 1480;
  big.kept = {840, 580, 400, 240};
  std::vector<PinnedCase> cases = {
      Case("defaults", {}),
      Case("person_alpha", {{"Scope", kPerson}}),
      Case("person_luma_key", {{"Scope", kPerson}, {"Mask_Source", kLumaKey}}),
      // Six frames: the figure is still moving in the last one.
      Case("motion_mode", {{"Motion_Mode", kMotion}}),
      Case("studio_3d", {{"Studio_3D", 1.f}}),
      Case("volume_3d_person", {{"Volume_3D", 1.f}, {"Scope", kPerson}}),
      Case("volume_3d_full_frame", {{"Volume_3D", 1.f}}),
      // Three frames after the figure stopped dead, the sheet's spring still swinging.
      Case("inertia_jerked", {{"Inertia", 2.f}, {"Scope", kPerson}}, 9),
      Case("render_scale_50", {{"Render_Scale", kHalfScale}, {"Background", 1.f}}),
      padded,
      big,
      // Background 1 draws the whole sheet, so the header bands show: off here, on in Mix 0.5.
      Case("headers_off", {{"Headers", 0.f}, {"Background", 1.f}}),
      Case("mix_half", {{"Mix", 0.5f}, {"Background", 1.f}}),
  };
  // Each debris material, "Material" options 2 to 11, shed by the performer as it lands from its jump and
  // runs right: twenty frames, pieces born, flying, bouncing and rising.
  const char* const kMaterials[] = {"fragment", "solid", "leaf_paper", "water",     "viscous",
                                    "gas_fire", "light", "sparks",     "sand_dust", "digital"};
  for (int row = 0; row < static_cast<int>(std::size(kMaterials)); ++row) {
    PinnedCase debris = Case(std::string("debris_") + kMaterials[row],
                             {{"Scope", kPerson}, {"Debris", 1.f}, {"Material", static_cast<float>(row + 2)}}, 20);
    debris.input = PinnedInput::kPerformer;
    debris.startSeconds = 2.8;
    cases.push_back(debris);
  }
  // The memory-pass effect: its echoes, pre pass and two state passes a frame all show in its picture,
  // at 30 frames a second so that the state's time step is not the 1/60 of a reset.
  const auto memory = [](std::string name, std::map<std::string, float> settings) {
    PinnedCase pinned = Case(std::move(name), std::move(settings), 10);
    pinned.plugin = PinnedPlugin::kMemoryEffect;
    pinned.input = PinnedInput::kPerformer;
    pinned.startSeconds = 2.8;
    pinned.frameSeconds = 1.0 / 30.0;
    pinned.beat = true;
    return pinned;
  };
  PinnedCase memoryPadded = memory("memory_padded_input", {});
  memoryPadded.textureWidth = 400;
  memoryPadded.textureHeight = 256;
  PinnedCase memoryResized = memory("memory_resized", {});
  memoryResized.resizeFrame = 6;
  memoryResized.firstWidth = 256;
  memoryResized.firstHeight = 144;
  // 1.2 s: the state starts afresh, the history keeps its frames.
  PinnedCase memoryPaused = memory("memory_paused", {});
  memoryPaused.pauseFrame = 7;
  memoryPaused.pauseSeconds = 1.2;
  cases.push_back(memoryPadded);
  cases.push_back(memory("memory_render_scale_50", {{"Render_Scale", kHalfScale}}));
  cases.push_back(memoryResized);
  cases.push_back(memoryPaused);
  return cases;
}

// The figure is drawn in a design frame 180 units high (320 across at 16:9), in sixteenths of a unit.
constexpr std::int64_t kDesignHeight = 180;
constexpr std::int64_t kSub = 16;

// An ellipse of the figure with its own tint (out of 256) over the textured luma.
struct FigurePart {
  std::int64_t offsetX, centreY;  // design units, x relative to the figure's centre line
  std::int64_t halfWidth, halfHeight;
  int tint[3];
};

const FigurePart kParts[] = {
    {0, 136, 16, 16, {256, 226, 204}},   // head
    {0, 86, 30, 36, {196, 220, 256}},    // torso
    {-13, 30, 10, 28, {176, 176, 240}},  // legs
    {13, 30, 10, 28, {176, 176, 240}},
};

// The soft edge is 3 units wide at the narrower axis.
constexpr std::int64_t kEdge = 3;

// Coverage 0..255 of a part at design point (x, y) in sixteenths, relative to the figure's centre line.
int Coverage(const FigurePart& part, std::int64_t x, std::int64_t y) {
  const std::int64_t dx = x - part.offsetX * kSub, dy = y - part.centreY * kSub;
  const std::int64_t a = part.halfWidth * kSub, b = part.halfHeight * kSub;
  // Squared radius in the ellipse's own measure, 1024 at its rim.
  const std::int64_t q = dx * dx * 1024 / (a * a) + dy * dy * 1024 / (b * b);
  const std::int64_t r = std::min(part.halfWidth, part.halfHeight);
  const std::int64_t inner = 1024 * (r - kEdge) * (r - kEdge) / (r * r);
  if (q <= inner) return 255;
  if (q >= 1024) return 0;
  return static_cast<int>((1024 - q) * 255 / (1024 - inner));
}

// At rest for frames 0 and 1, 6 units a frame to the right in frames 2 to 5, stopped from frame 6.
std::int64_t FigureCentre(int frame) {
  return 100 + 6 * std::clamp(frame - 1, 0, 4);
}

GLImage Crop(const GLImage& image, const FrameRegion& region) {
  if (region.width == 0) return image;
  GLImage kept{region.width, region.height,
               std::vector<std::uint8_t>(static_cast<size_t>(region.width) * region.height * 4)};
  for (int y = 0; y < region.height; ++y) {
    const std::uint8_t* from = image.At(region.x, region.y + y);
    std::copy(from, from + static_cast<size_t>(region.width) * 4,
              &kept.rgba[static_cast<size_t>(y) * region.width * 4]);
  }
  return kept;
}

// The reference dimmed to a third of its grey, pixels that differ within tolerance green, beyond it red.
GLImage DifferencePicture(const GLImage& frame, const GLImage& reference) {
  GLImage picture{frame.width, frame.height, std::vector<std::uint8_t>(frame.rgba.size())};
  for (size_t i = 0; i < frame.rgba.size(); i += 4) {
    int largest = 0;
    for (size_t c = 0; c < 4; ++c) largest = std::max(largest, std::abs(frame.rgba[i + c] - reference.rgba[i + c]));
    const int grey = (reference.rgba[i] + reference.rgba[i + 1] + reference.rgba[i + 2]) / 9;
    std::uint8_t* out = &picture.rgba[i];
    if (largest == 0) {
      out[0] = out[1] = out[2] = static_cast<std::uint8_t>(grey);
    } else if (largest <= host::kFrameTolerance) {
      out[0] = out[2] = 0;
      out[1] = static_cast<std::uint8_t>(100 + 50 * largest);
    } else {
      out[0] = static_cast<std::uint8_t>(std::min(255, 128 + 4 * largest));
      out[1] = out[2] = 0;
    }
    out[3] = 255;
  }
  return picture;
}

}  // namespace

const std::vector<PinnedCase>& PinnedCases() {
  static const std::vector<PinnedCase> cases = MakeCases();
  return cases;
}

GLImage PinnedFigure(int width, int height, int frame) {
  GLImage image{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 4)};
  const std::int64_t centre = FigureCentre(frame) * kSub;
  for (int y = 0; y < height; ++y) {
    const std::int64_t designY = (2 * y + 1) * kDesignHeight * kSub / (2 * height);
    for (int x = 0; x < width; ++x) {
      const std::int64_t designX = (2 * x + 1) * kDesignHeight * kSub / (2 * height) - centre;
      int alpha = 0;
      const FigurePart* part = nullptr;
      for (const FigurePart& candidate : kParts) {
        const int coverage = Coverage(candidate, designX, designY);
        if (coverage > alpha) {
          alpha = coverage;
          part = &candidate;
        }
      }
      if (!part) continue;
      // A checker of 10-unit squares with stripes across it, moving with the figure.
      const std::int64_t u = designX + 1024 * kSub, v = designY;
      const int checker = static_cast<int>((u / (10 * kSub) + v / (10 * kSub)) % 2);
      const int stripe = static_cast<int>((u / kSub + 2 * (v / kSub)) / 4 % 6);
      const int luma = 40 + 150 * checker + 13 * stripe;
      std::uint8_t* out = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((luma * part->tint[c] / 256 * alpha + 127) / 255);
      out[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return image;
}

bool RenderPinnedCase(host::PluginHost& host, const PinnedCase& pinned, GLImage* frame, std::string* error) {
  const bool resized = pinned.resizeFrame > 0;
  const int firstWidth = resized ? pinned.firstWidth : pinned.width;
  const int firstHeight = resized ? pinned.firstHeight : pinned.height;
  std::string why;
  std::unique_ptr<host::PluginInstance> instance = host.Instantiate(firstWidth, firstHeight, &why);
  if (!instance) {
    *error = "instantiate " + std::to_string(firstWidth) + "x" + std::to_string(firstHeight) + ": " + why;
    return false;
  }
  for (const auto& [name, value] : pinned.settings) {
    if (!instance->SetParameter(name, value)) {
      *error = "the plugin refused " + name + " = " + std::to_string(value);
      return false;
    }
  }
  host::HostFramebuffer target = host::HostFramebuffer::Create(firstWidth, firstHeight);
  int width = firstWidth, height = firstHeight;
  GLImage picture;
  for (int n = 0; n < pinned.frames; ++n) {
    if (resized && n == pinned.resizeFrame) {
      width = pinned.width;
      height = pinned.height;
      if (!instance->Resize(width, height)) {
        *error = "frame " + std::to_string(n) + ": FF_RESIZE refused";
        return false;
      }
      target = host::HostFramebuffer::Create(width, height);
    }
    const double seconds = pinned.startSeconds + n * pinned.frameSeconds +
                           (pinned.pauseFrame > 0 && n >= pinned.pauseFrame ? pinned.pauseSeconds : 0.0);
    if (pinned.input == PinnedInput::kPerformer) {
      render::DrawPerformer(seconds, width, height, &picture);
    } else {
      picture = PinnedFigure(width, height, n);
    }
    const host::InputTexture input = host::InputTexture::Create(picture, pinned.textureWidth, pinned.textureHeight);
    if (!instance->SetTime(seconds)) {
      *error = "frame " + std::to_string(n) + ": FF_SET_TIME refused";
      return false;
    }
    if (pinned.beat && !instance->SetBeatInfo(120.f, static_cast<float>(std::fmod(seconds / 2.0, 1.0)))) {
      *error = "frame " + std::to_string(n) + ": FF_SET_BEATINFO refused";
      return false;
    }
    target.Clear(0.f, 0.f, 0.f, 0.f);
    const ffgl::FFResult result = instance->Process(input, target);
    if (result != ffgl::FF_SUCCESS) {
      *error = "frame " + std::to_string(n) + ": FF_PROCESS_OPENGL answered " + std::to_string(result);
      return false;
    }
  }
  *frame = Crop(target.ReadRGBA8(), pinned.kept);
  return true;
}

std::string PinnedReferencePath(const std::string& directory, const PinnedCase& pinned) {
  return directory + "/" + pinned.name + ".png";
}

bool WritePinnedFrame(const std::string& path, const GLImage& frame, std::string* error) {
  host::PngImage image{frame.width, frame.height, std::vector<std::uint8_t>(frame.rgba.size())};
  const size_t row = static_cast<size_t>(frame.width) * 4;
  for (int y = 0; y < frame.height; ++y) {
    std::copy_n(frame.At(0, frame.height - 1 - y), row, &image.rgba[y * row]);
  }
  return host::WritePng(path, image, error);
}

bool ReadPinnedFrame(const std::string& path, GLImage* frame, std::string* error) {
  host::PngImage image;
  if (!host::ReadPng(path, &image, error)) return false;
  frame->width = image.width;
  frame->height = image.height;
  frame->rgba.resize(image.rgba.size());
  const size_t row = static_cast<size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    std::copy_n(&image.rgba[(image.height - 1 - y) * row], row, &frame->rgba[y * row]);
  }
  return true;
}

bool MatchesWithOneCellApart(const host::FrameDifference& difference) {
  return difference.Matches() && difference.outlierBox.width <= kOneCellBoxWidth &&
         difference.outlierBox.height <= kOneCellBoxHeight;
}

PinnedCheck CheckPinnedCase(host::PluginHost& host, const PinnedCase& pinned, const std::string& referenceDirectory,
                            const std::string& failureDirectory) {
  PinnedCheck check;
  GLImage frame, reference;
  const std::string referencePath = PinnedReferencePath(referenceDirectory, pinned);
  if (!RenderPinnedCase(host, pinned, &frame, &check.problem)) return check;
  if (!ReadPinnedFrame(referencePath, &reference, &check.problem)) return check;
  if (reference.width != frame.width || reference.height != frame.height) {
    check.problem = referencePath + " is " + std::to_string(reference.width) + "x" + std::to_string(reference.height) +
                    ", the frame " + std::to_string(frame.width) + "x" + std::to_string(frame.height);
    return check;
  }
  check.rendered = true;
  check.oneCellAllowed = host::CurrentRendererIs(kOneCellDriver);
  check.difference = host::CompareFrames(frame, reference);
  check.summary = pinned.name + ": " + check.difference.HistogramLine() + "\n" + pinned.name + ": " +
                  check.difference.ShareLine() + "; " + check.difference.OutlierLine();
  if (check.oneCellAllowed) {
    check.summary += " (on " + std::string(kOneCellDriver) + ", all of them within " +
                     std::to_string(kOneCellBoxWidth) + " x " + std::to_string(kOneCellBoxHeight) + " also matches)";
  }
  if (check.Matches() || failureDirectory.empty()) return check;

  std::error_code ignored;
  std::filesystem::create_directories(failureDirectory, ignored);
  const std::string actualPath = failureDirectory + "/" + pinned.name + ".actual.png";
  const std::string diffPath = failureDirectory + "/" + pinned.name + ".diff.png";
  std::string why;
  if (WritePinnedFrame(actualPath, frame, &why)) {
    check.summary += "\n" + pinned.name + ": this build's frame: " + actualPath;
  } else {
    check.summary += "\n" + pinned.name + ": " + why;
  }
  const GLImage difference = DifferencePicture(frame, reference);
  if (host::WritePng(diffPath, host::FromPremultipliedBottomUp(difference.width, difference.height, difference.rgba),
                     &why)) {
    check.summary += "\n" + pinned.name + ": its difference from " + referencePath + ": " + diffPath;
  } else {
    check.summary += "\n" + pinned.name + ": " + why;
  }
  return check;
}

}  // namespace zub::test
