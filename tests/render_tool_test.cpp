// ffgl_render end to end, as a user meets it: stills, sequences and clips in; PNGs, sequences and videos
// out; the look at a probed cell; and every kind of bad request refused with one line and no file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/child_process.h"
#include "host/png_io.h"
#include "support/host_support.h"
#include "support/png_pictures.h"
#include "support/walking_figures.h"

namespace {

using zub::host::PngImage;
using zub::test::Pixel;
using zub::test::RunCommand;
using zub::test::Uniform;
using zub::test::WalkingFigures;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The video frames ffprobe counts in `path` by decoding them; -1 when it cannot read the file.
long long VideoFrames(const std::string& path) {
  std::string counted;
  const int status =
      RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                     Quote(path),
                 &counted);
  return status == 0 ? std::atoll(counted.c_str()) : -1;
}

// A JPEG of `components` (1 grey, 3 RGB) made row by row: fillRow(y, row) fills width * components bytes.
template <typename FillRow>
void WriteJpeg(const std::string& path, int width, int height, int components, int quality, FillRow fillRow) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * components);
  while (info.next_scanline < info.image_height) {
    fillRow(static_cast<int>(info.next_scanline), row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

void WriteGreyJpeg(const std::string& path, int width, int height, std::uint8_t grey) {
  WriteJpeg(path, width, height, 3, 100, [&](int, unsigned char* row) { std::fill_n(row, width * 3, grey); });
}

// A busy RGB picture, so that the JPEG's compressed scan is long enough to damage in many places.
void WriteBusyJpeg(const std::string& path, int width, int height) {
  WriteJpeg(path, width, height, 3, 90, [&](int y, unsigned char* row) {
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<unsigned char>((x * 7) ^ (y * 13));
      row[x * 3 + 1] = static_cast<unsigned char>(x * y);
      row[x * 3 + 2] = static_cast<unsigned char>((x + y) * 5);
    }
  });
}

// A valid PNG of black 1-bit grey pixels: a few kilobytes on disk however large, 4 bytes a pixel decoded.
void WriteBlackBitmapPng(const std::string& path, int width, int height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row((static_cast<size_t>(width) + 7) / 8, 0);
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Where a JPEG's marker segment of type `marker` (0xC0 for a baseline frame header, 0xDA for the start of
// scan) begins; std::string::npos when there is none before the scan.
size_t FindJpegSegment(const std::string& jpeg, unsigned char marker) {
  size_t at = 2;  // after the start-of-image marker
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xff) {
    const unsigned char type = static_cast<unsigned char>(jpeg[at + 1]);
    if (type == marker) return at;
    if (type == 0xda) break;
    at += 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
  }
  return std::string::npos;
}

// The path of a shared library this process has loaded whose name contains `part` (e.g. "libc.so").
std::string LoadedLibrary(const std::string& part) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(part, slash) != std::string::npos) return line.substr(slash);
  }
  return "";
}

class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zub_render_tool_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + Quote(dir_)).c_str()); }

  // Runs the tool with the built plugin; standard error joins what it printed.
  int Run(const std::string& arguments, std::string* printed = nullptr, const std::string& environment = "") {
    std::string output;
    const int status = RunCommand(environment + " " + std::string(ZUB_RENDER_TOOL_PATH) + " --plugin " +
                                      Quote(ZUB_PLUGIN_PATH) + " " + arguments + " 2>&1",
                                  &output);
    if (printed) *printed = output;
    return status;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }
  // Names in the test directory (or a folder of it), sorted.
  std::set<std::string> Files(const std::string& folder = "") const {
    std::set<std::string> names;
    DIR* directory = opendir((folder.empty() ? dir_ : Path(folder)).c_str());
    if (!directory) return names;
    while (dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(directory);
    return names;
  }
  PngImage Read(const std::string& name) {
    PngImage image;
    std::string error;
    EXPECT_TRUE(zub::host::ReadPng(Path(name), &image, &error)) << error;
    return image;
  }
  void WriteFixture(const std::string& name, const PngImage& image) {
    std::string error;
    ASSERT_TRUE(zub::host::WritePng(Path(name), image, &error)) << error;
  }
  // A request the tool must refuse: exit status 1 (not a crash), one line naming every complaint, no out.png.
  void ExpectRefused(const std::string& arguments, const std::vector<std::string>& complaints,
                     const std::string& environment = "") {
    std::string printed;
    EXPECT_EQ(Run(arguments, &printed, environment), 1) << arguments << ": " << printed;
    for (const std::string& complaint : complaints) {
      EXPECT_NE(printed.find(complaint), std::string::npos) << arguments << ": " << printed;
    }
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << "one line: " << printed;
    EXPECT_FALSE(Exists("out.png")) << arguments;
  }
  // The walking figures as an H.264 clip at `path`.
  void WriteWalkingFigures(const std::string& path) {
    ASSERT_EQ(std::system(("mkdir -p " + Quote(Path("walk"))).c_str()), 0);
    for (int n = 0; n < WalkingFigures::kFrames; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "walk/%02d.png", n);
      WriteFixture(name, WalkingFigures::Frame(n));
    }
    ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -framerate 15 -i " + Quote(Path("walk/%02d.png")) +
                         " -c:v libx264 -crf 18 -pix_fmt yuv420p " + Quote(path)),
              0);
  }
  static bool HaveFfmpeg() {
    return !zub::host::FindExecutable("ffmpeg").empty() && !zub::host::FindExecutable("ffprobe").empty();
  }
  std::string dir_;
};

// On a 768 x 432 output a cell of the default 56 x 18 (1080-line pixels) is 22.4 x 7.2 pixels. The centre of
// cell (i, j), counted from the lower left, as a PNG pixel (rows from the top).
std::pair<int, int> CellCentre(int i, int j) {
  const double cellX = 56.0 / 1080.0 * 432.0, cellY = 18.0 / 1080.0 * 432.0;
  return {static_cast<int>((i + 0.5) * cellX), 432 - 1 - static_cast<int>((j + 0.5) * cellY)};
}

// The grey of a plain cell for brightness v at Contrast 0.
int ExpectedGreyByte(double v) {
  return static_cast<int>(std::lround((std::floor(v * 6) / 5 * 0.92 + 0.04) * 255));
}

const char kPlainCells[] = "--set Color=0 --set Contrast=0 --set Headers=0";

TEST_F(RenderTool, PngStillGivesTheCellGreyOfItsBrightness) {
  WriteFixture("grey.png", Uniform(768, 432, 128));
  std::string printed;
  ASSERT_EQ(Run("-i " + Quote(Path("grey.png")) + " -o " + Quote(Path("out.png")) + " " + kPlainCells, &printed), 0)
      << printed;
  const PngImage out = Read("out.png");
  ASSERT_EQ(out.width, 768);
  ASSERT_EQ(out.height, 432);
  const int expected = ExpectedGreyByte(128 / 255.0);  // floor(0.502 * 6) / 5 * 0.92 + 0.04 = 0.592
  for (auto [i, j] : {std::pair{2, 3}, std::pair{10, 30}, std::pair{25, 50}}) {
    const auto [x, y] = CellCentre(i, j);
    const std::uint8_t* p = Pixel(out, x, y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], expected, 2) << "cell " << i << "," << j;
    EXPECT_EQ(p[3], 255);
  }
  EXPECT_EQ(Files(), (std::set<std::string>{"grey.png", "out.png"})) << "no temporary file left behind";
}

TEST_F(RenderTool, JpegStillIsReadLikeAPng) {
  WriteGreyJpeg(Path("grey.jpg"), 768, 432, 200);
  std::string printed;
  ASSERT_EQ(Run("-i " + Quote(Path("grey.jpg")) + " -o " + Quote(Path("out.png")) + " " + kPlainCells, &printed), 0)
      << printed;
  const PngImage out = Read("out.png");
  const auto [x, y] = CellCentre(5, 5);
  EXPECT_NEAR(Pixel(out, x, y)[0], ExpectedGreyByte(200 / 255.0), 2);
}

TEST_F(RenderTool, StillIsFittedIntoTheOutputSize) {
  WriteFixture("small.png", Uniform(100, 100, 128));
  std::string printed;
  ASSERT_EQ(Run("-i " + Quote(Path("small.png")) + " -s 160x90 --set Mix=0 -o " + Quote(Path("out.png")), &printed), 0)
      << printed;
  const PngImage out = Read("out.png");
  ASSERT_EQ(out.width, 160);
  ASSERT_EQ(out.height, 90);
  // Mix 0 shows the input: a 90 x 90 square in the middle, transparent at the sides.
  EXPECT_EQ(Pixel(out, 80, 45)[3], 255);
  EXPECT_NEAR(Pixel(out, 80, 45)[0], 128, 1);
  EXPECT_EQ(Pixel(out, 10, 45)[3], 0);
  EXPECT_EQ(Pixel(out, 150, 45)[3], 0);
}

TEST_F(RenderTool, PerformerClipToASequenceWritesEveryFrame) {
  std::string printed;
  ASSERT_EQ(Run("-s 160x90 -r 10 -t 0.5 --set Mix=0 -o " + Quote(Path("frames/%03d.png")), &printed), 0) << printed;
  EXPECT_EQ(Files("frames"), (std::set<std::string>{"001.png", "002.png", "003.png", "004.png", "005.png"}));
  // Mix 0 shows the performer itself: a keyed figure, opaque inside, transparent around, and moving.
  const PngImage first = Read("frames/001.png");
  const PngImage last = Read("frames/005.png");
  ASSERT_EQ(first.width, 160);
  int opaque = 0, clear = 0;
  for (size_t i = 3; i < first.rgba.size(); i += 4) {
    opaque += first.rgba[i] == 255;
    clear += first.rgba[i] == 0;
  }
  EXPECT_GT(opaque, 300);
  EXPECT_GT(clear, 160 * 90 / 2);
  EXPECT_EQ(Pixel(first, 0, 0)[3], 0);
  EXPECT_NE(first.rgba, last.rgba) << "the figure moves";
}

TEST_F(RenderTool, FramesDependOnlyOnTheCommand) {
  std::string printed;
  for (const char* name : {"a.png", "b.png"}) {
    ASSERT_EQ(Run("-s 160x90 --frames 4 --set Material=Digital -o " + Quote(Path(name)), &printed), 0) << printed;
  }
  EXPECT_EQ(Read("a.png").rgba, Read("b.png").rgba) << "host time drives the plugin's clock";
}

TEST_F(RenderTool, SequenceInGivesTheSameFrameCountAndASheet) {
  ASSERT_EQ(std::system(("mkdir -p " + Quote(Path("in"))).c_str()), 0);
  for (int n = 1; n <= 4; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "in/%04d.png", n);
    WriteFixture(name, Uniform(64, 36, static_cast<std::uint8_t>(60 * n)));
  }
  std::string printed;
  ASSERT_EQ(Run("-i " + Quote(Path("in/%04d.png")) + " -s 128x72 -o " + Quote(Path("out/%02d.png")) + " --sheet " +
                    Quote(Path("sheet.png")) + " --sheet-frames 3 " + kPlainCells,
                &printed),
            0)
      << printed;
  EXPECT_EQ(Files("out"), (std::set<std::string>{"01.png", "02.png", "03.png", "04.png"}));
  const PngImage sheet = Read("sheet.png");
  EXPECT_GT(sheet.width, 3 * 128);
  EXPECT_GT(sheet.height, 72);
}

TEST_F(RenderTool, ParametersAreSetByNameDisplayNameAndLabel) {
  std::string printed;
  EXPECT_EQ(Run("-i :testcard -s 96x54 --set \"Render Scale=50%\" --set Material=Digital --set \"Motion Mode=Motion\" "
                "--set cell_w=40 --set Headers=off -o " +
                    Quote(Path("out.png")),
                &printed),
            0)
      << printed;
  EXPECT_TRUE(Exists("out.png"));
  ASSERT_EQ(Run("--list-params", &printed), 0);
  for (const char* text : {"Cell W", "16 .. 200", "Render Scale", "Auto | Full | 75% | 50%", "Headers", "boolean"}) {
    EXPECT_NE(printed.find(text), std::string::npos) << text << "\n" << printed;
  }
  ASSERT_EQ(Run("--help", &printed), 0);
  EXPECT_NE(printed.find("FX_DEMO_CLOCK"), std::string::npos);
  EXPECT_NE(printed.find("Examples"), std::string::npos);
}

TEST_F(RenderTool, BadRequestsSayWhyAndWriteNothing) {
  WriteFixture("grey.png", Uniform(32, 18, 128));
  std::ofstream(Path("notes.txt")) << "not a plugin\n";
  std::ofstream(Path("existing.png")) << "keep me";
  const std::string grey = " -i " + Quote(Path("grey.png"));
  const std::string out = Quote(Path("out.png"));
  const std::string libc = LoadedLibrary("libc.so");
  struct Case {
    std::string arguments;
    std::vector<std::string> complaints;
  };
  const std::vector<Case> cases = {
      {"-i " + Quote(Path("missing.png")) + " -o " + out, {"missing.png", "does not exist"}},
      {"-i " + Quote(dir_) + " -o " + out, {"cannot read input"}},
      {grey + " --set No_Such_Param=1 -o " + out, {"unknown parameter 'No_Such_Param'", "Cell W", "Render Scale"}},
      {grey + " --set Material=Plastic -o " + out, {"unknown option 'Plastic'", "Digital"}},
      {grey + " --set Cell_W=wide -o " + out, {"bad value 'wide'", "16 .. 200"}},
      {grey + " --set Cell_W=500 -o " + out, {"outside its range"}},
      {grey + " -s 0x10 -o " + out, {"bad size"}},
      {grey + " -r fast -o " + out, {"bad frame rate"}},
      {grey + " --bpm 5000 -o " + out, {"bad tempo '5000'", "at most 1000"}},
      {grey + " --bogus -o " + out, {"unknown argument '--bogus'"}},
      {grey + " -o " + Quote("/nonexistent-dir/deeper/out.png"), {"cannot write"}},
      {grey + " -o " + Quote(Path("out.avi")), {"cannot tell what to write"}},
      {grey + " -o " + Quote(Path("existing.png")), {"exists", "-y"}},
      {"-i " + Quote(Path("none/%04d.png")) + " -o " + out, {"no frames match"}},
      {grey + " -o " + Quote("/nonexistent-dir/deeper/%04d.png"), {"cannot write"}},
      // A codec name is checked even where no codec is used.
      {grey + " --codec h266 -o " + out, {"unknown codec 'h266'", "prores"}},
      {grey + " -c:v mjpeg -o " + Quote(Path("frames/%02d.png")), {"unknown codec 'mjpeg'"}},
  };
  for (const Case& c : cases) ExpectRefused(c.arguments, c.complaints);
  std::ifstream kept(Path("existing.png"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");

  // Libraries that are not FFGL 2 effects.
  std::string printed;
  EXPECT_NE(
      RunCommand(std::string(ZUB_RENDER_TOOL_PATH) + " --plugin " + Quote(Path("notes.txt")) + " -o " + out + " 2>&1",
                 &printed),
      0);
  EXPECT_NE(printed.find("cannot load plugin"), std::string::npos) << printed;
  ASSERT_FALSE(libc.empty());
  EXPECT_NE(
      RunCommand(std::string(ZUB_RENDER_TOOL_PATH) + " --plugin " + Quote(libc) + " -o " + out + " 2>&1", &printed), 0);
  EXPECT_NE(printed.find("plugMain"), std::string::npos) << printed;

  // A video asked for where ffmpeg cannot be found.
  EXPECT_NE(Run("-s 32x18 --frames 2 -o " + Quote(Path("out.mp4")), &printed, "PATH=" + Quote(dir_)), 0);
  EXPECT_NE(printed.find("apt-get install ffmpeg"), std::string::npos) << printed;
  EXPECT_FALSE(Exists("out.mp4"));
  EXPECT_EQ(Files(), (std::set<std::string>{"grey.png", "notes.txt", "existing.png"}));
}

TEST_F(RenderTool, PicturesBeyondTheSizeLimitsAreRefusedFromTheirHeader) {
  // A JPEG of a few kilobytes whose frame header claims 65500 x 65500 pixels (17 GB decoded).
  WriteBusyJpeg(Path("small.jpg"), 64, 48);
  std::string lying = ReadBytes(Path("small.jpg"));
  const size_t frame = FindJpegSegment(lying, 0xc0);
  ASSERT_NE(frame, std::string::npos);
  lying.replace(frame + 5, 4, "\xff\xdc\xff\xdc");  // height, then width, big-endian
  WriteBytes(Path("lying.jpg"), lying);
  // Valid PNGs of a few kilobytes: 1.6 GB decoded, one pixel too wide, one row too many in all.
  WriteBlackBitmapPng(Path("bomb.png"), 20000, 20000);
  WriteBlackBitmapPng(Path("wide.png"), 16385, 1);
  WriteBlackBitmapPng(Path("large.png"), 8192, 8193);
  const std::pair<const char*, const char*> cases[] = {
      {"lying.jpg", "65500x65500"}, {"bomb.png", "20000x20000"}, {"wide.png", "16385x1"}, {"large.png", "8192x8193"}};
  for (const auto& [name, size] : cases) {
    ExpectRefused("-i " + Quote(Path(name)) + " -s 160x90 -o " + Quote(Path("out.png")),
                  {name, size, "beyond the limit of 16384 a side and 67108864 in all"});
  }
  // Up to the limits a picture is read: the widest one here, the largest in all by the rule itself.
  WriteBlackBitmapPng(Path("widest.png"), 16384, 2);
  std::string printed;
  EXPECT_EQ(Run("-i " + Quote(Path("widest.png")) + " -s 160x90 -o " + Quote(Path("out.png")), &printed), 0) << printed;
  EXPECT_EQ(zub::host::CheckPictureSize(8192, 8192), "");
  EXPECT_NE(zub::host::CheckPictureSize(8193, 8192), "");
}

// Under an address-space limit an allocation fails for real. AddressSanitizer reserves terabytes of address
// space when it starts, so under it the limit cannot work.
TEST_F(RenderTool, PictureTooLargeForMemoryIsRefusedInOneLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot work under AddressSanitizer";
#endif
  // Within the size limits, 256 MiB each decoded: more than the 160 MiB the tool may map in all.
  WriteJpeg(Path("large.jpg"), 8192, 8192, 1, 50, [](int, unsigned char* row) { std::fill_n(row, 8192, 100); });
  WriteBlackBitmapPng(Path("large.png"), 8192, 8192);
  for (const char* name : {"large.jpg", "large.png"}) {
    ExpectRefused("-i " + Quote(Path(name)) + " -s 160x90 -o " + Quote(Path("out.png")),
                  {name, "not enough memory for its 8192x8192 pixels"}, "ulimit -v 163840;");
  }
}

TEST_F(RenderTool, DamagedJpegsAreRefusedNotFilledIn) {
  WriteBusyJpeg(Path("whole.jpg"), 320, 240);
  const std::string whole = ReadBytes(Path("whole.jpg"));
  const size_t scan = FindJpegSegment(whole, 0xda);
  ASSERT_NE(scan, std::string::npos);
  const size_t data =
      scan + 2 + (static_cast<unsigned char>(whole[scan + 2]) << 8 | static_cast<unsigned char>(whole[scan + 3]));
  ASSERT_GT(whole.size(), data + 10000) << "a scan long enough to damage";
  // Cut part way through the compressed scan.
  WriteBytes(Path("half.jpg"), whole.substr(0, data + (whole.size() - data) / 2));
  WriteBytes(Path("most.jpg"), whole.substr(0, whole.size() - 200));
  // Bits flipped in the scan, never making or breaking a marker (0xff and the byte after it).
  std::string flipped = whole, burst = whole;
  for (size_t i = data + 1; i + 2 < whole.size(); i += 97) {
    const unsigned char before = whole[i - 1], byte = whole[i], after = byte ^ 0x10;
    if (before != 0xff && byte != 0xff && after != 0xff) flipped[i] = static_cast<char>(after);
  }
  for (size_t i = (data + whole.size()) / 2; i < (data + whole.size()) / 2 + 8; ++i) {
    const unsigned char before = whole[i - 1], byte = whole[i], after = byte ^ 0x55;
    if (before != 0xff && byte != 0xff && after != 0xff) burst[i] = static_cast<char>(after);
  }
  WriteBytes(Path("flipped.jpg"), flipped);
  WriteBytes(Path("burst.jpg"), burst);
  for (const char* name : {"half.jpg", "most.jpg", "flipped.jpg", "burst.jpg"}) {
    ExpectRefused("-i " + Quote(Path(name)) + " -s 160x90 -o " + Quote(Path("out.png")),
                  {"cannot read '" + Path(name) + "'"});
  }
  std::string printed;
  EXPECT_EQ(Run("-i " + Quote(Path("whole.jpg")) + " -s 160x90 -o " + Quote(Path("out.png")), &printed), 0) << printed;
}

TEST_F(RenderTool, UnwritableOutputsAreFoundBeforeAnyFrame) {
  // With no EGL driver to be found any GL work fails, so a complaint about the output shows it came first.
  const std::string noGL = "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json";
  // Longer than any Linux file system takes (255 bytes), though its folder is writable.
  const std::string tooLong = Path(std::string(300, 'n'));
  for (const std::string& arguments :
       {"-o " + Quote(tooLong + ".png"), "-o " + Quote(tooLong + "%04d.png"), "-o " + Quote(tooLong + ".mp4"),
        "-o " + Quote(Path("out.png")) + " --sheet " + Quote(tooLong + ".png")}) {
    ExpectRefused("-s 32x18 --frames 2 " + arguments, {"cannot write", "File name too long"}, noGL);
  }
  EXPECT_EQ(Files(), std::set<std::string>{});
}

TEST_F(RenderTool, FailedSequenceSaysHowManyFramesItWrote) {
  // Frame 3's name is taken by a folder.
  ASSERT_EQ(std::system(("mkdir -p " + Quote(Path("frames/003.png"))).c_str()), 0);
  std::string printed;
  EXPECT_EQ(Run("-s 32x18 --frames 5 -y -o " + Quote(Path("frames/%03d.png")), &printed), 1);
  EXPECT_NE(printed.find("cannot write '" + Path("frames/003.png") + "'"), std::string::npos) << printed;
  EXPECT_NE(printed.find("2 frames were written: " + Path("frames/001.png") + " .. " + Path("frames/002.png")),
            std::string::npos)
      << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << "one line: " << printed;
  EXPECT_EQ(Files("frames"), (std::set<std::string>{"001.png", "002.png", "003.png"}));
}

TEST_F(RenderTool, VideoRoundTripThroughFfmpeg) {
  if (!HaveFfmpeg()) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  std::string printed;
  ASSERT_EQ(Run("-s 160x90 -r 10 --frames 6 -o " + Quote(Path("clip.mp4")) + " --sheet " + Quote(Path("sheet.png")),
                &printed),
            0)
      << printed;
  EXPECT_EQ(Files(), (std::set<std::string>{"clip.mp4", "sheet.png"}));
  ASSERT_EQ(Run("-i " + Quote(Path("clip.mp4")) + " -o " + Quote(Path("back/%03d.png")), &printed), 0) << printed;
  EXPECT_EQ(Files("back").size(), 6u) << printed;
  EXPECT_EQ(Read("back/001.png").width, 160);

  // ProRes 4444 keeps the alpha: the performer shown through Mix 0 comes back keyed.
  ASSERT_EQ(Run("-s 160x90 -r 10 --frames 3 --set Mix=0 --codec prores -o " + Quote(Path("keyed.mov")), &printed), 0)
      << printed;
  ASSERT_EQ(Run("-i " + Quote(Path("keyed.mov")) + " --set Mix=0 -o " + Quote(Path("keyed.png")), &printed), 0)
      << printed;
  const PngImage keyed = Read("keyed.png");
  int opaque = 0, clear = 0;
  for (size_t i = 3; i < keyed.rgba.size(); i += 4) {
    opaque += keyed.rgba[i] > 250;
    clear += keyed.rgba[i] < 5;
  }
  EXPECT_GT(opaque, 300);
  EXPECT_GT(clear, 160 * 90 / 2);

  // A file that is no video gets ffmpeg's reason, and nothing is written.
  std::ofstream(Path("broken.mp4")) << "not a video";
  EXPECT_NE(Run("-i " + Quote(Path("broken.mp4")) + " -o " + Quote(Path("out.png")), &printed), 0);
  EXPECT_NE(printed.find("cannot read video"), std::string::npos) << printed;
  EXPECT_FALSE(Exists("out.png"));
}

TEST_F(RenderTool, DifferenceKeyCoversTheMovingFiguresAndLittleElse) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string walk = Quote(Path("walk.mp4"));
  ASSERT_NO_FATAL_FAILURE(WriteWalkingFigures(Path("walk.mp4")));
  std::string printed;
  ASSERT_EQ(Run("-i " + walk + " --key difference --view matte -o " + Quote(Path("matte/%02d.png")), &printed), 0)
      << printed;
  ASSERT_EQ(Files("matte").size(), static_cast<size_t>(WalkingFigures::kFrames)) << printed;
  for (int n : {2, 10, 18}) {
    char name[32];
    std::snprintf(name, sizeof name, "matte/%02d.png", n + 1);
    WalkingFigures::ExpectMatteCoversFigures(Read(name), n, name);
  }

  // What the key is for: Person scope with debris sheds pieces from the figures (none without a matte).
  for (const char* material : {"None", "Sparks"}) {
    ASSERT_EQ(Run("-i " + walk + " -t 0.6 --key difference --set Scope=Person --set Debris=1 --set Material=" +
                      material + " -o " + Quote(Path(std::string("debris-") + material + ".png")),
                  &printed),
              0)
        << printed;
    EXPECT_EQ(printed.find("warning"), std::string::npos) << printed;
  }
  const PngImage none = Read("debris-None.png"), sparks = Read("debris-Sparks.png");
  ASSERT_EQ(none.rgba.size(), sparks.rgba.size());
  int changed = 0;
  for (size_t i = 0; i < none.rgba.size(); i += 4) {
    int most = 0;
    for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(none.rgba[i + c] - sparks.rgba[i + c]));
    changed += most > 8;
  }
  EXPECT_GT(changed, 160 * 90 / 100) << "sparks over more than 1 % of the frame";
  // Without a key the same request warns that the footage has no alpha to follow.
  EXPECT_EQ(Run("-i " + walk + " --frames 1 --set Scope=Person --set Material=Sparks -o " + Quote(Path("plain.png")),
                &printed),
            0);
  EXPECT_NE(printed.find("warning: debris (Material=Sparks), Scope=Person follow the input's alpha"), std::string::npos)
      << printed;
}

// A host's layer over the clip: the keyed street with Scope Person over the street as it was. Away from
// the figures the output is the decoded clip itself; on the figures it is the effect's sheet as the render
// without --over draws it, laid over the clip, and mostly no longer the clip.
TEST_F(RenderTool, OverInputKeepsTheStreetAndTurnsOnlyThePeopleIntoTheSheet) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_NO_FATAL_FAILURE(WriteWalkingFigures(Path("walk.mp4")));
  const std::string walk = Quote(Path("walk.mp4"));
  ASSERT_EQ(RunCommand("mkdir -p " + Quote(Path("decoded")) + " && ffmpeg -v error -nostdin -i " + walk +
                       " -pix_fmt rgba " + Quote(Path("decoded/%02d.png"))),
            0);
  std::string printed;
  const std::string keyed = "-i " + walk + " --key difference --set Scope=Person ";
  ASSERT_EQ(Run(keyed + "--over input -o " + Quote(Path("over/%02d.png")), &printed), 0) << printed;
  ASSERT_EQ(Run(keyed + "-o " + Quote(Path("alone/%02d.png")), &printed), 0) << printed;
  for (int n : {4, 10, 16}) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d.png", n + 1);
    const PngImage over = Read(std::string("over/") + name), alone = Read(std::string("alone/") + name),
                   input = Read(std::string("decoded/") + name);
    ASSERT_EQ(over.width, WalkingFigures::kWidth);
    ASSERT_EQ(input.width, WalkingFigures::kWidth);
    const auto tall = WalkingFigures::Tall(n), square = WalkingFigures::Square(n);
    int street = 0, streetKept = 0, people = 0, peopleSheet = 0, peopleChanged = 0;
    for (int y = 0; y < over.height; ++y) {
      for (int x = 0; x < over.width; ++x) {
        const std::uint8_t *o = Pixel(over, x, y), *a = Pixel(alone, x, y), *i = Pixel(input, x, y);
        // The effect alone is straight colour with alpha; over the clip it is a.rgb a + i.rgb (1 - a).
        int fromInput = 0, fromComposite = 0;
        for (int c = 0; c < 3; ++c) {
          const double composite = (a[c] * a[3] + i[c] * (255.0 - a[3])) / 255.0;
          fromInput = std::max(fromInput, std::abs(o[c] - i[c]));
          fromComposite = std::max(fromComposite, static_cast<int>(std::lround(std::abs(o[c] - composite))));
        }
        EXPECT_EQ(o[3], 255) << "opaque at " << x << "," << y;
        if (!WalkingFigures::Inside(tall, x, y, -6) && !WalkingFigures::Inside(square, x, y, -6)) {
          ++street;
          streetKept += fromInput <= 2;
        } else if (WalkingFigures::Inside(tall, x, y, 2) || WalkingFigures::Inside(square, x, y, 2)) {
          ++people;
          peopleSheet += fromComposite <= 2;
          peopleChanged += fromInput > 24;
        }
      }
    }
    EXPECT_EQ(streetKept, street) << name << ": the street is the clip's";
    EXPECT_EQ(peopleSheet, people) << name << ": the people are the sheet over the clip";
    EXPECT_GE(peopleChanged, people / 2) << name << ": and no longer the clip";
  }
  ExpectRefused("-i " + walk + " --over input --view matte -o " + Quote(Path("out.png")),
                {"--over input draws the effect"});
  ExpectRefused("--over clip -o " + Quote(Path("out.png")), {"bad --over 'clip'"});
}

TEST_F(RenderTool, MatteAndChromaKeyBecomeTheAlphaThePluginReceives) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // A grey matte: its luma becomes the alpha (left half 255, right half 64); an alpha matte: its alpha.
  PngImage greyMatte = Uniform(64, 36, 255), alphaMatte = Uniform(64, 36, 0, 255);
  for (int y = 0; y < 36; ++y) {
    for (int x = 32; x < 64; ++x) {
      std::uint8_t* p = &greyMatte.rgba[(static_cast<size_t>(y) * 64 + x) * 4];
      p[0] = p[1] = p[2] = 64;
      alphaMatte.rgba[(static_cast<size_t>(y) * 64 + x) * 4 + 3] = 128;
    }
  }
  WriteFixture("input.png", Uniform(64, 36, 200));
  WriteFixture("grey-matte.png", greyMatte);
  WriteFixture("alpha-matte.png", alphaMatte);
  std::string printed;
  for (const auto& [matte, right] : {std::pair{"grey-matte.png", 64}, std::pair{"alpha-matte.png", 128}}) {
    ASSERT_EQ(Run("-i " + Quote(Path("input.png")) + " --matte " + Quote(Path(matte)) + " --view matte -y -o " +
                      Quote(Path("view.png")),
                  &printed),
              0)
        << printed;
    const PngImage view = Read("view.png");
    EXPECT_EQ(Pixel(view, 10, 18)[0], 255) << matte;
    EXPECT_NEAR(Pixel(view, 50, 18)[0], right, 1) << matte;
    EXPECT_EQ(Pixel(view, 50, 18)[3], 255) << matte << ": the view is opaque grey";
  }
  // A green screen with a red figure: the screen keys out, the figure stays.
  const std::string screen = Quote(Path("screen.mp4"));
  ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i color=c=0x00ff00:s=64x36:r=10:d=0.3 -vf "
                       "drawbox=x=24:y=8:w=16:h=20:color=0xd04020:t=fill -c:v libx264 -pix_fmt yuv420p " +
                       screen),
            0);
  ASSERT_EQ(Run("-i " + screen + " --key chroma=green --view matte -o " + Quote(Path("chroma.png")), &printed), 0)
      << printed;
  const PngImage chroma = Read("chroma.png");
  EXPECT_LT(Pixel(chroma, 5, 5)[0], 10);
  EXPECT_GT(Pixel(chroma, 32, 18)[0], 245);
  // A key needs a video; a matte that ends before the input is an error.
  ExpectRefused("-i " + Quote(Path("input.png")) + " --key difference -o " + Quote(Path("out.png")),
                {"--key works on a video file"});
  ExpectRefused("-i " + screen + " --key chroma=purple -o " + Quote(Path("out.png")), {"bad chroma key colour"});
}

// The clip's one keyframe is its first, so a seek lands well before the span and whatever is copied from
// there must be cut: in every container both streams start at the span's start and the file lasts the span.
TEST_F(RenderTool, AudioIsKeptTrimmedToTheRenderedSpanOrDropped) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string clip = Quote(Path("clip.mp4"));
  ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=160x90:r=15:d=2 -f lavfi -i "
                       "sine=f=440:d=2 -c:v libx264 -g 300 -pix_fmt yuv420p -c:a aac -shortest " +
                       clip),
            0);
  // Each stream's type and start, then the file's duration.
  auto probe = [&](const std::string& name) {
    std::string text;
    RunCommand(
        "ffprobe -v error -show_entries stream=codec_type,start_time:format=duration -of csv=p=0 " + Quote(Path(name)),
        &text);
    return text;
  };
  for (const char* container : {"mp4", "mov", "mkv", "webm"}) {
    const std::string name = std::string("kept.") + container;
    std::string printed;
    ASSERT_EQ(Run("-i " + clip + " -ss 0.8 -t 0.6 --view matte -o " + Quote(Path(name)), &printed), 0) << printed;
    const std::string probed = probe(name);
    double videoStart = NAN, audioStart = NAN, duration = NAN;
    std::istringstream lines(probed);
    for (std::string line; std::getline(lines, line);) {
      const size_t comma = line.find(',');
      if (line.rfind("video,", 0) == 0) videoStart = std::atof(line.c_str() + comma + 1);
      if (line.rfind("audio,", 0) == 0) audioStart = std::atof(line.c_str() + comma + 1);
      if (comma == std::string::npos && !line.empty()) duration = std::atof(line.c_str());
    }
    // Within an audio packet (1024 samples, 23 ms) of the span, and an encoder's priming (Opus: 7 ms).
    EXPECT_NEAR(videoStart, 0, 0.01) << container << ": " << probed;
    EXPECT_NEAR(audioStart, 0, 0.03) << container << ": " << probed;
    EXPECT_NEAR(duration, 0.6, 0.04) << container << ": " << probed;
  }
  std::string printed;
  ASSERT_EQ(Run("-i " + clip + " -an -t 0.4 --view matte -o " + Quote(Path("silent.mp4")), &printed), 0) << printed;
  EXPECT_EQ(probe("silent.mp4").find("audio"), std::string::npos) << probe("silent.mp4");
}

// Whether the encoder has written the header of `name`'s temporary file in `folder`, which it does once it
// has a frame (the empty file before it is the tool's check that the name can be written); waits up to a
// minute for it.
bool WaitForEncodedFrames(const std::string& folder, const std::string& name) {
  for (int wait = 0; wait < 6000; ++wait) {
    DIR* directory = opendir(folder.c_str());
    bool found = false;
    while (dirent* entry = directory ? readdir(directory) : nullptr) {
      struct stat info {};
      const std::string file = entry->d_name;
      found |= file.rfind(name + ".tmp", 0) == 0 && stat((folder + "/" + file).c_str(), &info) == 0 && info.st_size > 0;
    }
    if (directory) closedir(directory);
    if (found) return true;
    usleep(10000);
  }
  return false;
}

// A render into `output` far longer than any test waits, for the interrupt tests to stop.
std::unique_ptr<zub::host::ChildProcess> StartEndlessRender(const std::string& output, std::string* error) {
  return zub::host::ChildProcess::Start(
      ZUB_RENDER_TOOL_PATH,
      {"ffgl_render", "--plugin", ZUB_PLUGIN_PATH, "-s", "96x54", "--frames", "100000", "-o", output},
      zub::host::ChildProcess::kOutput, error);
}

TEST_F(RenderTool, FirstInterruptCompletesAPlayableFileOfTheFramesRendered) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string error;
  auto render = StartEndlessRender(Path("out.mp4"), &error);
  ASSERT_TRUE(render) << error;
  ASSERT_TRUE(WaitForEncodedFrames(dir_, "out.mp4")) << render->ErrorTail();
  usleep(500000);  // a few more frames
  render->Signal(SIGINT);
  std::string report;
  char buffer[256];
  for (size_t got; (got = render->Read(buffer, sizeof buffer)) > 0;) report.append(buffer, got);
  EXPECT_EQ(render->Wait(), 130) << report << render->ErrorTail();
  long long reported = -1;
  EXPECT_EQ(std::sscanf(report.c_str(), "stopped after %lld frame", &reported), 1) << report;
  EXPECT_GE(reported, 1);
  EXPECT_EQ(VideoFrames(Path("out.mp4")), reported) << report;
  EXPECT_EQ(Files(), std::set<std::string>{"out.mp4"}) << "renamed, no temporary file left";
}

TEST_F(RenderTool, SecondInterruptGivesUpAtOnceAndRemovesTheTemporaryFile) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string error;
  auto render = StartEndlessRender(Path("out.mp4"), &error);
  ASSERT_TRUE(render) << error;
  // The encoder is the renderer's one child; once it has written frames it is paused, so that finishing
  // the file after the first interrupt cannot complete before the second arrives.
  const std::string childrenFile =
      "/proc/" + std::to_string(render->pid()) + "/task/" + std::to_string(render->pid()) + "/children";
  ASSERT_TRUE(WaitForEncodedFrames(dir_, "out.mp4")) << render->ErrorTail();
  long long encoder = 0;
  std::ifstream(childrenFile) >> encoder;
  ASSERT_GT(encoder, 0);
  ASSERT_EQ(kill(static_cast<pid_t>(encoder), SIGSTOP), 0);
  render->Signal(SIGINT);
  usleep(200000);
  render->Signal(SIGINT);
  // The renderer ends by itself (a zombie until reaped); were it still waiting for the encoder, letting the
  // encoder go on would complete the file, which the checks below catch.
  const std::string statFile = "/proc/" + std::to_string(render->pid()) + "/stat";
  auto ended = [&] {
    std::string line;
    std::getline(std::ifstream(statFile), line);
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
  };
  for (int wait = 0; wait < 1000 && !ended(); ++wait) usleep(10000);
  // The encoder went first: no child outlives the renderer.
  EXPECT_NE(kill(static_cast<pid_t>(encoder), 0), 0) << "the encoder still runs after the renderer ended";
  kill(static_cast<pid_t>(encoder), SIGCONT);
  EXPECT_EQ(render->Wait(), 130) << render->ErrorTail();
  EXPECT_EQ(Files(), std::set<std::string>{}) << "no output and no temporary file";
}

// Quiet or not, a render stopped by SIGINT or SIGTERM part way says so in its exit status.
TEST_F(RenderTool, InterruptedQuietRenderExitsWithTheSignal) {
  for (const int signal : {SIGINT, SIGTERM}) {
    std::string error;
    auto render = zub::host::ChildProcess::Start(ZUB_RENDER_TOOL_PATH,
                                                 {"ffgl_render", "--plugin", ZUB_PLUGIN_PATH, "-q", "-s", "96x54",
                                                  "--frames", "100000", "-o", Path("frames/%05d.png")},
                                                 zub::host::ChildProcess::kNone, &error);
    ASSERT_TRUE(render) << error;
    for (int wait = 0; wait < 6000 && !Exists("frames/00002.png"); ++wait) usleep(10000);
    ASSERT_TRUE(Exists("frames/00002.png")) << render->ErrorTail();
    render->Signal(signal);
    EXPECT_EQ(render->Wait(), 128 + signal) << render->ErrorTail();
    std::system(("rm -rf " + Quote(Path("frames"))).c_str());
  }
}

// A video cut short mid-stream decodes up to the cut: the frames before it are written and kept, and the
// render says where the input broke and fails.
TEST_F(RenderTool, InputEndingInADecodingErrorSaysSoAndKeepsItsFrames) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string whole = Quote(Path("whole.avi")), cut = Path("cut.avi");
  ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=320x180:r=10:d=4 -c:v mpeg4 -q:v 2 " + whole),
            0);
  ASSERT_EQ(RunCommand("head -c 100000 " + whole + " > " + Quote(cut)), 0);
  std::string printed;
  EXPECT_EQ(Run("-i " + Quote(cut) + " --view matte -o " + Quote(Path("out.mp4")), &printed), 1) << printed;
  long long before = -1;
  const size_t at = printed.find("decoding error after ");
  ASSERT_NE(at, std::string::npos) << printed;
  ASSERT_EQ(std::sscanf(printed.c_str() + at, "decoding error after %lld frame", &before), 1) << printed;
  EXPECT_GT(before, 0);
  EXPECT_LT(before, 40) << "fewer than the whole clip's";
  EXPECT_NE(printed.find(Path("out.mp4") + " holds the " + std::to_string(before) + " frame"), std::string::npos)
      << printed;
  EXPECT_EQ(VideoFrames(Path("out.mp4")), before) << printed;
}

TEST_F(RenderTool, SeekingStartsPartWayThroughTheInput) {
  ASSERT_EQ(std::system(("mkdir -p " + Quote(Path("in"))).c_str()), 0);
  for (int n = 1; n <= 6; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "in/%02d.png", n);
    WriteFixture(name, Uniform(32, 18, 255, static_cast<std::uint8_t>(40 * n)));
  }
  // At 10 fps, -ss 0.2 -to 0.5 is the input's frames 3 to 5: three frames, the first one frame 3's alpha.
  std::string printed;
  ASSERT_EQ(
      Run("-i " + Quote(Path("in/%02d.png")) + " -r 10 -ss 0.2 -to 0.5 --view matte -o " + Quote(Path("out/%02d.png")),
          &printed),
      0)
      << printed;
  EXPECT_EQ(Files("out"), (std::set<std::string>{"01.png", "02.png", "03.png"}));
  EXPECT_EQ(Pixel(Read("out/01.png"), 16, 9)[0], 120);
  EXPECT_EQ(Pixel(Read("out/03.png"), 16, 9)[0], 200);
  ExpectRefused("-i " + Quote(Path("in/%02d.png")) + " -ss 1 -o " + Quote(Path("out.png")), {"past the end"});
  ExpectRefused("-i " + Quote(Path("in/%02d.png")) + " -ss 0.4 -to 0.3 -o " + Quote(Path("out.png")),
                {"-to must come after -ss"});
  if (!HaveFfmpeg()) return;
  ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=64x36:r=10:d=2 -c:v libx264 -pix_fmt yuv420p " +
                       Quote(Path("clip.mp4"))),
            0);
  ASSERT_EQ(Run("-i " + Quote(Path("clip.mp4")) + " -ss 1.2 -to 1.6 --view matte -o " + Quote(Path("video/%02d.png")),
                &printed),
            0)
      << printed;
  EXPECT_EQ(Files("video").size(), 4u) << printed;
}

TEST_F(RenderTool, Vp9IntoMovIsRefusedBeforeFfmpegStarts) {
  ExpectRefused("-i :testcard -s 32x18 --codec vp9 -o " + Quote(Path("x.mov")),
                {"VP9 with alpha goes into .webm or .mkv"});
  ExpectRefused("-i :testcard -s 32x18 --codec vp9 -o " + Quote(Path("x.mp4")),
                {"VP9 with alpha goes into .webm or .mkv"});
  EXPECT_EQ(Files(), std::set<std::string>{});
}

TEST_F(RenderTool, LengthPastTheInputsEndRendersWhatItHasAndSaysSo) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=32x18:r=10:d=1 -c:v libx264 -pix_fmt yuv420p " +
                       Quote(Path("clip.mp4"))),
            0);
  std::string printed;
  ASSERT_EQ(Run("-i " + Quote(Path("clip.mp4")) + " -t 2 -o " + Quote(Path("out/%02d.png")), &printed), 0) << printed;
  EXPECT_EQ(Files("out").size(), 10u);
  EXPECT_NE(printed.find("note: the input '" + Path("clip.mp4") + "' ended after 10 frames, before the 20 asked for"),
            std::string::npos)
      << printed;
}

TEST_F(RenderTool, SequenceWithAGapIsRefusedNamingTheGap) {
  ASSERT_EQ(std::system(("mkdir -p " + Quote(Path("gap"))).c_str()), 0);
  for (int n : {1, 2, 3, 5, 6}) {
    char name[32];
    std::snprintf(name, sizeof name, "gap/%04d.png", n);
    WriteFixture(name, Uniform(32, 18, 100));
  }
  ExpectRefused("-i " + Quote(Path("gap/%04d.png")) + " -o " + Quote(Path("out.png")),
                {"has a gap", Path("gap/0004.png") + "' is missing", "--start-number 5"});
}

TEST_F(RenderTool, PresetSavesAndRestoresAWholeParameterSet) {
  const std::string settings = "--set \"Cell W=40\" --set Material=Digital --set Headers=off --set Contrast=0.8";
  std::string printed;
  ASSERT_EQ(Run(settings + " --save-preset " + Quote(Path("look.json")), &printed), 0) << printed;
  EXPECT_EQ(Files(), std::set<std::string>{"look.json"}) << "a bare --save-preset renders nothing";
  const std::string saved = ReadBytes(Path("look.json"));
  for (const char* text : {"\"plugin\": \"Zub LedgerGrid\"", "\"Cell W\": 40", "\"Material\": \"Digital\"",
                           "\"Headers\": \"off\"", "\"Contrast\": 0.8", "\"Mix\": 1"}) {
    EXPECT_NE(saved.find(text), std::string::npos) << text << "\n" << saved;
  }
  const std::string still = "-i :testcard -s 64x36 ";
  ASSERT_EQ(Run(still + settings + " -o " + Quote(Path("set.png")), &printed), 0) << printed;
  ASSERT_EQ(Run(still + "--preset " + Quote(Path("look.json")) + " -o " + Quote(Path("preset.png")), &printed), 0)
      << printed;
  EXPECT_EQ(Read("set.png").rgba, Read("preset.png").rgba);
  ASSERT_EQ(Run(still + "-o " + Quote(Path("plain.png")), &printed), 0) << printed;
  EXPECT_NE(Read("plain.png").rgba, Read("preset.png").rgba) << "the preset changes the picture";

  // A --set after --preset overrides it; one before gives way to it.
  ASSERT_EQ(Run(still + settings + " --set \"Cell W=100\" -o " + Quote(Path("wide.png")), &printed), 0) << printed;
  ASSERT_EQ(Run(still + "--preset " + Quote(Path("look.json")) + " --set \"Cell W=100\" -o " + Quote(Path("after.png")),
                &printed),
            0)
      << printed;
  ASSERT_EQ(
      Run(still + "--set \"Cell W=100\" --preset " + Quote(Path("look.json")) + " -o " + Quote(Path("before.png")),
          &printed),
      0)
      << printed;
  EXPECT_EQ(Read("after.png").rgba, Read("wide.png").rgba);
  EXPECT_EQ(Read("before.png").rgba, Read("preset.png").rgba);
}

TEST_F(RenderTool, PresetCarriesMidiMappingsItDoesNotUse) {
  WriteBytes(Path("live.json"),
             "{\"plugin\": \"Zub LedgerGrid\", \"parameters\": {\"cell_w\": 72, \"Headers\": true},\n"
             " \"midi\": [{\"channel\": 2, \"control\": 7, \"parameter\": \"Cell W\"},\n"
             "          {\"channel\": 1, \"control\": 21, \"parameter\": \"Mix\"}]}\n");
  std::string printed;
  ASSERT_EQ(Run("--preset " + Quote(Path("live.json")) + " --save-preset " + Quote(Path("again.json")), &printed), 0)
      << printed;
  const std::string again = ReadBytes(Path("again.json"));
  for (const char* text : {"\"Cell W\": 72", "\"Headers\": \"on\"", "\"channel\": 2", "\"control\": 7",
                           "\"parameter\": \"Cell W\"", "\"control\": 21", "\"parameter\": \"Mix\""}) {
    EXPECT_NE(again.find(text), std::string::npos) << text << "\n" << again;
  }
}

TEST_F(RenderTool, BadPresetsSayWhereAndWhatAndRenderNothing) {
  struct Case {
    std::string text;
    std::vector<std::string> complaints;
  };
  const std::vector<Case> cases = {
      {"{\"parameters\": {\"Cell W\": 40,}}", {"not JSON", "line 1"}},
      {"[1, 2]", {"a JSON object"}},
      {"{\"plugin\": \"Zub LedgerGrid\"}", {"no \"parameters\""}},
      {"{\"paramters\": {}}", {"unknown key \"paramters\""}},
      {"{\"parameters\": {\"Cell W\": [40]}}", {"\"Cell W\"", "a list"}},
      {"{\"parameters\": {\"Cell W\": 500}}", {"outside its range"}},
      {"{\"parameters\": {\"Material\": \"Plastic\"}}", {"unknown option 'Plastic'"}},
      {"{\"parameters\": {\"Cel W\": 40}}", {"unknown parameter 'Cel W'"}},
      {"{\"plugin\": \"Other FX\", \"parameters\": {}}", {"for the plugin 'Other FX'"}},
      {"{\"parameters\": {}, \"midi\": [{\"channel\": 17, \"control\": 7, \"parameter\": \"Mix\"}]}",
       {"midi entry 1", "\"channel\"", "1 to 16"}},
      {"{\"parameters\": {}, \"midi\": [{\"control\": 7, \"parameter\": \"Nothing\"}]}",
       {"names no parameter", "'Nothing'"}},
  };
  for (const Case& c : cases) {
    WriteBytes(Path("bad.json"), c.text);
    std::vector<std::string> complaints = c.complaints;
    complaints.push_back("preset '" + Path("bad.json") + "'");
    ExpectRefused("-s 64x36 --preset " + Quote(Path("bad.json")) + " -o " + Quote(Path("out.png")), complaints);
  }
  ExpectRefused("--preset " + Quote(Path("missing.json")) + " -o " + Quote(Path("out.png")),
                {"cannot read preset", "missing.json", "No such file"});
  ExpectRefused("--preset " + Quote(Path("bad.json")) + " --preset " + Quote(Path("bad.json")), {"two presets"});
  ExpectRefused("--preset " + Quote(dir_) + " -o " + Quote(Path("out.png")), {"cannot read preset", "is a folder"});
}

TEST_F(RenderTool, ParameterOverTimeIsLinearBetweenItsPointsAndHeldAfter) {
  // At 1 fps frame n is at n - 1 seconds: Cell W 16 at 0 s, 108 at 1 s, 200 at 2 s and after.
  const std::string still = "-i :testcard -s 64x36 -r 1 ";
  std::string printed;
  ASSERT_EQ(Run(still + "--frames 4 --set \"Cell W=16@0,200@2\" -o " + Quote(Path("curve/%d.png")), &printed), 0)
      << printed;
  for (const auto& [frames, width] : {std::pair{1, 16}, std::pair{2, 108}, std::pair{3, 200}, std::pair{4, 200}}) {
    const std::string name = "fixed" + std::to_string(frames) + ".png";
    ASSERT_EQ(Run(still + "--frames " + std::to_string(frames) + " --set \"Cell W=" + std::to_string(width) + "\" -o " +
                      Quote(Path(name)),
                  &printed),
              0)
        << printed;
    EXPECT_EQ(Read("curve/" + std::to_string(frames) + ".png").rgba, Read(name).rgba) << "frame " << frames;
  }
  EXPECT_NE(Read("curve/2.png").rgba, Read("fixed3.png").rgba);
  const std::string out = " -o " + Quote(Path("out.png"));
  ExpectRefused(still + "--set \"Material=Digital@0,Sparks@2\"" + out, {"Material", "option", "numbers only"});
  ExpectRefused(still + "--set \"Headers=on@0\"" + out, {"Headers", "on/off", "numbers only"});
  ExpectRefused(still + "--set \"Cell W=16@2,200@1\"" + out, {"must increase"});
  ExpectRefused(still + "--set \"Cell W=16@0,900@1\"" + out, {"outside its range"});
  ExpectRefused(still + "--set \"Cell W=16@0,200\"" + out, {"bad point '200'", "VALUE@SECONDS"});
  ExpectRefused(still + "--set \"Cell W=16@0\" --save-preset " + Quote(Path("p.json")), {"changes over time"});
}

TEST_F(RenderTool, OutputAndSheetUnderOneNameAreRefused) {
  ExpectRefused("-i :testcard -s 64x36 -o " + Quote(Path("out.png")) + " --sheet " + Quote(dir_ + "/./out.png"),
                {"-o and --sheet both name"});
  EXPECT_EQ(Files(), std::set<std::string>{});
}

TEST_F(RenderTool, SequenceOutputOverItsOwnInputIsRefused) {
  ASSERT_EQ(std::system(("mkdir -p " + Quote(Path("in"))).c_str()), 0);
  WriteFixture("in/0001.png", Uniform(64, 36, 60));
  WriteFixture("in/0002.png", Uniform(64, 36, 120));
  WriteFixture("still.png", Uniform(64, 36, 200));
  const std::vector<std::uint8_t> before = Read("in/0001.png").rgba;
  ExpectRefused("-i " + Quote(Path("in/%04d.png")) + " -y -o " + Quote(dir_ + "/../" + dir_.substr(5) + "/in/%04d.png"),
                {"names the input", "overwrite the frames being read"});
  ExpectRefused("-i " + Quote(Path("still.png")) + " -y -o " + Quote(Path("still.png")), {"names the input"});
  EXPECT_EQ(Read("in/0001.png").rgba, before);
  EXPECT_EQ(Files("in"), (std::set<std::string>{"0001.png", "0002.png"}));
}

TEST_F(RenderTool, ShorterSequenceOverALongerOneRemovesTheLaterFrames) {
  std::string printed;
  ASSERT_EQ(Run("-i :testcard -s 64x36 --frames 4 -o " + Quote(Path("f/take2_%02d.png")), &printed), 0) << printed;
  std::ofstream(Path("f/notes.txt")) << "not a frame";
  std::ofstream(Path("f/take2_1.png")) << "another pattern's frame";
  ASSERT_EQ(Run("-i :testcard -s 64x36 --frames 2 -y -o " + Quote(Path("f/take2_%02d.png")), &printed), 0) << printed;
  EXPECT_EQ(Files("f"), (std::set<std::string>{"take2_01.png", "take2_02.png", "take2_1.png", "notes.txt"}));
  EXPECT_NE(printed.find("removed 2 later frames of an earlier render: " + Path("f/take2_03.png") + " .. " +
                         Path("f/take2_04.png")),
            std::string::npos)
      << printed;
  // Without -y a later frame of the pattern is as much in the way as the first.
  ASSERT_EQ(std::system(("rm " + Quote(Path("f/take2_01.png"))).c_str()), 0);
  ExpectRefused("-i :testcard -s 64x36 --frames 2 -o " + Quote(Path("f/take2_%02d.png")),
                {"f/take2_02.png' exists", "-y"});
}

TEST_F(RenderTool, SecondInputOrOutputIsRefused) {
  WriteFixture("a.png", Uniform(64, 36, 60));
  const std::string out = Quote(Path("out.png"));
  ExpectRefused("-i " + Quote(Path("a.png")) + " -i :testcard -o " + out, {"two inputs", "a.png", ":testcard"});
  ExpectRefused("-i :testcard -o " + Quote(Path("b.png")) + " -o " + out, {"two outputs", "b.png", "out.png"});
  EXPECT_EQ(Files(), std::set<std::string>{"a.png"});
}

TEST_F(RenderTool, OptionLabelsTakeAnUnambiguousPrefixAndNamesSuggestTheNearest) {
  std::string printed;
  EXPECT_EQ(
      Run("-i :testcard -s 64x36 --set \"Mask Source=Alpha\" --set material=leaf -o " + Quote(Path("a.png")), &printed),
      0)
      << printed;
  ASSERT_EQ(Run("-i :testcard -s 64x36 --set \"Mask Source=Alpha (ZubAlpha)\" --set \"Material=Leaf Paper\" -o " +
                    Quote(Path("b.png")),
                &printed),
            0)
      << printed;
  EXPECT_EQ(Read("a.png").rgba, Read("b.png").rgba);
  const std::string out = " -o " + Quote(Path("out.png"));
  ExpectRefused("--set Material=S" + out,
                {"'S' fits more than one option of Material", "Solid", "Sparks", "Sand Dust"});
  ExpectRefused("--set Materal=Digital" + out, {"unknown parameter 'Materal'", "did you mean 'Material'?"});
  ExpectRefused("--set \"Cel W=40\"" + out, {"did you mean 'Cell W'?"});
  ExpectRefused("--set Material=Digtal" + out, {"unknown option 'Digtal'", "did you mean 'Digital'?"});
  ExpectRefused("--set Zzzzzzzz=1" + out, {"unknown parameter 'Zzzzzzzz'"});
  ASSERT_EQ(Run("--set Zzzzzzzz=1 -o " + Quote(Path("out.png")), &printed), 1);
  EXPECT_EQ(printed.find("did you mean"), std::string::npos) << "nothing near: " << printed;
}

TEST_F(RenderTool, QuietPrintsNothingButErrors) {
  std::string printed;
  ASSERT_EQ(Run("-q -i :testcard -s 64x36 -o " + Quote(Path("a.png")), &printed), 0);
  EXPECT_EQ(printed, "");
  ASSERT_EQ(Run("-q --save-preset " + Quote(Path("p.json")), &printed), 0);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(Run("-q -i :testcard -s 64x36 -o " + Quote(Path("a.png")), &printed), 1);
  EXPECT_NE(printed.find("exists"), std::string::npos) << printed;
}

TEST_F(RenderTool, MissingOutputFolderIsMadeForEveryKindOfOutput) {
  std::string printed;
  ASSERT_EQ(
      Run("-i :testcard -s 64x36 -o " + Quote(Path("still/out.png")) + " --sheet " + Quote(Path("sheets/sheet.png")),
          &printed),
      0)
      << printed;
  ASSERT_EQ(Run("-i :testcard -s 64x36 -o " + Quote(Path("frames/%02d.png")), &printed), 0) << printed;
  EXPECT_EQ(Files("still"), std::set<std::string>{"out.png"});
  EXPECT_EQ(Files("sheets"), std::set<std::string>{"sheet.png"});
  EXPECT_EQ(Files("frames"), std::set<std::string>{"01.png"});
  // One level only, for every kind; a refused request leaves no folder behind.
  for (const std::string& output : {Path("a/b/out.png"), Path("a/b/%02d.png")}) {
    ExpectRefused("-i :testcard -s 64x36 -o " + Quote(output), {"cannot make folder", "No such file"});
  }
  ExpectRefused("-i :testcard -s 64x36 -o " + Quote(Path("c/out.png")) + " --sheet " + Quote(Path("c/out.webp")),
                {"contact sheet is a PNG"});
  EXPECT_FALSE(Exists("a"));
  EXPECT_FALSE(Exists("c"));
}

TEST_F(RenderTool, FfmpegConventions) {
  std::string printed;
  ASSERT_EQ(Run("--version", &printed), 0);
  EXPECT_EQ(printed.rfind("ffgl_render 1.", 0), 0u) << printed;
  WriteFixture("existing.png", Uniform(64, 36, 60));
  const std::string still = "-i :testcard -s 64x36 ";
  ExpectRefused(still + "-n -y -o " + Quote(Path("x.png")), {"-y and -n"});
  ASSERT_EQ(Run(still + "-n -o " + Quote(Path("existing.png")), &printed), 1);
  EXPECT_NE(printed.find("exists"), std::string::npos) << printed;
  struct Case {
    std::string arguments;
    std::vector<std::string> complaints;
  };
  const std::vector<Case> cases = {
      {"-crf 20", {"-crf is for video outputs"}},
      {"-pix_fmt yuv444p", {"-pix_fmt is for video outputs"}},
      {"-crf 70", {"bad -crf '70'"}},
  };
  for (const Case& c : cases) ExpectRefused(still + c.arguments + " -o " + Quote(Path("new.png")), c.complaints);
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string mp4 = " -o " + Quote(Path("x.mp4"));
  const std::vector<Case> videoCases = {
      {"-preset quick" + mp4, {"unknown -preset 'quick'", "veryfast", "--preset"}},
      {"-pix_fmt rgb24" + mp4, {"unknown -pix_fmt 'rgb24'", "yuv444p"}},
      {"--codec prores -crf 10 -o " + Quote(Path("x.mov")), {"-crf is for h264 and vp9"}},
      {"--codec vp9 -preset fast -o " + Quote(Path("x.webm")), {"-preset is for h264"}},
      {"-crf 60" + mp4, {"beyond h264's 0 to 51"}},
  };
  for (const Case& c : videoCases) ExpectRefused(still + c.arguments, c.complaints);
  EXPECT_EQ(Files(), std::set<std::string>{"existing.png"});

  // The choices reach the encoder: the pixel format ffprobe finds, and a lower quality number for more bytes.
  for (const char* crf : {"10", "40"}) {
    ASSERT_EQ(Run(still + "--frames 3 -pix_fmt yuv444p -preset ultrafast -crf " + std::string(crf) + " -o " +
                      Quote(Path(std::string("crf") + crf + ".mp4")),
                  &printed),
              0)
        << printed;
  }
  ASSERT_EQ(RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt -of csv=p=0 " +
                           Quote(Path("crf40.mp4")),
                       &printed),
            0);
  EXPECT_EQ(printed, "yuv444p\n");
  EXPECT_GT(ReadBytes(Path("crf10.mp4")).size(), ReadBytes(Path("crf40.mp4")).size() + 1000);
}

TEST_F(RenderTool, SweepRendersOneTileAValueWithTheValueUnderIt) {
  const std::string still = "-i :testcard -s 64x36 ";
  std::string printed;
  ASSERT_EQ(Run(still + "--sweep \"Cell W=16:200:3\" -o " + Quote(Path("wedge.png")), &printed), 0) << printed;
  const PngImage sheet = Read("wedge.png");
  // Three 64 x 36 tiles in a row with 6-pixel gaps, a 14-pixel label band and a gap under each.
  ASSERT_EQ(sheet.width, 3 * 64 + 4 * 6);
  ASSERT_EQ(sheet.height, 36 + 14 + 6 + 2 * 6);
  std::vector<std::vector<int>> labelColumns;
  for (int k = 0; k < 3; ++k) {
    const int width = 16 + 92 * k;  // 16, 108, 200
    const std::string name = "cell" + std::to_string(width) + ".png";
    ASSERT_EQ(Run(still + "--set \"Cell W=" + std::to_string(width) + "\" -o " + Quote(Path(name)), &printed), 0)
        << printed;
    const PngImage alone = Read(name);
    const int left = 6 + k * (64 + 6);
    int worst = 0;
    for (int y = 0; y < 36; ++y) {
      for (int x = 0; x < 64; ++x) {
        const std::uint8_t* a = Pixel(alone, x, y);
        const std::uint8_t* b = Pixel(sheet, left + x, 6 + y);
        // The tile is the frame over the sheet's grey (0.16) where the frame is transparent.
        for (int c = 0; c < 3; ++c) {
          const double expected = a[c] * a[3] / 255.0 + 0.16 * 255 * (1 - a[3] / 255.0);
          worst = std::max(worst, static_cast<int>(std::abs(b[c] - expected)));
        }
      }
    }
    EXPECT_LE(worst, 2) << "tile " << k;
    std::vector<int> lit;
    for (int x = 0; x < 64; ++x) {
      int count = 0;
      for (int y = 36 + 12; y < 36 + 12 + 14; ++y) count += Pixel(sheet, left + x, y)[0] > 200;
      lit.push_back(count);
    }
    EXPECT_GT(*std::max_element(lit.begin(), lit.end()), 0) << "a label under tile " << k;
    labelColumns.push_back(lit);
  }
  EXPECT_NE(labelColumns[0], labelColumns[1]);
  EXPECT_NE(labelColumns[1], labelColumns[2]);
  const std::string out = " -o " + Quote(Path("out.png"));
  ExpectRefused(still + "--sweep Material=None:Digital" + out, {"--sweep takes a number parameter", "Material"});
  ExpectRefused(still + "--sweep \"Cell W=16\"" + out, {"NAME=FROM:TO[:COUNT]"});
  ExpectRefused(still + "--sweep \"Cell W=16:900\"" + out, {"outside its range"});
  ExpectRefused(still + "--sweep \"Cel W=16:90\"" + out, {"did you mean 'Cell W'?"});
  ExpectRefused(still + "--sweep \"Cell W=16:90\" --sheet " + Quote(Path("s.png")) + out, {"--sheet"});
  ExpectRefused(still + "--sweep \"Cell W=16:90\" -o " + Quote(Path("w.mp4")), {"a wedge sheet is one PNG"});
}

TEST_F(RenderTool, ParameterListHasADescriptionForEachOfTheEffectsParameters) {
  std::string printed;
  ASSERT_EQ(Run("--list-params", &printed), 0);
  for (const char* text : {"cell width in pixels", "chance that a cell is coloured", "Person scope's mask"}) {
    EXPECT_NE(printed.find(text), std::string::npos) << text << "\n" << printed;
  }
}

}  // namespace
