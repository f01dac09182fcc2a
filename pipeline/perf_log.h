// The performance log of one instance: CPU time of the frame's work and GPU time of the frame
// (timestamp queries in a ring of four, read only once they are ready), averaged over 5-second windows
// and appended as one line per window to "perf.log" in the ZubFX folder. Off unless FX_PERF is set or
// a "perf_on" marker lies in one of the candidate ZubFX folders; the switch is looked at every 3 s.
// The log never holds up a frame: a line due while another process holds the file's lock is skipped,
// and the next line written ends with how many were.
#ifndef ZUB_PIPELINE_PERF_LOG_H
#define ZUB_PIPELINE_PERF_LOG_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/gl_objects.h"

namespace zub {

class PerfLog {
 public:
  // Seconds on a monotonic clock. Tests put a clock of their own in its place.
  using Clock = double (*)();
  static void UseClock(Clock clock);

  // The candidate ZubFX folders in the order they are searched, each ending in the path separator:
  // the documents folder's, then those under %OneDrive%, %USERPROFILE% and %PUBLIC% (each only when it
  // exists). Built on first use, again while it is empty.
  static const std::vector<std::string>& CandidateFolders();

  // The log's file stops growing at this size, with one closing line.
  static constexpr std::uint64_t kFileCap = 8u << 20;

  // Early in the frame, after the host's viewport has been read.
  void FrameStart();
  // The last step of the frame: the host viewport's size and the frame's render scale.
  void FrameEnd(int width, int height, double scale, const char* pluginName);
  // GL tear-down: the queries go; pending samples are forgotten.
  void Release();

 private:
  // Re-examines the process-wide switch; false leaves the instance inactive.
  bool CheckSwitch(double now);
  void CollectGpuSamples();
  void StartWindow(double now);
  void WriteLine(double now, int width, int height, double scale, const char* pluginName);

  static constexpr int kRing = 4;

  bool active_ = false;
  std::array<GLQuery, 2 * kRing> queries_;  // start and end of each ring entry
  std::array<bool, kRing> pending_{};
  int ring_ = 0;
  double nextCheck_ = 0.0;
  double nextWrite_ = 0.0;
  double windowStart_ = 0.0;
  double frameStart_ = 0.0;
  double cpuSum_ = 0.0;
  double cpuMax_ = 0.0;
  double gpuSum_ = 0.0;
  double gpuMax_ = 0.0;
  int frames_ = 0;
  int gpuSamples_ = 0;
  // Lines not written since the last one, another process holding the file's lock.
  int skippedLines_ = 0;
  std::string folder_;   // the ZubFX folder written to; empty: the current directory
  std::string logPath_;  // its "perf.log"
};

}  // namespace zub

#endif
