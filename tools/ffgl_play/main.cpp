// ffgl_play: plays an FFGL 2 effect plugin live in a window, with a parameter panel, OSC and MIDI control,
// recording and screenshots.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "tools/ffgl_play/player.h"
#include "tools/ffgl_play/player_options.h"
#include "tools/ffgl_render/options.h"

namespace {

void OnStop(int) {
  zub::play::gStopRequested = 1;
}

}  // namespace

int main(int argc, char** argv) {
  zub::play::PlayerOptions options;
  const std::string complaint = zub::play::ParsePlayerArguments(argc, argv, &options);
  if (options.render.help) {
    std::fputs(zub::play::PlayerUsage().c_str(), stdout);
    return 0;
  }
  if (options.render.version) {
    std::printf("ffgl_play %s\n", zub::render::kVersion);
    return 0;
  }
  if (!complaint.empty()) {
    std::fprintf(stderr, "ffgl_play: %s\n", complaint.c_str());
    return 1;
  }
  // The plugin's animation clock follows host time (wall clock live, frame / rate with --frames); read
  // once, when the plugin starts.
  setenv("FX_DEMO_CLOCK", "1", 1);
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  try {
    zub::play::Player player(options);
    return player.Run();
  } catch (const std::bad_alloc&) {
    std::fputs("ffgl_play: out of memory; a smaller window (-s) may fit\n", stderr);
    return 1;
  }
}
