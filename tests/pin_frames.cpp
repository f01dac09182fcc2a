// pin_frames [--plugin PATH] [--memory-plugin PATH] (--write DIR | --compare DIR [--failures DIR])
//            [--case NAME]...
//
// Renders the pinned-frame table (tests/support/pinned_frames.h) through the FFGL plugins, by default
// those of this build: LedgerGrid (--plugin) and the memory-pass test effect (--memory-plugin). --write stores each
// case's last frame as DIR/<case>.png: a change that alters a pinned picture on purpose regenerates the references in
// tests/references/pinned_frames this way, in the same commit. --compare checks each case against DIR/<case>.png by the
// test's rule and prints the differences (with --failures, a frame that does not match leaves its actual and difference
// pictures there). --case limits the run to the named cases. Exit status 0 only when every case was rendered (and,
// comparing, matches).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "host/ffgl_host.h"
#include "host/headless_gl.h"
#include "support/pinned_frames.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: pin_frames [--plugin PATH] [--memory-plugin PATH] (--write DIR | --compare DIR "
               "[--failures DIR]) [--case NAME]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pluginPath = ZUB_PLUGIN_PATH, memoryPluginPath = ZUB_MEMORY_PLUGIN_PATH, writeDirectory, compareDirectory,
              failureDirectory;
  std::set<std::string> only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--plugin") {
      pluginPath = value;
    } else if (flag == "--memory-plugin") {
      memoryPluginPath = value;
    } else if (flag == "--write") {
      writeDirectory = value;
    } else if (flag == "--compare") {
      compareDirectory = value;
    } else if (flag == "--failures") {
      failureDirectory = value;
    } else if (flag == "--case") {
      only.insert(value);
    } else {
      return Usage();
    }
  }
  if (argc % 2 == 0 || writeDirectory.empty() == compareDirectory.empty()) return Usage();
  for (const std::string& name : only) {
    bool known = false;
    for (const zub::test::PinnedCase& pinned : zub::test::PinnedCases()) known = known || pinned.name == name;
    if (!known) {
      std::fprintf(stderr, "pin_frames: no case '%s'\n", name.c_str());
      return 2;
    }
  }

  // The plugin's animation follows host time, so every run renders the same frames.
  setenv("FX_DEMO_CLOCK", "1", 1);
  std::string error;
  std::unique_ptr<zub::host::HeadlessGL> gl = zub::host::HeadlessGL::Create(&error);
  if (!gl) {
    std::fprintf(stderr, "pin_frames: OpenGL: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<zub::host::PluginHost> ledgerGrid = zub::host::PluginHost::Load(pluginPath, &error);
  std::unique_ptr<zub::host::PluginHost> memoryEffect =
      ledgerGrid ? zub::host::PluginHost::Load(memoryPluginPath, &error) : nullptr;
  if (!memoryEffect) {
    std::fprintf(stderr, "pin_frames: %s\n", error.c_str());
    return 1;
  }

  int failures = 0;
  for (const zub::test::PinnedCase& pinned : zub::test::PinnedCases()) {
    if (!only.empty() && !only.count(pinned.name)) continue;
    const auto start = std::chrono::steady_clock::now();
    zub::host::PluginHost& host = pinned.plugin == zub::test::PinnedPlugin::kMemoryEffect ? *memoryEffect : *ledgerGrid;
    if (!writeDirectory.empty()) {
      zub::host::GLImage frame;
      const std::string path = zub::test::PinnedReferencePath(writeDirectory, pinned);
      if (!zub::test::RenderPinnedCase(host, pinned, &frame, &error) ||
          !zub::test::WritePinnedFrame(path, frame, &error)) {
        std::fprintf(stderr, "pin_frames: %s: %s\n", pinned.name.c_str(), error.c_str());
        ++failures;
        continue;
      }
      std::printf("%s: wrote %s", pinned.name.c_str(), path.c_str());
    } else {
      const zub::test::PinnedCheck check = zub::test::CheckPinnedCase(host, pinned, compareDirectory, failureDirectory);
      if (!check.rendered) {
        std::fprintf(stderr, "pin_frames: %s: %s\n", pinned.name.c_str(), check.problem.c_str());
        ++failures;
        continue;
      }
      failures += check.Matches() ? 0 : 1;
      std::printf("%s\n%s: %s", check.summary.c_str(), pinned.name.c_str(), check.Matches() ? "matches" : "DIFFERS");
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf(" (%.1f s)\n", seconds.count());
    std::fflush(stdout);
  }
  return failures == 0 ? 0 : 1;
}
