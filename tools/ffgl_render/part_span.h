// One machine's share of a render split over several: the K-th of N equal spans of the frames, with the
// host time of the whole render, so that frame i of the part is frame i of the whole. Before the span the
// instance draws a warm-up on the input that is not written (the temporal state fills in); on request it
// first lives through every frame before the warm-up at a small size on an empty input, so that what it
// counts frame by frame (the debris births' frame count, the particle clock) stands as in the whole render.
#ifndef ZUB_TOOLS_FFGL_RENDER_PART_SPAN_H
#define ZUB_TOOLS_FFGL_RENDER_PART_SPAN_H

#include <string>
#include <vector>

#include "host/ffgl_host.h"
#include "tools/ffgl_render/parameter_settings.h"

namespace zub::render {

// The slowest state measured, Person scope with the motion reveal and Studio 3D, is within the close rule
// of the whole render after 5 s; the others after 1 to 2 s. Debris is not, after any bounded warm-up.
constexpr double kDefaultWarmupSeconds = 5.0;

struct PartSpan {
  long long replayed = 0;     // frames [0, replayed) drawn small on an empty input
  long long warmupFirst = 0;  // frames [warmupFirst, first) drawn on the input, not written
  long long first = 0;        // the first frame written
  long long end = 0;          // one past the last frame written
};

// "K/N" with 1 <= K <= N; false with a reason.
bool ParsePart(const std::string& text, int* index, int* count, std::string* error);

// The whole render's frames [0, frames) when `count` is 0; else part `index` of `count` with a warm-up of
// at least `warmupSeconds` at `fps` before it, and the frames before that replayed when `replay` is set.
// False with a reason when there are fewer frames than parts.
bool PlanPart(long long frames, int index, int count, double warmupSeconds, bool replay, double fps, PartSpan* span,
              std::string* error);

// The size of the replayed frames: the smallest with the output's exact aspect at least 16 pixels wide,
// so that a plugin sizing its analysis from the aspect keeps it when the output grows to its full size.
void ReplaySize(int width, int height, int* replayWidth, int* replayHeight);

// What the host tells the instance before a frame at `seconds` of host time: the timed parameters'
// values, the time and the beat information.
void SetFrameTime(host::PluginInstance& instance, const std::vector<TimedParameter>& timed, double seconds, double bpm);

// Draws frames [0, count) at the replay size on a transparent input, with the host time and parameters
// of each, and resizes the instance to width x height afterwards. False with a reason.
bool ReplayFrames(host::PluginInstance& instance, long long count, int width, int height, double fps, double bpm,
                  const std::vector<TimedParameter>& timed, std::string* error);

}  // namespace zub::render

#endif
