/*
 * Times a stretch of GPU work with pairs of timestamp queries in a two-slot ring: End closes a
 * slot and moves on, so Collect, called before the next Begin, polls the other frame's pair.
 */
#include "tools/ffgl_play/gpu_timer.h"

namespace zub::play {

namespace {

GLQuery MakeQuery() {
  GLuint name = 0;
  glGenQueries(1, &name);
  return GLQuery(name);
}

}  // namespace

void GpuTimer::Create() {
  for (Stamps& stamps : ring_) {
    stamps.begin = MakeQuery();
    stamps.end = MakeQuery();
    stamps.pending = false;
  }
  next_ = 0;
}

void GpuTimer::Reset() {
  for (Stamps& stamps : ring_) {
    stamps.begin.Reset();
    stamps.end.Reset();
    stamps.pending = false;
  }
  next_ = 0;
}

void GpuTimer::Begin() {
  glQueryCounter(ring_[next_].begin.get(), GL_TIMESTAMP);
}

void GpuTimer::End() {
  Stamps& stamps = ring_[next_];
  glQueryCounter(stamps.end.get(), GL_TIMESTAMP);
  stamps.pending = true;
  next_ = (next_ + 1) % kFrames;
}

std::optional<float> GpuTimer::Collect() {
  Stamps& oldest = ring_[next_];
  if (!oldest.pending) return std::nullopt;
  GLint available = 0;
  // The end stamp is issued last, so once it is available the begin stamp is too and neither read
  // below stalls.
  glGetQueryObjectiv(oldest.end.get(), GL_QUERY_RESULT_AVAILABLE, &available);
  if (!available) return std::nullopt;
  GLuint64 begin = 0, end = 0;
  glGetQueryObjectui64v(oldest.begin.get(), GL_QUERY_RESULT, &begin);
  glGetQueryObjectui64v(oldest.end.get(), GL_QUERY_RESULT, &end);
  oldest.pending = false;
  // Timestamps count nanoseconds: 2,500,000 apart gives 2.5 ms.
  return static_cast<float>((end - begin) / 1e6);
}

}  // namespace zub::play
