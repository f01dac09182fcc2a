// ffgl_play in a real window: under the desktop's display or an Xvfb the test starts itself. OSC messages
// from the test change the pictures as the parameters say, the panel driven by synthetic mouse events
// reaches the plugin, a resized window resizes the plugin without a failed frame, a flood of random and
// malformed packets stops nothing, and a second FFGL 2 plugin shows its own parameters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "host/child_process.h"
#include "host/png_io.h"
#include "tests/support/png_pictures.h"
#include "tests/support/walking_figures.h"
#include "tools/ffgl_play/osc_input.h"
#include "tools/ffgl_render/performer.h"
#include "tools/ffgl_render/preset.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using zub::test::Pixel;
using zub::test::Uniform;
using zub::test::WalkingFigures;

const std::string kPlayer = ZUB_PLAYER_PATH;
const std::string kRenderer = ZUB_RENDER_TOOL_PATH;
const std::string kPlugin = ZUB_PLUGIN_PATH;
const std::string kEchoPlugin = ZUB_ECHO_PLUGIN_PATH;
constexpr int kWaitSeconds = 300;  // a bound for a loaded machine, not a speed requirement

std::string TempPath(const std::string& name) {
  return "/tmp/ffgl_play_test_" + std::to_string(getpid()) + "_" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A display for the windows: the desktop's when there is one, else an Xvfb of the test's own, ended with
// the test program.
class Display {
 public:
  static bool Ensure(std::string* why) {
    static Display display;
    *why = display.problem_;
    return display.problem_.empty();
  }

 private:
  Display() {
    const char* existing = std::getenv("DISPLAY");
    if (existing && *existing) return;
    const std::string xvfb = zub::host::FindExecutable("Xvfb");
    if (xvfb.empty()) {
      problem_ = "no DISPLAY and no Xvfb (apt-get install xvfb)";
      return;
    }
    // Xvfb picks a free display itself and writes its number when it is ready: test programs that start at
    // once never share (and lose) one server.
    server_ = zub::host::ChildProcess::Start(
        xvfb, {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        zub::host::ChildProcess::kOutput, &problem_);
    if (!server_) return;
    std::string number;
    char c = 0;
    while (server_->Read(&c, 1) == 1 && c != '\n') number += c;
    if (number.empty() || c != '\n') {
      problem_ = "Xvfb did not start: " + server_->ErrorTail();
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  std::unique_ptr<zub::host::ChildProcess> server_;
  std::string problem_;
};

// The environment a program of the tests runs in, as posix_spawn takes it. In a sanitizer build the
// player keeps every check but the exit-time leak check: the X11/GLX stack under GLFW leaves allocations
// of its own behind (from 112 bytes to a few KB, in modules unloaded by then, so unsymbolised) that are no
// fault of the player.
class ProgramEnvironment {
 public:
  explicit ProgramEnvironment(const std::string& program) {
    const bool player = program == kPlayer;
    bool sanitizerOptions = false;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const bool options = entry.rfind("ASAN_OPTIONS=", 0) == 0;
      sanitizerOptions = sanitizerOptions || options;
      entries_.push_back(player && options ? entry + ":detect_leaks=0" : entry);
    }
    if (player && !sanitizerOptions) entries_.push_back("ASAN_OPTIONS=detect_leaks=0");
    for (auto& entry : entries_) pointers_.push_back(const_cast<char*>(entry.c_str()));
    pointers_.push_back(nullptr);
  }
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// One program run with its standard output and error in a file.
class Program {
 public:
  Program(const std::vector<std::string>& arguments, const std::string& name) : log_(TempPath(name + ".log")) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ProgramEnvironment environment(arguments[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environment.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    unlink(log_.c_str());
  }
  std::string Output() const { return ReadFile(log_); }
  // Waits until the output holds `text` (true) or the program ended without it (false).
  bool WaitFor(const std::string& text, int seconds = kWaitSeconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      if (Output().find(text) != std::string::npos) return true;
      if (Ended()) return Output().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Stop() {
    if (pid_ > 0 && status_ < 0) kill(pid_, SIGTERM);
  }
  // The exit status, waiting for the end; -1 when it did not end in time or a signal ended it.
  int Finish() {
    const auto end = Clock::now() + std::chrono::seconds(kWaitSeconds);
    while (!Ended() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return status_ >= 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  bool Ended() {
    if (pid_ <= 0) return true;
    if (status_ >= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_ >= 0;
  }
  std::string log_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// A UDP port free on 127.0.0.1 now, as the kernel hands one out: tests that run at once never share one.
int FreePort() {
  const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(where);
  const bool bound = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0 &&
                     getsockname(probe, reinterpret_cast<sockaddr*>(&where), &size) == 0;
  if (probe >= 0) close(probe);
  return bound ? ntohs(where.sin_port) : 0;
}

// UDP `port` on 127.0.0.1.
sockaddr_in Loopback(int port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return where;
}

std::vector<std::string> Player(std::vector<std::string> extra) {
  std::vector<std::string> arguments = {kPlayer, "--plugin", kPlugin};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

// xdotool run with `arguments`; its exit status.
int Xdo(const std::string& xdotool, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), xdotool);
  Program run(arguments, "xdotool");
  return run.Finish();
}

// The player's window id, once the window is there; "" when xdotool finds none.
std::string PlayerWindowId(const std::string& xdotool) {
  Program search({xdotool, "search", "--sync", "--name", "^ffgl_play - "}, "search");
  if (search.Finish() != 0) return "";
  return search.Output().substr(0, search.Output().find('\n'));
}

// The value --dump-params printed for a parameter; NAN when absent.
double Dumped(const std::string& output, const std::string& name) {
  const std::string key = "param " + name + " = ";
  const size_t at = output.find(key);
  return at == std::string::npos ? NAN : std::atof(output.c_str() + at + key.size());
}

// Pixels whose colour differs by more than `tolerance` in any channel.
long long Differing(const zub::host::PngImage& a, const zub::host::PngImage& b, int tolerance) {
  if (a.width != b.width || a.height != b.height) return -1;
  long long count = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(a.rgba[i + c] - b.rgba[i + c]) > tolerance) {
        ++count;
        break;
      }
    }
  }
  return count;
}

zub::host::PngImage Read(const std::string& path) {
  zub::host::PngImage image;
  std::string error;
  EXPECT_TRUE(zub::host::ReadPng(path, &image, &error)) << error;
  return image;
}

class PlayerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(Display::Ensure(&why)) << why;
  }
};

// The test card as the window shows it: premultiplied colour over black, rows from the top.
zub::host::PngImage CardOverBlack(int width, int height) {
  const zub::host::GLImage card = zub::render::TestCard(width, height);
  zub::host::PngImage expected;
  expected.width = width;
  expected.height = height;
  expected.rgba.resize(card.rgba.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = card.At(x, height - 1 - y);
      std::uint8_t* q = &expected.rgba[(static_cast<size_t>(y) * width + x) * 4];
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
      q[3] = 255;
    }
  }
  return expected;
}

// Mix 0 shows the input: the test card as the window shows it (premultiplied colour over black).
TEST_F(PlayerWindow, OscMixZeroShowsTheInput) {
  const int port = FreePort();
  const std::string shot = TempPath("mix0.png");
  Program player(Player({"-i", ":testcard", "-s", "320x180", "--frames", "12", "--no-panel", "--osc",
                         std::to_string(port), "--screenshot", shot, "--dump-params"}),
                 "mix0");
  ASSERT_TRUE(player.WaitFor("OSC on udp 127.0.0.1:" + std::to_string(port))) << player.Output();
  lo_address to = lo_address_new("127.0.0.1", std::to_string(port).c_str());
  lo_send(to, "/param/Mix", "f", 0.0f);
  lo_address_free(to);
  ASSERT_EQ(player.Finish(), 0) << player.Output();
  const std::string output = player.Output();
  EXPECT_LT(output.find("osc: Mix = 0"), output.find("screenshot")) << output;
  EXPECT_EQ(Dumped(output, "Mix"), 0.0) << output;
  EXPECT_EQ(Differing(Read(shot), CardOverBlack(320, 180), 2), 0);
  unlink(shot.c_str());
}

// Values sent over OSC as a float, an int and a string land as --set would put them: the window shows
// what the renderer draws with the same settings, and not what it draws without them.
TEST_F(PlayerWindow, OscSettingsChangeThePictureAsTheRendererDrawsThem) {
  const int port = FreePort();
  const std::string shot = TempPath("osc.png");
  Program player(Player({"-i", ":testcard", "-s", "320x180", "--frames", "12", "--no-panel", "--osc",
                         std::to_string(port), "--screenshot", shot, "--dump-params"}),
                 "osc");
  ASSERT_TRUE(player.WaitFor("OSC on udp")) << player.Output();
  lo_address to = lo_address_new("127.0.0.1", std::to_string(port).c_str());
  lo_send(to, "/param/Headers", "s", "off");
  lo_send(to, "/param/Cell_W", "i", 80);
  lo_send(to, "/param/Cell_H", "f", 24.0f);
  lo_address_free(to);
  ASSERT_EQ(player.Finish(), 0) << player.Output();
  const std::string output = player.Output();
  EXPECT_LT(output.find("osc: Cell_H = 24"), output.find("screenshot")) << output;
  EXPECT_EQ(Dumped(output, "Headers"), 0.0);
  EXPECT_EQ(Dumped(output, "Cell_W"), 80.0);

  auto render = [](const std::string& out, std::vector<std::string> settings) {
    std::vector<std::string> arguments = {kRenderer, "--plugin", kPlugin,    "-i", ":testcard",
                                          "-s",      "320x180",  "--frames", "12", "--background",
                                          "black",   "-y",       "-q",       "-o", out};
    for (const auto& s : settings) arguments.insert(arguments.end(), {"--set", s});
    Program run(arguments, "render");
    return run.Finish();
  };
  const std::string same = TempPath("same.png"), plain = TempPath("plain.png");
  ASSERT_EQ(render(same, {"Headers=off", "Cell_W=80", "Cell_H=24"}), 0);
  ASSERT_EQ(render(plain, {}), 0);
  const auto shown = Read(shot);
  EXPECT_EQ(Differing(shown, Read(same), 2), 0);
  EXPECT_GT(Differing(shown, Read(plain), 8), 320 * 180 / 20);
  for (const auto& f : {shot, same, plain}) unlink(f.c_str());
}

// A click on the panel's Mix slider a quarter of the way along sends about 0.25; the window then shrinks
// and grows, and every frame is drawn.
TEST_F(PlayerWindow, PanelSliderReachesThePluginAndResizingFailsNoFrame) {
  const std::string xdotool = zub::host::FindExecutable("xdotool");
  ASSERT_FALSE(xdotool.empty()) << "xdotool is needed (apt-get install xdotool)";
  Program player(Player({"-i", ":testcard", "-s", "480x640", "--frames", "100000", "--print-layout", "--dump-params"}),
                 "panel");
  ASSERT_TRUE(player.WaitFor("layout Render_Scale")) << player.Output();
  const std::string output = player.Output();
  const size_t at = output.find("layout Mix ");
  ASSERT_NE(at, std::string::npos) << output;
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(output.c_str() + at, "layout Mix %d %d %d %d", &x, &y, &w, &h), 4);
  auto xdo = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), xdotool);
    Program run(arguments, "xdotool");
    const int status = run.Finish();
    return std::make_pair(status, run.Output());
  };
  const auto found = xdo({"search", "--sync", "--name", "^ffgl_play - "});
  ASSERT_EQ(found.first, 0) << found.second;
  const std::string window = found.second.substr(0, found.second.find('\n'));
  const int clickX = x + w / 4, clickY = y + h / 2;
  ASSERT_EQ(xdo({"mousemove", "--window", window, std::to_string(clickX), std::to_string(clickY), "mousedown", "1",
                 "sleep", "1", "mouseup", "1"})
                .first,
            0);
  ASSERT_TRUE(player.WaitFor("panel: Mix = ")) << player.Output();
  ASSERT_EQ(xdo({"windowsize", window, "360", "300"}).first, 0);
  ASSERT_TRUE(player.WaitFor("resized to 360x300")) << player.Output();
  ASSERT_EQ(xdo({"windowsize", window, "520", "660"}).first, 0);
  ASSERT_TRUE(player.WaitFor("resized to 520x660")) << player.Output();
  player.Stop();
  ASSERT_EQ(player.Finish(), 0) << player.Output();
  const std::string final = player.Output();
  EXPECT_NE(final.find(", 0 failed"), std::string::npos) << final;
  // ImGui's slider maps the frame less its grab's width, so a quarter along is a little under 0.25.
  EXPECT_NEAR(Dumped(final, "Mix"), 0.25, 0.06) << final;
}

// Random bytes, cut packets, wrong types, unknown names and labels and values out of range, thousands of
// them while frames run: each is ignored with a line, and a good message after them still lands.
TEST_F(PlayerWindow, FloodOfBadPacketsStopsNothing) {
  const int port = FreePort();
  Program player(Player({"-i", ":testcard", "-s", "160x90", "--frames", "100000", "--no-panel", "--osc",
                         std::to_string(port), "--dump-params"}),
                 "flood");
  ASSERT_TRUE(player.WaitFor("Zub LedgerGrid on")) << player.Output();
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in where = Loopback(port);
  std::mt19937 random(7);
  std::vector<std::uint8_t> noise;
  lo_address to = lo_address_new("127.0.0.1", std::to_string(port).c_str());
  for (int i = 0; i < 5000; ++i) {
    noise.resize(random() % 200);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    if (i % 2 == 0 && !noise.empty()) noise[0] = '/';
    sendto(fd, noise.data(), noise.size(), 0, reinterpret_cast<sockaddr*>(&where), sizeof where);
    switch (i % 8) {
      case 1: lo_send(to, "/param/Mix", "s", "lots"); break;
      case 3: lo_send(to, "/param/Nothing", "f", 1.0f); break;
      case 5: lo_send(to, "/param/Material", "s", "Plasma"); break;
      case 7: lo_send(to, "/param/Cell_W", "f", 1e9f); break;
      default: break;
    }
    if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(fd);
  // The socket's buffer drops what overflows it while the flood waits there, so the good messages are
  // sent again until they land (the bound is for a loaded machine).
  bool landed = false;
  for (int attempt = 0; attempt < 300 && !landed; ++attempt) {
    lo_send(to, "/param/Cell_W", "i", 90);
    lo_send(to, "/param/Material", "s", "Digital");
    landed = player.WaitFor("osc: Material = Digital", 1);
  }
  lo_address_free(to);
  ASSERT_TRUE(landed) << player.Output().substr(0, 4000);
  player.Stop();
  ASSERT_EQ(player.Finish(), 0);
  const std::string output = player.Output();
  EXPECT_NE(output.find("osc: ignored"), std::string::npos);
  EXPECT_NE(output.find(", 0 failed"), std::string::npos);
  EXPECT_EQ(Dumped(output, "Cell_W"), 90.0);
  EXPECT_EQ(Dumped(output, "Material"), 11.0);  // the twelfth option
}

// Presets from the renderer's files: recalled by name over OSC and by number from the keyboard, and saved
// from the panel with the parameters as the plugin has them and the MIDI mappings they came with.
TEST_F(PlayerWindow, PresetsRecallByOscAndKeysAndSaveFromThePanel) {
  const std::string xdotool = zub::host::FindExecutable("xdotool");
  ASSERT_FALSE(xdotool.empty()) << "xdotool is needed (apt-get install xdotool)";
  const std::string folder = TempPath("presets");
  mkdir(folder.c_str(), 0755);
  {
    std::ofstream a(folder + "/a.json");
    a << R"({"plugin": "Zub LedgerGrid", "parameters": {"Cell W": 90, "Material": "Digital"},
             "midi": [{"channel": 2, "control": 7, "parameter": "Cell W"}]})";
    std::ofstream b(folder + "/b.json");
    b << R"({"parameters": {"Cell W": 120, "Headers": "off"}})";
  }
  const int port = FreePort();
  Program player(Player({"-i", ":testcard", "-s", "480x640", "--frames", "100000", "--preset-dir", folder, "--osc",
                         std::to_string(port), "--print-layout", "--dump-params"}),
                 "presets");
  ASSERT_TRUE(player.WaitFor("layout save_preset ")) << player.Output();
  lo_address to = lo_address_new("127.0.0.1", std::to_string(port).c_str());
  lo_send(to, "/preset", "s", "b");
  lo_send(to, "/preset", "s", "../b");  // names only, never paths
  lo_address_free(to);
  ASSERT_TRUE(player.WaitFor("preset b: 2 parameters")) << player.Output();
  ASSERT_TRUE(player.WaitFor("preset: ignored: no preset '../b'")) << player.Output();
  auto xdo = [&](std::vector<std::string> arguments) { return Xdo(xdotool, std::move(arguments)); };
  const std::string window = PlayerWindowId(xdotool);
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(xdo({"key", "--window", window, "1"}), 0);
  ASSERT_TRUE(player.WaitFor("preset a: 2 parameters, 1 MIDI mappings")) << player.Output();
  const std::string output = player.Output();
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(output.c_str() + output.find("layout save_preset "), "layout save_preset %d %d %d %d", &x, &y,
                        &w, &h),
            4);
  ASSERT_EQ(xdo({"mousemove", "--window", window, std::to_string(x + w / 2), std::to_string(y + h / 2), "mousedown",
                 "1", "sleep", "0.5", "mouseup", "1"}),
            0);
  ASSERT_TRUE(player.WaitFor("preset saved: " + folder + "/preset.json")) << player.Output();
  player.Stop();
  ASSERT_EQ(player.Finish(), 0) << player.Output();
  const std::string final = player.Output();
  EXPECT_EQ(Dumped(final, "Cell_W"), 90.0);
  EXPECT_EQ(Dumped(final, "Headers"), 0.0);  // b's, which a leaves alone
  zub::render::Preset saved;
  std::string error;
  ASSERT_TRUE(zub::render::LoadPreset(folder + "/preset.json", &saved, &error)) << error;
  std::map<std::string, std::string> values(saved.parameters.begin(), saved.parameters.end());
  EXPECT_EQ(values["Cell W"], "90");
  EXPECT_EQ(values["Material"], "Digital");
  EXPECT_EQ(values["Headers"], "off");
  ASSERT_EQ(saved.midi.size(), 1u);
  EXPECT_EQ(saved.midi[0].channel, 2);
  EXPECT_EQ(saved.midi[0].control, 7);
  for (const char* name : {"a.json", "b.json", "preset.json"}) unlink((folder + "/" + name).c_str());
  rmdir(folder.c_str());
}

// Another FFGL 2 plugin: the framework's small memory-pass effect, with its own parameter table.
TEST_F(PlayerWindow, LoadsAnotherPluginAndShowsItsParameters) {
  Program player(
      {kPlayer, "--plugin", kEchoPlugin, "-s", "480x640", "--frames", "3", "--print-layout", "--dump-params"}, "echo");
  ASSERT_EQ(player.Finish(), 0) << player.Output();
  const std::string output = player.Output();
  EXPECT_NE(output.find("Zub Echo Trail on"), std::string::npos) << output;
  for (const char* name : {"Amount", "Delay", "Material", "Render_Scale"}) {
    EXPECT_NE(output.find(std::string("layout ") + name + " "), std::string::npos) << name;
    EXPECT_FALSE(std::isnan(Dumped(output, name))) << name;
  }
  EXPECT_EQ(output.find("layout Cell_W"), std::string::npos);
}

// No display at all, and a webcam that is not there: one clear line each, before any window.
TEST(PlayerStart, NoDisplayAndNoWebcamEachSayWhyInOneLine) {
  {
    Program player(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", kPlayer, "--plugin", kPlugin, "--frames", "1"},
        "nodisplay");
    EXPECT_EQ(player.Finish(), 1);
    const std::string output = player.Output();
    EXPECT_NE(output.find("ffgl_play: no display: cannot open a window"), std::string::npos) << output;
  }
  {
    Program player({kPlayer, "--plugin", kPlugin, "-i", "/dev/video97", "--frames", "1"}, "nowebcam");
    EXPECT_EQ(player.Finish(), 1);
    EXPECT_EQ(player.Output(), "ffgl_play: no webcam at /dev/video97 (is it plugged in? ls /dev/video*)\n");
  }
}

// Flags the player cannot follow are refused in one line each, never silently ignored: the renderer's
// output flags, a span or a key on an input without one, a difference key on a webcam, a matte that is not
// there.
TEST_F(PlayerWindow, FlagsItCannotFollowAreRefusedInOneLine) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-o", "out.mp4"}, "-o is a renderer flag"},
      {{"--sweep", "Mix=0:1"}, "--sweep"},
      {{"-i", ":testcard", "-ss", "2"}, "-ss and -to choose the looped span of a video or sequence"},
      {{"-i", ":performer", "-to", "2"}, "-ss and -to choose the looped span of a video or sequence"},
      {{"-i", ":testcard", "--key", "chroma=green"}, "--key works on a video file"},
      {{"-i", "/dev/video97", "--key", "difference"}, "--key difference takes its background plate from a clip"},
      {{"-i", ":testcard", "--matte", "/nonexistent/matte.png"}, "--matte: input '/nonexistent/matte.png'"},
      {{"--key", "chroma=purple"}, "bad chroma key colour"},
      {{"--preset", "/tmp"}, "it is a folder"}};
  for (const auto& [flags, expected] : cases) {
    std::vector<std::string> arguments = {kPlayer, "--plugin", kPlugin, "--frames", "1"};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    Program player(arguments, "refused");
    EXPECT_EQ(player.Finish(), 1) << expected;
    const std::string output = player.Output();
    EXPECT_EQ(output.rfind("ffgl_play: ", 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_NE(output.find(expected), std::string::npos) << output;
  }
}

bool HaveFfmpeg() {
  return !zub::host::FindExecutable("ffmpeg").empty();
}

// Runs a shell command quietly; its exit status.
int Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

void WritePicture(const std::string& path, const zub::host::PngImage& image) {
  std::string error;
  ASSERT_TRUE(zub::host::WritePng(path, image, &error)) << error;
}

// The player's last frame of a short show on the deterministic clock (one input frame a drawn frame).
zub::host::PngImage Shot(const std::string& name, std::vector<std::string> flags, std::string* output = nullptr) {
  const std::string shot = TempPath(name + ".png");
  flags.insert(flags.end(), {"--no-panel", "--screenshot", shot});
  Program player(Player(flags), name);
  const int status = player.Finish();
  EXPECT_EQ(status, 0) << player.Output();
  if (output) *output = player.Output();
  zub::host::PngImage image;
  if (status == 0) image = Read(shot);
  unlink(shot.c_str());
  return image;
}

// Still-camera footage (the renderer's key test's) and a green screen with a red figure, as videos.
class KeyedFootage : public PlayerWindow {
 protected:
  void SetUp() override {
    PlayerWindow::SetUp();
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    folder_ = TempPath("footage");
    mkdir(folder_.c_str(), 0755);
    for (int n = 0; n < WalkingFigures::kFrames; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "/walk%02d.png", n);
      WritePicture(folder_ + name, WalkingFigures::Frame(n));
    }
    ASSERT_EQ(Shell("ffmpeg -v error -nostdin -framerate 15 -i " + folder_ +
                    "/walk%02d.png -c:v libx264 -crf 18 "
                    "-pix_fmt yuv420p " +
                    Walk()),
              0);
    ASSERT_EQ(Shell("ffmpeg -v error -nostdin -f lavfi -i color=c=0x00ff00:s=64x36:r=10:d=0.3 -vf "
                    "drawbox=x=24:y=8:w=16:h=20:color=0xd04020:t=fill -c:v libx264 -pix_fmt yuv420p " +
                    Screen()),
              0);
  }
  void TearDown() override {
    if (!folder_.empty()) Shell("rm -rf " + folder_);
  }
  std::string Walk() const { return folder_ + "/walk.mp4"; }
  std::string Screen() const { return folder_ + "/screen.mp4"; }
  std::string folder_;
};

// A green screen keyed out: Mix 0 shows the input over black, so the screen goes black and the figure
// stays red.
TEST_F(KeyedFootage, ChromaKeyLeavesTheScreenTransparent) {
  const auto shown =
      Shot("chroma", {"-i", Screen(), "-s", "64x36", "--frames", "3", "--set", "Mix=0", "--key", "chroma=green"});
  ASSERT_EQ(shown.width, 64);
  for (int c = 0; c < 3; ++c) EXPECT_LT(Pixel(shown, 5, 5)[c], 10) << "the screen, channel " << c;
  EXPECT_NEAR(Pixel(shown, 32, 18)[0], 0xd0, 16);
  EXPECT_NEAR(Pixel(shown, 32, 18)[1], 0x40, 16);
  EXPECT_NEAR(Pixel(shown, 32, 18)[2], 0x20, 16);
}

// As the renderer does, the player warns when a feature that follows the input's alpha meets an input
// without one, and not once a key gives it one.
TEST_F(KeyedFootage, WarnsOfAlphaFeaturesOnlyWithoutAKey) {
  for (const bool keyed : {false, true}) {
    std::vector<std::string> flags = {"-i", Screen(), "-s", "64x36", "--frames", "1", "--set", "Scope=Person"};
    if (keyed) flags.insert(flags.end(), {"--key", "chroma=green"});
    std::string output;
    Shot("warning", flags, &output);
    EXPECT_EQ(output.find("warning: Scope=Person follow the input's alpha") != std::string::npos, !keyed) << output;
  }
}

// The difference key's matte, seen with --view matte, covers the moving figures (hole filled, edge soft)
// and leaves the still background out, as the renderer's does. -ss 0.15 starts at frame 3, with one frame
// fewer left than the duration from there reckons: the plate is made all the same, and the third frame
// shown is frame 5, its matte in step with it.
TEST_F(KeyedFootage, DifferenceKeyMatteCoversTheFiguresOnly) {
  const auto matte = Shot("difference", {"-i", Walk(), "-ss", "0.15", "-s", "160x90", "--frames", "3", "--key",
                                         "difference", "--view", "matte"});
  ASSERT_EQ(matte.width, WalkingFigures::kWidth);
  WalkingFigures::ExpectMatteCoversFigures(matte, 5, "the third frame shown, frame 5");
}

// A still matte half the input's size (fitted to it): a grey one gives its luma, an alpha one its alpha;
// --view matte shows that alpha as grey, and the effect at Mix 0 shows the input multiplied by it.
TEST_F(PlayerWindow, StillMatteBecomesTheAlphaThePluginReceives) {
  const std::string input = TempPath("input.png"), grey = TempPath("grey-matte.png"),
                    alpha = TempPath("alpha-matte.png");
  zub::host::PngImage greyMatte = Uniform(32, 18, 255), alphaMatte = Uniform(32, 18, 0, 255);
  for (int y = 0; y < 18; ++y) {
    for (int x = 16; x < 32; ++x) {
      std::uint8_t* p = &greyMatte.rgba[(static_cast<size_t>(y) * 32 + x) * 4];
      p[0] = p[1] = p[2] = 64;
      alphaMatte.rgba[(static_cast<size_t>(y) * 32 + x) * 4 + 3] = 128;
    }
  }
  WritePicture(input, Uniform(64, 36, 200));
  WritePicture(grey, greyMatte);
  WritePicture(alpha, alphaMatte);
  struct Case {
    std::string matte;
    std::vector<std::string> view;
    int left, right;
  };
  const std::vector<Case> cases = {{grey, {"--view", "matte"}, 255, 64},
                                   {alpha, {"--view", "matte"}, 255, 128},
                                   {grey, {"--set", "Mix=0"}, 200, (200 * 64 + 127) / 255}};
  for (const Case& c : cases) {
    std::vector<std::string> flags = {"-i", input, "-s", "64x36", "--frames", "2", "--matte", c.matte};
    flags.insert(flags.end(), c.view.begin(), c.view.end());
    const auto shown = Shot("matte", flags);
    ASSERT_EQ(shown.width, 64) << c.matte;
    EXPECT_NEAR(Pixel(shown, 10, 18)[0], c.left, 1) << c.matte << " " << c.view[0];
    EXPECT_NEAR(Pixel(shown, 50, 18)[0], c.right, 1) << c.matte << " " << c.view[0];
  }
  for (const auto& f : {input, grey, alpha}) unlink(f.c_str());
}

// A video matte shorter than the input, and of another size: it loops on its own with one line, and no
// frame fails.
TEST_F(KeyedFootage, ShortMatteLoopsWithOneLine) {
  std::string output;
  Shot("shortmatte", {"-i", Walk(), "-s", "160x90", "--frames", "8", "--matte", Screen()}, &output);
  EXPECT_NE(output.find("the matte '" + Screen() + "' is shorter than the input: it loops on its own"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("it loops on its own", output.find("it loops on its own") + 1), std::string::npos) << output;
  EXPECT_NE(output.find(", 0 failed"), std::string::npos) << output;
}

// -ss 1 -to 1.4 at 10 frames a second loops frames 10 to 13 of a clip whose frame n is grey 10 + 12 n: the
// sixth frame shown is frame 11 (the span's second, once round), from a video and from a sequence alike.
TEST_F(PlayerWindow, SeekAndToLoopTheirSpan) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string folder = TempPath("span");
  mkdir(folder.c_str(), 0755);
  for (int n = 0; n < 20; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/%02d.png", n);
    WritePicture(folder + name, Uniform(64, 36, static_cast<std::uint8_t>(10 + 12 * n)));
  }
  ASSERT_EQ(Shell("ffmpeg -v error -nostdin -framerate 10 -i " + folder +
                  "/%02d.png -c:v libx264 -crf 10 "
                  "-pix_fmt yuv420p " +
                  folder + "/span.mp4"),
            0);
  for (const std::string& input : {folder + "/span.mp4", folder + "/%02d.png"}) {
    const auto shown = Shot("span", {"-i", input, "-r", "10", "-s", "64x36", "--frames", "6", "--set", "Mix=0", "-ss",
                                     "1", "-to", "1.4", "-an"});
    ASSERT_EQ(shown.width, 64) << input;
    EXPECT_NEAR(Pixel(shown, 32, 18)[0], 10 + 12 * 11, 4) << input;
  }
  Shell("rm -rf " + folder);
}

// The last frame of a video, through ffmpeg.
zub::host::PngImage LastFrame(const std::string& video) {
  const std::string last = TempPath("last.png");
  EXPECT_EQ(Shell("ffmpeg -v error -nostdin -y -i " + video + " -update 1 " + last), 0);
  zub::host::PngImage image = Read(last);
  unlink(last.c_str());
  return image;
}

// Mean difference of the colour channels of two pictures of one size.
double MeanDifference(const zub::host::PngImage& a, const zub::host::PngImage& b) {
  if (a.width != b.width || a.height != b.height) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    for (int c = 0; c < 3; ++c) sum += std::abs(a.rgba[i + c] - b.rgba[i + c]);
  }
  return sum / (3.0 * a.width * a.height);
}

// The bounding box of the pixels whose red is above `threshold`: {width, height}.
std::pair<int, int> BrightBox(const zub::host::PngImage& image, int threshold) {
  int left = image.width, right = -1, top = image.height, bottom = -1;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (Pixel(image, x, y)[0] <= threshold) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return {right - left + 1, bottom - top + 1};
}

// xdotool with `arguments`, on `display` ("" = the test's own).
std::vector<std::string> Xdotool(std::vector<std::string> arguments, const std::string& display = "") {
  arguments.insert(arguments.begin(), zub::host::FindExecutable("xdotool"));
  if (!display.empty()) arguments.insert(arguments.begin(), {"/usr/bin/env", "DISPLAY=" + display});
  return arguments;
}

// The first window whose name matches `pattern`, by xdotool; "" when none does.
std::string FindWindow(const std::string& pattern, const std::string& display = "") {
  Program search(Xdotool({"search", "--sync", "--name", pattern}, display), "search");
  if (search.Finish() != 0) return "";
  const std::string output = search.Output();
  return output.substr(0, output.find('\n'));
}

// {x, y, width, height} of a window, by xdotool.
std::array<int, 4> WindowGeometry(const std::string& window, const std::string& display = "") {
  Program run(Xdotool({"getwindowgeometry", "--shell", window}, display), "geometry");
  std::array<int, 4> geometry = {-1, -1, -1, -1};
  if (run.Finish() != 0) return geometry;
  std::istringstream lines(run.Output());
  const std::array<std::string, 4> keys = {"X=", "Y=", "WIDTH=", "HEIGHT="};
  for (std::string line; std::getline(lines, line);) {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (line.rfind(keys[i], 0) == 0) geometry[i] = std::atoi(line.c_str() + keys[i].size());
    }
  }
  return geometry;
}

// A window of 640x360 resized to 400x400 while the panel is shown: the input is fitted into the new size,
// so the test card's disc (0.35 of the height in radius, opaque: white in the matte view) and a white disc
// of a picture of its own (through the plugin at Mix 0) stay round, 0.625 of their first size; the
// recording keeps its 640x360 and the 400x400 output fitted into it (0.9 again), round too, without the
// panel.
TEST_F(PlayerWindow, ResizedWindowFitsTheInputAndTheRecordingKeepsTheAspect) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_FALSE(zub::host::FindExecutable("xdotool").empty()) << "xdotool is needed (apt-get install xdotool)";
  const std::string disc = TempPath("disc.png");
  zub::host::PngImage picture = Uniform(640, 360, 255, 0);
  for (int y = 0; y < 360; ++y) {
    for (int x = 0; x < 640; ++x) {
      const double dx = x + 0.5 - 320, dy = y + 0.5 - 180;
      if (dx * dx + dy * dy <= 100.0 * 100.0) picture.rgba[(static_cast<size_t>(y) * 640 + x) * 4 + 3] = 255;
    }
  }
  WritePicture(disc, picture);
  struct Case {
    std::vector<std::string> flags;
    double diameter;  // at 640x360
  };
  const std::vector<Case> cases = {{{"-i", ":testcard", "--view", "matte"}, 0.7 * 360},
                                   {{"-i", disc, "--set", "Mix=0"}, 200}};
  for (const Case& c : cases) {
    const std::string shot = TempPath("aspect.png"), recording = TempPath("aspect.mp4");
    std::vector<std::string> flags = {"-s", "640x360",  "--frames", "100000", "--screenshot",
                                      shot, "--record", recording,  "-y",     "--print-layout"};
    flags.insert(flags.end(), c.flags.begin(), c.flags.end());
    Program player(Player(flags), "aspect");
    // The panel's layout comes with the first drawn frame: the window is up.
    ASSERT_TRUE(player.WaitFor("layout Mix ")) << player.Output();
    const std::string window = FindWindow("^ffgl_play - ");
    ASSERT_FALSE(window.empty());
    Program resize({zub::host::FindExecutable("xdotool"), "windowsize", window, "400", "400"}, "resize");
    ASSERT_EQ(resize.Finish(), 0);
    // The rate line comes from a frame drawn at the new size, some seconds after it.
    ASSERT_TRUE(player.WaitFor("fps at 400x400")) << player.Output();
    player.Stop();
    ASSERT_EQ(player.Finish(), 0) << player.Output();
    const auto shown = Read(shot);
    ASSERT_EQ(shown.width, 400) << c.flags[1];
    const auto [shownWidth, shownHeight] = BrightBox(shown, 200);
    EXPECT_NEAR(shownWidth, c.diameter * 0.625, 4) << c.flags[1];
    EXPECT_NEAR(shownHeight, c.diameter * 0.625, 4) << c.flags[1];
    const auto recorded = LastFrame(recording);
    ASSERT_EQ(recorded.width, 640) << c.flags[1];
    const auto [recordedWidth, recordedHeight] = BrightBox(recorded, 200);
    EXPECT_NEAR(recordedWidth, c.diameter * 0.625 * 0.9, 6) << c.flags[1];
    EXPECT_NEAR(recordedHeight, c.diameter * 0.625 * 0.9, 6) << c.flags[1];
    for (const auto& f : {shot, recording}) unlink(f.c_str());
  }
  unlink(disc.c_str());
}

// One window with the panel shown over the output: the screenshot and the recording are the output alone,
// the test card as Mix 0 shows it.
TEST_F(PlayerWindow, ScreenshotAndRecordingTakeTheOutputWithoutThePanel) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string shot = TempPath("nopanel.png"), recording = TempPath("nopanel.mp4");
  Program player(Player({"-i", ":testcard", "-s", "640x360", "--frames", "12", "--set", "Mix=0", "--screenshot", shot,
                         "--record", recording, "-y", "--print-layout"}),
                 "nopanel");
  ASSERT_EQ(player.Finish(), 0) << player.Output();
  EXPECT_NE(player.Output().find("layout Mix "), std::string::npos) << "the panel was drawn";
  const auto expected = CardOverBlack(640, 360);
  EXPECT_EQ(Differing(Read(shot), expected, 2), 0);
  // The encoder's loss, well under what the panel's grey and text over half the frame would add.
  EXPECT_LT(MeanDifference(LastFrame(recording), expected), 3.0);
  for (const auto& f : {shot, recording}) unlink(f.c_str());
}

// --screen 1 on the one monitor Xvfb has: the output fills it, at its size, alone (the test card fitted to
// 1280x1024, nothing of the panel), and the controls have their own window. A monitor that is not there is
// refused with the ones that are.
TEST_F(PlayerWindow, ScreenPutsTheOutputAloneOnTheMonitorAndTheControlsApart) {
  ASSERT_FALSE(zub::host::FindExecutable("xdotool").empty()) << "xdotool is needed (apt-get install xdotool)";
  const std::string shot = TempPath("screen.png");
  Program player(Player({"-i", ":testcard", "--screen", "1", "--frames", "100000", "--set", "Mix=0", "--screenshot",
                         shot, "--print-layout"}),
                 "screen");
  ASSERT_TRUE(player.WaitFor("layout Mix ")) << player.Output();
  EXPECT_NE(player.Output().find("output alone on monitor 1, "), std::string::npos) << player.Output();
  const std::string output = FindWindow("^ffgl_play - "), controls = FindWindow("^ffgl_play controls - ");
  ASSERT_FALSE(output.empty());
  ASSERT_FALSE(controls.empty());
  int screenWidth = 0, screenHeight = 0;
  {
    Program size({zub::host::FindExecutable("xdotool"), "getdisplaygeometry"}, "display");
    ASSERT_EQ(size.Finish(), 0);
    ASSERT_EQ(std::sscanf(size.Output().c_str(), "%d %d", &screenWidth, &screenHeight), 2);
  }
  const auto geometry = WindowGeometry(output);
  EXPECT_EQ(geometry[0], 0);
  EXPECT_EQ(geometry[1], 0);
  EXPECT_EQ(geometry[2], screenWidth);
  EXPECT_EQ(geometry[3], screenHeight);
  player.Stop();
  ASSERT_EQ(player.Finish(), 0) << player.Output();
  EXPECT_EQ(Differing(Read(shot), CardOverBlack(screenWidth, screenHeight), 2), 0);
  unlink(shot.c_str());

  Program refused(Player({"--screen", "2", "--frames", "1"}), "refused");
  EXPECT_EQ(refused.Finish(), 1);
  EXPECT_NE(refused.Output().find("ffgl_play: no monitor 2 for --screen: GLFW sees 1 (1: "), std::string::npos)
      << refused.Output();
}

// The walking figures keyed with Scope Person over the clip as it was: the street is the decoded clip's
// own (within 2), as the renderer's --over input gives it.
TEST_F(KeyedFootage, OverInputKeepsTheStreet) {
  const auto shown =
      Shot("over", {"-i", Walk(), "--frames", "3", "--key", "difference", "--over", "input", "--set", "Scope=Person"});
  ASSERT_EQ(shown.width, WalkingFigures::kWidth);
  const std::string decoded = TempPath("decoded.png");
  ASSERT_EQ(Shell("ffmpeg -v error -nostdin -y -i " + Walk() + " -vf 'select=eq(n\\,2)' -frames:v 1 -pix_fmt rgba " +
                  decoded),
            0);
  const auto input = Read(decoded);
  unlink(decoded.c_str());
  const auto tall = WalkingFigures::Tall(2), square = WalkingFigures::Square(2);
  int street = 0, kept = 0;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      if (WalkingFigures::Inside(tall, x, y, -6) || WalkingFigures::Inside(square, x, y, -6)) continue;
      ++street;
      int most = 0;
      for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(Pixel(shown, x, y)[c] - Pixel(input, x, y)[c]));
      kept += most <= 2;
    }
  }
  EXPECT_EQ(kept, street);
}

// An X server of the test's own with two monitors side by side, 1024x768 then 800x600 at x = 1024: Xorg with
// its dummy driver, whose outputs GLFW lists as monitors (Xvfb's one screen is one monitor to GLFW, and
// Xinerama's heads are not listed). Null with the reason when Xorg, the driver or xrandr is missing.
class TwoMonitorServer {
 public:
  static std::unique_ptr<TwoMonitorServer> Start(std::string* why) {
    const std::string xorg = zub::host::FindExecutable("Xorg"), xrandr = zub::host::FindExecutable("xrandr");
    const char* driver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";
    if (xorg.empty() || xrandr.empty() || access(driver, F_OK) != 0) {
      *why =
          "no Xorg with the dummy driver, or no xrandr (apt-get install xserver-xorg-core "
          "xserver-xorg-video-dummy x11-xserver-utils)";
      return nullptr;
    }
    std::unique_ptr<TwoMonitorServer> server(new TwoMonitorServer());
    {
      std::ofstream config(server->config_);
      config << "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 64000\nEndSection\n"
                "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0 - 1000.0\n  VertRefresh 5.0 - 200.0\n"
                "EndSection\nSection \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  Monitor \"monitor\"\n"
                "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Virtual 2048 1024\n  EndSubSection\n"
                "EndSection\n";
    }
    // Xorg picks a free display itself and writes its number when it is ready.
    server->xorg_ = zub::host::ChildProcess::Start(xorg,
                                                   {"Xorg", "-displayfd", "1", "-noreset", "-nolisten", "tcp",
                                                    "-config", server->config_, "-logfile", server->log_},
                                                   zub::host::ChildProcess::kOutput, why);
    if (!server->xorg_) return nullptr;
    std::string number;
    char c = 0;
    while (server->xorg_->Read(&c, 1) == 1 && c != '\n') number += c;
    if (number.empty() || c != '\n') {
      *why = "Xorg did not start: " + ReadFile(server->log_).substr(0, 2000);
      return nullptr;
    }
    server->display_ = ":" + number;
    const std::vector<std::vector<std::string>> setup = {
        {"--newmode", "stage800", "38.25", "800", "832", "912", "1024", "600", "603", "607", "624", "-hsync", "+vsync"},
        {"--addmode", "DUMMY1", "stage800"},
        {"--output", "DUMMY0", "--mode", "1024x768", "--pos", "0x0", "--output", "DUMMY1", "--mode", "stage800",
         "--pos", "1024x0"},
        // A full query: the outputs' state a client then reads without probing (as GLFW does) is the new one.
        {"--query"}};
    for (const auto& arguments : setup) {
      std::vector<std::string> command = server->On({xrandr});
      command.insert(command.end(), arguments.begin(), arguments.end());
      Program run(command, "xrandr");
      if (run.Finish() != 0) {
        *why = "xrandr could not make the second monitor: " + run.Output();
        return nullptr;
      }
    }
    return server;
  }
  ~TwoMonitorServer() {
    xorg_.reset();
    unlink(config_.c_str());
    unlink(log_.c_str());
  }
  const std::string& display() const { return display_; }
  // A command run on this server's display.
  std::vector<std::string> On(std::vector<std::string> command) const {
    command.insert(command.begin(), {"/usr/bin/env", "DISPLAY=" + display_, "ASAN_OPTIONS=detect_leaks=0"});
    return command;
  }

 private:
  TwoMonitorServer() = default;
  std::string display_;
  std::string config_ = TempPath("xorg.conf"), log_ = TempPath("xorg.log");
  std::unique_ptr<zub::host::ChildProcess> xorg_;
};

// --screen 2 with two monitors: the output window covers the second monitor exactly and the picture there,
// read back from the X server with the pointer over it, is the output alone (the test card at Mix 0 fitted
// to 800x600: no panel, no pointer); the controls' window is on the first monitor.
TEST(PlayerTwoMonitors, ScreenTwoFillsTheSecondMonitorWithTheOutputAlone) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_FALSE(zub::host::FindExecutable("xdotool").empty()) << "xdotool is needed (apt-get install xdotool)";
  std::string why;
  const auto server = TwoMonitorServer::Start(&why);
  if (!server) GTEST_SKIP() << why;
  const std::string shot = TempPath("stage.png"), grab = TempPath("grab.png");
  Program player(server->On(Player({"-i", ":testcard", "--screen", "2", "--frames", "100000", "--set", "Mix=0",
                                    "--screenshot", shot, "--print-layout"})),
                 "stage");
  ASSERT_TRUE(player.WaitFor("layout Mix ")) << player.Output();
  EXPECT_NE(player.Output().find("output alone on monitor 2, DUMMY1 800x600 at 1024,0"), std::string::npos)
      << player.Output();
  auto window = [&](const std::string& pattern) {
    return WindowGeometry(FindWindow(pattern, server->display()), server->display());
  };
  EXPECT_EQ(window("^ffgl_play - "), (std::array<int, 4>{1024, 0, 800, 600}));
  const auto controls = window("^ffgl_play controls - ");
  EXPECT_GE(controls[0], 0);
  EXPECT_LT(controls[0], 1024) << "the controls on the first monitor";
  Program pointer(Xdotool({"mousemove", "1400", "300"}, server->display()), "pointer");
  ASSERT_EQ(pointer.Finish(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Program capture(server->On({zub::host::FindExecutable("ffmpeg"), "-v", "error", "-nostdin", "-y", "-f", "x11grab",
                              "-video_size", "800x600", "-i", server->display() + "+1024,0", "-frames:v", "1", grab}),
                  "grab");
  ASSERT_EQ(capture.Finish(), 0) << capture.Output();
  player.Stop();
  ASSERT_EQ(player.Finish(), 0) << player.Output();
  const auto expected = CardOverBlack(800, 600);
  EXPECT_EQ(Differing(Read(shot), expected, 2), 0);
  EXPECT_EQ(Differing(Read(grab), expected, 2), 0) << "what the second monitor shows";
  for (const auto& f : {shot, grab}) unlink(f.c_str());
}

// The UDP ports bound on 127.0.0.1, as the kernel lists them: a way to see the player listen without
// reading its output.
bool UdpPortBound(int port) {
  std::ifstream table("/proc/net/udp");
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::string line;
  while (std::getline(table, line)) {
    if (line.find(wanted) != std::string::npos) return true;
  }
  return false;
}

std::vector<double> ReadNumbers(const std::string& path) {
  std::vector<double> numbers;
  std::ifstream in(path);
  for (double n; in >> n;) numbers.push_back(n);
  return numbers;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? NAN : values[values.size() / 2];
}

// A UDP socket on 127.0.0.1 for the player's replies, read with a bound on the wait.
class ReplyListener {
 public:
  explicit ReplyListener(int port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in where = Loopback(port);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    timeval wait{0, 200000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~ReplyListener() { close(fd_); }
  bool bound() const { return bound_; }
  // The value last sent to each address, after reading until `path` has come or `seconds` have passed.
  std::map<std::string, double> Until(const std::string& path, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::uint8_t> buffer(2048);
    while (Clock::now() < end && !values_.count(path)) {
      const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
      if (got <= 0) continue;
      std::vector<zub::play::OscMessage> messages;
      std::string problem;
      if (!zub::play::ParseOscPacket(buffer.data(), static_cast<size_t>(got), &messages, &problem)) continue;
      for (const auto& m : messages) {
        if (m.arguments.size() == 1) values_[m.path] = m.arguments[0].number;
      }
    }
    return values_;
  }

 private:
  int fd_;
  bool bound_ = false;
  std::map<std::string, double> values_;
};

// OSC as a controller sends it: a bundle with an immediate time tag, faders' 0..1 on /norm addresses, an
// on/off as a number (on above 0.5); and with --osc-reply each value that changed comes back in the
// parameter's units and as 0..1.
TEST_F(PlayerWindow, OscBundlesFadersAndOnOffAsControllersSendThemWithReplies) {
  const int port = FreePort();
  int replyPort = FreePort();
  while (replyPort == port) replyPort = FreePort();
  ReplyListener replies(replyPort);
  ASSERT_TRUE(replies.bound());
  Program player(
      Player({"-i", ":testcard", "-s", "160x90", "--frames", "100000", "--no-panel", "--osc", std::to_string(port),
              "--osc-reply", "127.0.0.1:" + std::to_string(replyPort), "--dump-params"}),
      "controller");
  ASSERT_TRUE(player.WaitFor("Zub LedgerGrid on")) << player.Output();
  lo_address to = lo_address_new("127.0.0.1", std::to_string(port).c_str());
  lo_bundle bundle = lo_bundle_new(LO_TT_IMMEDIATE);
  lo_message cell = lo_message_new(), material = lo_message_new();
  lo_message_add_float(cell, 0.5f);      // halfway along 16 .. 200
  lo_message_add_float(material, 1.0f);  // the last of the twelve options
  lo_bundle_add_message(bundle, "/param/Cell_W/norm", cell);
  lo_bundle_add_message(bundle, "/param/Material/norm", material);
  ASSERT_GT(lo_send_bundle(to, bundle), 0);
  lo_bundle_free_recursive(bundle);
  lo_send(to, "/param/Headers", "f", 0.3f);  // off: not above the half
  lo_send(to, "/param/Mix", "f", 0.75f);
  const auto sent = replies.Until("/param/Mix/norm", kWaitSeconds);
  lo_address_free(to);
  player.Stop();
  ASSERT_EQ(player.Finish(), 0) << player.Output();
  const std::string output = player.Output();
  EXPECT_NE(output.find("osc: Material = Digital"), std::string::npos) << output;
  EXPECT_EQ(Dumped(output, "Cell_W"), 108.0) << output;
  EXPECT_EQ(Dumped(output, "Material"), 11.0) << output;
  EXPECT_EQ(Dumped(output, "Headers"), 0.0) << output;
  EXPECT_EQ(Dumped(output, "Mix"), 0.75) << output;
  auto reply = [&](const std::string& path) { return sent.count(path) ? sent.at(path) : NAN; };
  EXPECT_EQ(reply("/param/Cell_W"), 108.0);
  EXPECT_EQ(reply("/param/Cell_W/norm"), 0.5);
  EXPECT_EQ(reply("/param/Material"), 11.0);
  EXPECT_EQ(reply("/param/Material/norm"), 1.0);
  EXPECT_EQ(reply("/param/Headers"), 0.0);
  EXPECT_EQ(reply("/param/Mix"), 0.75);
  EXPECT_EQ(reply("/param/Mix/norm"), 0.75);
}

// A video cut short mid-stream: the player says so, once, with the frames before the damage, and loops
// over them.
TEST_F(PlayerWindow, InputEndingInADecodingErrorIsSaidOnce) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string whole = TempPath("whole.avi"), cut = TempPath("cut.avi");
  ASSERT_EQ(Shell("ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=320x180:r=10:d=4 -c:v mpeg4 -q:v 2 " + whole), 0);
  ASSERT_EQ(Shell("dd if=" + whole + " of=" + cut + " bs=100000 count=1"), 0);  // its first 100,000 bytes
  std::string output;
  Shot("damaged", {"-i", cut, "-s", "160x90", "--frames", "30"}, &output);
  const std::string said = "the input '" + cut + "': the video ends in a decoding error after ";
  const size_t at = output.find(said);
  ASSERT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find(said, at + 1), std::string::npos) << "once: " << output;
  EXPECT_NE(output.find("it loops over the frames before it"), std::string::npos) << output;
  for (const auto& f : {whole, cut}) unlink(f.c_str());
}

// Measured on the player's own frame times, or on events the X server must stamp apart, so these run
// alone (RUN_SERIAL): nothing else loads the machine while they look at intervals.
class PlayerTiming : public PlayerWindow {};

// Three BackSpaces typed into the panel's preset name faster than frames come (this window draws a few
// frames a second here), a press and its release often within one frame: each one reaches the field
// ("preset" becomes "pre"), and the preset saved is named so. An X server starved of the processor
// stamps queued presses with one millisecond, and the window library drops a press of a key stamped
// like the one before: on a loaded machine a key is lost before it reaches the player.
TEST_F(PlayerTiming, KeysTypedFasterThanFramesAreAllTaken) {
  const std::string xdotool = zub::host::FindExecutable("xdotool");
  ASSERT_FALSE(xdotool.empty()) << "xdotool is needed (apt-get install xdotool)";
  const std::string folder = TempPath("typed");
  mkdir(folder.c_str(), 0755);
  Program player(
      Player({"-i", ":testcard", "-s", "480x640", "--frames", "100000", "--preset-dir", folder, "--print-layout"}),
      "typed");
  ASSERT_TRUE(player.WaitFor("layout save_preset ")) << player.Output();
  const std::string output = player.Output();
  int x = 0, y = 0, w = 0, h = 0, sx = 0, sy = 0, sw = 0, sh = 0;
  ASSERT_EQ(std::sscanf(output.c_str() + output.find("layout preset_name "), "layout preset_name %d %d %d %d", &x, &y,
                        &w, &h),
            4);
  ASSERT_EQ(std::sscanf(output.c_str() + output.find("layout save_preset "), "layout save_preset %d %d %d %d", &sx, &sy,
                        &sw, &sh),
            4);
  auto xdo = [&](std::vector<std::string> arguments) { return Xdo(xdotool, std::move(arguments)); };
  const std::string window = PlayerWindowId(xdotool);
  ASSERT_FALSE(window.empty());
  // Into the field, past its text, so the cursor stands at the end.
  ASSERT_EQ(xdo({"mousemove", "--window", window, std::to_string(x + w - 4), std::to_string(y + h / 2), "mousedown",
                 "1", "sleep", "0.3", "mouseup", "1", "sleep", "0.5"}),
            0);
  // 60 ms apart: a release followed by a press within 20 ms is taken for the key's own repeat by the
  // window system's client library, which is not what this tests.
  ASSERT_EQ(xdo({"key", "--window", window, "--delay", "60", "BackSpace", "BackSpace", "BackSpace"}), 0);
  ASSERT_EQ(xdo({"sleep", "1", "mousemove", "--window", window, std::to_string(sx + sw / 2),
                 std::to_string(sy + sh / 2), "mousedown", "1", "sleep", "0.3", "mouseup", "1"}),
            0);
  ASSERT_TRUE(player.WaitFor("preset saved: ")) << player.Output();
  player.Stop();
  ASSERT_EQ(player.Finish(), 0) << player.Output();
  EXPECT_NE(player.Output().find("preset saved: " + folder + "/pre.json"), std::string::npos) << player.Output();
  Shell("rm -rf " + folder);
}

// Standard output and error into a pipe that nobody reads, full before the show starts, and 200,000 bad
// OSC packets: the log lines wait or are dropped and counted, the frames do not wait. Each frame interval
// during the flood stays within twice their median, and alike lines are collapsed, not printed one each.
TEST_F(PlayerTiming, BlockedOutputAndAFloodOfBadPacketsStallNoFrame) {
  const int port = FreePort();
  const std::string times = TempPath("frame-times.txt");
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  fcntl(out[1], F_SETPIPE_SZ, 4096);
  fcntl(out[1], F_SETFL, O_NONBLOCK);
  const char byte = 'x';
  while (write(out[1], &byte, 1) == 1) {
  }
  fcntl(out[1], F_SETFL, 0);  // the player's writes block, as on a stuck terminal
  const auto arguments =
      Player({"-i", ":testcard", "-s", "320x180", "--no-panel", "--osc", std::to_string(port), "--frame-times", times});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ProgramEnvironment environment(arguments[0]);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  for (int wait = 0; wait < kWaitSeconds * 20 && !UdpPortBound(port); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(UdpPortBound(port));
  // The window is up, and its first frames (the programs built on first use) are behind it.
  const std::string xdotool = zub::host::FindExecutable("xdotool");
  ASSERT_FALSE(xdotool.empty()) << "xdotool is needed (apt-get install xdotool)";
  ASSERT_FALSE(PlayerWindowId(xdotool).empty());
  std::this_thread::sleep_for(std::chrono::seconds(3));

  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in where = Loopback(port);
  std::mt19937 random(11);
  std::vector<std::uint8_t> noise;
  const auto floodStart = Clock::now();
  for (int i = 0; i < 200000; ++i) {
    noise.resize(1 + random() % 120);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    if (i % 2 == 0) noise[0] = '/';
    sendto(fd, noise.data(), noise.size(), 0, reinterpret_cast<sockaddr*>(&where), sizeof where);
    if (i % 1000 == 999) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto floodEnd = Clock::now();
  close(fd);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the collapsed lines' counts
  kill(pid, SIGTERM);
  std::string printed;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<size_t>(got));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << printed.substr(printed.size() > 4000 ? printed.size() - 4000 : 0);

  const double from = std::chrono::duration<double>(floodStart.time_since_epoch()).count();
  const double to = std::chrono::duration<double>(floodEnd.time_since_epoch()).count();
  const std::vector<double> starts = ReadNumbers(times);
  unlink(times.c_str());
  std::vector<double> intervals;
  for (size_t i = 1; i < starts.size(); ++i) {
    if (starts[i - 1] >= from && starts[i] <= to) intervals.push_back(starts[i] - starts[i - 1]);
  }
  ASSERT_GE(intervals.size(), 20u) << starts.size() << " frames in all";
  const double median = Median(intervals);
  const double longest = *std::max_element(intervals.begin(), intervals.end());
  const auto over = std::count_if(intervals.begin(), intervals.end(), [&](double i) { return i > 2 * median; });
  std::printf("frames during the flood: %zu, interval median %.2f ms, longest %.2f ms, %ld over twice the median\n",
              intervals.size(), median * 1e3, longest * 1e3, static_cast<long>(over));
  // Within twice the median, but for the odd interval a shared machine's scheduler stretches (the player
  // alone, no flood, measured up to 2.0 times its median at a load average of 80, and the flood's sender
  // and reader take two more cores): at most 1 in 25 over it, and none past 4 times. A frame that waited
  // on the blocked output would wait as long as it stays blocked: seconds here.
  EXPECT_LE(over * 25, static_cast<long>(intervals.size())) << "median " << median * 1e3 << " ms";
  EXPECT_LE(longest, 4 * median) << "median " << median * 1e3 << " ms";
  EXPECT_NE(printed.find("more like this in the last second"), std::string::npos) << printed.substr(0, 4000);
  EXPECT_LT(std::count(printed.begin(), printed.end(), '\n'), 2000) << "collapsed, not a line a packet";
}

// Taps sent half a second apart over OSC read 120 bpm however slow the frames: each is timed as it
// arrives, not when a frame gets to it. The frames here are slow ones (a large window, the heavy features).
TEST_F(PlayerTiming, OscTapsAreTimedAtArrival) {
  const int port = FreePort();
  Program player(Player({"-s", "1280x720", "--no-panel", "--set", "Scope=Person", "--set", "Motion_Mode=Motion",
                         "--set", "Studio_3D=1", "--osc", std::to_string(port)}),
                 "taps");
  ASSERT_TRUE(player.WaitFor("Zub LedgerGrid on")) << player.Output();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  lo_address to = lo_address_new("127.0.0.1", std::to_string(port).c_str());
  auto next = Clock::now();
  for (int tap = 0; tap < 2; ++tap) {
    std::this_thread::sleep_until(next);
    lo_send(to, "/tap", "");
    next += std::chrono::milliseconds(500);
  }
  lo_address_free(to);
  ASSERT_TRUE(player.WaitFor("the last: osc: tap, ")) << player.Output();
  player.Stop();
  ASSERT_EQ(player.Finish(), 0) << player.Output();
  const std::string output = player.Output();
  const size_t at = output.rfind("osc: tap, ");
  ASSERT_NE(at, std::string::npos) << output;
  EXPECT_NEAR(std::atof(output.c_str() + at + 10), 120, 3) << output;
}

}  // namespace
