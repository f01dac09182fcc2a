#include "host/video_io.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace zub::host {

const char kFfmpegInstallHint[] = "install it with 'apt-get install ffmpeg'";

namespace {

std::string FormatNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "30000/1001" or "25" as a number; 0 when it is neither.
double ParseRate(const std::string& text) {
  const size_t slash = text.find('/');
  const double numerator = std::atof(text.substr(0, slash).c_str());
  if (slash == std::string::npos) return numerator;
  const double denominator = std::atof(text.substr(slash + 1).c_str());
  return denominator > 0 ? numerator / denominator : 0;
}

std::string FileArgument(const std::string& path) {
  return "file:" + path;
}

}  // namespace

bool FindFfmpeg(FfmpegPrograms* programs, std::string* error) {
  programs->ffmpeg = FindExecutable("ffmpeg");
  programs->ffprobe = FindExecutable("ffprobe");
  if (programs->ffmpeg.empty() || programs->ffprobe.empty()) {
    if (error) {
      *error = std::string(programs->ffmpeg.empty() ? "ffmpeg" : "ffprobe") +
               " is needed for video files but is not on PATH; " + kFfmpegInstallHint;
    }
    return false;
  }
  return true;
}

bool ProbeVideo(const FfmpegPrograms& programs, const std::string& path, VideoInfo* info, std::string* error) {
  auto process =
      ChildProcess::Start(programs.ffprobe,
                          {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=width,height,codec_name,pix_fmt,avg_frame_rate,r_frame_rate,nb_frames,duration:"
                           "stream_tags=alpha_mode:format=duration",
                           "-of", "default=noprint_wrappers=1", FileArgument(path)},
                          ChildProcess::kOutput, error);
  if (!process) return false;
  std::string text;
  char buffer[4096];
  for (size_t got; (got = process->Read(buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  const int status = process->Wait();
  if (status != 0) {
    const std::string why = process->ErrorTail(1);
    if (error) *error = "cannot read video '" + path + "': " + (why.empty() ? "ffprobe failed" : why);
    return false;
  }
  *info = VideoInfo();
  double averageRate = 0, nominalRate = 0;
  std::string pixelFormat;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Lower(line.substr(0, equals));
    const std::string value = line.substr(equals + 1);
    if (key == "width") info->width = std::atoi(value.c_str());
    if (key == "height") info->height = std::atoi(value.c_str());
    if (key == "codec_name") info->codec = value;
    if (key == "pix_fmt") pixelFormat = value;
    if (key == "avg_frame_rate") averageRate = ParseRate(value);
    if (key == "r_frame_rate") nominalRate = ParseRate(value);
    if (key == "nb_frames" && value != "N/A") info->frames = std::atoll(value.c_str());
    if (key == "duration" && value != "N/A" && info->duration <= 0) info->duration = std::atof(value.c_str());
    if (key == "tag:alpha_mode" && value == "1") info->alpha = true;
  }
  info->fps = averageRate > 0 ? averageRate : nominalRate;
  // Pixel formats with an alpha plane: yuva*, rgba, bgra, argb, abgr, ya8, gbrap...
  const std::string format = Lower(pixelFormat);
  if (format.find("yuva") == 0 || format.find("rgba") != std::string::npos ||
      format.find("bgra") != std::string::npos || format.find("argb") != std::string::npos ||
      format.find("abgr") != std::string::npos || format.find("ya") == 0 || format.find("gbrap") == 0 ||
      format.find("pal8") == 0) {
    info->alpha = true;
  }
  if (info->width <= 0 || info->height <= 0) {
    if (error) *error = "'" + path + "' has no video stream";
    return false;
  }
  if (info->frames < 0 && info->duration > 0 && info->fps > 0) {
    info->frames = static_cast<long long>(std::llround(info->duration * info->fps));
  }
  return true;
}

std::string ProbeAudioCodec(const FfmpegPrograms& programs, const std::string& path) {
  auto process =
      ChildProcess::Start(programs.ffprobe,
                          {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name",
                           "-of", "default=noprint_wrappers=1:nokey=1", FileArgument(path)},
                          ChildProcess::kOutput, nullptr);
  if (!process) return "";
  std::string text;
  char buffer[256];
  for (size_t got; (got = process->Read(buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  if (process->Wait() != 0) return "";
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text.substr(0, text.find('\n'));
}

namespace {

// Input seeking: `start` and `length` as options before the input they apply to.
void AddSpan(double start, double length, std::vector<std::string>* arguments) {
  if (start > 0) arguments->insert(arguments->end(), {"-ss", FormatNumber(start)});
  if (length > 0) arguments->insert(arguments->end(), {"-t", FormatNumber(length)});
}

// The difference key's background plate for the span of `path` the request reads, as a PNG at `plate`.
bool MakePlate(const FfmpegPrograms& programs, const std::string& path, const VideoInfo& info,
               const DecodeRequest& request, const std::string& plate, std::string* error) {
  double seconds = request.length > 0 ? request.length : info.duration - request.start;
  long long frames = info.fps > 0 && seconds > 0 ? std::llround(seconds * info.fps) : info.frames;
  if (request.maxFrames > 0 && request.fps > 0 && info.fps > 0) {
    frames = std::min(frames, std::llround(request.maxFrames * info.fps / request.fps));
  }
  std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error"};
  AddSpan(request.start, request.length, &arguments);
  arguments.insert(arguments.end(), {"-i", FileArgument(path), "-map", "0:v:0", "-vf", PlateFilter(frames), "-frames:v",
                                     "1", "-f", "image2", "-c:v", "png", "-y", FileArgument(plate)});
  auto process = ChildProcess::Start(programs.ffmpeg, arguments, ChildProcess::kNone, error);
  if (!process) return false;
  if (process->Wait() != 0) {
    const std::string why = process->ErrorTail();
    if (error)
      *error = "ffmpeg could not make the background plate of '" + path + "'" + (why.empty() ? "" : ": " + why);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<VideoReader> VideoReader::Open(const FfmpegPrograms& programs, const std::string& path,
                                               const VideoInfo& info, const DecodeRequest& request,
                                               std::string* error) {
  std::unique_ptr<VideoReader> reader(new VideoReader());
  std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error"};
  // ffmpeg's own VP9 decoder drops the alpha side channel; libvpx keeps it.
  if (info.alpha && info.codec == "vp9") arguments.insert(arguments.end(), {"-c:v", "libvpx-vp9"});
  AddSpan(request.start, request.length, &arguments);
  arguments.insert(arguments.end(), {"-i", FileArgument(path)});
  const std::string graph = KeyFilterGraph(request.key, info.height);
  if (request.key.kind == VideoKey::Kind::Difference) {
    // The caller's plate file is made once and kept; without one, the plate is a temporary of this reader.
    std::string plate = request.key.plate;
    if (plate.empty()) {
      char temporary[] = "/tmp/zub_plate_XXXXXX";
      const int fd = mkstemp(temporary);
      if (fd < 0) {
        if (error) *error = "cannot make a temporary file for the background plate";
        return nullptr;
      }
      close(fd);
      plate = reader->plate_ = temporary;
    }
    if ((!reader->plate_.empty() || access(plate.c_str(), F_OK) != 0) &&
        !MakePlate(programs, path, info, request, plate, error)) {
      std::remove(plate.c_str());  // none half made is kept
      return nullptr;
    }
    arguments.insert(arguments.end(), {"-loop", "1", "-f", "image2", "-c:v", "png", "-i", FileArgument(plate)});
  }
  if (graph.empty()) {
    arguments.insert(arguments.end(), {"-map", "0:v:0"});
  } else {
    arguments.insert(arguments.end(), {"-filter_complex", graph, "-map", "[keyed]"});
  }
  arguments.insert(arguments.end(), {"-an", "-sn"});
  if (request.fps > 0) arguments.insert(arguments.end(), {"-r", FormatNumber(request.fps)});
  if (request.maxFrames > 0) arguments.insert(arguments.end(), {"-frames:v", std::to_string(request.maxFrames)});
  arguments.insert(arguments.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  reader->process_ = ChildProcess::Start(programs.ffmpeg, arguments, ChildProcess::kOutput, error);
  if (!reader->process_) return nullptr;
  reader->width_ = info.width;
  reader->height_ = info.height;
  return reader;
}

VideoReader::~VideoReader() {
  if (process_) process_->Kill();
  if (!plate_.empty()) std::remove(plate_.c_str());
}

bool VideoReader::Next(std::vector<std::uint8_t>* rgba) {
  if (ended_ || !process_) return false;
  rgba->resize(static_cast<size_t>(width_) * height_ * 4);
  if (process_->Read(rgba->data(), rgba->size()) != rgba->size()) {
    ended_ = true;
    return false;
  }
  ++frames_;
  return true;
}

std::string VideoReader::Finish() {
  if (!process_) return "";
  // Stopped before the end on purpose: the decoder's complaint about the closed pipe is no fault.
  const bool early = !ended_;
  const int status = early ? process_->Kill() : process_->Wait();
  std::string complaint;
  const std::string why = early ? "" : process_->ErrorTail();
  if (!early && status != 0) {
    complaint =
        "ffmpeg could not decode the video (exit " + std::to_string(status) + ")" + (why.empty() ? "" : ": " + why);
  } else if (!why.empty()) {
    // At -v error the decoder writes only errors: a damaged or cut file decodes up to the damage, ends
    // there and still exits 0.
    complaint = "the video ends in a decoding error after " + std::to_string(frames_) + " frame" +
                (frames_ == 1 ? "" : "s") + ": " + why;
  }
  process_.reset();
  return complaint;
}

bool ParseVideoCodec(const std::string& name, VideoCodec* codec) {
  const std::string key = Lower(name);
  if (key == "h264" || key == "x264" || key == "avc") {
    *codec = VideoCodec::H264;
  } else if (key == "prores" || key == "prores4444" || key == "prores_4444") {
    *codec = VideoCodec::ProRes4444;
  } else if (key == "vp9") {
    *codec = VideoCodec::VP9;
  } else {
    return false;
  }
  return true;
}

bool CodecHasAlpha(VideoCodec codec) {
  return codec != VideoCodec::H264;
}

std::string VideoContainerFor(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  const std::string extension = Lower(path.substr(dot + 1));
  if (extension == "mp4" || extension == "m4v") return "mp4";
  if (extension == "mov") return "mov";
  if (extension == "mkv") return "matroska";
  if (extension == "webm") return "webm";
  return "";
}

std::string CheckCodecAndContainer(VideoCodec codec, const std::string& container, int width, int height) {
  if (codec == VideoCodec::H264 && container == "webm") return "H.264 cannot go into .webm; use --codec vp9";
  if (codec == VideoCodec::ProRes4444 && (container == "mp4" || container == "webm")) {
    return "ProRes goes into .mov or .mkv";
  }
  // .mov takes no VP9 at all, and .mp4 would drop the alpha, which only Matroska carries beside VP9.
  if (codec == VideoCodec::VP9 && (container == "mp4" || container == "mov")) {
    return "VP9 with alpha goes into .webm or .mkv; for ." + container + " use --codec prores" +
           (container == "mp4" ? " in .mov, or h264" : " or h264");
  }
  if (codec == VideoCodec::H264 && (width % 2 != 0 || height % 2 != 0)) {
    return "H.264 (yuv420p) needs an even width and height, not " + std::to_string(width) + "x" +
           std::to_string(height);
  }
  return "";
}

namespace {

// The pixel formats each encoder takes, as `ffmpeg -h encoder=NAME` lists them (the ones worth asking for).
const std::vector<std::string>& PixelFormats(VideoCodec codec) {
  static const std::vector<std::string> h264 = {"yuv420p",     "yuv422p",     "yuv444p",
                                                "yuv420p10le", "yuv422p10le", "yuv444p10le"};
  static const std::vector<std::string> vp9 = {"yuv420p",     "yuva420p",    "yuv422p",    "yuv444p",
                                               "yuv420p10le", "yuv422p10le", "yuv444p10le"};
  static const std::vector<std::string> prores = {"yuva444p10le", "yuv444p10le"};
  return codec == VideoCodec::H264 ? h264 : codec == VideoCodec::VP9 ? vp9 : prores;
}

const char* CodecName(VideoCodec codec) {
  return codec == VideoCodec::H264 ? "h264" : codec == VideoCodec::VP9 ? "vp9" : "prores";
}

const std::vector<std::string> kX264Presets = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                               "medium",    "slow",      "slower",   "veryslow", "placebo"};

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

std::string CheckEncoderChoices(VideoCodec codec, const EncoderChoices& choices) {
  const std::string name = CodecName(codec);
  if (choices.crf >= 0) {
    const int most = codec == VideoCodec::H264 ? 51 : codec == VideoCodec::VP9 ? 63 : -1;
    if (most < 0) return "-crf is for h264 and vp9; ProRes has no quality number";
    if (choices.crf > most) {
      return "-crf " + std::to_string(choices.crf) + " is beyond " + name + "'s 0 to " + std::to_string(most);
    }
  }
  if (!choices.preset.empty()) {
    if (codec != VideoCodec::H264) return "-preset is for h264 (x264's speed presets), not " + name;
    if (std::find(kX264Presets.begin(), kX264Presets.end(), choices.preset) == kX264Presets.end()) {
      return "unknown -preset '" + choices.preset + "' for h264 (valid: " + Listed(kX264Presets) +
             "; a parameter preset file is --preset)";
    }
  }
  const auto& formats = PixelFormats(codec);
  if (!choices.pixelFormat.empty() && std::find(formats.begin(), formats.end(), choices.pixelFormat) == formats.end()) {
    return "unknown -pix_fmt '" + choices.pixelFormat + "' for " + name + " (valid: " + Listed(formats) + ")";
  }
  return "";
}

bool PixelFormatHasAlpha(VideoCodec codec, const std::string& pixelFormat) {
  return CodecHasAlpha(codec) && (pixelFormat.empty() || pixelFormat.rfind("yuva", 0) == 0);
}

std::unique_ptr<VideoWriter> VideoWriter::Open(const FfmpegPrograms& programs, const std::string& path,
                                               const std::string& container, VideoCodec codec, int width, int height,
                                               double fps, const AudioTrack& audio, std::string* error,
                                               const EncoderChoices& choices) {
  const std::string crf = choices.crf >= 0 ? std::to_string(choices.crf) : codec == VideoCodec::VP9 ? "30" : "18";
  const std::string preset = choices.preset.empty() ? "medium" : choices.preset;
  const std::string pixelFormat = !choices.pixelFormat.empty() ? choices.pixelFormat
                                  : codec == VideoCodec::H264  ? "yuv420p"
                                  : codec == VideoCodec::VP9   ? "yuva420p"
                                                               : "yuva444p10le";
  std::vector<std::string> arguments = {"ffmpeg",
                                        "-nostdin",
                                        "-hide_banner",
                                        "-v",
                                        "error",
                                        "-f",
                                        "rawvideo",
                                        "-pix_fmt",
                                        "rgba",
                                        "-s",
                                        std::to_string(width) + "x" + std::to_string(height),
                                        "-framerate",
                                        FormatNumber(fps),
                                        "-i",
                                        "pipe:0"};
  if (audio.path.empty()) {
    arguments.insert(arguments.end(), {"-map", "0:v", "-an"});
  } else {
    AddSpan(audio.start, audio.length, &arguments);
    arguments.insert(arguments.end(), {"-i", FileArgument(audio.path), "-map", "0:v", "-map", "1:a:0", "-shortest"});
    arguments.insert(arguments.end(), {"-c:a"});
    const std::string& a = audio.codec;
    if (container == "matroska" ||
        ((container == "mp4" || container == "mov") && (a == "aac" || a == "mp3" || a == "alac")) ||
        (container == "webm" && (a == "opus" || a == "vorbis"))) {
      arguments.push_back("copy");
      // A seek lands on the video's keyframe before the start, and the audio copied from there would come
      // out ahead of the span: .mp4 and .mov cut it with an edit list, Matroska has none, so the packets
      // before the start are dropped.
      if (audio.start > 0 && (container == "matroska" || container == "webm")) {
        arguments.insert(arguments.end(), {"-copypriorss:a", "0"});
      }
    } else if (container == "webm") {
      arguments.insert(arguments.end(), {"libopus", "-b:a", "128k"});
    } else {
      arguments.insert(arguments.end(), {"aac", "-b:a", "192k"});
    }
  }
  switch (codec) {
    case VideoCodec::H264:
      arguments.insert(arguments.end(),
                       {"-vf", "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "libx264", "-preset", preset,
                        "-crf", crf, "-pix_fmt", pixelFormat, "-colorspace", "bt709", "-color_primaries", "bt709",
                        "-color_trc", "bt709", "-color_range", "tv"});
      break;
    case VideoCodec::ProRes4444:
      arguments.insert(arguments.end(),
                       {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", pixelFormat, "-vendor", "apl0"});
      break;
    case VideoCodec::VP9:
      arguments.insert(arguments.end(), {"-c:v", "libvpx-vp9", "-pix_fmt", pixelFormat, "-crf", crf, "-b:v", "0",
                                         "-deadline", "good", "-cpu-used", "4", "-row-mt", "1"});
      break;
  }
  if (container == "mp4" || container == "mov") arguments.insert(arguments.end(), {"-movflags", "+faststart"});
  arguments.insert(arguments.end(), {"-f", container, "-y", FileArgument(path)});
  std::unique_ptr<VideoWriter> writer(new VideoWriter());
  writer->process_ = ChildProcess::Start(programs.ffmpeg, arguments, ChildProcess::kInput, error);
  if (!writer->process_) return nullptr;
  writer->frameBytes_ = static_cast<size_t>(width) * height * 4;
  return writer;
}

VideoWriter::~VideoWriter() {
  if (process_) process_->Kill();
}

bool VideoWriter::Write(const std::vector<std::uint8_t>& rgba, std::string* error) {
  if (process_ && rgba.size() == frameBytes_ && process_->Write(rgba.data(), rgba.size())) return true;
  if (error) {
    std::string why;
    if (process_) {
      process_->Kill();
      why = process_->ErrorTail();
    }
    *error = "ffmpeg stopped taking frames" + (why.empty() ? std::string() : ": " + why);
  }
  return false;
}

bool VideoWriter::Finish(std::string* error) {
  if (!process_) return false;
  process_->CloseInput();
  const int status = process_->Wait();
  if (status != 0) {
    const std::string why = process_->ErrorTail();
    if (error) {
      *error = "ffmpeg could not encode (exit " + std::to_string(status) + ")" + (why.empty() ? "" : ": " + why);
    }
    process_.reset();
    return false;
  }
  process_.reset();
  return true;
}

}  // namespace zub::host
