#include "pipeline/pass_timers.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>

#include "platform/current_context.h"

namespace zub {
namespace {

constexpr int kStages = 8;
constexpr int kReportEvery = 30;

const bool gEnabled = std::getenv("FX_PASS_TIMES") != nullptr;  // fixed when the library loads

// Shared by every instance of the process, like the report itself.
struct Timers {
  const void* context = nullptr;  // the queries belong to this context
  GLuint queries[kStages] = {};
  bool used[kStages] = {};
  int running = -1;
  double sums[kStages] = {};
  int reports = 0;
};
Timers gTimers;

void EnsureQueries() {
  const void* context = platform::CurrentContextKey();
  if (gTimers.queries[0] != 0 && gTimers.context == context) return;
  // A new context: the old names mean nothing here (their context is gone or elsewhere).
  glGenQueries(kStages, gTimers.queries);
  gTimers.context = context;
  gTimers.running = -1;
  for (bool& used : gTimers.used) used = false;
}

}  // namespace

bool PassTimers::Enabled() {
  return gEnabled;
}

void PassTimers::Begin(PassStage stage) {
  if (!gEnabled) return;
  EnsureQueries();
  if (gTimers.running >= 0) glEndQuery(GL_TIME_ELAPSED);
  const int slot = static_cast<int>(stage);
  glBeginQuery(GL_TIME_ELAPSED, gTimers.queries[slot]);
  gTimers.used[slot] = true;
  gTimers.running = slot;
}

void PassTimers::Report() {
  if (!gEnabled || gTimers.queries[0] == 0) return;
  if (gTimers.running >= 0) glEndQuery(GL_TIME_ELAPSED);
  gTimers.running = -1;
  for (int slot = 0; slot < kStages; ++slot) {
    if (!gTimers.used[slot]) continue;
    GLuint64 nanoseconds = 0;
    glGetQueryObjectui64v(gTimers.queries[slot], GL_QUERY_RESULT, &nanoseconds);  // waits
    gTimers.sums[slot] += static_cast<double>(nanoseconds) / 1000000.0;
    gTimers.used[slot] = false;
  }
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
