#include "tools/ffgl_render/options.h"

#include "host/video_key.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zub::render {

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
    "  -ss TIME, -to TIME   start / stop at this time of the input (seconds or [HH:]MM:SS[.ms]); the effect\n"
    "                       starts its clocks at zero at the first frame rendered, as if the clip began there\n"
    "  -an                  leave out the input's audio (kept by default in a video output; copied when the\n"
    "                       container takes it, else AAC for .mp4/.mov, Opus for .webm)\n"
    "  --matte FILE         a second input (video, sequence or still): its alpha, or its luma when it has no\n"
    "                       alpha, becomes the input's alpha, frame for frame\n"
    "  --key difference[=T] key still-camera footage against its background (the per-pixel median of frames\n"
    "                       spread over the clip); T is the difference still counted as background (0.05)\n"
    "  --key chroma=COLOUR[:SIMILARITY]\n"
    "                       key a green or blue screen: green, blue or #RRGGBB, similarity 0..1 (0.2)\n"
    "  --view matte         render the alpha the plugin receives, as grey, instead of the effect\n"
    "  --frames N           length in frames (also -frames:v N); overrides -t\n"
    "  --set NAME=VALUE     set a parameter by name or display name, in its own units; option parameters\n"
    "                       take a label (or an unambiguous start of one), on/off parameters on|off\n"
    "                       (repeat for more parameters)\n"
    "  --set NAME=V@S,V@S   a number parameter over time: values at seconds of host time, linear between,\n"
    "                       held before the first and after the last (\"Cell W=16@0,200@5\")\n"
    "  --preset FILE        a parameter set saved as JSON; --set after it overrides its values\n"
    "  --save-preset FILE   save every parameter's value (after --preset and --set) as JSON; without -o\n"
    "                       nothing is rendered\n"
    "  --sweep NAME=A:B[:N] render the clip N times (default 6) with NAME from A to B into one PNG sheet\n"
    "                       (-o), each pass's last frame with its value under it\n"
    "  --bpm BPM            tempo for the beat information, 4 beats a bar (default 120)\n"
    "  --codec NAME         h264, prores (ProRes 4444 with alpha) or vp9 (with alpha); also -c:v\n"
    "  --background COLOUR  flatten onto this colour: #RRGGBB, black, white or grey (video without alpha\n"
    "                       uses black by default; PNGs keep their alpha unless this is given)\n"
    "  --sheet OUT.png      also write a contact sheet of a few frames spread over the clip\n"
    "  --sheet-frames N     frames on the contact sheet (default 6)\n"
    "  --start-number N     first number of an input picture sequence\n"
    "  -y                   overwrite existing output files (otherwise an existing file is an error); a\n"
    "                       sequence's frames after the last one written, left by an earlier render, are\n"
    "                       removed\n"
    "  -n                   never overwrite (the default, said outright; contradicts -y)\n"
    "  -crf N               encoder quality: h264 0-51 (default 18), vp9 0-63 (default 30); lower is better\n"
    "  -preset NAME         h264 speed preset, ultrafast .. placebo (default medium)\n"
    "  -pix_fmt NAME        encoder pixel format (h264: yuv420p, yuv444p, ...; vp9: yuva420p, ...; prores:\n"
    "                       yuva444p10le, yuv444p10le); a format without alpha flattens like h264\n"
    "  --plugin PATH        the effect library (default: Zub_LedgerGrid.so next to this program)\n"
    "  --list-params        print the plugin's parameter table and exit\n"
    "  -q, --quiet          print nothing but errors (the progress line only shows on a terminal anyway)\n"
    "  --version            the tool's version\n"
    "  -h, --help           this text\n"
    "\n"
    "For reproducible renders the tool sets FX_DEMO_CLOCK in its environment before loading the plugin,\n"
    "so the plugin's animation clock follows host time instead of the wall clock.\n"
    "The exit status is 0 only when every frame was rendered and written; outputs are written under a\n"
    "temporary name and renamed when complete. A missing output folder is made (one level). Outputs that\n"
    "name one file, or name the input, are refused; so are a second -i or -o.\n"
    "The first Ctrl-C (or SIGTERM) stops reading and completes\n"
    "the outputs with the frames rendered (exit status 130, 143 for SIGTERM); a second one gives up at once.\n"
    "\n"
    "Examples:\n"
    "  ffgl_render -o performer.mp4 --sheet sheet.png --set Cell_W=80 --set Material=Digital\n"
    "  ffgl_render -i photo.jpg -o photo-grid.png --set Headers=off --set Contrast=0.8\n"
    "  ffgl_render -i dance.mov -o dance-grid.mov --codec prores --set Scope=Person -y\n"
    "  ffgl_render -i 'frames/%04d.png' -r 25 -o 'out/%04d.png' --set \"Render Scale=50%\"\n"
    "  ffgl_render -s 640x360 -t 2 -o reveal.png --set Scope=Person --set \"Motion Mode=Motion\"\n"
    "  ffgl_render -i street.mp4 -o street-grid.mp4 --key difference --set Scope=Person --set Material=Sparks\n"
    "  ffgl_render -i street.mp4 -ss 12 -to 15 --key difference --view matte -o matte.mp4\n"
    "  ffgl_render -i studio.mov -o studio-grid.mov --key chroma=green:0.25 --codec prores\n"
    "  ffgl_render -i clip.mp4 --matte clip-matte.mp4 -o clip-grid.mp4 -an\n"
    "  ffgl_render -i :testcard -s 640x360 --sweep \"Cell W=16:200:6\" -o wedge.png\n"
    "  ffgl_render -t 5 --set \"Cell W=16@0,200@5\" -o grow.mp4 -crf 23 -preset fast\n"
    "  ffgl_render --set Material=Sparks --set Debris=0.8 --save-preset sparks.json\n"
    "  ffgl_render -i dance.mov -o dance-sparks.mp4 --preset sparks.json --set Scope=Person\n"
    "  ffgl_render --list-params\n";

bool ParseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return errno == 0 && end && *end == '\0' && std::isfinite(*value);
}

namespace {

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
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const unsigned long value = std::strtoul(hex.c_str(), nullptr, 16);
    *colour = {((value >> 16) & 255) / 255.0f, ((value >> 8) & 255) / 255.0f, (value & 255) / 255.0f};
  }
  return true;
}

// Seconds as ffmpeg writes a time: "12.5", "1:02.5" or "0:01:02.5".
bool ParseTime(const std::string& text, double* seconds) {
  double total = 0;
  size_t from = 0;
  for (int part = 0; part < 3; ++part) {
    const size_t colon = text.find(':', from);
    double number = 0;
    if (!ParseNumber(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from), &number) ||
        number < 0) {
      return false;
    }
    total = total * 60 + number;
    if (colon == std::string::npos) {
      *seconds = total;
      return true;
    }
    from = colon + 1;
  }
  return false;
}

}  // namespace

std::string ParseArguments(int argc, char** argv, Options* options) {
  bool inputGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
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
      if (inputGiven) return "two inputs ('" + options->input + "' and '" + value + "'): the tool renders one -i";
      inputGiven = true;
      options->input = value;
    } else if (arg == "-o" || arg == "--output") {
      if (!(missing = next("a file name")).empty()) return missing;
      if (value.empty()) return arg + " needs a file name";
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
      if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 1 || h < 1 || w > kMaxOutputSide ||
          h > kMaxOutputSide) {
        return "bad size '" + value + "' (expected WxH, e.g. 1280x720, at most " + std::to_string(kMaxOutputSide) +
               "x" + std::to_string(kMaxOutputSide) + ")";
      }
      options->width = w;
      options->height = h;
    } else if (arg == "-r" || arg == "--fps") {
      if (!(missing = next("a frame rate")).empty()) return missing;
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
      if (!ParseNumber(value, &number) || number < 1 || number > 10000000 || number != std::floor(number)) {
        return "bad frame count '" + value + "' (expected a whole number from 1)";
      }
      options->frames = static_cast<long long>(number);
    } else if (arg == "--bpm") {
      if (!(missing = next("a tempo")).empty()) return missing;
      if (!ParseNumber(value, &number) || number <= 0 || number > 1000) {
        return "bad tempo '" + value + "' (expected beats a minute above 0, at most 1000)";
      }
      options->bpm = number;
    } else if (arg == "--set") {
      if (!(missing = next("NAME=VALUE")).empty()) return missing;
      const size_t equals = value.find('=');
      if (equals == std::string::npos || equals == 0) return "--set needs NAME=VALUE, not '" + value + "'";
      options->settings.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    } else if (arg == "--preset" || arg == "--save-preset") {
      if (!(missing = next("a preset file (.json)")).empty()) return missing;
      if (value.empty()) return arg + " needs a file name";
      if (arg == "--preset") {
        if (!options->preset.empty()) {
          return "two presets ('" + options->preset + "' and '" + value +
                 "'): give one --preset, and --set for the rest";
        }
        options->preset = value;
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
      if (!ParseNumber(value, &number) || number < 0 || number > 63 || number != std::floor(number)) {
        return "bad -crf '" + value + "' (expected a whole number from 0, best, to 51 for h264 or 63 for vp9)";
      }
      options->crf = static_cast<int>(number);
    } else if (arg == "-preset") {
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
      options->background = colour;
    } else if (arg == "--sheet-frames") {
      if (!(missing = next("a count")).empty()) return missing;
      if (!ParseNumber(value, &number) || number < 1 || number > 48 || number != std::floor(number)) {
        return "bad contact sheet frame count '" + value + "' (expected 1 to 48)";
      }
      options->sheetFrames = static_cast<int>(number);
    } else if (arg == "--matte") {
      if (!(missing = next("a file")).empty()) return missing;
      if (value.empty()) return arg + " needs a file";
      options->matte = value;
    } else if (arg == "--key") {
      if (!(missing = next("difference or chroma=COLOUR")).empty()) return missing;
      host::VideoKey key;
      std::string complaint;
      if (!host::ParseVideoKey(value, &key, &complaint)) return complaint;
      options->key = value;
    } else if (arg == "--view") {
      if (!(missing = next("what to show")).empty()) return missing;
      if (value != "matte" && value != "effect") return "bad view '" + value + "' (valid: effect, matte)";
      options->viewMatte = value == "matte";
    } else if (arg == "-an") {
      options->audio = false;
    } else if (arg == "-ss" || arg == "-to") {
      if (!(missing = next("a time")).empty()) return missing;
      if (!ParseTime(value, &number) || number < 0 || (arg == "-to" && number <= 0)) {
        return "bad time '" + value + "' for " + arg + " (expected seconds, or [HH:]MM:SS[.ms])";
      }
      (arg == "-ss" ? options->seek : options->to) = number;
    } else if (arg == "--start-number") {
      if (!(missing = next("a number")).empty()) return missing;
      if (!ParseNumber(value, &number) || number < 0 || number > 1e9 || number != std::floor(number)) {
        return "bad start number '" + value + "'";
      }
      options->startNumber = static_cast<int>(number);
    } else {
      return "unknown argument '" + arg + "' (see --help)";
    }
  }
  if (options->to > 0 && options->to <= options->seek) return "-to must come after -ss in the input";
  if (options->to > 0 && (options->duration > 0 || options->frames > 0)) {
    return "-to and -t (or --frames) both give the length; use one";
  }
  if (options->overwrite && options->neverOverwrite) return "-y and -n ask for opposite things; give one";
  return "";
}

}  // namespace zub::render
