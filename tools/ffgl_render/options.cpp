/*
 * Turns the render tool's command line into an Options and builds its help from the same table.
 * MakeRows pairs the forms and help of each option with a setter; ParseArguments runs the
 * arguments through those rows from left to right, then checks combinations that a single setter
 * cannot see. A setter returns an empty string for success or a complaint, and the first complaint
 * ends the parse with the earlier options already set. RenderUsage puts the formatted rows between
 * two fixed texts.
 */
#include "tools/ffgl_render/options.h"

#include <cstdio>
#include <cstdlib>

#include "host/video_key.h"
#include "tools/ffgl_render/part_span.h"

namespace zub::render {
namespace {

// Ends on the "Options:" heading because the formatted rows follow it directly. The text holds
// percent signs, as in "%04d", so the finished help must be printed as data and not passed as a
// printf format.
constexpr char kUsagePrologue[] =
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
    "Options:\n";

// Opens with an empty line to part it from the last option row. The examples are quoted for a
// shell: names with a space, such as "Cell W", need the quotes to arrive as one argument.
constexpr char kUsageEpilogue[] =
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

// Takes four names or six hex digits and writes components from 0 to 1. "#204080" splits into 32,
// 64 and 128, which become about 0.125, 0.251 and 0.502. *colour is written only on success.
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
    // The size test makes sure both prefix characters exist before they are read. The prefix is
    // cut before the length check, so "0x204080" passes while "0x2040" is left with four digits
    // and is refused.
    if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex = hex.substr(2);
    // strtoul would accept a sign, leading blanks or a partial number, so the digits are checked
    // first. Six of them fit an unsigned long with room to spare, which is why no overflow check
    // follows.
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const unsigned long value = std::strtoul(hex.c_str(), nullptr, 16);
    *colour = {((value >> 16) & 255) / 255.0f, ((value >> 8) & 255) / 255.0f, (value & 255) / 255.0f};
  }
  return true;
}

// Seconds as ffmpeg writes a time: "12.5", "1:02.5" or "0:01:02.5".
bool ParseTime(const std::string& text, double* seconds) {
  // Each further field multiplies the sum so far by 60: "1:02.5" gives 1, then 1 * 60 + 2.5 =
  // 62.5, and "0:01:02.5" gives the same. Fields are not held below 60, so "0:90" is 90 seconds.
  double total = 0;
  size_t from = 0;
  for (int part = 0; part < 3; ++part) {
    const size_t colon = text.find(':', from);
    double number = 0;
    // ParseNumber refuses empty text, so "1:", ":30" and "1::2" all fail here. A negative field is
    // refused too, or "1:-30" would count as 30 seconds.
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
  // Reached when the third field is still followed by a colon, as in "1:2:3:4".
  return false;
}

using Row = OptionRow<Options>;

std::string SetSize(const std::string&, const std::string& value, Options* options) {
  int w = 0, h = 0;
  char extra = 0;
  // The extra %c catches trailing text: "640x360" fills two fields, but "640x360p" fills three and
  // is refused. The bounds are tested before anything is stored, so a bad size leaves the earlier
  // width and height in place.
  if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 1 || h < 1 || w > kMaxOutputSide ||
      h > kMaxOutputSide) {
    return "bad size '" + value + "' (expected WxH, e.g. 1280x720, at most " + std::to_string(kMaxOutputSide) + "x" +
           std::to_string(kMaxOutputSide) + ")";
  }
  options->width = w;
  options->height = h;
  return "";
}

// One setter serves both forms of its row, and the form as typed picks the field. Zero is fine for
// -ss but refused for -to, because the later checks read a stop time of zero as "not given".
std::string SetTime(const std::string& form, const std::string& value, Options* options) {
  double seconds = 0;
  const bool stop = form == "-to";
  if (!ParseTime(value, &seconds) || (stop && seconds <= 0)) {
    return "bad time '" + value + "' for " + form + " (expected seconds, or [HH:]MM:SS[.ms])";
  }
  (stop ? options->to : options->seek) = seconds;
  return "";
}

// Splits at the first equals sign only, so the value may hold others. "Cell W=16@0,200@5" becomes
// the name "Cell W" and the value "16@0,200@5"; neither is checked against the plugin here. An
// empty value is kept, an empty name is refused.
std::string SetSetting(const std::string&, const std::string& value, Options* options) {
  const size_t equals = value.find('=');
  if (equals == std::string::npos || equals == 0) return "--set needs NAME=VALUE, not '" + value + "'";
  // Appended in command-line order and not merged by name; --preset records a position in this
  // list, so the order must be kept.
  options->settings.emplace_back(value.substr(0, equals), value.substr(equals + 1));
  return "";
}

// Parses the key only to report a bad one at once. The parsed form is dropped and the text is
// stored, so a user of options->key has to parse it again. A later --key replaces an earlier one.
std::string SetKey(const std::string&, const std::string& value, Options* options) {
  host::VideoKey key;
  std::string complaint;
  if (!host::ParseVideoKey(value, &key, &complaint)) return complaint;
  options->key = value;
  return "";
}

std::string TwoGiven(const char* what, const std::string& first, const std::string& second, const char* rule) {
  return std::string("two ") + what + " ('" + first + "' and '" + second + "'): " + rule;
}

// A value that may be given once.
Row::Setter SetOnce(std::string Options::*member, bool Options::*given, const char* what, const char* rule) {
  // The flag, not the text, tells whether the option was seen, so an empty -i still counts and a
  // second one is refused. The lambda copies the pointers and not the strings behind them: what
  // and rule must outlive the table, as string literals do.
  return [=](const std::string&, const std::string& value, Options* options) -> std::string {
    if (options->*given) return TwoGiven(what, options->*member, value, rule);
    options->*given = true;
    options->*member = value;
    return "";
  };
}

// The table is laid out by hand, a row to an option, as it reads best.
// clang-format off
std::vector<Row> MakeRows() {
  // Row order is both help order and search order. FindRow returns the first row that takes an
  // argument, by exact match, so a form repeated further down shows in the help but its setter is
  // not reached. Help text breaks its lines without indenting them, since FormatOptionRows adds
  // the column. Rows stay in group 0, the one group RenderUsage prints.
  std::vector<Row> rows;
  rows.push_back(Row{{"-i"}, "INPUT", "an input", ":testcard", "what to render (see above)",
                     SetOnce(&Options::input, &Options::inputGiven, "inputs", "the tool renders one -i")}
                     .Alias({"--input"}));
  rows.push_back(Row{{"-o"}, "OUTPUT", "a file name", "out.png", "where to write (see above)",
                     SetOnce(&Options::output, &Options::outputGiven, "outputs",
                             "the tool writes one -o (and --sheet)")}
                     .Alias({"--output"})
                     .NonEmpty());
  // The limit in this help is typed by hand while SetSize uses kMaxOutputSide, so the two have to
  // be changed together.
  rows.push_back(Row{{"-s"}, "WxH", "a size", "640x360",
                     "output size, at most 8192x8192 (default: the input's size, shrunk to fit that;\n"
                     "1280x720 for the built-in inputs)",
                     SetSize}
                     .Alias({"--size"}));
  // In the bounds, the first flag refuses the minimum itself and the second asks for a whole
  // number: here 0 is refused, while 1000 and 29.97 pass.
  rows.push_back(Row{{"-r"}, "FPS", "a frame rate", "25", "frame rate (default: the input's rate, else 30)",
                     SetNumber(&Options::fps, {0, 1000, true, false, "bad frame rate",
                                               " (expected a number above 0, e.g. 30)"})}
                     .Alias({"--fps"}));
  rows.push_back(Row{{"-t"}, "SECONDS", "seconds", "2.5", "length (default: the whole input)",
                     SetNumber(&Options::duration, {0, 86400, true, false, "bad duration",
                                                    " (expected seconds above 0)"})}
                     .Alias({"--duration"}));
  // Both forms share one row because they share a value and a help text; the label reads "-ss
  // TIME, -to TIME".
  rows.push_back(Row{{"-ss", "-to"}, "TIME", "a time", "1:02.5",
                     "start / stop at this time of the input (seconds or [HH:]MM:SS[.ms]); the effect\n"
                     "starts its clocks at zero at the first frame rendered, as if the clip began there",
                     SetTime});
  rows.push_back(Row{{"-an"}, nullptr, nullptr, nullptr,
                     "leave out the input's audio (kept by default in a video output; copied when the\n"
                     "container takes it, else AAC for .mp4/.mov, Opus for .webm)",
                     SetFlag(&Options::audio, false)});
  rows.push_back(Row{{"--matte"}, "FILE", "a file", "matte.png",
                     "a second input (video, sequence or still): its alpha, or its luma when it has no\n"
                     "alpha, becomes the input's alpha, frame for frame",
                     SetText(&Options::matte)}
                     .NonEmpty());
  // This label is exactly 20 characters, so it still fits the forms column and its help starts on
  // the same line.
  rows.push_back(Row{{"--key"}, "difference[=T]", "difference or chroma=COLOUR", "difference=0.1",
                     "key still-camera footage against its background (the per-pixel median of frames\n"
                     "spread over the clip); T is the difference still counted as background (0.05)",
                     SetKey});
  // A help entry for the second kind of key. Parsing stops at the row above, so both must keep the
  // same setter. Its label is 32 characters, too long for the column, and the help starts on the
  // next line.
  rows.push_back(Row{{"--key"}, "chroma=COLOUR[:SIMILARITY]", "difference or chroma=COLOUR", "chroma=green:0.25",
                     "key a green or blue screen: green, blue or #RRGGBB, similarity 0..1 (0.2)", SetKey});
  rows.push_back(Row{{"--view"}, "matte", "what to show", "matte",
                     "render the alpha the plugin receives, as grey, instead of the effect",
                     [](const std::string&, const std::string& value, Options* options) -> std::string {
                       if (value != "matte" && value != "effect") {
                         return "bad view '" + value + "' (valid: effect, matte)";
                       }
                       // "effect" clears the flag again, so the last --view on the line wins.
                       options->viewMatte = value == "matte";
                       return "";
                     }});
  rows.push_back(Row{{"--over"}, "input", "what to draw over", "input",
                     "the effect over the input's own picture (a keyed or matted input unkeyed,\n"
                     "opaque), as a host's layer over the clip: the output is opaque",
                     [](const std::string&, const std::string& value, Options* options) -> std::string {
                       if (value != "input") return "bad --over '" + value + "' (valid: input)";
                       options->overInput = true;
                       return "";
                     }});
  // Only whole numbers pass, so 12 is taken and 12.5 refused. The range is checked before the
  // value is cast to the field's type.
  rows.push_back(Row{{"--frames"}, "N", "a frame count", "12",
                     "length in frames (also -frames:v N); overrides -t",
                     SetNumber(&Options::frames, {1, 10000000, false, true, "bad frame count",
                                                  " (expected a whole number from 1)"})}
                     .Alias({"-frames:v", "-vframes"}));
  rows.push_back(Row{{"--set"}, "NAME=VALUE", "NAME=VALUE", "Cell W=16",
                     "set a parameter by name or display name, in its own units; option parameters\n"
                     "take a label (or an unambiguous start of one), on/off parameters on|off\n"
                     "(repeat for more parameters)",
                     SetSetting});
  // Shown for the timed form of --set. The row above does the parsing for both, and SetSetting
  // stores the part after the equals sign as it stands.
  rows.push_back(Row{{"--set"}, "NAME=V@S,V@S", "NAME=VALUE", "Cell W=16@0,200@5",
                     "a number parameter over time: values at seconds of host time, linear between,\n"
                     "held before the first and after the last (\"Cell W=16@0,200@5\")",
                     SetSetting});
  rows.push_back(Row{{"--preset"}, "FILE", "a preset file (.json)", "look.json",
                     "a parameter set saved as JSON; --set after it overrides its values",
                     [](const std::string&, const std::string& value, Options* options) -> std::string {
                       // Non-empty text doubles as the "already given" mark, which works because
                       // NonEmpty makes the parser refuse an empty file name.
                       if (!options->preset.empty()) {
                         return TwoGiven("presets", options->preset, value,
                                         "give one --preset, and --set for the rest");
                       }
                       options->preset = value;
                       // The number of settings seen so far marks where the preset falls among
                       // them. With one --set before it and one after, presetAt is 1: setting 0
                       // came before the preset and setting 1 after it, so the later one can
                       // override it.
                       options->presetAt = options->settings.size();
                       return "";
                     }}
                     .NonEmpty());
  rows.push_back(Row{{"--save-preset"}, "FILE", "a preset file (.json)", "look.json",
                     "save every parameter's value (after --preset and --set) as JSON; without -o\n"
                     "nothing is rendered",
                     SetText(&Options::savePreset)}
                     .NonEmpty());
  rows.push_back(Row{{"--sweep"}, "NAME=A:B[:N]", "NAME=FROM:TO[:COUNT]", "Cell W=16:200:6",
                     "render the clip N times (default 6) with NAME from A to B into one PNG sheet\n"
                     "(-o), each pass's last frame with its value under it",
                     [](const std::string&, const std::string& value, Options* options) -> std::string {
                       // A second --sweep is refused instead of replacing the first. The range is
                       // stored as text and not parsed here.
                       if (!options->sweep.empty()) return "one --sweep at a time";
                       options->sweep = value;
                       return "";
                     }});
  rows.push_back(Row{{"--part"}, "K/N", "K/N", "2/4",
                     "render only the K-th of N equal spans of the frames (for a render farm): frame i\n"
                     "of the part is frame i of the whole render, a sequence is numbered as in it, a\n"
                     "video is a segment without audio; a warm-up before the span is drawn and not\n"
                     "written",
                     [](const std::string&, const std::string& value, Options* options) {
                       std::string complaint;
                       // ParsePart gets both fields and the complaint; an empty complaint lets the
                       // parse go on. ParseArguments reads parts == 0 as no --part given.
                       ParsePart(value, &options->part, &options->parts, &complaint);
                       return complaint;
                     }});
  // Here the minimum is allowed, so "--warmup 0" is a real request. The field therefore has to
  // start out negative, since ParseArguments takes any value from 0 up as given.
  rows.push_back(Row{{"--warmup"}, "SECONDS", "seconds", "3",
                     "the warm-up before a part, at least (default 5: the trails, smoothing, inertia\n"
                     "and memory passes settle; it starts on a multiple of 60 frames)",
                     SetNumber(&Options::warmup, {0, 3600, false, false, "bad warm-up",
                                                  " (expected seconds from 0 to 3600)"})});
  rows.push_back(Row{{"--replay"}, nullptr, nullptr, nullptr,
                     "a part first draws every frame before its warm-up small, on an empty input, so\n"
                     "that the debris births and the particle clock follow the whole render's (each\n"
                     "such frame costs about a third of a rendered one)",
                     SetFlag(&Options::replay)});
  rows.push_back(Row{{"--bpm"}, "BPM", "a tempo", "128", "tempo for the beat information, 4 beats a bar (default 120)",
                     SetNumber(&Options::bpm, {0, 1000, true, false, "bad tempo",
                                               " (expected beats a minute above 0, at most 1000)"})});
  rows.push_back(Row{{"--codec"}, "NAME", "a codec name", "vp9",
                     "h264, prores (ProRes 4444 with alpha) or vp9 (with alpha); also -c:v",
                     SetText(&Options::codec)}
                     .Alias({"-c:v", "-vcodec"}));
  // The colour is parsed into a local first, so a bad one leaves the stored background alone.
  rows.push_back(Row{{"--background"}, "COLOUR", "a colour", "#204080",
                     "flatten onto this colour: #RRGGBB, black, white or grey (video without alpha\n"
                     "uses black by default; PNGs keep their alpha unless this is given)",
                     [](const std::string&, const std::string& value, Options* options) -> std::string {
                       std::array<float, 3> colour{};
                       if (!ParseColour(value, &colour)) {
                         return "bad colour '" + value + "' (expected #RRGGBB, black, white or grey)";
                       }
                       options->background = colour;
                       return "";
                     }});
  rows.push_back(Row{{"--sheet"}, "OUT.png", "a file name", "sheet.png",
                     "also write a contact sheet of a few frames spread over the clip", SetText(&Options::sheet)}
                     .NonEmpty());
  rows.push_back(Row{{"--sheet-frames"}, "N", "a count", "8", "frames on the contact sheet (default 6)",
                     SetNumber(&Options::sheetFrames, {1, 48, false, true, "bad contact sheet frame count",
                                                       " (expected 1 to 48)"})});
  // The upper bound of 1e9 fits a 32-bit int. With no expected text, the complaint ends after the
  // quoted value: bad start number 'x'.
  rows.push_back(Row{{"--start-number"}, "N", "a number", "100", "first number of an input picture sequence",
                     SetNumber(&Options::startNumber, {0, 1e9, false, true, "bad start number", ""})});
  rows.push_back(Row{{"-y"}, nullptr, nullptr, nullptr,
                     "overwrite existing output files (otherwise an existing file is an error); a\n"
                     "sequence's frames after the last one written, left by an earlier render, are\n"
                     "removed",
                     SetFlag(&Options::overwrite)}
                     .Alias({"--overwrite"}));
  // Has its own field instead of clearing the one -y sets, so that ParseArguments can see both
  // were given, in either order. With a shared field the later one would win silently.
  rows.push_back(Row{{"-n"}, nullptr, nullptr, nullptr,
                     "never overwrite (the default, said outright; contradicts -y)",
                     SetFlag(&Options::neverOverwrite)}
                     .Alias({"--no-overwrite"}));
  // The range runs to 63 for vp9. It cannot be narrowed to 51 for h264 at this point, because
  // --codec may come later on the line.
  rows.push_back(Row{{"-crf"}, "N", "a quality number", "23",
                     "encoder quality: h264 0-51 (default 18), vp9 0-63 (default 30); lower is better",
                     SetNumber(&Options::crf,
                               {0, 63, false, true, "bad -crf",
                                " (expected a whole number from 0, best, to 51 for h264 or 63 for vp9)"})}
                     .Alias({"--crf"}));
  // One dash is the encoder's preset, two dashes the parameter file above. Matching is on the
  // whole argument, so the two do not clash.
  rows.push_back(Row{{"-preset"}, "NAME", "an encoder preset", "fast",
                     "h264 speed preset, ultrafast .. placebo (default medium)", SetText(&Options::encoderPreset)});
  rows.push_back(Row{{"-pix_fmt"}, "NAME", "a pixel format", "yuv444p",
                     "encoder pixel format (h264: yuv420p, yuv444p, ...; vp9: yuva420p, ...; prores:\n"
                     "yuva444p10le, yuv444p10le); a format without alpha flattens like h264",
                     SetText(&Options::pixelFormat)}
                     .Alias({"--pix-fmt"}));
  rows.push_back(Row{{"--plugin"}, "PATH", "a path", "Zub_LedgerGrid.so",
                     "the effect library (default: Zub_LedgerGrid.so next to this program)",
                     SetText(&Options::plugin)});
  rows.push_back(Row{{"--list-params"}, nullptr, nullptr, nullptr, "print the plugin's parameter table and exit",
                     SetFlag(&Options::listOnly)});
  rows.push_back(Row{{"-q", "--quiet"}, nullptr, nullptr, nullptr,
                     "print nothing but errors (the progress line only shows on a terminal anyway)",
                     SetFlag(&Options::quiet)});
  rows.push_back(Row{{"--version"}, nullptr, nullptr, nullptr, "the tool's version", SetFlag(&Options::version)}
                     .Alias({"-version"}));
  // Only sets a flag; the parse goes on, so a wrong argument after --help still yields a
  // complaint. Both spellings are forms and not aliases, which is why both are shown.
  rows.push_back(Row{{"-h", "--help"}, nullptr, nullptr, nullptr, "this text", SetFlag(&Options::help)});
  return rows;
}
// clang-format on

}  // namespace

const std::vector<OptionRow<Options>>& RenderOptionRows() {
  // Built on the first call and kept for the life of the program, so the reference handed out
  // here, and the row pointers FindRow takes from it, stay valid.
  static const std::vector<OptionRow<Options>> rows = MakeRows();
  return rows;
}

std::string RenderUsage() {
  return kUsagePrologue + FormatOptionRows(RenderOptionRows(), 0) + kUsageEpilogue;
}

// Checks only what concerns the input and the view. A stop time of zero means -to was not given.
// "-ss 12 -to 15" leaves three seconds and passes; equal times would leave nothing to render and
// are refused like reversed ones.
std::string CheckInputOptions(const Options& options) {
  if (options.to > 0 && options.to <= options.seek) return "-to must come after -ss in the input";
  if (options.overInput && options.viewMatte) return "--over input draws the effect; --view matte shows no effect";
  return "";
}

std::string ParseArguments(int argc, char** argv, Options* options) {
  // Combinations are checked only after the whole line is read, since options may come in any
  // order. An argument that no row takes, a bare file name included, ends the parse through
  // UnknownArgument.
  std::string complaint = ParseWithTable(argc, argv, RenderOptionRows(), options, UnknownArgument);
  if (complaint.empty()) complaint = CheckInputOptions(*options);
  if (!complaint.empty()) return complaint;
  // Zero stands for "not given" in all three fields, which holds because their setters refuse
  // zero. -t together with --frames is allowed, as --frames overrides it.
  if (options->to > 0 && (options->duration > 0 || options->frames > 0)) {
    return "-to and -t (or --frames) both give the length; use one";
  }
  if ((options->warmup >= 0 || options->replay) && options->parts == 0) {
    // When both were given without --part, the message names --replay.
    return std::string(options->replay ? "--replay" : "--warmup") + " goes with --part K/N";
  }
  if (options->overwrite && options->neverOverwrite) return "-y and -n ask for opposite things; give one";
  return "";
}

}  // namespace zub::render
