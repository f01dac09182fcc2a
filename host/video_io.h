// Video files through the ffmpeg command-line programs, run as child processes without a shell:
// ffprobe for a file's size, rate and length; ffmpeg decoding to raw RGBA frames on a pipe, and encoding
// raw RGBA frames from a pipe. File names are passed with the "file:" protocol, so a name is only ever
// a local path.
#ifndef ZUB_HOST_VIDEO_IO_H
#define ZUB_HOST_VIDEO_IO_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/child_process.h"

namespace zub::host {

// How to get the ffmpeg programs, for messages.
extern const char kFfmpegInstallHint[];

// The ffmpeg and ffprobe executables on PATH; false with a reason (and the install hint) when either is
// missing.
struct FfmpegPrograms {
  std::string ffmpeg;
  std::string ffprobe;
};
bool FindFfmpeg(FfmpegPrograms* programs, std::string* error);

struct VideoInfo {
  int width = 0;
  int height = 0;
  double fps = 0;          // average frame rate, or the nominal one when that is unknown
  long long frames = -1;   // -1 when the container does not say
  double duration = 0;     // seconds, 0 when unknown
  std::string codec;
  bool alpha = false;      // the stream carries an alpha channel
};
bool ProbeVideo(const FfmpegPrograms& programs, const std::string& path, VideoInfo* info, std::string* error);

// Decodes the first video stream to straight-alpha RGBA frames at the file's own size, rows top-down.
class VideoReader {
 public:
  // `fps` > 0 resamples to that rate (frames dropped or repeated); `maxFrames` > 0 stops after that many.
  static std::unique_ptr<VideoReader> Open(const FfmpegPrograms& programs, const std::string& path,
                                           const VideoInfo& info, double fps, long long maxFrames,
                                           std::string* error);
  ~VideoReader();
  // Fills `rgba` with the next frame; false at the end of the stream or on error (see Finish).
  bool Next(std::vector<std::uint8_t>* rgba);
  // Stops the decoder; "" when it ended cleanly or was stopped early on purpose, otherwise its complaint.
  std::string Finish();

 private:
  VideoReader() = default;
  std::unique_ptr<ChildProcess> process_;
  int width_ = 0;
  int height_ = 0;
  bool ended_ = false;
};

enum class VideoCodec { H264, ProRes4444, VP9 };
// "h264", "prores", "vp9"; false when unknown.
bool ParseVideoCodec(const std::string& name, VideoCodec* codec);
bool CodecHasAlpha(VideoCodec codec);
// The container for a file name by its extension (mp4, mov, mkv, webm), "" when it is not a video name.
std::string VideoContainerFor(const std::string& path);
// "" when the codec can go into the container, otherwise why not.
std::string CheckCodecAndContainer(VideoCodec codec, const std::string& container, int width, int height);

// What a user may ask of the encoder, ffmpeg's way: quality (-crf), speed (-preset), pixel format
// (-pix_fmt); empty or -1 = the codec's defaults (h264: crf 18, medium, yuv420p; vp9: crf 30, yuva420p;
// prores: yuva444p10le).
struct EncoderChoices {
  int crf = -1;
  std::string preset;
  std::string pixelFormat;
};
// "" when the codec takes these choices, otherwise why not, with the valid ones.
std::string CheckEncoderChoices(VideoCodec codec, const EncoderChoices& choices);
// Whether the codec's output keeps alpha with this pixel format ("" = its default).
bool PixelFormatHasAlpha(VideoCodec codec, const std::string& pixelFormat);

// Encodes straight-alpha RGBA frames (rows top-down) into `path` with ffmpeg.
class VideoWriter {
 public:
  static std::unique_ptr<VideoWriter> Open(const FfmpegPrograms& programs, const std::string& path,
                                           const std::string& container, VideoCodec codec, int width, int height,
                                           double fps, std::string* error, const EncoderChoices& choices = {});
  ~VideoWriter();
  bool Write(const std::vector<std::uint8_t>& rgba, std::string* error);
  // Closes the pipe and waits for ffmpeg; false with its complaint when it did not finish cleanly.
  bool Finish(std::string* error);

 private:
  VideoWriter() = default;
  std::unique_ptr<ChildProcess> process_;
  size_t frameBytes_ = 0;
};

}  // namespace zub::host

#endif
