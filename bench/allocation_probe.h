// Watches the C++ heap allocations of one loaded library: how many it made and how many of them are
// still alive. The global operator new and delete of the program that links this are replaced, and an
// allocation belongs to the library when one of its callers' frames lies in the library's code.
#ifndef ZUB_BENCH_ALLOCATION_PROBE_H
#define ZUB_BENCH_ALLOCATION_PROBE_H

#include <cstdint>
#include <string>

namespace zub::probe {

// Finds the loaded library whose path contains `nameFragment` and starts watching it.
bool WatchLibrary(const std::string& nameFragment);
std::uint64_t LibraryAllocations();      // made since watching began
std::uint64_t LiveLibraryAllocations();  // made since watching began and not yet freed

}  // namespace zub::probe

#endif
