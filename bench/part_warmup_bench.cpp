// Not a test: how long a warm-up each temporal state needs before a part of a render, so that the part's
// frames match the whole render's by the close rule, and what a part costs beside the whole
// (`build/part_warmup_bench [--seconds 12] [--size 320x180] [--case NAME] [--warmups 0,1,2] [--replay]`). Each case
// renders the clip whole, then its second half as part 2/2 after each warm-up of a list, and prints the frames outside
// the rule, the worst frame's outliers and how long after the seam the last frame outside the rule comes.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/part_seams.h"

namespace {

struct Case {
  const char* name;
  const char* arguments;
};

const Case kCases[] = {
    {"defaults", ""},
    {"person-motion-studio3d", "--set Scope=Person --set 'Motion Mode=Motion' --set 'Studio 3D=1'"},
    {"inertia-2", "--set Inertia=2"},
    {"echo-trail", "--plugin " ZUB_ECHO_PLUGIN_PATH},
    {"gas-fire", "--set Scope=Person --set 'Material=Gas Fire'"},
    {"leaf-paper", "--set Scope=Person --set 'Material=Leaf Paper'"},
    {"sparks", "--set Scope=Person --set Material=Sparks"},
    {"digital", "--set Scope=Person --set Material=Digital"},
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  double seconds = 12;
  std::string size = "320x180", only, partOptions;
  std::vector<double> warmups = {0, 0.1, 0.25, 0.5, 1, 1.5, 2, 3, 4, 5, 6};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--replay") {
      partOptions = " --replay";
      continue;
    }
    if (i + 1 >= argc) break;
    if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
    if (arg == "--size") size = argv[i + 1];
    if (arg == "--case") only = argv[i + 1];
    if (arg == "--warmups") {
      warmups.clear();
      for (const char* from = argv[i + 1]; *from;) {
        char* end = nullptr;
        warmups.push_back(std::strtod(from, &end));
        from = *end == ',' ? end + 1 : end;
        if (end == from && *from) break;
      }
    }
    ++i;
  }
  char folderTemplate[] = "/tmp/part_warmup_XXXXXX";
  const std::string folder = mkdtemp(folderTemplate);
  std::printf("clip %g s at %s, 30 fps; part 2/2 starts at %g s%s\n", seconds, size.c_str(), seconds / 2,
              partOptions.empty() ? "" : ", replayed");
  for (const Case& entry : kCases) {
    if (!only.empty() && only != entry.name) continue;
    const std::string arguments = std::string(entry.arguments) + " -s " + size + " -t " + std::to_string(seconds);
    const std::string whole = folder + "/" + entry.name + "-whole";
    std::string error;
    auto started = std::chrono::steady_clock::now();
    if (!zub::test::RenderSequence(arguments, whole, "", -1, &error)) {
      std::printf("%s: %s\n", entry.name, error.c_str());
      continue;
    }
    const double wholeTime = Seconds(started);
    std::printf("\n%s: whole render %.2f s\n", entry.name, wholeTime);
    std::printf("  warm-up s  part s  frames outside rule  worst outliers  last outside (s after seam)\n");
    for (double warmup : warmups) {
      const std::string part = folder + "/" + entry.name + "-part";
      started = std::chrono::steady_clock::now();
      zub::test::PartComparison comparison;
      if (!zub::test::RenderSequence(arguments + partOptions, part, "2/2", warmup, &error) ||
          !zub::test::ComparePart(whole, part, &comparison, &error)) {
        std::printf("  %s\n", error.c_str());
        break;
      }
      const double partTime = Seconds(started);
      std::printf("  %9.2f  %6.2f  %19lld  %14zu  %s\n", warmup, partTime, comparison.framesOutsideRule,
                  comparison.worst.pixelsBeyondOutlierTolerance,
                  comparison.lastOutsideRule
                      ? std::to_string((comparison.lastOutsideRule - comparison.first) / 30.0).c_str()
                      : "-");
      std::system(("rm -rf '" + part + "'").c_str());
    }
    std::system(("rm -rf '" + whole + "'").c_str());
  }
  std::system(("rm -rf '" + folder + "'").c_str());
  return 0;
}
