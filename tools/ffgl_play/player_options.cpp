#include "tools/ffgl_play/player_options.h"

#include <cmath>

namespace zub::play {

const char kPlayerUsage[] =
    "usage: ffgl_play [-i INPUT] [-s WxH] [--set NAME=VALUE ...] [options]\n"
    "\n"
    "Plays an FFGL 2 effect plugin live in a window, with a parameter panel, control over OSC and MIDI,\n"
    "recording and screenshots.\n"
    "\n"
    "Input (-i):\n"
    "  (none), :performer   the built-in keyed performer (6-second loop)\n"
    "  :testcard            the built-in still test card\n"
    "  PICTURE.png|.jpg     a still\n"
    "  frames/%04d.png      a numbered picture sequence, looped\n"
    "  CLIP.mp4|.mov|...    a video, looped\n"
    "  /dev/video0, v4l2:DEVICE   a webcam through ffmpeg's capture input (-f v4l2)\n"
    "\n"
    "The input's alpha, as ffgl_render makes it:\n"
    "  --key chroma=COLOUR[:SIMILARITY]   key out a green or blue screen (green, blue or #RRGGBB; similarity\n"
    "                       0..1, default 0.2); on a video or a webcam\n"
    "  --key difference[=THRESHOLD]   still camera: key out what matches the background plate, the\n"
    "                       median of frames spread over the clip from -ss on (made once, kept while it\n"
    "                       loops); on a video, not on a webcam (no clip to take the plate from)\n"
    "  --matte FILE         a second input (still, video or sequence): its alpha, or its luma when it has no\n"
    "                       alpha, frame for frame with the input and fitted to it; a matte shorter than the\n"
    "                       input loops on its own\n"
    "  --view matte         show the alpha the plugin receives, as grey, instead of the effect\n"
    "  -ss TIME, -to TIME   the span of a video or sequence that loops (seconds or [HH:]MM:SS[.ms])\n"
    "  -an                  taken for the renderer's sake: the player plays no sound\n"
    "\n"
    "Options:\n"
    "  -s WxH               window (and plugin) size (default: 640x360 for the built-in inputs, else the\n"
    "                       input's size shrunk to fit 1280x720); resizing the window resizes the plugin\n"
    "  -r FPS               rate of the built-in performer and of recordings (default: the input's, else 30)\n"
    "  --set NAME=VALUE     set a parameter before the first frame, as ffgl_render does (repeatable)\n"
    "  --bpm BPM            tempo for the beat information (default 120; T taps it)\n"
    "  --plugin PATH        the effect library (default: Zub_LedgerGrid.so next to this program)\n"
    "  --preset FILE        a preset file; repeat for more: keys 1..9 recall them in order\n"
    "  --preset-dir DIR     where the panel saves presets and, without --preset, where keys 1..9 find\n"
    "                       them (the first nine *.json by name; default ./presets)\n"
    "  --osc PORT           take OSC messages over UDP on PORT (on 127.0.0.1 unless --osc-bind)\n"
    "  --osc-bind ADDRESS   the address the OSC port listens on (0.0.0.0 for every interface)\n"
    "  --osc-reply HOST:PORT  send each parameter's value there when it changes (/param/NAME VALUE and\n"
    "                       /param/NAME/norm 0..1), so a controller shows the real state\n"
    "  --midi               take MIDI control changes (MIDI learn from the panel)\n"
    "  --record OUT.mp4     record what the window shows (.mp4, .mov, .mkv, .webm) through ffmpeg\n"
    "  --fullscreen         start fullscreen\n"
    "  --no-panel           start with the panel hidden\n"
    "  --frames N           play N frames on the deterministic clock (host time = frame / rate), then exit\n"
    "  --screenshot OUT.png write the window's last frame to a PNG at exit\n"
    "  --dump-params        print every parameter's value as the plugin answers it, at exit\n"
    "  --print-layout       print where the panel's controls are (for scripted tests), once\n"
    "  --frame-times FILE   write each frame's start to FILE at exit, one a line: seconds on the\n"
    "                       system's monotonic clock (CLOCK_MONOTONIC), for measuring steadiness\n"
    "  --list-params        print the plugin's parameter table and exit\n"
    "  -h, --help           this text\n"
    "\n"
    "Keys: Tab panel, F fullscreen, T tap tempo, S screenshot, 1..9 presets, Esc leaves fullscreen.\n"
    "OSC: /param/NAME VALUE (as --set: numbers in the parameter's units, option labels as strings,\n"
    "on/off, or a number: on above 0.5), /param/NAME/norm 0..1 (across the range, options by position),\n"
    "/preset NAME, /bpm BPM, /tap; bundles too, taken as they arrive.\n";

bool IsCaptureInput(const std::string& input, std::string* device) {
  if (input.rfind("v4l2:", 0) == 0) {
    *device = input.size() > 5 ? input.substr(5) : "/dev/video0";
    return true;
  }
  if (input.rfind("/dev/video", 0) == 0) {
    *device = input;
    return true;
  }
  return false;
}

std::string ParsePlayerArguments(int argc, char** argv, PlayerOptions* options) {
  // The player's own flags are taken out here; everything else goes to the renderer's parser, so the
  // shared flags keep one meaning.
  std::vector<char*> rest = {argv[0]};
  // --frames is the length of the show here, not of the input, so it is read apart from -to.
  std::vector<char*> frames = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--osc") {
      double port = 0;
      if (!value(&text)) return "--osc needs a port";
      if (!render::ParseNumber(text, &port) || port < 1 || port > 65535 || port != std::floor(port)) {
        return "bad OSC port '" + text + "' (expected 1 to 65535)";
      }
      options->oscPort = static_cast<int>(port);
    } else if (arg == "--osc-bind") {
      if (!value(&options->oscBind) || options->oscBind.empty()) return "--osc-bind needs an address";
    } else if (arg == "--osc-reply") {
      if (!value(&options->oscReply) || options->oscReply.empty()) return "--osc-reply needs HOST:PORT";
    } else if (arg == "--frame-times") {
      if (!value(&options->frameTimes) || options->frameTimes.empty()) return "--frame-times needs a file name";
    } else if (arg == "--midi") {
      options->midi = true;
    } else if (arg == "--record") {
      if (!value(&options->record) || options->record.empty()) return "--record needs a file name";
    } else if (arg == "--screenshot") {
      if (!value(&options->screenshot) || options->screenshot.empty()) return "--screenshot needs a file name";
    } else if (arg == "--preset") {
      if (!value(&text) || text.empty()) return "--preset needs a file name";
      options->presets.push_back(text);
    } else if (arg == "--preset-dir") {
      if (!value(&options->presetFolder) || options->presetFolder.empty()) return "--preset-dir needs a folder";
    } else if (arg == "--dump-params") {
      options->dumpParams = true;
    } else if (arg == "--print-layout") {
      options->printLayout = true;
    } else if (arg == "--no-panel") {
      options->hidePanel = true;
    } else if (arg == "--fullscreen") {
      options->fullscreen = true;
    } else if (arg == "--frames") {
      frames.push_back(argv[i]);
      if (i + 1 < argc) frames.push_back(argv[++i]);
    } else if (arg == "-o" || arg == "--output" || arg == "--sheet" || arg == "--codec" || arg == "-c:v") {
      return arg + " is a renderer flag; the player records with --record";
    } else {
      rest.push_back(argv[i]);
    }
  }
  std::string complaint = render::ParseArguments(static_cast<int>(rest.size()), rest.data(), &options->render);
  if (!complaint.empty()) return complaint;
  render::Options length;
  complaint = render::ParseArguments(static_cast<int>(frames.size()), frames.data(), &length);
  if (!complaint.empty()) return complaint;
  options->render.frames = length.frames;
  const render::Options& r = options->render;
  if (!r.savePreset.empty()) return "--save-preset is a renderer flag; the player saves presets from its panel";
  if (!r.sweep.empty() || r.crf >= 0 || !r.encoderPreset.empty() || !r.pixelFormat.empty() || r.neverOverwrite) {
    return "that is a renderer flag (--sweep, -crf, -preset, -pix_fmt, -n); see --help";
  }
  std::string device;
  if (IsCaptureInput(r.input, &device) && r.key.rfind("difference", 0) == 0) {
    return "--key difference takes its background plate from a clip, and a webcam has none; use --key "
           "chroma=COLOUR, or --matte FILE";
  }
  if (options->presetFolder.empty()) options->presetFolder = "presets";
  return "";
}

}  // namespace zub::play
