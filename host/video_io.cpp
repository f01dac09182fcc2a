#include "host/video_io.h"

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

std::string FileArgument(const std::string& path) { return "file:" + path; }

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
  auto process = ChildProcess::Start(
      programs.ffprobe,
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

std::unique_ptr<VideoReader> VideoReader::Open(const FfmpegPrograms& programs, const std::string& path,
                                               const VideoInfo& info, double fps, long long maxFrames,
                                               std::string* error) {
  std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error"};
  // ffmpeg's own VP9 decoder drops the alpha side channel; libvpx keeps it.
  if (info.alpha && info.codec == "vp9") arguments.insert(arguments.end(), {"-c:v", "libvpx-vp9"});
  arguments.insert(arguments.end(), {"-i", FileArgument(path), "-map", "0:v:0", "-an", "-sn"});
  if (fps > 0) arguments.insert(arguments.end(), {"-r", FormatNumber(fps)});
  if (maxFrames > 0) arguments.insert(arguments.end(), {"-frames:v", std::to_string(maxFrames)});
  arguments.insert(arguments.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  std::unique_ptr<VideoReader> reader(new VideoReader());
  reader->process_ = ChildProcess::Start(programs.ffmpeg, arguments, ChildProcess::kOutput, error);
  if (!reader->process_) return nullptr;
  reader->width_ = info.width;
  reader->height_ = info.height;
  return reader;
}

VideoReader::~VideoReader() {
  if (process_) process_->Kill();
}

bool VideoReader::Next(std::vector<std::uint8_t>* rgba) {
  if (ended_ || !process_) return false;
  rgba->resize(static_cast<size_t>(width_) * height_ * 4);
  if (process_->Read(rgba->data(), rgba->size()) != rgba->size()) {
    ended_ = true;
    return false;
  }
  return true;
}

std::string VideoReader::Finish() {
  if (!process_) return "";
  // Stopped before the end on purpose: the decoder's complaint about the closed pipe is no fault.
  const bool early = !ended_;
  const int status = early ? process_->Kill() : process_->Wait();
  std::string complaint;
  if (!early && status != 0) {
    const std::string why = process_->ErrorTail();
    complaint = "ffmpeg could not decode the video (exit " + std::to_string(status) + ")" +
                (why.empty() ? "" : ": " + why);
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

bool CodecHasAlpha(VideoCodec codec) { return codec != VideoCodec::H264; }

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
  static const std::vector<std::string> vp9 = {"yuv420p", "yuva420p", "yuv422p", "yuv444p",
                                               "yuv420p10le", "yuv422p10le", "yuv444p10le"};
  static const std::vector<std::string> prores = {"yuva444p10le", "yuv444p10le"};
  return codec == VideoCodec::H264 ? h264 : codec == VideoCodec::VP9 ? vp9 : prores;
}

const char* CodecName(VideoCodec codec) {
  return codec == VideoCodec::H264 ? "h264" : codec == VideoCodec::VP9 ? "vp9" : "prores";
}

const std::vector<std::string> kX264Presets = {"ultrafast", "superfast", "veryfast", "faster", "fast",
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
  if (!choices.pixelFormat.empty() &&
      std::find(formats.begin(), formats.end(), choices.pixelFormat) == formats.end()) {
    return "unknown -pix_fmt '" + choices.pixelFormat + "' for " + name + " (valid: " + Listed(formats) + ")";
  }
  return "";
}

bool PixelFormatHasAlpha(VideoCodec codec, const std::string& pixelFormat) {
  return CodecHasAlpha(codec) && (pixelFormat.empty() || pixelFormat.rfind("yuva", 0) == 0);
}

std::unique_ptr<VideoWriter> VideoWriter::Open(const FfmpegPrograms& programs, const std::string& path,
                                               const std::string& container, VideoCodec codec, int width,
                                               int height, double fps, std::string* error,
                                               const EncoderChoices& choices) {
  const std::string crf = choices.crf >= 0 ? std::to_string(choices.crf) : codec == VideoCodec::VP9 ? "30" : "18";
  const std::string preset = choices.preset.empty() ? "medium" : choices.preset;
  const std::string pixelFormat = !choices.pixelFormat.empty()   ? choices.pixelFormat
                                  : codec == VideoCodec::H264    ? "yuv420p"
                                  : codec == VideoCodec::VP9     ? "yuva420p"
                                                                 : "yuva444p10le";
  std::vector<std::string> arguments = {"ffmpeg",    "-nostdin", "-hide_banner", "-v",     "error",
                                        "-f",        "rawvideo", "-pix_fmt",     "rgba",   "-s",
                                        std::to_string(width) + "x" + std::to_string(height),
                                        "-framerate", FormatNumber(fps), "-i", "pipe:0", "-an"};
  switch (codec) {
    case VideoCodec::H264:
      arguments.insert(arguments.end(),
                       {"-vf", "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "libx264", "-preset", preset,
                        "-crf", crf, "-pix_fmt", pixelFormat, "-colorspace", "bt709", "-color_primaries", "bt709",
                        "-color_trc", "bt709", "-color_range", "tv"});
      break;
    case VideoCodec::ProRes4444:
      arguments.insert(arguments.end(), {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", pixelFormat,
                                         "-vendor", "apl0"});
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
