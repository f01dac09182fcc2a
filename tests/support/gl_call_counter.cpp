/*
 * Swaps the function pointers behind the GL entry points for wrappers that count a call and pass
 * it on. One table row per entry point ties a name to its install, remove and count, so the
 * constructor, destructor and queries are plain loops over that table. Counts live in static
 * storage, so only one counter may be alive at a time: a second install would take the wrapper for
 * the real function.
 */
#include "platform/gl_api.h"

#include "support/gl_call_counter.h"

#include <type_traits>

namespace zub::test {
namespace {

// Keyed by the pointer variable's address, so two entry points of the same signature still get
// separate counts.
template <auto* Slot, typename Pointer = std::remove_pointer_t<decltype(Slot)>>
struct Counted;

// The wrapper of the entry point whose pointer lives at `Slot`.
template <auto* Slot, typename Result, typename... Arguments>
struct Counted<Slot, Result (*)(Arguments...)> {
  static inline Result (*real)(Arguments...) = nullptr;
  static inline long calls = 0;
  static Result Call(Arguments... arguments) {
    ++calls;
    return real(arguments...);
  }
  static void Install() {
    calls = 0;
    real = *Slot;
    // An entry point that was never loaded stays null, so null checks elsewhere still work.
    if (real) *Slot = &Call;
  }
  static void Remove() {
    if (real) *Slot = real;
  }
};

struct EntryPoint {
  const char* name;
  void (*install)();
  void (*remove)();
  const long* calls;
};

#define ZUB_GL_COUNTED_ENTRY(type, name) \
  {#name, &Counted<&name>::Install, &Counted<&name>::Remove, &Counted<&name>::calls},
const EntryPoint kEntryPoints[] = {ZUB_GL_CORE_FUNCTIONS(ZUB_GL_COUNTED_ENTRY)};
#undef ZUB_GL_COUNTED_ENTRY

}  // namespace

ScopedGLCallCounter::ScopedGLCallCounter() {
  for (const EntryPoint& entry : kEntryPoints) entry.install();
}

ScopedGLCallCounter::~ScopedGLCallCounter() {
  for (const EntryPoint& entry : kEntryPoints) entry.remove();
}

long ScopedGLCallCounter::Calls() const {
  long total = 0;
  for (const EntryPoint& entry : kEntryPoints) total += *entry.calls;
  return total;
}

long ScopedGLCallCounter::Calls(const std::string& name) const {
  for (const EntryPoint& entry : kEntryPoints) {
    if (name == entry.name) return *entry.calls;
  }
  // Tells an unknown name from a known entry point with 0 calls.
  return -1;
}

std::string ScopedGLCallCounter::Listing() const {
  std::string listing;
  for (const EntryPoint& entry : kEntryPoints) {
    if (*entry.calls > 0) listing += std::string(entry.name) + " " + std::to_string(*entry.calls) + "\n";
  }
  return listing;
}

}  // namespace zub::test
