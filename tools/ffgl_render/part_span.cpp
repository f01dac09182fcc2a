/*
 * Splits a render into parts and brings the plugin to the state a part starts from. PlanPart lays
 * out the frames in order: those replayed small, those of the warm-up, then the part itself.
 * ReplayFrames draws the first group, calling SetFrameTime before each frame so that parameters
 * and clock follow the render's timeline.
 */
#include "tools/ffgl_render/part_span.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace zub::render {

namespace {

constexpr long long kWarmupStep = 60;

}  // namespace

bool ParsePart(const std::string& text, int* index, int* count, std::string* error) {
  int k = 0, n = 0;
  char extra = 0;
  // The trailing %c catches leftovers: "3/8x" converts three items instead of two and is refused.
  if (std::sscanf(text.c_str(), "%d/%d%c", &k, &n, &extra) != 2 || n < 1 || n > 100000 || k < 1 || k > n) {
    *error = "bad part '" + text + "' (expected K/N with 1 <= K <= N, e.g. 3/8)";
    return false;
  }
  *index = k;
  *count = n;
  return true;
}

bool PlanPart(long long frames, int index, int count, double warmupSeconds, bool replay, double fps, PartSpan* span,
              std::string* error) {
  if (count == 0) {
    *span = PartSpan{0, 0, 0, frames};
    return true;
  }
  if (frames < count) {
    *error = "the render has " + std::to_string(frames) + " frame" + (frames == 1 ? "" : "s") + ", fewer than its " +
             std::to_string(count) + " parts";
    return false;
  }
  // Each part ends where the next begins, so none overlap or leave gaps: 100 frames in 3 parts
  // give 0-33, 33-66 and 66-100, ends excluded.
  span->first = (index - 1) * frames / count;
  span->end = index * frames / count;
  // At 30 fps, 5 seconds are 150 frames; a part starting at 400 goes back to 250, then down to
  // 240.
  const long long warmup = std::llround(std::max(0.0, warmupSeconds) * fps);
  // The warm-up's first frame restarts whatever the plugin keeps on a schedule of its own (a capture of
  // past frames every few frames): starting it on a multiple of 60 frames restarts any schedule of 1 to 6,
  // 10, 12, 15, 20, 30 or 60 frames in step with the whole render's, at the cost of a longer warm-up.
  span->warmupFirst = std::max(0LL, span->first - warmup) / kWarmupStep * kWarmupStep;
  span->replayed = replay ? span->warmupFirst : 0;
  return true;
}

void ReplaySize(int width, int height, int* replayWidth, int* replayHeight) {
  const int common = std::gcd(width, height);
  // 1920x1080 reduces to 16x9 with step 1, and a square to 1x1 with step 16. 1366x768 only reduces
  // to 683x384, more than a quarter of the width, so it stays at full size.
  const int step = std::max(1, (16 * common + width - 1) / width);  // the multiple of the reduced size 16 wide
  const int w = width / common * step, h = height / common * step;
  const bool smaller = w * 4 <= width;
  *replayWidth = smaller ? w : width;
  *replayHeight = smaller ? h : height;
}

void SetFrameTime(host::PluginInstance& instance, const std::vector<TimedParameter>& timed, double seconds,
                  double bpm) {
  for (const TimedParameter& parameter : timed) {
    instance.SetParameter(parameter.index, ValueAt(parameter.points, seconds));
  }
  instance.SetTime(seconds);
  // The phase repeats every 240 / bpm seconds: 2 s at 120 bpm, so 3 s gives 0.5.
  instance.SetBeatInfo(static_cast<float>(bpm), static_cast<float>(std::fmod(seconds * bpm / 240.0, 1.0)));
}

bool ReplayFrames(host::PluginInstance& instance, long long count, int width, int height, double fps, double bpm,
                  const std::vector<TimedParameter>& timed, std::string* error) {
  if (count <= 0) return true;
  int w = 0, h = 0;
  ReplaySize(width, height, &w, &h);
  if (!instance.Resize(w, h)) {
    *error = "the plugin refused the replay size " + std::to_string(w) + "x" + std::to_string(h);
    return false;
  }
  host::GLImage empty;
  empty.width = w;
  empty.height = h;
  empty.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  const auto input = host::InputTexture::Create(empty);
  const auto target = host::HostFramebuffer::Create(w, h);
  for (long long i = 0; i < count; ++i) {
    SetFrameTime(instance, timed, static_cast<double>(i) / fps, bpm);
    if (instance.Process(input, target) != ffgl::FF_SUCCESS) {
      *error = "the plugin failed to draw frame " + std::to_string(i + 1) + " (before the part)";
      return false;
    }
  }
  // The warm-up and the part are drawn at full size; an earlier failure returns with the replay
  // size still set.
  if (!instance.Resize(width, height)) {
    *error = "the plugin refused the output size after the frames before the part";
    return false;
  }
  return true;
}

}  // namespace zub::render
