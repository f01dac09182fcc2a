#include "platform/gl_api.h"

#include "gpu/pass_timers.h"

#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>

#include "platform/current_context.h"

namespace zub {

constexpr int kStages = 8;

// Each stage is timed between two GPU timestamps, its own and the next stage's (or the frame's end): a
// host may have an elapsed-time query of its own running around the frame, and a second one would fail
// and leave its error in the host's context.
struct ContextTimers {
  const void* context;
  int references;
  GLuint stamps[kStages + 1];  // one per stage, then the end of the last stage
  bool used[kStages];
  bool running;
};

namespace {

constexpr int kReportEvery = 30;

const bool gEnabled = std::getenv("FX_PASS_TIMES") != nullptr;  // fixed when the library loads

// One set per context, in a list that keeps them in place while instances point at them; made with the
// first set and deleted with the last, like the render-target pool.
std::mutex gTimersMutex;
std::list<ContextTimers>* gTimerSets = nullptr;

// The report, shared by every instance of the process.
double gSums[kStages] = {};
int gReports = 0;

GLuint64 Stamp(const ContextTimers& timers, int slot) {
  GLuint64 nanoseconds = 0;
  glGetQueryObjectui64v(timers.stamps[slot], GL_QUERY_RESULT, &nanoseconds);  // waits
  return nanoseconds;
}

}  // namespace

bool PassTimers::Enabled() {
  return gEnabled;
}

void PassTimers::Begin(PassStage stage) {
  if (!gEnabled) return;
  const void* context = platform::CurrentContextKey();
  if (!timers_ || timers_->context != context) {
    Release();
    std::lock_guard<std::mutex> lock(gTimersMutex);
    if (gTimerSets) {
      for (ContextTimers& timers : *gTimerSets) {
        if (timers.context == context) timers_ = &timers;
      }
    }
    if (!timers_) {
      if (!gTimerSets) gTimerSets = new std::list<ContextTimers>();
      timers_ = &gTimerSets->emplace_back(ContextTimers{context, 0, {}, {}, false});
      glGenQueries(kStages + 1, timers_->stamps);
    }
    ++timers_->references;
  }
  const int slot = static_cast<int>(stage);
  glQueryCounter(timers_->stamps[slot], GL_TIMESTAMP);
  timers_->used[slot] = true;
  timers_->running = true;
}

void PassTimers::Report() {
  if (!gEnabled || !timers_) return;
  ContextTimers& timers = *timers_;
  if (timers.running) glQueryCounter(timers.stamps[kStages], GL_TIMESTAMP);
  timers.running = false;
  // A stage ends where the next stage begun after it starts, the last one at the end stamp.
  for (int slot = 0; slot < kStages; ++slot) {
    if (!timers.used[slot]) continue;
    int next = slot + 1;
    while (next < kStages && !timers.used[next]) ++next;
    const GLuint64 start = Stamp(timers, slot);
    const GLuint64 end = Stamp(timers, next);
    if (end > start) gSums[slot] += static_cast<double>(end - start) / 1000000.0;
  }
  for (bool& used : timers.used) used = false;
  if (++gReports % kReportEvery != 0) return;
  const double* s = gSums;
  std::fprintf(stderr,
               "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
               s[0] / kReportEvery, s[1] / kReportEvery, s[2] / kReportEvery, s[3] / kReportEvery, s[4] / kReportEvery,
               s[5] / kReportEvery, s[6] / kReportEvery, s[7] / kReportEvery);
  std::fflush(stderr);
  for (double& sum : gSums) sum = 0.0;
}

void PassTimers::Release() {
  std::lock_guard<std::mutex> lock(gTimersMutex);
  if (!timers_) return;
  ContextTimers* released = timers_;
  timers_ = nullptr;
  if (--released->references > 0) return;
  // Deleted only in their own context: in another one the names would be someone else's.
  if (released->context == platform::CurrentContextKey()) glDeleteQueries(kStages + 1, released->stamps);
  gTimerSets->remove_if([released](const ContextTimers& timers) { return &timers == released; });
  if (gTimerSets->empty()) {
    delete gTimerSets;
    gTimerSets = nullptr;
  }
}

}  // namespace zub
