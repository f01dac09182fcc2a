/*
 * Turns the command line into an Options struct and holds the help text. ParseArguments walks the
 * arguments once, left to right, storing each value as soon as it passes its check and returning
 * at the first complaint, so after an error the struct is partly filled. Numbers go through
 * ParseNumber and colours through ParseColour. Checks that need the plugin, the input or the
 * encoder are not made here: parameter settings, codec names and pixel formats are kept as plain
 * text.
 */
#include "tools/ffgl_render/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zub::render {

// The defaults and limits quoted here are typed by hand, so a change to Options or kMaxOutputSide
// has to be repeated in this text (6 sheet frames, 120 BPM, 8192 a side). It contains percent
// signs such as %04d, so print it as data and not as a printf format.
const char kUsage[] =
    "usage: ffgl_render [-i INPUT] [-o OUTPUT] [options]\n"
    "\n"
    "Renders stills, picture sequences and video clips through an FFGL 2 effect plugin, offline, the way\n"
    "a host would: host time advances by 1/fps per frame, beat information follows --bpm, and every\n"
    "parameter can be set. No GPU is needed (headless OpenGL on Mesa's software rasteriser).\n"
    "\n"
    "Input (-i):\n"
    "  (none), :performer   a built-in keyed performer on a transparent background: walks, jumps, runs and\n"
    "                       stops dead, waves (a 6-second loop, default length one loop, 1280x720, 30 fps)\n"
    "  :testcard            a built-in still test card (one frame unless -t or --frames)\n"
    "  PICTURE.png|.jpg     a still, repeated for the length asked (default one frame)\n"
    "  frames/%04d.png      a numbered picture sequence (printf pattern, first number 0 or 1, or\n"
    "                       --start-number N), 30 fps unless -r\n"
    "  CLIP.mp4|.mov|...    anything else is decoded by ffmpeg, with its alpha channel when it has one\n"
    "  Inputs are premultiplied and fitted into the output size (aspect kept, transparent around). A picture\n"
    "  or video over 16384 pixels a side or 8192x8192 pixels in all is refused before it is decoded.\n"
    "\n"
    "Output (-o, default ffgl_render.png):\n"
    "  OUT.png              one PNG: the last frame rendered (straight colour with alpha)\n"
    "  frames/%04d.png      one PNG per frame, numbered from 1\n"
    "  OUT.mp4|.mov|.mkv    a video by ffmpeg: H.264 yuv420p over the background colour by default;\n"
    "  OUT.webm             --codec prores (.mov/.mkv) or vp9 (.webm/.mkv, the default for .webm) keep alpha\n"
    "\n"
    "Options:\n"
    "  -i INPUT             what to render (see above)\n"
    "  -o OUTPUT            where to write (see above)\n"
    "  -s WxH               output size, at most 8192x8192 (default: the input's size, shrunk to fit that;\n"
    "                       1280x720 for the built-in inputs)\n"
    "  -r FPS               frame rate (default: the input's rate, else 30)\n"
    "  -t SECONDS           length (default: the whole input)\n"
    "  --frames N           length in frames (also -frames:v N); overrides -t\n"
    "  --set NAME=VALUE     set a parameter by name or display name, in its own units; option parameters\n"
    "                       take a label, on/off parameters on|off (repeat for more parameters)\n"
    "  --bpm BPM            tempo for the beat information, 4 beats a bar (default 120)\n"
    "  --codec NAME         h264, prores (ProRes 4444 with alpha) or vp9 (with alpha); also -c:v\n"
    "  --background COLOUR  flatten onto this colour: #RRGGBB, black, white or grey (video without alpha\n"
    "                       uses black by default; PNGs keep their alpha unless this is given)\n"
    "  --sheet OUT.png      also write a contact sheet of a few frames spread over the clip\n"
    "  --sheet-frames N     frames on the contact sheet (default 6)\n"
    "  --start-number N     first number of an input picture sequence\n"
    "  -y                   overwrite existing output files (otherwise an existing file is an error)\n"
    "  --plugin PATH        the effect library (default: Zub_LedgerGrid.so next to this program)\n"
    "  --list-params        print the plugin's parameter table and exit\n"
    "  -q, --quiet          no progress line (it is only shown when standard error is a terminal)\n"
    "  -h, --help           this text\n"
    "\n"
    "For reproducible renders the tool sets FX_DEMO_CLOCK in its environment before loading the plugin,\n"
    "so the plugin's animation clock follows host time instead of the wall clock.\n"
    "The exit status is 0 only when every frame was rendered and written; outputs are written under a\n"
    "temporary name and renamed when complete.\n"
    "\n"
    "Examples:\n"
    "  ffgl_render -o performer.mp4 --sheet sheet.png --set Cell_W=80 --set Material=Digital\n"
    "  ffgl_render -i photo.jpg -o photo-grid.png --set Headers=off --set Contrast=0.8\n"
    "  ffgl_render -i dance.mov -o dance-grid.mov --codec prores --set Scope=Person -y\n"
    "  ffgl_render -i 'frames/%04d.png' -r 25 -o 'out/%04d.png' --set \"Render Scale=50%\"\n"
    "  ffgl_render -s 640x360 -t 2 -o reveal.png --set Scope=Person --set \"Motion Mode=Motion\"\n"
    "  ffgl_render --list-params\n";

// Accepts the text only if strtod consumes all of it: "12abc" stops at the "a" and fails. "inf"
// and "nan" do parse, and are turned away by the finite test. Except for empty text, *value is
// written even when the result is false, so callers must not use it after a failure.
bool ParseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error such as "1e999" but does not clear it on success, so an old
  // error would otherwise reject a good number.
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return errno == 0 && end && *end == '\0' && std::isfinite(*value);
}

namespace {

// Takes the lower-case names, or six hex digits with an optional "#" or "0x" in front. "#FF8000"
// becomes 0xFF8000, whose bytes 255, 128 and 0 are divided by 255 to give 1, 0.502 and 0.
// Three-digit shorthand is refused, and *colour is left alone on failure.
bool ParseColour(const std::string& text, std::array<float, 3>* colour) {
  if (text == "black") {
    *colour = {0, 0, 0};
  } else if (text == "white") {
    *colour = {1, 1, 1};
  } else if (text == "grey" || text == "gray") {
    *colour = {0.5f, 0.5f, 0.5f};
  } else {
    std::string hex = text;
    if (!hex.empty() && hex[0] == '#') hex = hex.substr(1);
    if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex = hex.substr(2);
    // Checking length and digits first means strtoul below cannot stop early or overflow.
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const unsigned long value = std::strtoul(hex.c_str(), nullptr, 16);
    *colour = {((value >> 16) & 255) / 255.0f, ((value >> 8) & 255) / 255.0f, (value & 255) / 255.0f};
  }
  return true;
}

}  // namespace

// Repeating most options simply replaces the earlier value, but a second -i, -o, --preset or
// --sweep is refused, and --set accumulates. --help does not end the walk, so a bad argument after
// it is still reported.
std::string ParseArguments(int argc, char** argv, Options* options) {
  bool inputGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    // Fetches the option's value and moves i past it, so the loop does not read it as an option.
    // The value is taken whatever it looks like: in "-o -y" the output is named "-y". The result
    // is a complaint, or empty when a value was there.
    auto next = [&](const char* what) -> std::string {
      if (i + 1 >= argc) return arg + " needs " + what;
      value = argv[++i];
      return "";
    };
    std::string missing;
    double number = 0;
    if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--list-params") {
      options->listOnly = true;
    } else if (arg == "-y" || arg == "--overwrite") {
      options->overwrite = true;
    } else if (arg == "-n" || arg == "--no-overwrite") {
      options->neverOverwrite = true;
    } else if (arg == "--version" || arg == "-version") {
      options->version = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options->quiet = true;
    } else if (arg == "--plugin") {
      if (!(missing = next("a path")).empty()) return missing;
      options->plugin = value;
    } else if (arg == "-i" || arg == "--input") {
      if (!(missing = next("an input")).empty()) return missing;
      // A separate flag is needed because an empty options->input already has a meaning, the
      // built-in performer.
      if (inputGiven) return "two inputs ('" + options->input + "' and '" + value + "'): the tool renders one -i";
      inputGiven = true;
      options->input = value;
    } else if (arg == "-o" || arg == "--output") {
      if (!(missing = next("a file name")).empty()) return missing;
      if (value.empty()) return arg + " needs a file name";
      // The output name starts with a default, so the text alone could not show whether -o was
      // given.
      if (options->outputGiven) {
        return "two outputs ('" + options->output + "' and '" + value + "'): the tool writes one -o (and --sheet)";
      }
      options->outputGiven = true;
      options->output = value;
    } else if (arg == "--sheet") {
      if (!(missing = next("a file name")).empty()) return missing;
      if (value.empty()) return arg + " needs a file name";
      options->sheet = value;
    } else if (arg == "-s" || arg == "--size") {
      if (!(missing = next("a size")).empty()) return missing;
      int w = 0, h = 0;
      char extra = 0;
      // The trailing %c catches leftovers: "1280x720" fills two fields and passes, "1280x720p"
      // fills three and "1280" one, and both fail.
      if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 1 || h < 1 || w > kMaxOutputSide ||
          h > kMaxOutputSide) {
        return "bad size '" + value + "' (expected WxH, e.g. 1280x720, at most " + std::to_string(kMaxOutputSide) +
               "x" + std::to_string(kMaxOutputSide) + ")";
      }
      options->width = w;
      options->height = h;
    } else if (arg == "-r" || arg == "--fps") {
      if (!(missing = next("a frame rate")).empty()) return missing;
      // The number was not written if the text was empty, so the parse has to be tested before the
      // range.
      if (!ParseNumber(value, &number) || number <= 0 || number > 1000) {
        return "bad frame rate '" + value + "' (expected a number above 0, e.g. 30)";
      }
      options->fps = number;
    } else if (arg == "-t" || arg == "--duration") {
      if (!(missing = next("seconds")).empty()) return missing;
      if (!ParseNumber(value, &number) || number <= 0 || number > 86400) {
        return "bad duration '" + value + "' (expected seconds above 0)";
      }
      options->duration = number;
    } else if (arg == "--frames" || arg == "-frames:v" || arg == "-vframes") {
      if (!(missing = next("a frame count")).empty()) return missing;
      // The range test also keeps the cast below exact. Whole numbers in other spellings pass, so
      // "1e3" means 1000 frames, while 2.5 fails against its floor.
      if (!ParseNumber(value, &number) || number < 1 || number > 10000000 || number != std::floor(number)) {
        return "bad frame count '" + value + "' (expected a whole number from 1)";
      }
      options->frames = static_cast<long long>(number);
    } else if (arg == "--bpm") {
      if (!(missing = next("a tempo")).empty()) return missing;
      if (!ParseNumber(value, &number) || number <= 0 || number > 1000) {
        return "bad tempo '" + value + "' (expected beats a minute above 0)";
      }
      options->bpm = number;
    } else if (arg == "--set") {
      if (!(missing = next("NAME=VALUE")).empty()) return missing;
      // Splitting at the first "=" lets the value contain more of them. An empty value is let
      // through, an empty name is not. The order of the pairs is kept, since it decides which
      // setting wins later.
      const size_t equals = value.find('=');
      if (equals == std::string::npos || equals == 0) return "--set needs NAME=VALUE, not '" + value + "'";
      options->settings.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    } else if (arg == "--preset" || arg == "--save-preset") {
      if (!(missing = next("a preset file (.json)")).empty()) return missing;
      if (value.empty()) return arg + " needs a file name";
      if (arg == "--preset") {
        if (!options->preset.empty()) {
          return "two presets ('" + options->preset + "' and '" + value + "'): give one --preset, and --set for the rest";
        }
        options->preset = value;
        // Records where the preset falls among the settings: "--set A=1 --preset p.json --set B=2"
        // stores 1, so A lies before the preset and B after it.
        options->presetAt = options->settings.size();
      } else {
        options->savePreset = value;
      }
    } else if (arg == "--sweep") {
      if (!(missing = next("NAME=FROM:TO[:COUNT]")).empty()) return missing;
      if (!options->sweep.empty()) return "one --sweep at a time";
      options->sweep = value;
    } else if (arg == "-crf" || arg == "--crf") {
      if (!(missing = next("a quality number")).empty()) return missing;
      // Only the wider vp9 limit is tested, as --codec may still follow on the command line. 0 is
      // a real quality, which is why the unset value is -1.
      if (!ParseNumber(value, &number) || number < 0 || number > 63 || number != std::floor(number)) {
        return "bad -crf '" + value + "' (expected a whole number from 0, best, to 51 for h264 or 63 for vp9)";
      }
      options->crf = static_cast<int>(number);
    } else if (arg == "-preset") {
      // With one dash this is the encoder's speed preset; "--preset" with two dashes, handled
      // above, names a file of parameter settings.
      if (!(missing = next("an encoder preset")).empty()) return missing;
      options->encoderPreset = value;
    } else if (arg == "-pix_fmt" || arg == "--pix-fmt") {
      if (!(missing = next("a pixel format")).empty()) return missing;
      options->pixelFormat = value;
    } else if (arg == "--codec" || arg == "-c:v" || arg == "-vcodec") {
      if (!(missing = next("a codec name")).empty()) return missing;
      options->codec = value;
    } else if (arg == "--background") {
      if (!(missing = next("a colour")).empty()) return missing;
      std::array<float, 3> colour{};
      if (!ParseColour(value, &colour)) return "bad colour '" + value + "' (expected #RRGGBB, black, white or grey)";
      // Assigned only after a successful parse; the optional keeps "not given" apart from an
      // explicit black.
      options->background = colour;
    } else if (arg == "--sheet-frames") {
      if (!(missing = next("a count")).empty()) return missing;
      if (!ParseNumber(value, &number) || number < 1 || number > 48 || number != std::floor(number)) {
        return "bad contact sheet frame count '" + value + "' (expected 1 to 48)";
      }
      options->sheetFrames = static_cast<int>(number);
    } else if (arg == "--start-number") {
      if (!(missing = next("a number")).empty()) return missing;
      // The upper limit of 1e9 fits an int, so the cast is exact. 0 is a valid first number, and
      // -1 stays as the sign that none was given.
      if (!ParseNumber(value, &number) || number < 0 || number > 1e9 || number != std::floor(number)) {
        return "bad start number '" + value + "'";
      }
      options->startNumber = static_cast<int>(number);
    } else {
      return "unknown argument '" + arg + "' (see --help)";
    }
  }
  // Tested after the loop so that the two flags clash in either order.
  if (options->overwrite && options->neverOverwrite) return "-y and -n ask for opposite things; give one";
  return "";
}

}  // namespace zub::render
