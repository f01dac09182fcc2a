#include "tools/ffgl_play/live_input.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/child_process.h"
#include "host/video_io.h"
#include "tools/ffgl_play/player_options.h"
#include "tools/ffgl_render/performer.h"
#include "tools/ffgl_render/picture.h"

namespace zub::play {

namespace {

using Clock = std::chrono::steady_clock;

class CaptureSource : public render::FrameSource {
 public:
  CaptureSource(std::string device, std::string ffmpeg) : device_(std::move(device)), ffmpeg_(std::move(ffmpeg)) {}
  double Fps() const override { return 30; }
  bool HasAlpha() const override { return key_.kind != host::VideoKey::Kind::None; }
  // The chroma key only: the difference key is refused for a webcam before it gets here.
  bool Key(const host::VideoKey& key, std::string*) override {
    key_ = key;
    return true;
  }
  bool Start(int width, int height, double, long long, std::string* error) override {
    width_ = width;
    height_ = height;
    std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-hide_banner", "-v",   "error",
                                          "-f",     "v4l2",     "-i",           device_};
    const auto output = CaptureOutputArguments(key_, width, height);
    arguments.insert(arguments.end(), output.begin(), output.end());
    process_ = host::ChildProcess::Start(ffmpeg_, arguments, host::ChildProcess::kOutput, error);
    raw_.resize(static_cast<size_t>(width) * height * 4);
    return process_ != nullptr;
  }
  bool Next(host::GLImage* frame, std::string* error) override {
    if (!process_ || process_->Read(raw_.data(), raw_.size()) != raw_.size()) {
      const std::string why = process_ ? process_->ErrorTail(1) : "";
      *error = "the webcam " + device_ + " stopped" + (why.empty() ? "" : " (" + why + ")");
      return false;
    }
    render::FitPremultiplied(raw_.data(), width_, height_, width_, height_, frame);
    return true;
  }
  std::string Finish() override {
    if (process_) process_->Kill();
    process_.reset();
    return "";
  }
  std::string Describe() const override { return "the webcam " + device_; }

 private:
  std::string device_, ffmpeg_;
  host::VideoKey key_;
  std::unique_ptr<host::ChildProcess> process_;
  std::vector<std::uint8_t> raw_;
  int width_ = 0, height_ = 0;
};

std::unique_ptr<render::FrameSource> OpenAny(const std::string& input, int startNumber, std::string* error) {
  std::string device;
  if (IsCaptureInput(input, &device)) return OpenCapture(device, error);
  return render::OpenSource(input, startNumber, error);
}

}  // namespace

std::vector<std::string> CaptureOutputArguments(const host::VideoKey& key, int width, int height) {
  const std::string size = std::to_string(width) + ":" + std::to_string(height);
  const std::string fit = "scale=" + size + ":force_original_aspect_ratio=decrease,pad=" + size + ":-1:-1:color=";
  std::vector<std::string> arguments;
  if (key.kind != host::VideoKey::Kind::None) {
    // Keyed at the camera's own size, then fitted with transparency around, as a keyed file is.
    arguments = {"-filter_complex", host::KeyFilterGraph(key, height) + ";[keyed]" + fit + "black@0[fitted]", "-map",
                 "[fitted]"};
  } else {
    arguments = {"-vf", fit + "black"};
  }
  arguments.insert(arguments.end(), {"-an", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  return arguments;
}

std::unique_ptr<render::FrameSource> OpenCapture(const std::string& device, std::string* error) {
  if (access(device.c_str(), F_OK) != 0) {
    *error = "no webcam at " + device + " (is it plugged in? ls /dev/video*)";
    return nullptr;
  }
  if (access(device.c_str(), R_OK | W_OK) != 0) {
    *error = "cannot open the webcam " + device + " (no permission; is this user in the video group?)";
    return nullptr;
  }
  host::FfmpegPrograms programs;
  if (!host::FindFfmpeg(&programs, error)) return nullptr;
  return std::make_unique<CaptureSource>(device, programs.ffmpeg);
}

bool LiveInput::Probe(const std::string& input, int startNumber, int* width, int* height, double* fps,
                      std::string* error) {
  auto source = OpenAny(input, startNumber, error);
  if (!source) return false;
  *width = source->Width();
  *height = source->Height();
  *fps = source->Fps();
  return true;
}

std::unique_ptr<LiveInput> LiveInput::Open(const render::Options& options, int width, int height, double fps,
                                           bool threaded, std::string* error) {
  std::unique_ptr<LiveInput> live(new LiveInput());
  live->input_ = options.input;
  IsCaptureInput(options.input, &live->device_);
  live->startNumber_ = options.startNumber;
  if (!options.key.empty() && !host::ParseVideoKey(options.key, &live->key_, error)) return nullptr;
  if (live->key_.kind == host::VideoKey::Kind::Difference) {
    // Made from the span once, on the first decoding, and reused each time the clip loops.
    char folder[] = "/tmp/ffgl_play_XXXXXX";
    if (!mkdtemp(folder)) {
      *error = "cannot make a temporary folder for the background plate";
      return nullptr;
    }
    live->plateFolder_ = folder;
    live->key_.plate = live->plateFolder_ + "/plate.png";
  }
  live->mattePath_ = options.matte;
  live->viewMatte_ = options.viewMatte;
  live->overInput_ = options.overInput;
  live->seek_ = options.seek;
  live->to_ = options.to;
  live->width_ = width;
  live->height_ = height;
  live->fps_ = fps;
  live->performer_ = options.input.empty() || options.input == ":performer";
  if (!live->Reopen(error)) return nullptr;
  live->description_ = live->source_->Describe();
  live->still_ = options.input == ":testcard" || live->source_->Frames() == 1;
  if ((options.seek > 0 || options.to > 0) && (live->performer_ || live->still_ || !live->device_.empty())) {
    *error = "-ss and -to choose the looped span of a video or sequence; " + live->description_ + " has none";
    return nullptr;
  }
  if (!live->mattePath_.empty() && !live->OpenMatte(error)) return nullptr;
  live->alpha_ = live->source_->HasAlpha() || live->matte_;
  // The first frame is there before the first drawn frame.
  if (!live->Step(&live->newest_, &live->underNewest_, error)) {
    if (error->empty()) *error = "the input " + live->description_ + " gave no frames";
    return nullptr;
  }
  live->fresh_ = true;
  if (threaded) live->thread_ = std::thread([l = live.get()] { l->Pump(); });
  return live;
}

LiveInput::~LiveInput() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // A webcam blocked in a read is let go within one of its frames.
  if (thread_.joinable()) thread_.join();
  if (source_) source_->Finish();
  if (!plateFolder_.empty()) {
    std::remove(key_.plate.c_str());
    rmdir(plateFolder_.c_str());
  }
}

bool LiveInput::Reopen(std::string* error) {
  if (source_) source_->Finish();
  source_ = OpenAny(input_, startNumber_, error);
  if (!source_) return false;
  // A video is decoded at its own rate; the player paces it.
  inputFps_ = source_->Fps() > 0 ? source_->Fps() : fps_;
  spanFrames_ = to_ > 0 ? std::max(1LL, std::llround((to_ - seek_) * inputFps_)) : 0;
  stepped_ = 0;
  if ((key_.kind != host::VideoKey::Kind::None && !source_->Key(key_, error)) ||
      (seek_ > 0 && !source_->Seek(seek_, inputFps_, error)) ||
      !source_->Start(width_, height_, inputFps_, spanFrames_, error)) {
    source_.reset();
    return false;
  }
  return true;
}

// Like the renderer's, frame for frame with the input: the same start, rate and size.
bool LiveInput::OpenMatte(std::string* error) {
  matte_ = render::Matte::Open(mattePath_, -1, error);
  if (!matte_ || !matte_->Start(width_, height_, inputFps_, seek_, spanFrames_, error)) {
    matte_.reset();
    return false;
  }
  return true;
}

void LiveInput::ApplyMatte(host::GLImage* frame) {
  std::string problem;
  if (matte_ && !matte_->Apply(frame, stepped_, &problem)) {
    // Ended before the input: from its start again (a matte that fails from its start is let go).
    problem.clear();
    if (OpenMatte(&problem) && matte_->Apply(frame, stepped_, &problem)) {
      if (!matteLoopSaid_) Say("the matte '" + mattePath_ + "' is shorter than the input: it loops on its own");
      matteLoopSaid_ = true;
    } else {
      Say(problem + "; the frames go on without the matte until the input loops");
      matte_.reset();
    }
  }
  if (viewMatte_) render::ShowAlphaAsGrey(frame);
}

// One frame from the source; at the end of a file, sequence or span, both the input and the matte from the
// start again.
bool LiveInput::Step(host::GLImage* frame, host::GLImage* under, std::string* error) {
  error->clear();
  const bool spanEnded = spanFrames_ > 0 && stepped_ >= spanFrames_;
  if (!source_ || spanEnded || !source_->Next(frame, error)) {
    if (source_ && !spanEnded && error->empty() && device_.empty()) {
      // A file cut short or damaged ends at the damage: said once, rather than looped silently.
      const std::string problem = source_->Finish();
      if (!problem.empty() && !damageSaid_) {
        Say("the input " + description_ + ": " + problem + "; it loops over the frames before it");
        damageSaid_ = true;
      }
    }
    if (!error->empty() || !device_.empty() || !Reopen(error) || !source_->Next(frame, error)) return false;
    std::string problem;
    if (!mattePath_.empty() && !OpenMatte(&problem)) {
      Say(problem + "; the frames go on without the matte until the input loops");
    }
  }
  ++stepped_;
  if (overInput_) source_->Unkeyed(*frame, under);
  ApplyMatte(frame);
  return true;
}

bool LiveInput::TakeNewest(host::GLImage* frame, host::GLImage* under) {
  if (!thread_.joinable()) {
    // The deterministic clock: one input frame per drawn frame, a still once.
    if (fresh_) {
      std::swap(*frame, newest_);
      std::swap(*under, underNewest_);
      fresh_ = false;
      return true;
    }
    if (still_) return false;
    std::string error;
    if (!Step(frame, under, &error)) {
      if (!error.empty()) news_ = error + "; the last frame holds";
      return false;
    }
    CountFrame();
    return true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!fresh_) return false;
  std::swap(*frame, newest_);
  std::swap(*under, underNewest_);
  fresh_ = false;
  return true;
}

std::string LiveInput::TakeNews() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string news;
  news.swap(news_);
  return news;
}

void LiveInput::Say(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  news_ = news_.empty() ? line : news_ + "; " + line;
}

void LiveInput::CountFrame() {
  ++rateFrames_;
  const auto now = Clock::now();
  if (rateFrames_ == 1) rateStart_ = now;
  const double seconds = std::chrono::duration<double>(now - rateStart_).count();
  if (seconds >= 1.0) {
    rate_ = (rateFrames_ - 1) / seconds;
    rateStart_ = now;
    rateFrames_ = 1;
  }
}

void LiveInput::Publish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(scratch_, newest_);
    std::swap(underScratch_, underNewest_);
    fresh_ = true;
  }
  CountFrame();
}

void LiveInput::Pump() {
  const double fps = source_->Fps() > 0 ? source_->Fps() : fps_;
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
  auto due = Clock::now();
  const auto started = due;
  bool lost = false;
  bool published = false;
  auto waitUntil = [this](Clock::time_point when) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_until(lock, when, [this] { return stopping_; });
  };
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    std::string error;
    if (!source_ && !Reopen(&error)) {
      if (!waitUntil(Clock::now() + std::chrono::seconds(1))) return;
      continue;
    }
    if (!source_ || (still_ && !lost && published)) {
      rate_ = 0;
      if (!waitUntil(Clock::now() + std::chrono::milliseconds(250))) return;
      continue;
    }
    if (performer_) {
      // Drawn at the wall clock's time, and only when the last one was shown: a slow window costs the
      // input no drawing.
      bool shown = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        shown = !fresh_;
      }
      if (shown) {
        render::DrawPerformer(std::chrono::duration<double>(Clock::now() - started).count(), width_, height_,
                              &scratch_);
        if (overInput_) source_->Unkeyed(scratch_, &underScratch_);
        ApplyMatte(&scratch_);
        Publish();
      }
      due = std::max(due + period, Clock::now());
      if (!waitUntil(due)) return;
      continue;
    }
    if (!Step(&scratch_, &underScratch_, &error)) {
      Say((error.empty() ? "the input " + description_ + " stopped" : error) +
          "; the last frame holds, retrying every second");
      lost = true;
      source_->Finish();
      source_.reset();
      if (!waitUntil(Clock::now() + std::chrono::seconds(1))) return;
      continue;
    }
    if (lost) Say(description_ + " is back");
    lost = false;
    Publish();
    published = true;
    if (!device_.empty()) continue;  // a webcam paces itself
    const auto now = Clock::now();
    due += period;
    if (due < now) due = now;  // behind: start the schedule again rather than rush
    if (!waitUntil(due)) return;
  }
}

}  // namespace zub::play
