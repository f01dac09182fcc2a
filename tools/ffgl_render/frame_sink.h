// Where the frames go: one PNG (the last frame), a numbered PNG per frame, a video encoded by ffmpeg, or
// a contact sheet of a few frames. Every file is written under a temporary name and renamed when
// complete, so a file under the asked name is always whole.
#ifndef ZUB_TOOLS_FFGL_RENDER_FRAME_SINK_H
#define ZUB_TOOLS_FFGL_RENDER_FRAME_SINK_H

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_gl.h"
#include "host/video_io.h"

namespace zub::render {

struct OutputSettings {
  int width = 0;
  int height = 0;
  double fps = 30;
  long long frames = 1;  // expected; a video input may end sooner
  // A part of a render (--part) writes frames [partFirst, partEnd) of the whole; partEnd 0 = the whole.
  // A sequence then only minds its own numbers: other parts may be writing the rest into the same folder.
  long long partFirst = 0;
  long long partEnd = 0;
  bool framesExact = true;
  std::string codec;                               // "" = by container
  host::EncoderChoices encoder;                    // -crf, -preset, -pix_fmt
  std::optional<std::array<float, 3>> background;  // flatten onto this colour
  bool overwrite = false;
  int sheetFrames = 6;
  int sheetTileWidth = 320;
  host::AudioTrack audio;  // the input's audio for a video output; its path "" = none
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // `frame` is premultiplied, rows bottom-up.
  virtual bool Write(const host::GLImage& frame, long long index, std::string* error) = 0;
  // Completes the output after the last frame; false with a reason.
  virtual bool Finish(std::string* error) = 0;
  // Removes whatever temporary files are left (after a failure or an interrupt).
  virtual void Abandon() {}
  // What stays written when the render stops part way: "" for outputs that leave nothing behind, else
  // which complete files remain (a sequence's frames).
  virtual std::string Kept() const { return ""; }
  virtual std::string Describe() const = 0;
};

// By the name: a pattern with %d (PNG per frame), .png (the last frame), .mp4/.mov/.mkv/.webm (video).
// Checks before any frame is drawn that the output can be made: directory, overwriting, a probe file under
// the temporary name, codec (a known name even for PNGs), ffmpeg.
std::unique_ptr<FrameSink> OpenOutput(const std::string& path, const OutputSettings& settings, std::string* error);

// Removes the temporary files of the video outputs still being written, at once: for a second Ctrl-C,
// from its signal handler (it only calls unlink).
void RemoveTemporaryFilesNow();

// A PNG of `settings.sheetFrames` frames spread evenly over the clip, small, in rows of three.
std::unique_ptr<FrameSink> OpenContactSheet(const std::string& path, const OutputSettings& settings,
                                            std::string* error);

// A wedge sheet: the same clip rendered once a label, each pass's last frame a tile with its label under it.
class WedgeSheet : public FrameSink {
 public:
  // After each pass's frames, in the labels' order.
  virtual void EndPass() = 0;
};
std::unique_ptr<WedgeSheet> OpenWedgeSheet(const std::string& path, const OutputSettings& settings,
                                           std::vector<std::string> labels, std::string* error);

}  // namespace zub::render

#endif
