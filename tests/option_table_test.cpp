// The renderer's option table: every row parses with a valid value and is listed by --help and the
// manual page; bounded numbers refuse the edges they name.
#include <gtest/gtest.h>

#include "support/option_table_checks.h"
#include "tools/ffgl_render/options.h"

namespace zub::render {
namespace {

TEST(RenderOptions, EveryRowParsesAndIsInTheHelpAndTheManualPage) {
  test::ExpectRowsTakenHelpedAndDocumented<Options>(RenderOptionRows(), ParseArguments, RenderUsage(),
                                                    ZUB_MAN_PAGE_DIR "/ffgl_render.1.in");
}

// The edges of the bounded numbers, as the help states them.
TEST(RenderOptions, BoundedNumbersTakeTheirRangeAndRefuseBeyondIt) {
  test::ExpectComplaints<Options>(
      ParseArguments,
      {
          {{"-r", "1000"}, ""},
          {{"-r", "0"}, "bad frame rate '0' (expected a number above 0, e.g. 30)"},
          {{"--bpm", "1000.5"}, "bad tempo '1000.5' (expected beats a minute above 0, at most 1000)"},
          {{"--frames", "1"}, ""},
          {{"--frames", "2.5"}, "bad frame count '2.5' (expected a whole number from 1)"},
          {{"-crf", "63"}, ""},
          {{"-crf", "-1"}, "bad -crf '-1' (expected a whole number from 0, best, to 51 for h264 or 63 for vp9)"},
          {{"--sheet-frames", "49"}, "bad contact sheet frame count '49' (expected 1 to 48)"},
          {{"--start-number", "0"}, ""},
          {{"--start-number", "1e10"}, "bad start number '1e10'"},
          {{"-t", "86400"}, ""},
          {{"-t", "nan"}, "bad duration 'nan' (expected seconds above 0)"},
          {{"--part", "1/2", "--warmup", "3600.1"}, "bad warm-up '3600.1' (expected seconds from 0 to 3600)"},
          {{"-o"}, "-o needs a file name"},
          {{"--output", ""}, "--output needs a file name"},
      });
}

}  // namespace
}  // namespace zub::render
