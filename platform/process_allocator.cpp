// Linked into the Linux plugin, which carries its own C++ runtime: the plugin's operator new and delete
// go to the process's global ones when the process has them (any C++ host, or a program that replaces
// them to watch the plugin's allocations), as they did when the plugin shared the host's runtime;
// in a process without them, to malloc and free. Which of the two is decided once, at the first call.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstddef>
#include <new>

namespace {

using Allocate = void* (*)(std::size_t);
using AllocateAligned = void* (*)(std::size_t, std::align_val_t);
using Release = void (*)(void*);
using ReleaseAligned = void (*)(void*, std::align_val_t);

struct Allocator {
  Allocate allocate = nullptr;
  Allocate allocateArray = nullptr;
  AllocateAligned allocateAligned = nullptr;
  AllocateAligned allocateArrayAligned = nullptr;
  Release release = nullptr;
  Release releaseArray = nullptr;
  ReleaseAligned releaseAligned = nullptr;
  ReleaseAligned releaseArrayAligned = nullptr;
};

template <typename Function>
Function Find(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));  // the plugin's own are hidden
}

const Allocator& ProcessAllocator() {
  static const Allocator allocator = [] {
    Allocator found;
    found.allocate = Find<Allocate>("_Znwm");
    found.allocateArray = Find<Allocate>("_Znam");
    found.allocateAligned = Find<AllocateAligned>("_ZnwmSt11align_val_t");
    found.allocateArrayAligned = Find<AllocateAligned>("_ZnamSt11align_val_t");
    found.release = Find<Release>("_ZdlPv");
    found.releaseArray = Find<Release>("_ZdaPv");
    found.releaseAligned = Find<ReleaseAligned>("_ZdlPvSt11align_val_t");
    found.releaseArrayAligned = Find<ReleaseAligned>("_ZdaPvSt11align_val_t");
    const bool complete = found.allocate && found.allocateArray && found.allocateAligned &&
                          found.allocateArrayAligned && found.release && found.releaseArray && found.releaseAligned &&
                          found.releaseArrayAligned;
    return complete ? found : Allocator{};
  }();
  return allocator;
}

void* MallocOrThrow(std::size_t size) {
  if (void* memory = malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void* AlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  std::size_t bytes = static_cast<std::size_t>(alignment);
  if (bytes < sizeof(void*)) bytes = sizeof(void*);
  void* memory = nullptr;
  if (posix_memalign(&memory, bytes, size == 0 ? 1 : size) == 0) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  const Allocator& process = ProcessAllocator();
  return process.allocate ? process.allocate(size) : MallocOrThrow(size);
}
void* operator new[](std::size_t size) {
  const Allocator& process = ProcessAllocator();
  return process.allocateArray ? process.allocateArray(size) : MallocOrThrow(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  const Allocator& process = ProcessAllocator();
  return process.allocateAligned ? process.allocateAligned(size, alignment) : AlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  const Allocator& process = ProcessAllocator();
  return process.allocateArrayAligned ? process.allocateArrayAligned(size, alignment) : AlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return operator new(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return operator new[](size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void operator delete(void* memory) noexcept {
  const Allocator& process = ProcessAllocator();
  process.release ? process.release(memory) : free(memory);
}
void operator delete[](void* memory) noexcept {
  const Allocator& process = ProcessAllocator();
  process.releaseArray ? process.releaseArray(memory) : free(memory);
}
void operator delete(void* memory, std::align_val_t alignment) noexcept {
  const Allocator& process = ProcessAllocator();
  process.releaseAligned ? process.releaseAligned(memory, alignment) : free(memory);
}
void operator delete[](void* memory, std::align_val_t alignment) noexcept {
  const Allocator& process = ProcessAllocator();
  process.releaseArrayAligned ? process.releaseArrayAligned(memory, alignment) : free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  operator delete(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  operator delete[](memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t alignment) noexcept {
  operator delete(memory, alignment);
}
void operator delete[](void* memory, std::size_t, std::align_val_t alignment) noexcept {
  operator delete[](memory, alignment);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  operator delete(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  operator delete[](memory);
}
void operator delete(void* memory, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  operator delete(memory, alignment);
}
void operator delete[](void* memory, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  operator delete[](memory, alignment);
}
