#include "pipeline/render_target_pool.h"

#include <list>
#include <mutex>

#include "platform/current_context.h"

namespace zub {

struct PoolEntry {
  const void* context;
  int width;
  int height;
  int references;
  RenderTarget target;
};

namespace {

// Lives until the process ends; a list keeps entries in place while slots point at them.
std::mutex gPoolMutex;
std::list<PoolEntry>& Pool() {
  static std::list<PoolEntry>* pool = new std::list<PoolEntry>();
  return *pool;
}

bool Matches(const PoolEntry& entry, const void* context, int width, int height) {
  return entry.context == context && entry.width == width && entry.height == height && entry.target.Exists();
}

}  // namespace

bool PoolSlot::Acquire(int width, int height) {
  const void* context = platform::CurrentContextKey();
  {
    std::lock_guard<std::mutex> lock(gPoolMutex);
    if (entry_ && Matches(*entry_, context, width, height)) return true;
  }
  Release();
  std::lock_guard<std::mutex> lock(gPoolMutex);
  for (PoolEntry& entry : Pool()) {
    if (Matches(entry, context, width, height)) {
      ++entry.references;
      entry_ = &entry;
      return true;
    }
  }
  PoolEntry made{context, width, height, 1, RenderTarget()};
  if (!made.target.Create(width, height, TargetFormat::RGBA8)) return false;
  Pool().push_back(std::move(made));
  entry_ = &Pool().back();
  return true;
}

void PoolSlot::Release() {
  std::lock_guard<std::mutex> lock(gPoolMutex);
  if (!entry_) return;
  PoolEntry* entry = entry_;
  entry_ = nullptr;
  if (--entry->references > 0) return;
  auto& pool = Pool();
  for (auto it = pool.begin(); it != pool.end(); ++it) {
    if (&*it == entry) {
      pool.erase(it);  // the target's destructor deletes its GL objects
      return;
    }
  }
}

const RenderTarget* PoolSlot::target() const { return entry_ ? &entry_->target : nullptr; }

int PoolSlot::ReferenceCount() const {
  std::lock_guard<std::mutex> lock(gPoolMutex);
  return entry_ ? entry_->references : 0;
}

}  // namespace zub
