// Where the frames come from: the built-in performer or test card, a still picture repeated, a numbered
// picture sequence, or a video file decoded by ffmpeg. Every source hands out premultiplied frames,
// rows bottom-up, fitted to the output size; only the current frame is held.
#ifndef ZUB_TOOLS_FFGL_RENDER_FRAME_SOURCE_H
#define ZUB_TOOLS_FFGL_RENDER_FRAME_SOURCE_H

#include <memory>
#include <string>

#include "host/host_gl.h"
#include "host/video_key.h"

namespace zub::render {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // What the input says about itself: 0 / -1 when it has no size, rate or length of its own.
  virtual int Width() const { return 0; }
  virtual int Height() const { return 0; }
  virtual double Fps() const { return 0; }
  virtual long long Frames() const { return -1; }
  // Whether Frames() is exact (false for a video whose container only gives a duration).
  virtual bool FramesExact() const { return true; }
  // Whether its frames carry an alpha channel of their own (a keyed figure, a cut-out picture).
  virtual bool HasAlpha() const { return false; }
  // Starts `seconds` in (frames at `fps` for a picture sequence); Frames() then counts what is left.
  // A still has no time and ignores it. False with a reason when that is past the end.
  virtual bool Seek(double /*seconds*/, double /*fps*/, std::string* /*error*/) { return true; }
  // The file whose audio goes with these frames: "" for inputs that have none (stills, sequences).
  virtual std::string AudioFile() const { return ""; }
  // Keys the frames (replacing their alpha); only a video decoded by ffmpeg can be keyed.
  virtual bool Key(const host::VideoKey& /*key*/, std::string* error) {
    *error = "--key works on a video file; " + Describe() + " is not one (--matte takes any input)";
    return false;
  }
  // Fixes the output size, rate and frame count; false with a reason when the input cannot start.
  virtual bool Start(int width, int height, double fps, long long frames, std::string* error) = 0;
  // The next frame; false at the end of the input, with `error` set when something went wrong.
  virtual bool Next(host::GLImage* frame, std::string* error) = 0;
  // The picture under the frame Next() gave last, before its key: its own colour, opaque (premultiplied
  // colour over black where it has an alpha of its own). Fitted as the frame is.
  virtual void Unkeyed(const host::GLImage& frame, host::GLImage* picture);
  // Stops the input; "" when all went well.
  virtual std::string Finish() { return ""; }
  virtual std::string Describe() const = 0;
};

// Opens what `-i` names: "" or ":performer", ":testcard", a printf pattern (frames/%04d.png), a PNG or
// JPEG still, or anything else as a video. `startNumber` < 0 finds a sequence's first number (0 or 1).
// Null with a one-line reason.
std::unique_ptr<FrameSource> OpenSource(const std::string& input, int startNumber, std::string* error);

// A printf-style frame pattern with one %d (optionally %0Nd) and any %% : the name of frame `number`.
// False when the pattern has no or more than one number, or another conversion.
bool FormatFramePattern(const std::string& pattern, long long number, std::string* name);
bool IsFramePattern(const std::string& text);

}  // namespace zub::render

#endif
