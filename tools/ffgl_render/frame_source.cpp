/*
 * Turns an input name into a stream of frames: a drawn performer, a test card, a still picture,
 * numbered pictures, or a video decoded through ffmpeg. OpenSource picks the class and reports bad
 * input early; Seek and Key come next if wanted, then Start fixes the output size, and Next
 * delivers one frame a call. Pictures and video frames pass through FitPremultiplied to reach that
 * size. FormatFramePattern is the one place where a frame pattern becomes a file name, and the
 * finding of frames and gaps relies on it.
 */
#include "tools/ffgl_render/frame_source.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/image_io.h"
#include "host/video_io.h"
#include "tools/ffgl_render/performer.h"
#include "tools/ffgl_render/picture.h"

namespace zub::render {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether a picture has any pixel that is not opaque.
bool AnyTransparent(const host::PngImage& picture) {
  // Pixels are four bytes with alpha last, so the walk starts at byte 3.
  for (size_t i = 3; i < picture.rgba.size(); i += 4) {
    if (picture.rgba[i] != 255) return true;
  }
  return false;
}

// %g drops trailing zeros, so 2.5 prints as "2.5" and 30 as "30"; the messages use it for frame
// rates too.
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

class PerformerSource : public FrameSource {
 public:
  bool HasAlpha() const override { return true; }
  bool Seek(double seconds, double fps, std::string*) override {
    // Seeking to 1.5 s at 30 fps sets index 45, which Next draws at 45/30 = 1.5 s.
    index_ = std::llround(seconds * fps);
    return true;
  }
  bool Start(int width, int height, double fps, long long, std::string*) override {
    width_ = width;
    height_ = height;
    fps_ = fps;
    return true;
  }
  bool Next(host::GLImage* frame, std::string*) override {
    // The time is worked out from the frame index rather than added up, so rounding errors do not
    // build up over a long clip. There is no end: Next goes on for as long as it is called.
    DrawPerformer(static_cast<double>(index_++) / fps_, width_, height_, frame);
    return true;
  }
  std::string Describe() const override { return "the built-in performer"; }

 private:
  int width_ = 0, height_ = 0;
  double fps_ = 30;
  long long index_ = 0;
};

class TestCardSource : public FrameSource {
 public:
  bool Start(int width, int height, double, long long, std::string*) override {
    // Drawn once for the size asked; Next hands out copies.
    card_ = TestCard(width, height);
    return true;
  }
  bool Next(host::GLImage* frame, std::string*) override {
    *frame = card_;
    return true;
  }
  std::string Describe() const override { return "the built-in test card"; }

 private:
  host::GLImage card_;
};

class StillSource : public FrameSource {
 public:
  // alpha_ is declared after picture_, so it is computed from the member that already holds the
  // pixels, not from the moved-out parameter.
  StillSource(std::string path, host::PngImage picture)
      : path_(std::move(path)), picture_(std::move(picture)), alpha_(AnyTransparent(picture_)) {}
  bool HasAlpha() const override { return alpha_; }
  int Width() const override { return picture_.width; }
  int Height() const override { return picture_.height; }
  long long Frames() const override { return 1; }
  bool Start(int width, int height, double, long long, std::string*) override {
    FitPremultiplied(picture_.rgba.data(), picture_.width, picture_.height, width, height, &frame_);
    // Only the fitted frame is needed from here on, so the original's memory is given up. Width
    // and Height must therefore be read before Start, and Start can run only once.
    picture_ = host::PngImage();
    return true;
  }
  // Gives the same frame on every call and does not end, although Frames says 1; the caller
  // decides how long the still lasts.
  bool Next(host::GLImage* frame, std::string*) override {
    *frame = frame_;
    return true;
  }
  std::string Describe() const override { return "'" + path_ + "'"; }

 private:
  std::string path_;
  host::PngImage picture_;
  bool alpha_ = false;
  host::GLImage frame_;
};

class SequenceSource : public FrameSource {
 public:
  // Whether the sequence has alpha is judged by its first picture alone, as the others have not
  // been read yet.
  SequenceSource(std::string pattern, long long first, long long count, host::PngImage firstPicture)
      : pattern_(std::move(pattern)),
        first_(first),
        count_(count),
        firstPicture_(std::move(firstPicture)),
        alpha_(AnyTransparent(firstPicture_)) {}
  int Width() const override { return firstPicture_.width; }
  int Height() const override { return firstPicture_.height; }
  long long Frames() const override { return count_ - index_; }
  bool HasAlpha() const override { return alpha_; }
  bool Seek(double seconds, double fps, std::string* error) override {
    // At 24 fps, 1.5 s skips 36 frames, so a sequence numbered from 1 goes on with file 37. With
    // 48 frames, 2 s gives 48 and is refused, since the last index is 47.
    const long long skip = std::llround(seconds * fps);
    if (skip >= count_) {
      *error = "-ss " + Seconds(seconds) + " is past the end of " + Describe() + " (" + std::to_string(count_) +
               " frames at " + Seconds(fps) + " fps)";
      return false;
    }
    index_ = skip;
    return true;
  }
  bool Start(int width, int height, double, long long, std::string*) override {
    width_ = width;
    height_ = height;
    return true;
  }
  bool Next(host::GLImage* frame, std::string* error) override {
    // The end of the sequence returns false without touching `error`, unlike a picture that cannot
    // be read.
    if (index_ >= count_) return false;
    std::string name;
    FormatFramePattern(pattern_, first_ + index_, &name);
    // The first picture was already decoded while opening, so it is used here instead of being
    // read twice. After a Seek it does not apply, and the file is read.
    if (index_ == 0 && !firstPicture_.rgba.empty()) {
      picture_ = std::move(firstPicture_);
      firstPicture_ = host::PngImage();
    } else if (!host::ReadStill(name, &picture_, error)) {
      return false;
    }
    // Moves on only after a successful read.
    ++index_;
    FitPremultiplied(picture_.rgba.data(), picture_.width, picture_.height, width_, height_, frame);
    return true;
  }
  std::string Describe() const override { return "'" + pattern_ + "'"; }

 private:
  std::string pattern_;
  long long first_ = 0, count_ = 0, index_ = 0;
  host::PngImage firstPicture_;  // read while opening, for the size
  bool alpha_ = false;
  host::PngImage picture_;
  int width_ = 0, height_ = 0;
};

class VideoSource : public FrameSource {
 public:
  VideoSource(std::string path, host::FfmpegPrograms programs, host::VideoInfo info)
      : path_(std::move(path)), programs_(std::move(programs)), info_(info) {}
  int Width() const override { return info_.width; }
  int Height() const override { return info_.height; }
  double Fps() const override { return info_.fps; }
  long long Frames() const override {
    // A negative count means unknown and is passed on as -1. Otherwise the part skipped by Seek is
    // taken off: 300 frames at 30 fps with a start of 2 s leave 240, and never less than 0.
    return info_.frames < 0 ? -1 : std::max(0LL, info_.frames - std::llround(request_.start * info_.fps));
  }
  bool FramesExact() const override { return false; }
  bool HasAlpha() const override { return info_.alpha || request_.key.kind != host::VideoKey::Kind::None; }
  bool Seek(double seconds, double, std::string* error) override {
    // An unknown duration, 0 or less, lets any start time through.
    if (info_.duration > 0 && seconds >= info_.duration) {
      *error = "-ss " + Seconds(seconds) + " is past the end of " + Describe() + " (" + Seconds(info_.duration) + " s)";
      return false;
    }
    // Only noted here: the reader is opened in Start with the whole request, so Seek and Key have
    // no effect on a reader already open.
    request_.start = seconds;
    return true;
  }
  std::string AudioFile() const override { return path_; }
  bool Key(const host::VideoKey& key, std::string*) override {
    request_.key = key;
    return true;
  }
  bool Start(int width, int height, double fps, long long frames, std::string* error) override {
    width_ = width;
    height_ = height;
    // A clip of 29.97003 fps asked for at 29.97 differs by less than 0.001 and keeps its own
    // frames, while 30 is resampled. So is a clip whose rate is unknown. A request rate of 0
    // stands for no resampling.
    const bool resample = info_.fps <= 0 || std::abs(fps - info_.fps) > 1e-3;
    request_.fps = resample ? fps : 0;
    request_.maxFrames = frames;
    reader_ = host::VideoReader::Open(programs_, path_, info_, request_, error);
    return reader_ != nullptr;
  }
  bool Next(host::GLImage* frame, std::string*) override {
    // raw_ keeps the decoded frame at the clip's own size after this call, because Unkeyed needs
    // it again.
    if (!reader_ || !reader_->Next(&raw_)) return false;
    FitPremultiplied(raw_.data(), info_.width, info_.height, width_, height_, frame);
    return true;
  }
  // Must follow the Next that produced `frame`, before another call replaces raw_. In the
  // premultiplied frame the keyed-out colour is already lost, so the picture is fitted again from
  // the decoded pixels, whose matte is overwritten on the way.
  void Unkeyed(const host::GLImage& frame, host::GLImage* picture) override {
    if (request_.key.kind == host::VideoKey::Kind::None) {
      FrameSource::Unkeyed(frame, picture);
      return;
    }
    // The key's matte is the alpha of straight colour: the colour under it is the clip's own.
    for (size_t i = 3; i < raw_.size(); i += 4) raw_[i] = 255;
    FitPremultiplied(raw_.data(), info_.width, info_.height, width_, height_, picture);
    for (size_t i = 3; i < picture->rgba.size(); i += 4) picture->rgba[i] = 255;
  }
  // Gives an empty string when Start has not opened a reader.
  std::string Finish() override { return reader_ ? reader_->Finish() : ""; }
  std::string Describe() const override { return "'" + path_ + "'"; }

 private:
  std::string path_;
  host::FfmpegPrograms programs_;
  host::VideoInfo info_;
  host::DecodeRequest request_;
  std::unique_ptr<host::VideoReader> reader_;
  std::vector<std::uint8_t> raw_;
  int width_ = 0, height_ = 0;
};

// The lowest frame number above `missing` that exists in the folder of a sequence (numbered in its file
// names, not its folders), or -1 when none does: a sequence that stops at `missing` has a gap.
long long NextFrameAfterGap(const std::string& pattern, long long missing) {
  const size_t slash = pattern.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  const size_t percent = file.find('%');
  // The split below needs the number's own % to be the first one in the file name; otherwise no
  // gap is looked for.
  if (percent == std::string::npos || file.compare(percent, 2, "%%") == 0 || folder.find('%') != std::string::npos) {
    return -1;
  }
  // The file name around its number: a prefix and a suffix with any %% already as %.
  const size_t conversion = file.find('d', percent);
  std::string prefix, suffix;
  // A 0 is formatted in the number's place and then cut off: "shot%04d.png" gives "shot0" and
  // "0.png", so the prefix is "shot" and the suffix ".png".
  FormatFramePattern(file.substr(0, percent) + "%d", 0, &prefix);
  prefix.pop_back();
  FormatFramePattern("%d" + file.substr(conversion + 1), 0, &suffix);
  suffix.erase(0, 1);
  long long lowest = -1;
  DIR* directory = opendir(folder.c_str());
  if (!directory) return -1;
  while (dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    // The name must be longer than prefix and suffix together, so that at least one digit is left
    // and the two cannot overlap.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long long number = std::atoll(digits.c_str());
    std::string expected;
    // The number counts only if the pattern's own spelling of it exists: "shot7.png" yields 7, but
    // "%04d" asks for "shot0007.png".
    if (number > missing && (lowest < 0 || number < lowest) && FormatFramePattern(pattern, number, &expected) &&
        IsRegularFile(expected)) {
      lowest = number;
    }
  }
  closedir(directory);
  return lowest;
}

}  // namespace

void FrameSource::Unkeyed(const host::GLImage& frame, host::GLImage* picture) {
  picture->width = frame.width;
  picture->height = frame.height;
  // The colours stay premultiplied, so making them opaque shows the frame as it looks over black.
  picture->rgba = frame.rgba;
  for (size_t i = 3; i < picture->rgba.size(); i += 4) picture->rgba[i] = 255;
}

// Copies plain text, turns %% into % and puts the number in for %d or %0Nd: 7 with "a%04d.png"
// gives "a0007.png". Returns false and leaves `name` alone unless the pattern has exactly one
// number.
bool FormatFramePattern(const std::string& pattern, long long number, std::string* name) {
  std::string out;
  int numbers = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    const bool zero = j < pattern.size() && pattern[j] == '0';
    int digits = 0;
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) {
      digits = digits * 10 + (pattern[j] - '0');
      // Checked after each digit, so the width cannot overflow an int and the padded number fits
      // in the 48 bytes below.
      if (digits > 18) return false;
      ++j;
    }
    if (j >= pattern.size() || pattern[j] != 'd') return false;
    char text[48];
    // Without a width, digits is 0 and the number is printed unpadded; "%4d" pads with spaces.
    std::snprintf(text, sizeof text, zero ? "%0*lld" : "%*lld", digits, number);
    out += text;
    ++numbers;
    i = j;
  }
  if (numbers != 1) return false;
  *name = out;
  return true;
}

// A name with only %% is no pattern, since it holds no number.
bool IsFramePattern(const std::string& text) {
  std::string ignored;
  return text.find('%') != std::string::npos && FormatFramePattern(text, 0, &ignored);
}

std::unique_ptr<FrameSource> OpenSource(const std::string& input, int startNumber, std::string* error) {
  if (input.empty() || input == ":performer") return std::make_unique<PerformerSource>();
  if (input == ":testcard") return std::make_unique<TestCardSource>();
  if (input[0] == ':') {
    *error = "unknown built-in input '" + input + "' (there are :performer and :testcard)";
    return nullptr;
  }
  if (input.find('%') != std::string::npos) {
    std::string name;
    if (!FormatFramePattern(input, 0, &name)) {
      *error = "'" + input + "' is not a frame pattern: it needs exactly one %d or %0Nd (and %% for a percent sign)";
      return nullptr;
    }
    long long first = startNumber;
    // A negative start number means none was given, so the sequence may begin at 0 or 1, with 0
    // tried first.
    if (first < 0) {
      for (long long candidate : {0LL, 1LL}) {
        FormatFramePattern(input, candidate, &name);
        if (IsRegularFile(name)) {
          first = candidate;
          break;
        }
      }
    }
    // The comma expression fills `name` with the first frame's file before testing it, so the
    // message can say which file was looked for.
    if (first < 0 || (FormatFramePattern(input, first, &name), !IsRegularFile(name))) {
      *error = "no frames match '" + input + "' (looked for '" + name + "')";
      return nullptr;
    }
    long long count = 0;
    while (FormatFramePattern(input, first + count, &name) && IsRegularFile(name)) ++count;
    // With files 1 to 5 and 8, count is 5, number 6 is missing and 8 follows. This is an error, so
    // that the render does not quietly stop after frame 5.
    const long long after = NextFrameAfterGap(input, first + count);
    if (after >= 0) {
      std::string missing, next;
      FormatFramePattern(input, first + count, &missing);
      FormatFramePattern(input, after, &next);
      *error = "'" + input + "' has a gap: '" + missing + "' is missing but '" + next +
               "' follows; fill the gap, or render the frames after it with --start-number " + std::to_string(after);
      return nullptr;
    }
    host::PngImage picture;
    FormatFramePattern(input, first, &name);
    // Read now because the size is needed before Start, and so that an unreadable first frame
    // fails at opening.
    if (!host::ReadStill(name, &picture, error)) return nullptr;
    return std::make_unique<SequenceSource>(input, first, count, std::move(picture));
  }
  if (access(input.c_str(), F_OK) != 0) {
    *error = "input '" + input + "' does not exist";
    return nullptr;
  }
  if (!IsRegularFile(input) || access(input.c_str(), R_OK) != 0) {
    *error = "cannot read input '" + input + "'";
    return nullptr;
  }
  // Anything not recognised as a still picture is left to ffmpeg, which is therefore looked for
  // only when it is needed.
  if (host::SniffStillFormat(input) != host::StillFormat::None) {
    host::PngImage picture;
    if (!host::ReadStill(input, &picture, error)) return nullptr;
    return std::make_unique<StillSource>(input, std::move(picture));
  }
  host::FfmpegPrograms programs;
  if (!host::FindFfmpeg(&programs, error)) {
    *error = "'" + input + "' is not a PNG or JPEG, so it is read as a video: " + *error;
    return nullptr;
  }
  host::VideoInfo info;
  if (!host::ProbeVideo(programs, input, &info, error)) return nullptr;
  // A video's frames are held whole like a still's, so the same size limits apply.
  const std::string tooLarge = host::CheckPictureSize(info.width, info.height);
  if (!tooLarge.empty()) {
    *error = "cannot read video '" + input + "': " + tooLarge;
    return nullptr;
  }
  return std::make_unique<VideoSource>(input, programs, info);
}

}  // namespace zub::render
