#include "pipeline/pass_timers.h"

#include "platform/gl_api.h"

#include <cstdio>
#include <cstdlib>

#include "platform/current_context.h"

namespace zub {
namespace {

constexpr int kStages = 8;
constexpr int kReportEvery = 30;

const bool gEnabled = std::getenv("FX_PASS_TIMES") != nullptr;  // fixed when the library loads

// Shared by every instance of the process, like the report itself. Each stage is timed between two GPU
// timestamps, its own and the next stage's (or the frame's end): a host may have an elapsed-time query of
// its own running around the frame, and a second one would fail and leave its error in the host's context.
struct Timers {
  const void* context = nullptr;    // the queries belong to this context
  GLuint stamps[kStages + 1] = {};  // one per stage, then the end of the last stage
  bool used[kStages] = {};
  bool running = false;
  double sums[kStages] = {};
  int reports = 0;
};
Timers gTimers;

void EnsureQueries() {
  const void* context = platform::CurrentContextKey();
  if (gTimers.stamps[0] != 0 && gTimers.context == context) return;
  // A new context: the old names mean nothing here (their context is gone or elsewhere).
  glGenQueries(kStages + 1, gTimers.stamps);
  gTimers.context = context;
  gTimers.running = false;
  for (bool& used : gTimers.used) used = false;
}

GLuint64 Stamp(int slot) {
  GLuint64 nanoseconds = 0;
  glGetQueryObjectui64v(gTimers.stamps[slot], GL_QUERY_RESULT, &nanoseconds);  // waits
  return nanoseconds;
}

}  // namespace

bool PassTimers::Enabled() {
  return gEnabled;
}

void PassTimers::Begin(PassStage stage) {
  if (!gEnabled) return;
  EnsureQueries();
  const int slot = static_cast<int>(stage);
  glQueryCounter(gTimers.stamps[slot], GL_TIMESTAMP);
  gTimers.used[slot] = true;
  gTimers.running = true;
}

void PassTimers::Report() {
  if (!gEnabled || gTimers.stamps[0] == 0) return;
  if (gTimers.running) glQueryCounter(gTimers.stamps[kStages], GL_TIMESTAMP);
  gTimers.running = false;
  // A stage ends where the next stage begun after it starts, the last one at the end stamp.
  for (int slot = 0; slot < kStages; ++slot) {
    if (!gTimers.used[slot]) continue;
    int next = slot + 1;
    while (next < kStages && !gTimers.used[next]) ++next;
    const GLuint64 start = Stamp(slot);
    const GLuint64 end = Stamp(next);
    if (end > start) gTimers.sums[slot] += static_cast<double>(end - start) / 1000000.0;
  }
  for (bool& used : gTimers.used) used = false;
  if (++gTimers.reports % kReportEvery != 0) return;
  const double* s = gTimers.sums;
  std::fprintf(stderr,
               "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
               s[0] / kReportEvery, s[1] / kReportEvery, s[2] / kReportEvery, s[3] / kReportEvery, s[4] / kReportEvery,
               s[5] / kReportEvery, s[6] / kReportEvery, s[7] / kReportEvery);
  std::fflush(stderr);
  for (double& sum : gTimers.sums) sum = 0.0;
}

}  // namespace zub
