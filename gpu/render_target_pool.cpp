#include "gpu/render_target_pool.h"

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

// A list keeps entries in place while slots point at them. It is made with the first entry and deleted
// with the last, so a library unloaded after its instances are gone leaves nothing behind; no
// destructor runs at unload, when no GL context may be current for the targets.
std::mutex gPoolMutex;
std::list<PoolEntry>* gPool = nullptr;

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
  if (gPool) {
    for (PoolEntry& entry : *gPool) {
      if (Matches(entry, context, width, height)) {
        ++entry.references;
        entry_ = &entry;
        return true;
      }
    }
  }
  PoolEntry made{context, width, height, 1, RenderTarget()};
  if (!made.target.Create(width, height, TargetFormat::RGBA8)) return false;
  if (!gPool) gPool = new std::list<PoolEntry>();
  gPool->push_back(std::move(made));
  entry_ = &gPool->back();
  return true;
}

void PoolSlot::Release() {
  std::lock_guard<std::mutex> lock(gPoolMutex);
  if (!entry_) return;
  PoolEntry* entry = entry_;
  entry_ = nullptr;
  if (--entry->references > 0) return;
  for (auto it = gPool->begin(); it != gPool->end(); ++it) {
    if (&*it == entry) {
      gPool->erase(it);  // the target's destructor deletes its GL objects
      break;
    }
  }
  if (gPool->empty()) {
    delete gPool;
    gPool = nullptr;
  }
}

const RenderTarget* PoolSlot::target() const {
  return entry_ ? &entry_->target : nullptr;
}

int PoolSlot::ReferenceCount() const {
  std::lock_guard<std::mutex> lock(gPoolMutex);
  return entry_ ? entry_->references : 0;
}

}  // namespace zub
