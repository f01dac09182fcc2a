// The command line of ffgl_render: what it accepts and its help text.
#ifndef ZUB_TOOLS_FFGL_RENDER_OPTIONS_H
#define ZUB_TOOLS_FFGL_RENDER_OPTIONS_H

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/ffgl_render/option_table.h"
#include "zub_version.h"

namespace zub::render {

struct Options {
  std::string plugin;  // "" = Zub_LedgerGrid.so next to the program
  std::string input;   // "" = the built-in performer
  std::string output = "ffgl_render.png";
  std::string sheet;  // contact sheet PNG, "" = none
  int sheetFrames = 6;
  int width = 0;  // 0 = the input's own size
  int height = 0;
  double fps = 0;        // 0 = the input's own rate, else 30
  double duration = 0;   // seconds, 0 = the input's own length
  long long frames = 0;  // 0 = from the duration
  double bpm = 120;
  int startNumber = -1;
  std::vector<std::pair<std::string, std::string>> settings;
  std::string codec;
  std::string matte;       // a second input whose luma or alpha becomes the input's alpha
  std::string key;         // "difference[=T]" or "chroma=COLOUR[:SIMILARITY]", "" = none
  bool viewMatte = false;  // --view matte: the alpha the plugin receives, as grey
  bool overInput = false;  // --over input: the output over the input's own picture, unkeyed
  bool audio = true;       // -an drops the input's audio
  double seek = 0;         // -ss: seconds into the input
  double to = 0;           // -to: where in the input to stop, 0 = its end
  int part = 0;            // --part K/N: K (from 1) of N equal spans, 0 = the whole render
  int parts = 0;
  double warmup = -1;   // --warmup: seconds drawn and not written before a part, -1 = default
  bool replay = false;  // --replay: a part first draws every frame before its warm-up, small
  std::optional<std::array<float, 3>> background;
  bool overwrite = false;
  bool neverOverwrite = false;  // -n: never overwrite (the default, said outright; not with -y)
  std::string preset;           // --preset FILE, "" = none
  size_t presetAt = 0;          // how many --set came before it (they give way to it)
  std::string savePreset;       // --save-preset FILE, "" = none
  bool inputGiven = false;      // -i was given (a second one is refused)
  bool outputGiven = false;     // -o was given (a bare --save-preset renders nothing)
  std::string sweep;            // --sweep NAME=A:B[:N], "" = none
  int crf = -1;                 // encoder quality, -1 = the encoder's default
  std::string encoderPreset;    // the encoder's speed preset, "" = its default
  std::string pixelFormat;      // the encoder's pixel format, "" = by codec
  bool version = false;
  bool quiet = false;
  bool listOnly = false;
  bool help = false;
};

// The largest output side -s accepts; an input larger than this gives an output shrunk to fit.
constexpr int kMaxOutputSide = 8192;

// The renderer's options, as parsed and as its --help lists them.
const std::vector<OptionRow<Options>>& RenderOptionRows();

// What --help prints.
std::string RenderUsage();

// What --version prints and what the plugin hears as the host's version.
constexpr char kVersion[] = ZUB_VERSION;

// "" on success, else a one-line complaint.
std::string ParseArguments(int argc, char** argv, Options* options);

// The options about the input that contradict each other (a span that ends before it starts, the effect
// over the input beside the matte alone); "" when none do.
std::string CheckInputOptions(const Options& options);

}  // namespace zub::render

#endif
