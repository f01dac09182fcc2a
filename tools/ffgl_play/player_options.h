// The command line of ffgl_play: the renderer's input, size, rate and parameter flags with their meanings,
// plus the player's own (window, control from outside, recording).
#ifndef ZUB_TOOLS_FFGL_PLAY_PLAYER_OPTIONS_H
#define ZUB_TOOLS_FFGL_PLAY_PLAYER_OPTIONS_H

#include <string>
#include <vector>

#include "tools/ffgl_render/options.h"

namespace zub::play {

struct PlayerOptions {
  render::Options render;  // the options shared with the renderer
  int oscPort = 0;         // 0 = no OSC
  std::string oscBind = "127.0.0.1";
  std::string oscReply;  // HOST:PORT values are sent back to, "" = none
  bool midi = false;
  std::string record;                // video file, "" = none
  std::string screenshot;            // PNG written after the last frame, "" = none
  std::vector<std::string> presets;  // --preset FILE, in order (keys 1..9)
  std::string presetFolder;          // where the panel saves presets and finds more
  bool dumpParams = false;
  bool printLayout = false;
  std::string frameTimes;  // each frame's start written here at exit, "" = none
  bool hidePanel = false;
  bool fullscreen = false;
  int screen = 0;  // --screen N: the output alone, fullscreen on monitor N (1 = primary);
                   // the controls in a window of their own. 0 = one window
};

// The player's options: the renderer's rows it shares, with the player's help, and its own.
const std::vector<render::OptionRow<PlayerOptions>>& PlayerOptionRows();

// What --help prints.
std::string PlayerUsage();

// "" on success, else a one-line complaint.
std::string ParsePlayerArguments(int argc, char** argv, PlayerOptions* options);

// An input that names a capture device: "/dev/video*" or "v4l2:DEVICE" ("v4l2:" alone is /dev/video0).
// Sets `device` and answers true for those.
bool IsCaptureInput(const std::string& input, std::string* device);

}  // namespace zub::play

#endif
