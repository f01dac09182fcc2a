#include "support/part_seams.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/png_io.h"
#include "support/host_support.h"

namespace zub::test {

namespace {

std::string FramePath(const std::string& folder, long long number) {
  char name[32];
  std::snprintf(name, sizeof name, "/%04lld.png", number);
  return folder + name;
}

bool ReadFrame(const std::string& path, host::GLImage* frame, std::string* error) {
  host::PngImage picture;
  if (!host::ReadPng(path, &picture, error)) return false;
  frame->width = picture.width;
  frame->height = picture.height;
  frame->rgba = std::move(picture.rgba);
  return true;
}

}  // namespace

bool RenderSequence(const std::string& arguments, const std::string& folder, const std::string& part, double warmup,
                    std::string* error) {
  std::string command =
      std::string(ZUB_RENDER_TOOL_PATH) + " " + arguments + " --background black -q -y -o '" + folder + "/%04d.png'";
  if (!part.empty()) command += " --part " + part;
  if (warmup >= 0) command += " --warmup " + std::to_string(warmup);
  std::string output;
  if (RunCommand(command + " 2>&1", &output) != 0) {
    *error = command + ": " + output;
    return false;
  }
  return true;
}

std::vector<long long> SequenceNumbers(const std::string& folder) {
  std::vector<long long> numbers;
  DIR* directory = opendir(folder.c_str());
  if (!directory) return numbers;
  while (const dirent* entry = readdir(directory)) {
    long long number = 0;
    char extra = 0;
    if (std::sscanf(entry->d_name, "%lld.pn%c", &number, &extra) == 2 && extra == 'g') numbers.push_back(number);
  }
  closedir(directory);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

bool ComparePart(const std::string& wholeFolder, const std::string& partFolder, PartComparison* comparison,
                 std::string* error) {
  const std::vector<long long> numbers = SequenceNumbers(partFolder);
  if (numbers.empty()) {
    *error = "no frames in " + partFolder;
    return false;
  }
  *comparison = PartComparison{};
  comparison->first = numbers.front();
  comparison->last = numbers.back();
  host::GLImage whole, part;
  for (long long number : numbers) {
    if (!ReadFrame(FramePath(wholeFolder, number), &whole, error) ||
        !ReadFrame(FramePath(partFolder, number), &part, error)) {
      return false;
    }
    const host::FrameDifference difference = host::CompareFrames(part, whole);
    if (!difference.MatchesClosely()) {
      ++comparison->framesOutsideRule;
      comparison->lastOutsideRule = number;
    }
    if (comparison->worstFrame == 0 ||
        difference.pixelsBeyondOutlierTolerance > comparison->worst.pixelsBeyondOutlierTolerance ||
        difference.bytes == 0) {
      comparison->worst = difference;
      comparison->worstFrame = number;
    }
  }
  return true;
}

}  // namespace zub::test
