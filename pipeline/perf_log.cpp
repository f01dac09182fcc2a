#include "pipeline/perf_log.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/capped_append.h"
#include "platform/user_folders.h"

namespace zub {
namespace {

constexpr double kCheckEvery = 3.0;
constexpr double kWindow = 5.0;
constexpr const char* kLogName = "perf.log";
constexpr const char* kMarkerName = "perf_on";
constexpr const char* kClosingLine = "perf.log has reached its size limit of 8 MB: no further lines are written\n";

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

PerfLog::Clock gClock = SteadySeconds;

// The switch, shared by every instance of the process.
struct Switch {
  std::string folder;  // where the marker was found, or the first candidate for FX_PERF alone
  bool enabled = false;
  double nextScan = 0.0;
};
Switch gSwitch;

std::vector<std::string> gCandidates;
std::vector<std::string> gMarkers;  // each candidate's "perf_on", made with the list so a scan allocates nothing

std::string ZubFolderUnder(std::string base, bool withDocuments) {
  const char separator = platform::kPathSeparator;
  base += separator;
  if (withDocuments) base.append("Documents").push_back(separator);
  base.append("ZubFX").push_back(separator);
  return base;
}

// A number with `decimals` places and a dot, whatever locale the host has set for the process (printf's
// %f takes its decimal separator from it, and a plugin must leave the host's locale alone).
struct FixedText {
  FixedText(double value, int decimals) {
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, decimals);
    *(end.ec == std::errc() ? end.ptr : text) = '\0';
  }
  char text[32] = {};
};

void LocalTime(std::time_t seconds, std::tm* local) {
#ifdef _WIN32
  localtime_s(local, &seconds);
#else
  localtime_r(&seconds, local);
#endif
}

}  // namespace

void PerfLog::UseClock(Clock clock) {
  gClock = clock ? clock : SteadySeconds;
}

const std::vector<std::string>& PerfLog::CandidateFolders() {
  if (!gCandidates.empty()) return gCandidates;
  const std::string documents = platform::DocumentsFolder();
  if (!documents.empty()) gCandidates.push_back(ZubFolderUnder(documents, false));
  for (const char* variable : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
    if (const char* value = std::getenv(variable)) gCandidates.push_back(ZubFolderUnder(value, true));
  }
  gMarkers.clear();
  for (const std::string& folder : gCandidates) gMarkers.push_back(folder + kMarkerName);
  return gCandidates;
}

bool PerfLog::CheckSwitch(double now) {
  if (now >= gSwitch.nextScan || gSwitch.nextScan > now + 10.0) {
    gSwitch.nextScan = now + kCheckEvery;
    gSwitch.enabled = std::getenv("FX_PERF") != nullptr;
    gSwitch.folder.clear();
    const std::vector<std::string>& candidates = CandidateFolders();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (platform::PathExists(gMarkers[i])) {
        gSwitch.enabled = true;
        gSwitch.folder = candidates[i];
        break;
      }
    }
    if (gSwitch.enabled && gSwitch.folder.empty() && !CandidateFolders().empty()) {
      gSwitch.folder = CandidateFolders().front();
    }
  }
  if (!gSwitch.enabled) {
    active_ = false;
    folder_.clear();
    return false;
  }
  if (logPath_.empty() || folder_ != gSwitch.folder) {
    folder_ = gSwitch.folder;
    logPath_ = folder_ + kLogName;
  }
  if (!active_) StartWindow(now);
  active_ = true;
  return true;
}

void PerfLog::StartWindow(double now) {
  windowStart_ = now;
  nextWrite_ = now + kWindow;
  cpuSum_ = cpuMax_ = gpuSum_ = gpuMax_ = 0.0;
  frames_ = gpuSamples_ = 0;
}

void PerfLog::FrameStart() {
  const double now = gClock();
  if (now >= nextCheck_) {
    nextCheck_ = now + kCheckEvery;
    if (!CheckSwitch(now)) return;
  } else if (!active_) {
    return;
  }
  frameStart_ = now;
  if (!queries_[0]) {
    for (GLQuery& query : queries_) {
      GLuint name = 0;
      glGenQueries(1, &name);
      query = GLQuery(name);
    }
    pending_.fill(false);
    ring_ = 0;
  }
  CollectGpuSamples();
  if (!pending_[ring_]) glQueryCounter(queries_[2 * ring_].get(), GL_TIMESTAMP);
}

void PerfLog::CollectGpuSamples() {
  for (int entry = 0; entry < kRing; ++entry) {
    if (!pending_[entry]) continue;
    GLint available = 0;
    glGetQueryObjectiv(queries_[2 * entry + 1].get(), GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) continue;
    GLuint64 start = 0;
    GLuint64 end = 0;
    glGetQueryObjectui64v(queries_[2 * entry].get(), GL_QUERY_RESULT, &start);
    glGetQueryObjectui64v(queries_[2 * entry + 1].get(), GL_QUERY_RESULT, &end);
    pending_[entry] = false;
    if (start >= end) continue;
    const double milliseconds = static_cast<double>(end - start) / 1000000.0;
    gpuSum_ += milliseconds;
    gpuMax_ = std::max(gpuMax_, milliseconds);
    ++gpuSamples_;
  }
}

void PerfLog::FrameEnd(int width, int height, double scale, const char* pluginName) {
  if (!active_) return;
  const double now = gClock();
  if (!pending_[ring_]) {
    glQueryCounter(queries_[2 * ring_ + 1].get(), GL_TIMESTAMP);
    pending_[ring_] = true;
    ring_ = (ring_ + 1) % kRing;
  }
  const double cpu = (now - frameStart_) * 1000.0;
  cpuSum_ += cpu;
  cpuMax_ = std::max(cpuMax_, cpu);
  ++frames_;
  if (nextWrite_ > now) return;
  WriteLine(now, width, height, scale, pluginName);
  StartWindow(now);
}

void PerfLog::WriteLine(double now, int width, int height, double scale, const char* pluginName) {
  const double window = std::max(now - windowStart_, 0.001);
  char name[17] = {};
  std::snprintf(name, sizeof name, "%s", pluginName ? pluginName : "");
  std::tm local{};
  LocalTime(std::time(nullptr), &local);
  char date[32] = {};
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
  char skipped[64] = {};
  if (skippedLines_ > 0) std::snprintf(skipped, sizeof skipped, "  %d skipped while the log was locked", skippedLines_);
  char line[256];
  // The line "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n",
  // its numbers written by FixedText, and before its newline the count of lines skipped, if any.
  const int length = std::snprintf(
      line, sizeof line, "%s  %-16s  %5dx%-5d scale %3s%%  %5s fps  gpu %6s ms (max %6s)  cpu %5s ms (max %5s)%s\n",
      date, name, width, height, FixedText(scale * 100.0, 0).text, FixedText(frames_ / window, 1).text,
      FixedText(gpuSamples_ > 0 ? gpuSum_ / gpuSamples_ : -1.0, 2).text, FixedText(gpuMax_, 2).text,
      FixedText(cpuSum_ / std::max(frames_, 1), 2).text, FixedText(cpuMax_, 2).text, skipped);
  if (length <= 0 || length >= static_cast<int>(sizeof line)) return;
  // A line that cannot be written (no folder, a link, a full file) is dropped, and one that finds the
  // file locked is counted for the next; the window restarts anyway.
  switch (platform::AppendCapped(logPath_, std::string_view(line, static_cast<std::size_t>(length)), kClosingLine,
                                 kFileCap)) {
    case platform::AppendResult::kWritten: skippedLines_ = 0; break;
    case platform::AppendResult::kBusy: ++skippedLines_; break;
    case platform::AppendResult::kClosed:
    case platform::AppendResult::kRefused: break;
  }
}

void PerfLog::Release() {
  for (GLQuery& query : queries_) query.Reset();
  pending_.fill(false);
  ring_ = 0;
}

}  // namespace zub
