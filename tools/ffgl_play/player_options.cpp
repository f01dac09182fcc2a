#include "tools/ffgl_play/player_options.h"

namespace zub::play {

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

namespace {

constexpr char kUsagePrologue[] =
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
    "The input's alpha, as ffgl_render makes it:\n";

constexpr char kUsageEpilogue[] =
    "\n"
    "Keys: Tab panel, F fullscreen (the output's), T tap tempo, S screenshot, 1..9 presets, Esc leaves\n"
    "fullscreen.\n"
    "OSC: /param/NAME VALUE (as --set: numbers in the parameter's units, option labels as strings,\n"
    "on/off, or a number: on above 0.5), /param/NAME/norm 0..1 (across the range, options by position),\n"
    "/preset NAME, /bpm BPM, /tap; bundles too, taken as they arrive.\n";

using Row = render::OptionRow<PlayerOptions>;

// The help's sections: the input's alpha, then the rest.
constexpr int kInputGroup = 1;
constexpr int kPlayGroup = 0;

// The renderer's row for `form`, setting the player's render options, with the player's own help.
Row Shared(const std::string& form, const char* help, int group = kPlayGroup, const char* argument = nullptr) {
  Row row = render::LiftRow(*render::FindRow(render::RenderOptionRows(), form), &PlayerOptions::render);
  row.help = help;
  row.group = group;
  if (argument) row.argument = argument;
  return row;
}

std::vector<Row> MakeRows() {
  std::vector<Row> rows;
  rows.push_back(Shared("--key",
                        "key out a green or blue screen (green, blue or #RRGGBB; similarity 0..1, default\n"
                        "0.2); on a video or a webcam",
                        kInputGroup, "chroma=COLOUR[:SIMILARITY]"));
  rows.push_back(Shared("--key",
                        "still camera: key out what matches the background plate, the median of frames\n"
                        "spread over the clip from -ss on (made once, kept while it loops); on a video,\n"
                        "not on a webcam (no clip to take the plate from)",
                        kInputGroup, "difference[=THRESHOLD]"));
  rows.push_back(Shared("--matte",
                        "a second input (still, video or sequence): its alpha, or its luma when it has no\n"
                        "alpha, frame for frame with the input and fitted to it; a matte shorter than the\n"
                        "input loops on its own",
                        kInputGroup));
  rows.push_back(Shared("--view", "show the alpha the plugin receives, as grey, instead of the effect", kInputGroup));
  rows.push_back(Shared("-ss", "the span of a video or sequence that loops (seconds or [HH:]MM:SS[.ms])", kInputGroup));
  rows.push_back(Shared("-an", "taken for the renderer's sake: the player plays no sound", kInputGroup));

  rows.push_back(Shared("-i", "what to play (see above)"));
  rows.push_back(Shared("-s",
                        "window (and plugin) size (default: 640x360 for the built-in inputs, else the\n"
                        "input's size shrunk to fit 1280x720); resizing the window resizes the plugin,\n"
                        "the input fitted into the new size (aspect kept, transparent around)"));
  rows.push_back(Shared("-r", "rate of the built-in performer and of recordings (default: the input's, else 30)"));
  rows.push_back(Shared("--set", "set a parameter before the first frame, as ffgl_render does (repeatable)"));
  rows.push_back(Shared("--bpm", "tempo for the beat information (default 120; T taps it)"));
  rows.push_back(Shared("--plugin", "the effect library (default: Zub_LedgerGrid.so next to this program)"));
  rows.push_back(Row{{"--preset"}, "FILE", "a file name", "look.json",
                     "a preset file; repeat for more: keys 1..9 recall them in order",
                     [](const std::string&, const std::string& value, PlayerOptions* options) {
                       options->presets.push_back(value);
                       return std::string();
                     }}
                     .NonEmpty());
  rows.push_back(Row{{"--preset-dir"}, "DIR", "a folder", "presets",
                     "where the panel saves presets and, without --preset, where keys 1..9 find\n"
                     "them (the first nine *.json by name; default ./presets)",
                     render::SetText(&PlayerOptions::presetFolder)}
                     .NonEmpty());
  rows.push_back(Row{{"--osc"}, "PORT", "a port", "9000",
                     "take OSC messages over UDP on PORT (on 127.0.0.1 unless --osc-bind)",
                     render::SetNumber(&PlayerOptions::oscPort,
                                       {1, 65535, false, true, "bad OSC port", " (expected 1 to 65535)"})});
  rows.push_back(Row{{"--osc-bind"}, "ADDRESS", "an address", "0.0.0.0",
                     "the address the OSC port listens on (0.0.0.0 for every interface)",
                     render::SetText(&PlayerOptions::oscBind)}
                     .NonEmpty());
  rows.push_back(Row{{"--osc-reply"}, "HOST:PORT", "HOST:PORT", "127.0.0.1:9001",
                     "send each parameter's value there when it changes (/param/NAME VALUE and\n"
                     "/param/NAME/norm 0..1), so a controller shows the real state",
                     render::SetText(&PlayerOptions::oscReply)}
                     .NonEmpty());
  rows.push_back(Row{{"--midi"}, nullptr, nullptr, nullptr, "take MIDI control changes (MIDI learn from the panel)",
                     render::SetFlag(&PlayerOptions::midi)});
  rows.push_back(Shared("--over",
                        "the effect over the input's own picture (a keyed or matted input unkeyed), as a\n"
                        "host's layer over the clip"));
  rows.push_back(Row{{"--screen"}, "N", "a monitor number (1 = the primary)", "2",
                     "the output alone, fullscreen on monitor N (1 = the primary, then as GLFW lists\n"
                     "them; a wrong N lists them), at the monitor's size; the panel, log, graphs and\n"
                     "previews of the output and the input in a window of their own",
                     render::SetNumber(&PlayerOptions::screen,
                                       {1, 64, false, true, "bad monitor number",
                                        " for --screen (1 = the primary, 2 the next, ...)"})});
  rows.push_back(Row{{"--record"}, "OUT.mp4", "a file name", "show.mp4",
                     "record the output (.mp4, .mov, .mkv, .webm) through ffmpeg, never the panel;\n"
                     "after a resize the output is fitted into the recording's size",
                     render::SetText(&PlayerOptions::record)}
                     .NonEmpty());
  rows.push_back(Row{{"--fullscreen"}, nullptr, nullptr, nullptr, "start fullscreen",
                     render::SetFlag(&PlayerOptions::fullscreen)});
  rows.push_back(Row{{"--no-panel"}, nullptr, nullptr, nullptr, "start with the panel hidden",
                     render::SetFlag(&PlayerOptions::hidePanel)});
  // The length of the show, not of the input: beside -to it is no contradiction, as it is for the renderer.
  rows.push_back(Shared("--frames", "play N frames on the deterministic clock (host time = frame / rate), then exit"));
  rows.push_back(Row{{"--screenshot"}, "OUT.png", "a file name", "shot.png",
                     "write the output's last frame (never the panel) to a PNG at exit, however the\n"
                     "show ends",
                     render::SetText(&PlayerOptions::screenshot)}
                     .NonEmpty());
  rows.push_back(Row{{"--dump-params"}, nullptr, nullptr, nullptr,
                     "print every parameter's value as the plugin answers it, at exit",
                     render::SetFlag(&PlayerOptions::dumpParams)});
  rows.push_back(Row{{"--print-layout"}, nullptr, nullptr, nullptr,
                     "print where the panel's controls are (for scripted tests), once",
                     render::SetFlag(&PlayerOptions::printLayout)});
  rows.push_back(Row{{"--frame-times"}, "FILE", "a file name", "times.txt",
                     "write each frame's start to FILE at exit, one a line: seconds on the\n"
                     "system's monotonic clock (CLOCK_MONOTONIC), for measuring steadiness",
                     render::SetText(&PlayerOptions::frameTimes)}
                     .NonEmpty());
  rows.push_back(Shared("--start-number", "first number of an input picture sequence"));
  rows.push_back(Shared("-y", "overwrite an existing recording (otherwise an existing file is an error)"));
  rows.push_back(Shared("--list-params", "print the plugin's parameter table and exit"));
  rows.push_back(Shared("--version", "the tool's version"));
  rows.push_back(Shared("-h", "this text"));
  return rows;
}

// The renderer's flags the player has no use for, refused by name rather than ignored.
std::string RefuseRendererFlag(const std::string& arg) {
  for (const char* output : {"-o", "--output", "--sheet", "--codec", "-c:v", "-vcodec"}) {
    if (arg == output) return arg + " is a renderer flag; the player records with --record";
  }
  if (arg == "--save-preset") return arg + " is a renderer flag; the player saves presets from its panel";
  if (render::FindRow(render::RenderOptionRows(), arg)) return arg + " is a renderer flag; see --help";
  return render::UnknownArgument(arg);
}

}  // namespace

const std::vector<render::OptionRow<PlayerOptions>>& PlayerOptionRows() {
  static const std::vector<Row> rows = MakeRows();
  return rows;
}

std::string PlayerUsage() {
  return kUsagePrologue + render::FormatOptionRows(PlayerOptionRows(), kInputGroup) + "\nOptions:\n" +
         render::FormatOptionRows(PlayerOptionRows(), kPlayGroup) + kUsageEpilogue;
}

std::string ParsePlayerArguments(int argc, char** argv, PlayerOptions* options) {
  std::string complaint = render::ParseWithTable(argc, argv, PlayerOptionRows(), options, RefuseRendererFlag);
  if (complaint.empty()) complaint = render::CheckInputOptions(options->render);
  if (!complaint.empty()) return complaint;
  const render::Options& r = options->render;
  if (options->screen > 0 && (r.width > 0 || options->fullscreen)) {
    return "--screen N draws fullscreen at the monitor's size; -s and --fullscreen have no place beside it";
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
