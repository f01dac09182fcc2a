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
#include "host/video_key.h"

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
  double fps = 0;         // average frame rate, or the nominal one when that is unknown
  long long frames = -1;  // -1 when the container does not say
  double duration = 0;    // seconds, 0 when unknown
  std::string codec;
  bool alpha = false;  // the stream carries an alpha channel
};
bool ProbeVideo(const FfmpegPrograms& programs, const std::string& path, VideoInfo* info, std::string* error);

// What a decoder is asked for beyond the frames themselves.
struct DecodeRequest {
  double fps = 0;           // > 0 resamples to that rate (frames dropped or repeated)
  long long maxFrames = 0;  // > 0 stops after that many
  double start = 0;         // seconds into the file (ffmpeg's input seeking)
  double length = 0;        // > 0 reads only that many seconds
  VideoKey key;             // a key whose matte replaces the frames' alpha
};

// Decodes the first video stream to straight-alpha RGBA frames at the file's own size, rows top-down.
class VideoReader {
 public:
  static std::unique_ptr<VideoReader> Open(const FfmpegPrograms& programs, const std::string& path,
                                           const VideoInfo& info, const DecodeRequest& request, std::string* error);
  ~VideoReader();
  // Fills `rgba` with the next frame; false at the end of the stream or on error (see Finish).
  bool Next(std::vector<std::uint8_t>* rgba);
  // Stops the decoder; "" when it ended cleanly or was stopped early on purpose, otherwise its complaint
  // (a decoder that failed, or a stream that ended in a decoding error, with the frames read before it).
  std::string Finish();

 private:
  VideoReader() = default;
  std::unique_ptr<ChildProcess> process_;
  std::string plate_;  // the difference key's background picture, a temporary file
  int width_ = 0;
  int height_ = 0;
  long long frames_ = 0;
  bool ended_ = false;
};

// The first audio stream's codec name ("aac", "opus", ...); "" when the file has no audio.
std::string ProbeAudioCodec(const FfmpegPrograms& programs, const std::string& path);

// An input's audio for an encoder: `length` seconds from `start` of `path`'s first audio stream.
struct AudioTrack {
  std::string path;   // "" = no audio
  std::string codec;  // as ProbeAudioCodec gives it: copied when the container takes it, else encoded
  double start = 0;
  double length = 0;
};

enum class VideoCodec { H264, ProRes4444, VP9 };
// "h264", "prores", "vp9"; false when unknown.
bool ParseVideoCodec(const std::string& name, VideoCodec* codec);
bool CodecHasAlpha(VideoCodec codec);
// The container for a file name by its extension (mp4, mov, mkv, webm), "" when it is not a video name.
std::string VideoContainerFor(const std::string& path);
// "" when the codec can go into the container, otherwise why not (checked before ffmpeg starts).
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

// Encodes straight-alpha RGBA frames (rows top-down) into `path` with ffmpeg, with `audio` beside them
// when it names a file (cut to the frames written when they end sooner).
class VideoWriter {
 public:
  static std::unique_ptr<VideoWriter> Open(const FfmpegPrograms& programs, const std::string& path,
                                           const std::string& container, VideoCodec codec, int width, int height,
                                           double fps, const AudioTrack& audio, std::string* error,
                                           const EncoderChoices& choices = {});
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
