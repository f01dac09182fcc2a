// The pinned frames: a table of parameter sets that together switch on every framework stage and look
// feature, every debris material, and the memory passes of a small test effect, each rendered for a few
// frames of a moving keyed figure through a built plugin, the last frame kept as a reference picture.
// The test compares the plugins of the build with the stored references; `pin_frames` renders the same
// table to write them anew.
#ifndef ZUB_TESTS_SUPPORT_PINNED_FRAMES_H
#define ZUB_TESTS_SUPPORT_PINNED_FRAMES_H

#include <map>
#include <string>
#include <vector>

#include "host/ffgl_host.h"
#include "host/frame_compare.h"
#include "host/host_gl.h"

namespace zub::test {

// The part of the output kept as the reference, in GL pixels (origin bottom-left).
struct FrameRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The plugin a case is drawn through: LedgerGrid, or the framework's test effect with every memory pass on.
enum class PinnedPlugin { kLedgerGrid, kMemoryEffect };

// The moving input: the jerked figure below, or the render tool's performer (its loop time being the
// host time).
enum class PinnedInput { kFigure, kPerformer };

struct PinnedCase {
  std::string name;  // the reference's file stem
  PinnedPlugin plugin = PinnedPlugin::kLedgerGrid;
  PinnedInput input = PinnedInput::kFigure;
  std::map<std::string, float> settings;  // by parameter name; options by index
  int frames = 6;                         // host time startSeconds + n x frameSeconds for frame n
  double startSeconds = 0.0;
  double frameSeconds = 1.0 / 60.0;
  int pauseFrame = 0;         // when above 0, host time jumps pauseSeconds ahead (a
  double pauseSeconds = 0.0;  // paused host) before this frame
  bool beat = false;          // the host sends 120 bpm and a bar phase of host time / 2 s
  int width = 320;            // output size, and the picture's
  int height = 180;
  int resizeFrame = 0;    // when above 0, the frames before it are drawn at
  int firstWidth = 0;     // firstWidth x firstHeight and the instance is resized to
  int firstHeight = 0;    // width x height before it
  int textureWidth = 0;   // the input texture's allocated size when larger than the
  int textureHeight = 0;  // picture (0: the picture's size)
  FrameRegion kept;       // width 0: the whole output
};

const std::vector<PinnedCase>& PinnedCases();

// The input of frame n at the given size, premultiplied RGBA8, rows bottom-up: a figure (head, torso,
// legs) with a textured luma and a soft alpha edge on a transparent background, at rest for two frames,
// jerked to the right for four, then stopped dead. Integer arithmetic, so every machine gets the same bytes.
host::GLImage PinnedFigure(int width, int height, int frame);

// Renders the case through a fresh instance of the loaded plugin, the case's own (the GL context
// current, FX_DEMO_CLOCK set before the plugin was loaded) and answers the kept region of the last
// frame's RGBA8 read-back. False with a reason when a call fails.
bool RenderPinnedCase(host::PluginHost& host, const PinnedCase& pinned, host::GLImage* frame, std::string* error);

// Reference pictures hold the read-back's bytes as they are (premultiplied colour), rows top-down.
std::string PinnedReferencePath(const std::string& directory, const PinnedCase& pinned);
bool WritePinnedFrame(const std::string& path, const host::GLImage& frame, std::string* error);
bool ReadPinnedFrame(const std::string& path, host::GLImage* frame, std::string* error);

// Zink (Mesa's OpenGL over its Vulkan software rasteriser), the second GL implementation the suite draws
// these frames on, rounds the look's cell hash a little apart from llvmpipe, which made the references: a
// cell whose hash sits on a threshold (coloured or grey, which palette colour) takes the other side. There a
// frame also matches when its bytes pass the share rule and every pixel beyond the outlier tolerance lies
// in one box no larger than that cell as measured: 9 x 3 pixels of a 320 x 180 frame, 11 x 5 where Render
// Scale 50% filters it up.
inline constexpr int kOneCellBoxWidth = 11;
inline constexpr int kOneCellBoxHeight = 5;
inline constexpr const char* kOneCellDriver = "zink";
bool MatchesWithOneCellApart(const host::FrameDifference& difference);

struct PinnedCheck {
  bool rendered = false;        // false: `problem` says why nothing could be compared
  bool oneCellAllowed = false;  // drawn on kOneCellDriver
  host::FrameDifference difference;
  std::string problem;
  // What a person can look at: `summary` in words and, for a frame that does not match when a failure
  // directory was given, the paths of the actual frame and of its difference picture.
  std::string summary;
  bool Matches() const {
    return rendered && (difference.MatchesClosely() || (oneCellAllowed && MatchesWithOneCellApart(difference)));
  }
};

// Renders the case and compares it with its reference in `referenceDirectory`, by the rule of the current
// context's GL implementation. When it does not match
// and `failureDirectory` is not empty, writes <name>.actual.png (a reference picture as this build makes
// it) and <name>.diff.png there: the reference dimmed, pixels within tolerance green, beyond it red.
PinnedCheck CheckPinnedCase(host::PluginHost& host, const PinnedCase& pinned, const std::string& referenceDirectory,
                            const std::string& failureDirectory);

}  // namespace zub::test

#endif
