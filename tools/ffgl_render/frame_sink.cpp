/*
 * Turns rendered frames into files: a still, numbered PNGs, a video, a contact sheet or a wedge
 * sheet. The Open functions choose a sink by the output name, refuse unfit settings and probe the
 * folder before a frame is drawn. The caller then passes frames to Write and ends with Finish; a
 * wedge sheet also needs EndPass after each pass. The PNG sinks go through WritePngAtomically,
 * while the video sink fills one temporary file for the whole render and lists its name in
 * gPending, which a signal handler reads.
 */
#include "tools/ffgl_render/frame_sink.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "host/file_handle.h"
#include "host/png_io.h"
#include "host/video_io.h"
#include "tools/ffgl_render/frame_source.h"
#include "tools/ffgl_render/label_font.h"
#include "tools/ffgl_render/picture.h"

namespace zub::render {

namespace {

// tolower is undefined for negative values other than EOF, and bytes above 127 are negative where
// char is signed, hence the cast.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only the text is lowered, so `suffix` must be given in lower case: "OUT.PNG" ends with ".png",
// but nothing would match ".PNG".
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && Lower(text.substr(text.size() - suffix.size())) == suffix;
}

// The name lies in the target's own folder, so the later rename stays within one file system, and
// the process id keeps two processes writing the same output apart. Probing, writing, renaming and
// removing each rebuild it from the path, so it must come out the same on every call. In process
// 812, "a.mp4" gives "a.mp4.tmp812".
std::string TemporaryName(const std::string& path) {
  return path + ".tmp" + std::to_string(getpid());
}

// The temporary names of the videos being written, for RemoveTemporaryFilesNow: fixed storage, since a
// signal handler reads it.
constexpr int kPendingSlots = 4;
// An empty string marks a free slot, which is how static storage starts out.
char gPending[kPendingSlots][4096];

// Takes the first free slot and returns its number for ReleasePending, or -1 when all four are
// taken or the name with its terminating zero does not fit. A video that gets -1 is still written,
// and cleaned up by its sink, but RemoveTemporaryFilesNow does not know of it.
int HoldPending(const std::string& name) {
  for (int slot = 0; slot < kPendingSlots; ++slot) {
    if (gPending[slot][0] == '\0' && name.size() < sizeof gPending[slot]) {
      std::memcpy(gPending[slot], name.c_str(), name.size() + 1);
      return slot;
    }
  }
  return -1;
}

// Clearing the first byte frees the slot; the -1 of a failed HoldPending does nothing here.
void ReleasePending(int slot) {
  if (slot >= 0) gPending[slot][0] = '\0';
}

// "a.png" gives ".", "/a.png" gives "/" and "out/a.png" gives "out". The root is a case of its own
// because cutting before its slash would leave an empty string.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A folder made for an output, removed again when the output leaves it empty (a refusal or a failure).
class MadeFolder {
 public:
  MadeFolder() = default;
  explicit MadeFolder(std::string path) : path_(std::move(path)) {}
  // The source is left with an empty path, so its destructor removes nothing and one object alone
  // answers for the folder.
  MadeFolder(MadeFolder&& other) noexcept : path_(std::exchange(other.path_, "")) {}
  // The swap hands this object's former folder to `other`, whose destructor then deals with it.
  MadeFolder& operator=(MadeFolder&& other) noexcept {
    std::swap(path_, other.path_);
    return *this;
  }
  ~MadeFolder() {
    if (!path_.empty()) rmdir(path_.c_str());  // fails, as it should, when the folder holds anything
  }

 private:
  std::string path_;
};

// Whether `path` may be written: not there yet unless overwriting is allowed, and its folder writable.
// A missing folder is made when the folder above it exists (one level, for a single file, a sequence or
// a sheet alike) and handed to `made`.
bool CheckWritable(const std::string& path, bool overwrite, MadeFolder* made, std::string* error) {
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
  const std::string directory = FolderOf(path);
  // Owns a folder made here until the hand-over at the end, so each refusal in between removes it
  // again.
  MadeFolder folder;
  if (stat(directory.c_str(), &info) != 0) {
    if (mkdir(directory.c_str(), 0777) != 0) {
      *error = "cannot write '" + path + "': cannot make folder '" + directory + "': " + std::strerror(errno);
      return false;
    }
    // Reached only when mkdir succeeded: a folder that was there before is not recorded, so it is
    // not removed even when empty.
    folder = MadeFolder(directory);
  } else if (!S_ISDIR(info.st_mode)) {
    *error = "cannot write '" + path + "': '" + directory + "' is not a folder";
    return false;
  }
  auto refuse = [&](const std::string& reason) {
    *error = "cannot write '" + path + "': " + reason;
    return false;
  };
  if (access(directory.c_str(), W_OK) != 0) return refuse("directory '" + directory + "' is not writable");
  // Making the temporary file now finds what the checks above cannot (a name too long, a read-only disk, a
  // folder that access() passes for root but that takes no files) before the first frame, not after the last.
  const std::string temporary = TemporaryName(path);
  if (!host::File(std::fopen(temporary.c_str(), "wb"))) return refuse(std::strerror(errno));
  // A probe left behind would keep MadeFolder from removing the folder when opening fails later,
  // for instance because ffmpeg is not found.
  std::remove(temporary.c_str());
  *made = std::move(folder);
  return true;
}

// PNG outputs have no encoder to take -crf, -preset or -pix_fmt: refused rather than ignored.
bool EncoderChoicesFor(const std::string& path, const OutputSettings& settings, std::string* error) {
  const host::EncoderChoices& encoder = settings.encoder;
  // The first choice found is the one the message names. A crf of 0 counts as given, a negative
  // one as unset.
  const char* given = encoder.crf >= 0               ? "-crf"
                      : !encoder.preset.empty()      ? "-preset"
                      : !encoder.pixelFormat.empty() ? "-pix_fmt"
                                                     : nullptr;
  if (!given) return true;
  *error = std::string(given) + " is for video outputs; '" + path + "' is written as PNG";
  return false;
}

// The files of a frame pattern's folder that the pattern names, by number, in no order.
std::vector<std::pair<long long, std::string>> ExistingFrames(const std::string& pattern) {
  std::vector<std::pair<long long, std::string>> frames;
  std::string first;
  // The number 1 only serves to get a real path, with each %% already turned into %, from which
  // the folder can be cut.
  FormatFramePattern(pattern, 1, &first);
  const std::string folder = FolderOf(first);
  DIR* directory = opendir(folder.c_str());
  if (!directory) return frames;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    // Spelled the way the pattern spells it, with no "./" when the pattern has no folder, because
    // the match below compares strings.
    const std::string path = (first.rfind('/') == std::string::npos ? "" : folder + "/") + name;
    // Any run of digits may be the number ("take2_0003.png"): the one the pattern gives back is.
    for (size_t digits = name.find_first_of("0123456789"); digits != std::string::npos;) {
      // When the digits run to the end of the name the search returns npos, which min turns into
      // the name's length.
      const size_t end = std::min(name.find_first_not_of("0123456789", digits), name.size());
      std::string named;
      // Eighteen digits fit in a long long; a longer run could make stoll throw, so it is passed
      // over.
      if (end - digits <= 18) {
        const long long number = std::stoll(name.substr(digits, end - digits));
        // With the pattern "take2_%04d.png" and the file "take2_0003.png", the run "2" gives
        // "take2_0002.png", which differs, and the run "0003" gives the file's own name, so its
        // number is 3. "take2_3.png" matches with neither run, as the padding differs.
        if (FormatFramePattern(pattern, number, &named) && named == path) {
          frames.emplace_back(number, path);
          break;
        }
      }
      digits = name.find_first_of("0123456789", end);
    }
  }
  closedir(directory);
  return frames;
}

// Writes the PNG under a temporary name, then renames it into place.
bool WritePngAtomically(const std::string& path, const host::PngImage& image, std::string* error) {
  const std::string temporary = TemporaryName(path);
  if (!host::WritePng(temporary, image, error)) {
    std::remove(temporary.c_str());
    *error = "cannot write '" + path + "': " + *error;
    return false;
  }
  // On POSIX, rename replaces an existing target in one step, so an earlier file stays in place
  // until the new one is complete. The reason is taken from errno before the remove below can
  // change it.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// Frames arrive premultiplied with the bottom row first, while a PNG holds straight colour from
// the top row down. Transparency survives only when no background colour is set.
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

// Keeps a copy of the latest frame and writes nothing before Finish, so a render that stops part
// way leaves an existing file as it was.
class StillSink : public FrameSink {
 public:
  StillSink(std::string path, OutputSettings settings, MadeFolder folder)
      : path_(std::move(path)), settings_(std::move(settings)), folder_(std::move(folder)) {}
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
  MadeFolder folder_;
  host::GLImage last_;
};

class SequenceSink : public FrameSink {
 public:
  SequenceSink(std::string pattern, OutputSettings settings, MadeFolder folder)
      : pattern_(std::move(pattern)), settings_(std::move(settings)), folder_(std::move(folder)) {}
  // Indexes count from 0 and file numbers from 1, so index 0 becomes frame 1, and a part with
  // partFirst 100 starts at number 101. The counters move only once the file is in place, so Kept
  // speaks of complete files alone.
  bool Write(const host::GLImage& frame, long long index, std::string* error) override {
    std::string name;
    FormatFramePattern(pattern_, index + 1, &name);
    if (!WritePngAtomically(name, ToPng(frame, settings_), error)) return false;
    ++written_;
    last_ = index + 1;
    return true;
  }
  // Frames of an earlier, longer render after the last one written would read as part of this one.
  bool Finish(std::string* error) override {
    // A part cannot tell an old frame from one that another part has just written, so it removes
    // nothing.
    if (settings_.partEnd > 0) return true;
    std::vector<std::pair<long long, std::string>> stale;
    for (auto& frame : ExistingFrames(pattern_)) {
      // A whole render owns the numbers 1 to written_: after 10 frames, an old frame 11 or 15 is
      // stale and frame 10 is not.
      if (frame.first > written_) stale.push_back(std::move(frame));
    }
    // Pairs sort by number, so the first and last names removed are the ends of the range that
    // Describe reports.
    std::sort(stale.begin(), stale.end());
    for (const auto& [number, name] : stale) {
      struct stat info {};
      // On POSIX std::remove also deletes an empty directory, so a folder that happens to be named
      // like a frame is passed over.
      if (stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      if (std::remove(name.c_str()) != 0) {
        *error = "cannot remove the stale frame '" + name + "' of an earlier render: " + std::strerror(errno);
        return false;
      }
      staleFirst_ = staleFirst_.empty() ? name : staleFirst_;
      staleLast_ = name;
      ++staleRemoved_;
    }
    return true;
  }
  std::string Describe() const override {
    std::string first, last;
    FormatFramePattern(pattern_, settings_.partFirst + 1, &first);
    FormatFramePattern(pattern_, last_, &last);
    // A part with partFirst 100 that wrote three frames is described by the names of frames 101
    // and 103; a single frame is named alone.
    std::string text = written_ > 1 ? first + " .. " + last : first;
    if (staleRemoved_ > 0) {
      text += " (removed " + std::to_string(staleRemoved_) + " later frame" + (staleRemoved_ == 1 ? "" : "s") +
              " of an earlier render: " + staleFirst_ + (staleRemoved_ > 1 ? " .. " + staleLast_ : "") + ")";
    }
    return text;
  }
  std::string Kept() const override {
    if (written_ == 0) return "no frame of '" + pattern_ + "' was written";
    return std::to_string(written_) + (written_ == 1 ? " frame was" : " frames were") + " written: " + Describe();
  }

 private:
  std::string pattern_;
  OutputSettings settings_;
  MadeFolder folder_;
  long long written_ = 0;
  long long last_ = 0;  // the number of the last frame written
  long long staleRemoved_ = 0;
  std::string staleFirst_, staleLast_;
};

class VideoSink : public FrameSink {
 public:
  // pending_ is declared after path_, so the path is already set when its initialiser builds the
  // temporary name. `writer` must have been opened on that same name, since Finish renames it and
  // Abandon removes it.
  VideoSink(std::string path, std::unique_ptr<host::VideoWriter> writer, bool alpha, OutputSettings settings,
            MadeFolder folder)
      : path_(std::move(path)),
        writer_(std::move(writer)),
        alpha_(alpha),
        settings_(std::move(settings)),
        folder_(std::move(folder)),
        pending_(HoldPending(TemporaryName(path_))) {}
  // Covers a sink dropped without a successful Finish. The body runs before folder_ is destroyed,
  // so the temporary file is gone by the time MadeFolder tries to remove the folder.
  ~VideoSink() override { Abandon(); }
  bool Write(const host::GLImage& frame, long long, std::string* error) override {
    // Without alpha in the encoded format the frame has to be flattened, onto black when no
    // background was given. buffer_ is a member so that its storage can be reused from frame to
    // frame.
    if (alpha_) {
      StraightTopDown(frame, &buffer_);
    } else {
      FlattenTopDown(frame, settings_.background.value_or(std::array<float, 3>{0, 0, 0}), &buffer_);
    }
    return writer_->Write(buffer_, error);
  }
  bool Finish(std::string* error) override {
    // The writer is finished and released before the rename, so the file is complete when it takes
    // the asked name. If either step fails, done_ stays false and Abandon still removes the
    // temporary file.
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
  // The writer goes first, so that nothing is still writing when the file is removed. The call may
  // be repeated, as the destructor does: pending_ becomes -1 because the freed slot may by then
  // hold another video's name, which a second release would clear.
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
  MadeFolder folder_;
  std::vector<std::uint8_t> buffer_;
  bool done_ = false;
  int pending_ = -1;
};

// Tiles (premultiplied, rows top-down) in rows of three over the background colour, on a dark sheet; a
// label under each tile when `labels` has them.
host::PngImage ComposeSheet(const std::vector<const std::vector<std::uint8_t>*>& shown,
                            const std::vector<std::string>& labels, int tileWidth, int tileHeight,
                            const OutputSettings& settings) {
  const int gap = 6;
  const int labelHeight = labels.empty() ? 0 : kLabelHeight + gap;
  // Five tiles of 320x180 without labels make 3 columns and, rounded up, 2 rows: the sheet is
  // 3*320 + 4*6 = 984 wide and 2*180 + 3*6 = 378 high. `shown` must hold at least one tile, since
  // columns is a divisor.
  const int columns = std::min<int>(3, static_cast<int>(shown.size()));
  const int rows = static_cast<int>((shown.size() + columns - 1) / columns);
  host::PngImage sheet;
  sheet.width = columns * tileWidth + (columns + 1) * gap;
  sheet.height = rows * (tileHeight + labelHeight) + (rows + 1) * gap;
  sheet.rgba.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 255);
  // Only the colour is darkened; alpha keeps the 255 of the fill above, so the sheet is opaque.
  for (size_t i = 0; i < sheet.rgba.size(); i += 4) sheet.rgba[i] = sheet.rgba[i + 1] = sheet.rgba[i + 2] = 12;
  const std::array<float, 3> background = settings.background.value_or(std::array<float, 3>{0.16f, 0.16f, 0.16f});
  for (size_t t = 0; t < shown.size(); ++t) {
    // In the sheet of five, tile 4 falls in column 1 of row 1: left is 6 + 326 = 332 and top is 6
    // + 186 = 192.
    const int left = gap + static_cast<int>(t % columns) * (tileWidth + gap);
    const int top = gap + static_cast<int>(t / columns) * (tileHeight + labelHeight + gap);
    for (int y = 0; y < tileHeight; ++y) {
      const std::uint8_t* in = &(*shown[t])[static_cast<size_t>(y) * tileWidth * 4];
      std::uint8_t* out = &sheet.rgba[(static_cast<size_t>(top + y) * sheet.width + left) * 4];
      for (int x = 0; x < tileWidth; ++x, in += 4, out += 4) {
        // The tile's colour is already multiplied by its alpha, so only the background is
        // weighted, by what the tile leaves uncovered. A value of 100 at alpha 128 over a
        // background of 0.16 gives 100 + 40.8 * 127/255 = 120.3, stored as 120.
        const float rest = 1.0f - in[3] / 255.0f;
        for (int c = 0; c < 3; ++c) {
          out[c] = static_cast<std::uint8_t>(std::lround(std::min(255.0f, in[c] + background[c] * 255.0f * rest)));
        }
      }
    }
    if (t < labels.size()) DrawLabel(labels[t], left, top + tileHeight + gap, tileWidth, &sheet);
  }
  return sheet;
}

class ContactSheet : public FrameSink {
 public:
  ContactSheet(std::string path, OutputSettings settings, MadeFolder folder)
      : path_(std::move(path)), settings_(std::move(settings)), folder_(std::move(folder)) {
    const long long frames = std::max(1LL, settings_.frames);
    // At least one tile, and no more tiles than expected frames.
    const int count = static_cast<int>(std::clamp<long long>(settings_.sheetFrames, 1, frames));
    for (int k = 0; k < count; ++k) {
      // 100 frames and 6 tiles give the indexes 0, 20, 40, 59, 79 and 99. A single tile takes the
      // last frame, which also avoids dividing by count - 1 = 0.
      const long long index =
          count == 1 ? frames - 1 : std::llround(static_cast<double>(k) * (frames - 1) / (count - 1));
      // Keeps the indexes strictly increasing, so that Write finds one tile for one index.
      if (chosen_.empty() || chosen_.back() != index) chosen_.push_back(index);
    }
    tiles_.resize(chosen_.size());
    // Tiles are not enlarged beyond the frame, and their height follows its shape: 1920x1080 at
    // width 320 gives 180. A very flat frame still gets one row.
    tileWidth_ = std::min(settings_.sheetTileWidth, settings_.width);
    tileHeight_ = std::max(
        1, static_cast<int>(std::lround(static_cast<double>(settings_.height) * tileWidth_ / settings_.width)));
  }
  bool Write(const host::GLImage& frame, long long index, std::string*) override {
    // tiles_ runs parallel to chosen_, so the position found here is also the tile's.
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
    // With 100 frames expected, a clip that ends at index 90 shows that frame in the last tile.
    // One that ends at index 70 has no latest_, and its tiles for 79 and 99 are left out below,
    // which makes the sheet smaller.
    if (tiles_.back().empty() && !latest_.empty()) tiles_.back() = std::move(latest_);
    std::vector<const std::vector<std::uint8_t>*> shown;
    for (const auto& tile : tiles_) {
      if (!tile.empty()) shown.push_back(&tile);
    }
    if (shown.empty()) {
      *error = "no frame was rendered for the contact sheet '" + path_ + "'";
      return false;
    }
    return WritePngAtomically(path_, ComposeSheet(shown, {}, tileWidth_, tileHeight_, settings_), error);
  }
  std::string Describe() const override { return path_ + " (contact sheet)"; }

 private:
  std::string path_;
  OutputSettings settings_;
  MadeFolder folder_;
  std::vector<long long> chosen_;
  std::vector<std::vector<std::uint8_t>> tiles_;
  std::vector<std::uint8_t> latest_;
  int tileWidth_ = 0, tileHeight_ = 0;
};

// One tile a pass: the last frame each pass rendered, its label under it.
class WedgeSheetSink : public WedgeSheet {
 public:
  WedgeSheetSink(std::string path, OutputSettings settings, std::vector<std::string> labels, MadeFolder folder)
      : path_(std::move(path)), settings_(std::move(settings)), labels_(std::move(labels)), folder_(std::move(folder)) {
    tileWidth_ = std::min(settings_.sheetTileWidth, settings_.width);
    tileHeight_ = std::max(
        1, static_cast<int>(std::lround(static_cast<double>(settings_.height) * tileWidth_ / settings_.width)));
  }
  bool Write(const host::GLImage& frame, long long, std::string*) override {
    // Held at full size and scaled only in EndPass, since it is not known here which frame will be
    // the pass's last.
    last_ = frame;
    return true;
  }
  void EndPass() override {
    if (!last_.rgba.empty()) tiles_.push_back(ThumbnailTopDown(last_, tileWidth_, tileHeight_));
    // Keeps a pass without frames from repeating the previous pass's picture: it adds no tile, and
    // Finish then finds the count short.
    last_.rgba.clear();
  }
  bool Finish(std::string* error) override {
    // Labels and tiles are paired by position, so one missing tile would put the later labels
    // under the wrong pictures.
    if (tiles_.size() != labels_.size()) {
      *error = "the wedge sheet '" + path_ + "' has " + std::to_string(tiles_.size()) + " of its " +
               std::to_string(labels_.size()) + " tiles";
      return false;
    }
    std::vector<const std::vector<std::uint8_t>*> shown;
    for (const auto& tile : tiles_) shown.push_back(&tile);
    return WritePngAtomically(path_, ComposeSheet(shown, labels_, tileWidth_, tileHeight_, settings_), error);
  }
  std::string Describe() const override { return path_ + " (wedge sheet)"; }

 private:
  std::string path_;
  OutputSettings settings_;
  std::vector<std::string> labels_;
  MadeFolder folder_;
  host::GLImage last_;
  std::vector<std::vector<std::uint8_t>> tiles_;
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
  // Comes before the .png case, because a pattern ends in .png as well.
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
    if (!EncoderChoicesFor(path, settings, error)) return nullptr;
    MadeFolder folder;
    // A part probes its own first number, 101 for partFirst 100. Frame 1 may already have been
    // written by another part and would be refused without -y.
    if (settings.partFirst > 0) FormatFramePattern(path, settings.partFirst + 1, &first);
    if (!CheckWritable(first, settings.overwrite, &folder, error)) return nullptr;
    // Without -y no frame of the pattern may be there, not only the first.
    auto existing = ExistingFrames(path);
    if (settings.partEnd > 0) {
      existing.erase(std::remove_if(existing.begin(), existing.end(),
                                    [&](const auto& frame) {
                                      // For partFirst 100 and partEnd 200 the numbers 101 to 200
                                      // remain, the ones this part will write.
                                      return frame.first <= settings.partFirst || frame.first > settings.partEnd;
                                    }),
                     existing.end());
    }
    // Pairs compare by number first, so the message names the lowest frame although the folder is
    // read in no order.
    if (!settings.overwrite && !existing.empty()) {
      *error = "'" + std::min_element(existing.begin(), existing.end())->second + "' exists (" +
               std::to_string(existing.size()) + " frame" + (existing.size() == 1 ? "" : "s") + " of '" + path +
               "' do); add -y to overwrite them";
      return nullptr;
    }
    return std::make_unique<SequenceSink>(path, settings, std::move(folder));
  }
  if (EndsWith(path, ".png")) {
    if (!EncoderChoicesFor(path, settings, error)) return nullptr;
    MadeFolder folder;
    if (!CheckWritable(path, settings.overwrite, &folder, error)) return nullptr;
    return std::make_unique<StillSink>(path, settings, std::move(folder));
  }
  const std::string container = host::VideoContainerFor(path);
  if (container.empty()) {
    *error = "cannot tell what to write from the name '" + path +
             "': use .png, a pattern like frames/%04d.png, or .mp4, .mov, .mkv, .webm";
    return nullptr;
  }
  // Only an unset codec gives way to the container; a named one is kept and checked against it
  // next.
  if (settings.codec.empty() && container == "webm") codec = host::VideoCodec::VP9;
  const std::string problem = host::CheckCodecAndContainer(codec, container, settings.width, settings.height);
  if (!problem.empty()) {
    *error = problem;
    return nullptr;
  }
  const std::string encoderProblem = host::CheckEncoderChoices(codec, settings.encoder);
  if (!encoderProblem.empty()) {
    *error = encoderProblem;
    return nullptr;
  }
  MadeFolder folder;
  // Left until the name, codec and encoder choices have passed, since it may make a folder. If a
  // later step returns, the local `folder` removes it again.
  if (!CheckWritable(path, settings.overwrite, &folder, error)) return nullptr;
  host::FfmpegPrograms programs;
  if (!host::FindFfmpeg(&programs, error)) {
    *error = "cannot write video '" + path + "': " + *error;
    return nullptr;
  }
  // The container is passed on its own because the temporary name ends in ".tmp" and the process
  // id, which tells nothing about the format.
  auto writer = host::VideoWriter::Open(programs, TemporaryName(path), container, codec, settings.width,
                                        settings.height, settings.fps, settings.audio, error, settings.encoder);
  if (!writer) return nullptr;
  // Both the codec and the chosen pixel format must carry alpha; otherwise VideoSink flattens the
  // frames.
  const bool alpha = host::CodecHasAlpha(codec) && host::PixelFormatHasAlpha(codec, settings.encoder.pixelFormat);
  return std::make_unique<VideoSink>(path, std::move(writer), alpha, settings, std::move(folder));
}

void RemoveTemporaryFilesNow() {
  // Walks fixed storage and allocates nothing, since a heap call inside a signal handler could
  // deadlock. The slots are left filled.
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
  MadeFolder folder;
  if (!CheckWritable(path, settings.overwrite, &folder, error)) return nullptr;
  // The constructor picks the frames from settings.frames and sizes the tiles from the width and
  // height, so these must be settled by now.
  return std::make_unique<ContactSheet>(path, settings, std::move(folder));
}

std::unique_ptr<WedgeSheet> OpenWedgeSheet(const std::string& path, const OutputSettings& settings,
                                           std::vector<std::string> labels, std::string* error) {
  // A '%' would mean many files in OpenOutput, while here all passes end up in one picture.
  if (!EndsWith(path, ".png") || path.find('%') != std::string::npos) {
    *error = "a wedge sheet is one PNG: -o '" + path + "' must be a .png name";
    return nullptr;
  }
  if (!EncoderChoicesFor(path, settings, error)) return nullptr;
  MadeFolder folder;
  if (!CheckWritable(path, settings.overwrite, &folder, error)) return nullptr;
  return std::make_unique<WedgeSheetSink>(path, settings, std::move(labels), std::move(folder));
}

}  // namespace zub::render
