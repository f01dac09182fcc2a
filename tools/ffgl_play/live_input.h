// The player's input: the renderer's frame sources (and a webcam through ffmpeg's capture input),
// either paced on a thread of their own so that only the newest frame is ever shown (a slow plugin drops
// input frames, never queues them), or stepped one frame per drawn frame on the deterministic clock.
// Files and sequences loop (over the span -ss and -to choose); a webcam that fails holds its last frame and
// is retried. The renderer's key and matte make the frames' alpha here, on the input's side, and --view
// matte turns that alpha into the grey picture shown.
#ifndef ZUB_TOOLS_FFGL_PLAY_LIVE_INPUT_H
#define ZUB_TOOLS_FFGL_PLAY_LIVE_INPUT_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/ffgl_render/frame_source.h"
#include "tools/ffgl_render/matte.h"
#include "tools/ffgl_render/options.h"

namespace zub::play {

// A webcam (V4L2 device) decoded by ffmpeg, scaled to the output size (aspect kept, black around, or
// transparent around when keyed). It takes the chroma key; the difference key needs a clip for its plate.
std::unique_ptr<render::FrameSource> OpenCapture(const std::string& device, std::string* error);

// ffmpeg's arguments after a webcam's input: its frames keyed (`key`, the chroma key or none) and fitted
// into width x height, aspect kept (black around, transparent around when keyed), as raw RGBA on
// standard output.
std::vector<std::string> CaptureOutputArguments(const host::VideoKey& key, int width, int height);

class LiveInput {
 public:
  // Opens the input as ffgl_play's -i names it, with -ss, -to, --key, --matte and --view as the renderer
  // takes them, and checks that it starts. `threaded` = paced in real time.
  static std::unique_ptr<LiveInput> Open(const render::Options& options, int width, int height, double fps,
                                         bool threaded, std::string* error);
  ~LiveInput();
  LiveInput(const LiveInput&) = delete;
  LiveInput& operator=(const LiveInput&) = delete;

  // The input's own size and rate (0 when it has none), for choosing the window size.
  static bool Probe(const std::string& input, int startNumber, int* width, int* height, double* fps,
                    std::string* error);

  // Swaps the newest frame into `frame` when one arrived since the last call; false when none did.
  bool TakeNewest(host::GLImage* frame);
  // Frames the input produced per second, over the last second or so.
  double Rate() const { return rate_.load(); }
  // A line about the input's state (lost, retrying, back) when there is news; "" otherwise.
  std::string TakeNews();
  std::string Describe() const { return description_; }
  // Whether the frames carry an alpha of their own, a key's or a matte's.
  bool HasAlpha() const { return alpha_; }

 private:
  LiveInput() = default;
  bool Reopen(std::string* error);
  bool Step(host::GLImage* frame, std::string* error);
  bool OpenMatte(std::string* error);
  // The matte (looped on its own when it is shorter than the input) and the matte view, on a new frame.
  void ApplyMatte(host::GLImage* frame);
  void Pump();
  void Say(const std::string& line);
  void CountFrame();
  void Publish();

  std::string input_;
  std::string device_;  // a webcam's device, else ""
  int startNumber_ = -1;
  host::VideoKey key_;
  std::string plateFolder_;  // keeps the difference key's plate between loops
  std::string mattePath_;
  bool viewMatte_ = false;
  double seek_ = 0, to_ = 0;
  double inputFps_ = 30;      // the rate the source is decoded at
  long long spanFrames_ = 0;  // frames of a loop (-to), 0 = to the input's end
  long long stepped_ = 0;     // frames since the loop began
  std::unique_ptr<render::Matte> matte_;
  bool matteLoopSaid_ = false;
  bool damageSaid_ = false;  // the input's decoding error, said once
  int width_ = 0, height_ = 0;
  double fps_ = 30;
  bool still_ = false;
  bool alpha_ = false;
  bool performer_ = false;  // drawn live at the wall clock's time
  std::string description_;
  std::unique_ptr<render::FrameSource> source_;

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  host::GLImage scratch_, newest_;
  bool fresh_ = false;
  std::string news_;
  std::atomic<double> rate_{0};
  long long rateFrames_ = 0;
  std::chrono::steady_clock::time_point rateStart_;
};

}  // namespace zub::play

#endif
