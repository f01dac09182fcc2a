// ffgl_render end to end, as a user meets it: stills, sequences and clips in; PNGs, sequences and videos
// out; the look at a probed cell; and every kind of bad request refused with one line and no file.
#include <dirent.h>
#include <gtest/gtest.h>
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

#include <jpeglib.h>

#include "host/child_process.h"
#include "host/png_io.h"
#include "support/host_support.h"

namespace {

using zub::host::PngImage;
using zub::test::RunCommand;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

PngImage Uniform(int width, int height, std::uint8_t grey, std::uint8_t alpha = 255) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = image.rgba[i + 1] = image.rgba[i + 2] = grey;
    image.rgba[i + 3] = alpha;
  }
  return image;
}

void WriteGreyJpeg(const std::string& path, int width, int height, std::uint8_t grey) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3, grey);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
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
  static bool HaveFfmpeg() {
    return !zub::host::FindExecutable("ffmpeg").empty() && !zub::host::FindExecutable("ffprobe").empty();
  }
  std::string dir_;
};

const std::uint8_t* Pixel(const PngImage& image, int x, int yFromTop) {
  return &image.rgba[(static_cast<size_t>(yFromTop) * image.width + x) * 4];
}

// On a 768 x 432 output a cell of the default 56 x 18 (1080-line pixels) is 22.4 x 7.2 pixels. The centre of
// cell (i, j), counted from the lower left, as a PNG pixel (rows from the top).
std::pair<int, int> CellCentre(int i, int j) {
  const double cellX = 56.0 / 1080.0 * 432.0, cellY = 18.0 / 1080.0 * 432.0;
  return {static_cast<int>((i + 0.5) * cellX), 432 - 1 - static_cast<int>((j + 0.5) * cellY)};
}

// The grey of a plain cell for brightness v at Contrast 0.
int ExpectedGreyByte(double v) { return static_cast<int>(std::lround((std::floor(v * 6) / 5 * 0.92 + 0.04) * 255)); }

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
                "--set cell_w=40 --set Headers=off -o " + Quote(Path("out.png")),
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
    std::vector<const char*> complaints;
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
      {grey + " --bogus -o " + out, {"unknown argument '--bogus'"}},
      {grey + " -o " + Quote("/nonexistent-dir/out.png"), {"cannot write"}},
      {grey + " -o " + Quote(Path("out.avi")), {"cannot tell what to write"}},
      {grey + " -o " + Quote(Path("existing.png")), {"exists", "-y"}},
      {"-i " + Quote(Path("none/%04d.png")) + " -o " + out, {"no frames match"}},
      {grey + " -o " + Quote("/nonexistent-dir/deeper/%04d.png"), {"cannot write"}},
  };
  for (const Case& c : cases) {
    std::string printed;
    EXPECT_NE(Run(c.arguments, &printed), 0) << c.arguments;
    for (const char* complaint : c.complaints) {
      EXPECT_NE(printed.find(complaint), std::string::npos) << c.arguments << ": " << printed;
    }
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << "one line: " << printed;
    EXPECT_FALSE(Exists("out.png")) << c.arguments;
  }
  std::ifstream kept(Path("existing.png"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");

  // Libraries that are not FFGL 2 effects.
  std::string printed;
  EXPECT_NE(RunCommand(std::string(ZUB_RENDER_TOOL_PATH) + " --plugin " + Quote(Path("notes.txt")) + " -o " + out +
                           " 2>&1",
                       &printed),
            0);
  EXPECT_NE(printed.find("cannot load plugin"), std::string::npos) << printed;
  ASSERT_FALSE(libc.empty());
  EXPECT_NE(RunCommand(std::string(ZUB_RENDER_TOOL_PATH) + " --plugin " + Quote(libc) + " -o " + out + " 2>&1",
                       &printed),
            0);
  EXPECT_NE(printed.find("plugMain"), std::string::npos) << printed;

  // A video asked for where ffmpeg cannot be found.
  EXPECT_NE(Run("-s 32x18 --frames 2 -o " + Quote(Path("out.mp4")), &printed, "PATH=" + Quote(dir_)), 0);
  EXPECT_NE(printed.find("apt-get install ffmpeg"), std::string::npos) << printed;
  EXPECT_FALSE(Exists("out.mp4"));
  EXPECT_EQ(Files(), (std::set<std::string>{"grey.png", "notes.txt", "existing.png"}));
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
  ASSERT_EQ(Run("-i " + Quote(Path("clip.mp4")) + " -o " + Quote(Path("back/%03d.png")), &printed),
            0)
      << printed;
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

}  // namespace
