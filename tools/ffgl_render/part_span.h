// One machine's share of a render split over several: the K-th of N equal spans of the frames. The
// instance lives through every frame before the span, so that frame i of the part is frame i of the whole:
// first at a small size on an empty input (the counters the instance keeps frame by frame advance as in
// the whole render), then, for the warm-up, at the full size on the real input (the temporal state fills
// in), and neither is written.
#ifndef ZUB_TOOLS_FFGL_RENDER_PART_SPAN_H
#define ZUB_TOOLS_FFGL_RENDER_PART_SPAN_H

#include <string>
#include <vector>

#include "host/ffgl_host.h"
#include "tools/ffgl_render/parameter_settings.h"

namespace zub::render {

// Long enough for every temporal state of the plugin at its defaults and for the debris lifetimes.
constexpr double kDefaultWarmupSeconds = 5.0;

struct PartSpan {
  long long replayed = 0;  // frames [0, replayed) drawn small on an empty input, then [replayed, first) in full
  long long first = 0;     // the first frame written
  long long end = 0;       // one past the last frame written
};

// "K/N" with 1 <= K <= N; false with a reason.
bool ParsePart(const std::string& text, int* index, int* count, std::string* error);

// The whole render's frames [0, frames) when `count` is 0; else part `index` of `count` with a warm-up of
// `warmupSeconds` at `fps` before it. False with a reason when there are fewer frames than parts.
bool PlanPart(long long frames, int index, int count, double warmupSeconds, double fps, PartSpan* span,
              std::string* error);

// The size of the replayed frames: the smallest with the output's exact aspect at least 16 pixels wide,
// so that a plugin sizing its analysis from the aspect keeps it when the output grows to its full size.
void ReplaySize(int width, int height, int* replayWidth, int* replayHeight);

// What the host tells the instance before a frame at `seconds` of host time: the timed parameters'
// values, the time and the beat information.
void SetFrameTime(host::PluginInstance& instance, const std::vector<TimedParameter>& timed, double seconds,
                  double bpm);

// Draws frames [0, count) at the replay size on a transparent input, with the host time and parameters
// of each, and resizes the instance to width x height afterwards. False with a reason.
bool ReplayFrames(host::PluginInstance& instance, long long count, int width, int height, double fps, double bpm,
                  const std::vector<TimedParameter>& timed, std::string* error);

}  // namespace zub::render

#endif
