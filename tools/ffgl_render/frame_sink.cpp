#include "tools/ffgl_render/frame_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/file_handle.h"
#include "host/png_io.h"
#include "host/video_io.h"
#include "tools/ffgl_render/frame_source.h"
#include "tools/ffgl_render/picture.h"

namespace zub::render {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && Lower(text.substr(text.size() - suffix.size())) == suffix;
}

std::string TemporaryName(const std::string& path) { return path + ".tmp" + std::to_string(getpid()); }

// The temporary names of the videos being written, for RemoveTemporaryFilesNow: fixed storage, since a
// signal handler reads it.
constexpr int kPendingSlots = 4;
char gPending[kPendingSlots][4096];

int HoldPending(const std::string& name) {
  for (int slot = 0; slot < kPendingSlots; ++slot) {
    if (gPending[slot][0] == '\0' && name.size() < sizeof gPending[slot]) {
      std::memcpy(gPending[slot], name.c_str(), name.size() + 1);
      return slot;
    }
  }
  return -1;
}

void ReleasePending(int slot) {
  if (slot >= 0) gPending[slot][0] = '\0';
}

// Whether `path` may be written: its directory exists and is writable, and it is not there yet unless
// overwriting is allowed.
bool CheckWritable(const std::string& path, bool overwrite, std::string* error) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      *error = "cannot write '" + path + "': it is a directory";
      return false;
    }
    if (!overwrite) {
      *error = "'" + path + "' exists; add -y to overwrite it";
      return false;
    }
  }
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "cannot write '" + path + "': no directory '" + directory + "'";
    return false;
  }
  if (access(directory.c_str(), W_OK) != 0) {
    *error = "cannot write '" + path + "': directory '" + directory + "' is not writable";
    return false;
  }
  // Making the temporary file now finds what the checks above cannot (a name too long, a read-only disk, a
  // folder that access() passes for root but that takes no files) before the first frame, not after the last.
  const std::string temporary = TemporaryName(path);
  if (!host::File(std::fopen(temporary.c_str(), "wb"))) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::remove(temporary.c_str());
  return true;
}

// Writes the PNG under a temporary name, then renames it into place.
bool WritePngAtomically(const std::string& path, const host::PngImage& image, std::string* error) {
  const std::string temporary = TemporaryName(path);
  if (!host::WritePng(temporary, image, error)) {
    std::remove(temporary.c_str());
    *error = "cannot write '" + path + "': " + *error;
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

host::PngImage ToPng(const host::GLImage& frame, const OutputSettings& settings) {
  host::PngImage image;
  image.width = frame.width;
  image.height = frame.height;
  if (settings.background) {
    FlattenTopDown(frame, *settings.background, &image.rgba);
  } else {
    StraightTopDown(frame, &image.rgba);
  }
  return image;
}

class StillSink : public FrameSink {
 public:
  StillSink(std::string path, OutputSettings settings) : path_(std::move(path)), settings_(std::move(settings)) {}
  bool Write(const host::GLImage& frame, long long, std::string*) override {
    last_ = frame;
    return true;
  }
  bool Finish(std::string* error) override {
    if (last_.rgba.empty()) {
      *error = "no frame was rendered for '" + path_ + "'";
      return false;
    }
    return WritePngAtomically(path_, ToPng(last_, settings_), error);
  }
  std::string Describe() const override { return path_; }

 private:
  std::string path_;
  OutputSettings settings_;
  host::GLImage last_;
};

class SequenceSink : public FrameSink {
 public:
  SequenceSink(std::string pattern, OutputSettings settings)
      : pattern_(std::move(pattern)), settings_(std::move(settings)) {}
  bool Write(const host::GLImage& frame, long long index, std::string* error) override {
    std::string name;
    FormatFramePattern(pattern_, index + 1, &name);
    if (!WritePngAtomically(name, ToPng(frame, settings_), error)) return false;
    ++written_;
    return true;
  }
  bool Finish(std::string*) override { return true; }
  std::string Describe() const override {
    std::string first, last;
    FormatFramePattern(pattern_, 1, &first);
    FormatFramePattern(pattern_, written_, &last);
    return written_ > 1 ? first + " .. " + last : first;
  }
  std::string Kept() const override {
    if (written_ == 0) return "no frame of '" + pattern_ + "' was written";
    return std::to_string(written_) + (written_ == 1 ? " frame was" : " frames were") + " written: " + Describe();
  }

 private:
  std::string pattern_;
  OutputSettings settings_;
  long long written_ = 0;
};

class VideoSink : public FrameSink {
 public:
  VideoSink(std::string path, std::unique_ptr<host::VideoWriter> writer, bool alpha, OutputSettings settings)
      : path_(std::move(path)), writer_(std::move(writer)), alpha_(alpha), settings_(std::move(settings)),
        pending_(HoldPending(TemporaryName(path_))) {}
  ~VideoSink() override { Abandon(); }
  bool Write(const host::GLImage& frame, long long, std::string* error) override {
    if (alpha_) {
      StraightTopDown(frame, &buffer_);
    } else {
      FlattenTopDown(frame, settings_.background.value_or(std::array<float, 3>{0, 0, 0}), &buffer_);
    }
    return writer_->Write(buffer_, error);
  }
  bool Finish(std::string* error) override {
    if (!writer_->Finish(error)) return false;
    writer_.reset();
    if (std::rename(TemporaryName(path_).c_str(), path_.c_str()) != 0) {
      *error = "cannot write '" + path_ + "': " + std::strerror(errno);
      return false;
    }
    done_ = true;
    ReleasePending(pending_);
    return true;
  }
  void Abandon() override {
    if (done_) return;
    writer_.reset();  // stops ffmpeg
    std::remove(TemporaryName(path_).c_str());
    ReleasePending(pending_);
    pending_ = -1;
  }
  std::string Describe() const override { return path_; }

 private:
  std::string path_;
  std::unique_ptr<host::VideoWriter> writer_;
  bool alpha_ = false;
  OutputSettings settings_;
  std::vector<std::uint8_t> buffer_;
  bool done_ = false;
  int pending_ = -1;
};

class ContactSheet : public FrameSink {
 public:
  ContactSheet(std::string path, OutputSettings settings) : path_(std::move(path)), settings_(std::move(settings)) {
    const long long frames = std::max(1LL, settings_.frames);
    const int count = static_cast<int>(std::clamp<long long>(settings_.sheetFrames, 1, frames));
    for (int k = 0; k < count; ++k) {
      const long long index =
          count == 1 ? frames - 1 : std::llround(static_cast<double>(k) * (frames - 1) / (count - 1));
      if (chosen_.empty() || chosen_.back() != index) chosen_.push_back(index);
    }
    tiles_.resize(chosen_.size());
    tileWidth_ = std::min(settings_.sheetTileWidth, settings_.width);
    tileHeight_ = std::max(1, static_cast<int>(std::lround(static_cast<double>(settings_.height) * tileWidth_ /
                                                           settings_.width)));
  }
  bool Write(const host::GLImage& frame, long long index, std::string*) override {
    const auto found = std::find(chosen_.begin(), chosen_.end(), index);
    if (found != chosen_.end()) {
      tiles_[static_cast<size_t>(found - chosen_.begin())] = ThumbnailTopDown(frame, tileWidth_, tileHeight_);
    } else if (!settings_.framesExact && chosen_.size() > 1 && index > chosen_[chosen_.size() - 2]) {
      // The clip's length was an estimate: keep the latest frame for the last tile in case it ends early.
      latest_ = ThumbnailTopDown(frame, tileWidth_, tileHeight_);
    }
    return true;
  }
  bool Finish(std::string* error) override {
    if (tiles_.back().empty() && !latest_.empty()) tiles_.back() = std::move(latest_);
    std::vector<const std::vector<std::uint8_t>*> shown;
    for (const auto& tile : tiles_) {
      if (!tile.empty()) shown.push_back(&tile);
    }
    if (shown.empty()) {
      *error = "no frame was rendered for the contact sheet '" + path_ + "'";
      return false;
    }
    const int gap = 6;
    const int columns = std::min<int>(3, static_cast<int>(shown.size()));
    const int rows = static_cast<int>((shown.size() + columns - 1) / columns);
    host::PngImage sheet;
    sheet.width = columns * tileWidth_ + (columns + 1) * gap;
    sheet.height = rows * tileHeight_ + (rows + 1) * gap;
    sheet.rgba.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 255);
    for (size_t i = 0; i < sheet.rgba.size(); i += 4) sheet.rgba[i] = sheet.rgba[i + 1] = sheet.rgba[i + 2] = 12;
    const std::array<float, 3> background = settings_.background.value_or(std::array<float, 3>{0.16f, 0.16f, 0.16f});
    for (size_t t = 0; t < shown.size(); ++t) {
      const int left = gap + static_cast<int>(t % columns) * (tileWidth_ + gap);
      const int top = gap + static_cast<int>(t / columns) * (tileHeight_ + gap);
      for (int y = 0; y < tileHeight_; ++y) {
        const std::uint8_t* in = &(*shown[t])[static_cast<size_t>(y) * tileWidth_ * 4];
        std::uint8_t* out = &sheet.rgba[(static_cast<size_t>(top + y) * sheet.width + left) * 4];
        for (int x = 0; x < tileWidth_; ++x, in += 4, out += 4) {
          const float rest = 1.0f - in[3] / 255.0f;
          for (int c = 0; c < 3; ++c) {
            out[c] = static_cast<std::uint8_t>(std::lround(std::min(255.0f, in[c] + background[c] * 255.0f * rest)));
          }
        }
      }
    }
    return WritePngAtomically(path_, sheet, error);
  }
  std::string Describe() const override { return path_ + " (contact sheet)"; }

 private:
  std::string path_;
  OutputSettings settings_;
  std::vector<long long> chosen_;
  std::vector<std::vector<std::uint8_t>> tiles_;
  std::vector<std::uint8_t> latest_;
  int tileWidth_ = 0, tileHeight_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> OpenOutput(const std::string& path, const OutputSettings& settings, std::string* error) {
  // A codec name is checked whatever the output, so a typo is never silently ignored.
  host::VideoCodec codec = host::VideoCodec::H264;
  if (!settings.codec.empty() && !host::ParseVideoCodec(settings.codec, &codec)) {
    *error = "unknown codec '" + settings.codec + "' (valid: h264, prores, vp9)";
    return nullptr;
  }
  if (path.find('%') != std::string::npos) {
    std::string first;
    if (!FormatFramePattern(path, 1, &first)) {
      *error = "'" + path + "' is not a frame pattern: it needs exactly one %d or %0Nd (and %% for a percent sign)";
      return nullptr;
    }
    if (!EndsWith(path, ".png")) {
      *error = "a frame pattern writes PNG files, so it must end in .png: '" + path + "'";
      return nullptr;
    }
    // The frames' folder is made when missing (one level, like a tool that writes a folder of frames).
    const size_t slash = first.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      const std::string folder = first.substr(0, slash);
      struct stat info {};
      if (stat(folder.c_str(), &info) != 0 && mkdir(folder.c_str(), 0777) != 0) {
        *error = "cannot write '" + path + "': cannot make folder '" + folder + "': " + std::strerror(errno);
        return nullptr;
      }
    }
    if (!CheckWritable(first, settings.overwrite, error)) return nullptr;
    return std::make_unique<SequenceSink>(path, settings);
  }
  if (EndsWith(path, ".png")) {
    if (!CheckWritable(path, settings.overwrite, error)) return nullptr;
    return std::make_unique<StillSink>(path, settings);
  }
  const std::string container = host::VideoContainerFor(path);
  if (container.empty()) {
    *error = "cannot tell what to write from the name '" + path +
             "': use .png, a pattern like frames/%04d.png, or .mp4, .mov, .mkv, .webm";
    return nullptr;
  }
  if (settings.codec.empty() && container == "webm") codec = host::VideoCodec::VP9;
  const std::string problem = host::CheckCodecAndContainer(codec, container, settings.width, settings.height);
  if (!problem.empty()) {
    *error = problem;
    return nullptr;
  }
  if (!CheckWritable(path, settings.overwrite, error)) return nullptr;
  host::FfmpegPrograms programs;
  if (!host::FindFfmpeg(&programs, error)) {
    *error = "cannot write video '" + path + "': " + *error;
    return nullptr;
  }
  auto writer = host::VideoWriter::Open(programs, TemporaryName(path), container, codec, settings.width,
                                        settings.height, settings.fps, settings.audio, error);
  if (!writer) return nullptr;
  return std::make_unique<VideoSink>(path, std::move(writer), host::CodecHasAlpha(codec), settings);
}

void RemoveTemporaryFilesNow() {
  for (auto& name : gPending) {
    if (name[0] != '\0') unlink(name);
  }
}

std::unique_ptr<FrameSink> OpenContactSheet(const std::string& path, const OutputSettings& settings,
                                            std::string* error) {
  if (!EndsWith(path, ".png")) {
    *error = "the contact sheet is a PNG: '" + path + "' must end in .png";
    return nullptr;
  }
  if (!CheckWritable(path, settings.overwrite, error)) return nullptr;
  return std::make_unique<ContactSheet>(path, settings);
}

}  // namespace zub::render
