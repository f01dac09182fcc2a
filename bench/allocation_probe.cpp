#include "bench/allocation_probe.h"

#include <link.h>
#include <unwind.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace zub::probe {
namespace {

std::atomic<std::uintptr_t> gBegin{0};
std::atomic<std::uintptr_t> gEnd{0};
std::atomic<std::uint64_t> gMade{0};

// The set of live library allocations lives on malloc directly, so it never recurses into itself.
template <typename T>
struct MallocAllocator {
  using value_type = T;
  MallocAllocator() = default;
  template <typename U>
  MallocAllocator(const MallocAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(std::malloc(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) { std::free(p); }
  bool operator==(const MallocAllocator&) const { return true; }
  bool operator!=(const MallocAllocator&) const { return false; }
};
using LiveSet = std::unordered_set<void*, std::hash<void*>, std::equal_to<void*>, MallocAllocator<void*>>;

std::mutex& Mutex() {
  static std::mutex* mutex = new (std::malloc(sizeof(std::mutex))) std::mutex();
  return *mutex;
}
LiveSet& Live() {
  static LiveSet* live = new (std::malloc(sizeof(LiveSet))) LiveSet();
  return *live;
}

struct Walk {
  int frames;
  bool inLibrary;
};

_Unwind_Reason_Code VisitFrame(_Unwind_Context* context, void* data) {
  auto* walk = static_cast<Walk*>(data);
  const std::uintptr_t ip = _Unwind_GetIP(context);
  if (ip >= gBegin.load(std::memory_order_relaxed) && ip < gEnd.load(std::memory_order_relaxed)) {
    walk->inLibrary = true;
    return _URC_END_OF_STACK;
  }
  return ++walk->frames < 6 ? _URC_NO_REASON : _URC_END_OF_STACK;
}

// Library code often allocates through out-of-line standard-library functions, so a few frames of
// callers are looked at, not just the first.
bool FromLibrary() {
  if (gBegin.load(std::memory_order_relaxed) == 0) return false;
  Walk walk{0, false};
  _Unwind_Backtrace(VisitFrame, &walk);
  return walk.inLibrary;
}

thread_local bool tInside = false;

// Memory for every form of operator new: malloc, or posix_memalign for over-aligned requests, so that
// std::free releases whatever any form made. While memory cannot be had the new-handler is called, as
// the standard asks; null when there is none.
void* AllocateOrNull(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  for (;;) {
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
      p = std::malloc(size);
    } else if (posix_memalign(&p, alignment, size) != 0) {
      p = nullptr;
    }
    if (p) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) return nullptr;
    handler();  // frees room or throws
  }
}

enum class OnFailure { Throw, ReturnNull };

void* Allocate(std::size_t size, std::size_t alignment, OnFailure onFailure) {
  void* p = nullptr;
  try {
    p = AllocateOrNull(size, alignment);
  } catch (...) {
    if (onFailure == OnFailure::Throw) throw;  // a new-handler that throws means no memory
  }
  if (!p) {
    if (onFailure == OnFailure::Throw) throw std::bad_alloc();
    return nullptr;
  }
  if (!tInside) {
    tInside = true;
    if (FromLibrary()) {
      gMade.fetch_add(1, std::memory_order_relaxed);
      std::lock_guard<std::mutex> lock(Mutex());
      Live().insert(p);
    }
    tInside = false;
  }
  return p;
}

void Free(void* p) {
  if (!p) return;
  if (gBegin.load(std::memory_order_relaxed) != 0 && !tInside) {
    tInside = true;
    {
      std::lock_guard<std::mutex> lock(Mutex());
      Live().erase(p);
    }
    tInside = false;
  }
  std::free(p);
}

struct Search {
  const char* fragment;
  std::uintptr_t begin;
  std::uintptr_t end;
};

int VisitModule(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  if (!info->dlpi_name || !std::strstr(info->dlpi_name, search->fragment)) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
    search->begin = info->dlpi_addr + segment.p_vaddr;
    search->end = search->begin + segment.p_memsz;
    return 1;
  }
  return 0;
}

}  // namespace

bool WatchLibrary(const std::string& nameFragment) {
  Search search{nameFragment.c_str(), 0, 0};
  dl_iterate_phdr(VisitModule, &search);
  std::lock_guard<std::mutex> lock(Mutex());
  Live().clear();
  gMade = 0;
  gBegin = search.begin;
  gEnd = search.end;
  return search.begin != 0;
}

std::uint64_t LibraryAllocations() {
  return gMade.load();
}

std::uint64_t LiveLibraryAllocations() {
  std::lock_guard<std::mutex> lock(Mutex());
  return Live().size();
}

}  // namespace zub::probe

// Every replaceable form, so each allocation is counted and freed by the allocator that made it.
namespace {
using zub::probe::Allocate;
using zub::probe::OnFailure;
std::size_t Bytes(std::align_val_t alignment) {
  return static_cast<std::size_t>(alignment);
}
}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size, 0, OnFailure::Throw);
}
void* operator new[](std::size_t size) {
  return Allocate(size, 0, OnFailure::Throw);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, 0, OnFailure::ReturnNull);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, 0, OnFailure::ReturnNull);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return Allocate(size, Bytes(alignment), OnFailure::Throw);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return Allocate(size, Bytes(alignment), OnFailure::Throw);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, Bytes(alignment), OnFailure::ReturnNull);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, Bytes(alignment), OnFailure::ReturnNull);
}

void operator delete(void* p) noexcept {
  zub::probe::Free(p);
}
void operator delete[](void* p) noexcept {
  zub::probe::Free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  zub::probe::Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  zub::probe::Free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  zub::probe::Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  zub::probe::Free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  zub::probe::Free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  zub::probe::Free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  zub::probe::Free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  zub::probe::Free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  zub::probe::Free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  zub::probe::Free(p);
}
