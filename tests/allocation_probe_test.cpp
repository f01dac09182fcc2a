// The allocation probe behind the leak tests and the benchmark: whatever form of operator new a library
// calls is counted, whatever form of delete frees it is seen, and memory goes back to the allocator that
// gave it (which AddressSanitizer checks in the sanitizer build).
#include "bench/allocation_probe.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

TEST(AllocationProbe, CountsEveryFormOfNewAndSeesEveryFormOfDelete) {
  void* library = dlopen(ZUB_ALLOCATION_FORMS_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto count = reinterpret_cast<int (*)()>(dlsym(library, "ZubFormCount"));
  const auto name = reinterpret_cast<const char* (*)(int)>(dlsym(library, "ZubFormName"));
  const auto alignment = reinterpret_cast<std::size_t (*)(int)>(dlsym(library, "ZubFormAlignment"));
  const auto allocate = reinterpret_cast<void* (*)(int)>(dlsym(library, "ZubFormAllocate"));
  const auto release = reinterpret_cast<void (*)(int, void*)>(dlsym(library, "ZubFormRelease"));
  ASSERT_TRUE(count && name && alignment && allocate && release);
  ASSERT_EQ(count(), 16) << "8 forms of new, each of the 12 forms of delete";

  ASSERT_TRUE(zub::probe::WatchLibrary("zub_allocation_forms"));
  for (int form = 0; form < count(); ++form) {
    SCOPED_TRACE(name(form));
    void* block = allocate(form);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(zub::probe::LibraryAllocations(), static_cast<std::uint64_t>(form + 1)) << "not counted";
    EXPECT_EQ(zub::probe::LiveLibraryAllocations(), 1u);
    if (alignment(form) != 0) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment(form), 0u);
    }
    release(form, block);
    EXPECT_EQ(zub::probe::LiveLibraryAllocations(), 0u) << "the free was not seen";
  }
  dlclose(library);
}

}  // namespace
