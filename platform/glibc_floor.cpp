// Linked into the plugin on x86-64 Linux only, with -Wl,--wrap for each symbol below (CMakeLists.txt):
// the references the plugin, the static libstdc++ and libgcc make to glibc symbols that newer glibc
// versions carry under a newer symbol version land here instead, and go to the same functions under
// the versions glibc 2.17 already had (GLIBC_2.2.5 is the x86-64 baseline). That keeps the plugin
// loadable by hosts on glibc 2.17 and later although it is built against a newer one.
// scripts/check-plugin-portability.sh fails the build's test when a newer version creeps back in.
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace {

// Before glibc 2.33, stat and fstat were inline calls of __xstat and __fxstat, with this version first.
constexpr int kStatVersion = 1;  // _STAT_VER_LINUX on x86-64

// The PT_GNU_EH_FRAME segment of the loaded object whose segments hold `address`.
struct ObjectSearch {
  std::uintptr_t address;
  dl_find_object* result;
  bool found;
};

int FindObjectOfAddress(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<ObjectSearch*>(data);
  const ElfW(Phdr)* ehFrame = nullptr;
  std::uintptr_t start = UINTPTR_MAX;
  std::uintptr_t end = 0;
  bool holds = false;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_GNU_EH_FRAME) ehFrame = &segment;
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t segmentStart = info->dlpi_addr + segment.p_vaddr;
    const std::uintptr_t segmentEnd = segmentStart + segment.p_memsz;
    if (segmentStart < start) start = segmentStart;
    if (segmentEnd > end) end = segmentEnd;
    if (search->address >= segmentStart && search->address < segmentEnd) holds = true;
  }
  if (!holds) return 0;
  search->found = ehFrame != nullptr;
  if (ehFrame) {
    *search->result = {};
    search->result->dlfo_map_start = reinterpret_cast<void*>(start);
    search->result->dlfo_map_end = reinterpret_cast<void*>(end);
    search->result->dlfo_eh_frame = reinterpret_cast<void*>(info->dlpi_addr + ehFrame->p_vaddr);
  }
  return 1;
}

}  // namespace

// Each "_glibc_2_2_5" name below is bound to the GLIBC_2.2.5 version of the function named beside it.
#define ZUB_PIN_TO_BASELINE(local, symbol) __asm__(".symver " #local ", " #symbol "@GLIBC_2.2.5")

extern "C" {

ZUB_PIN_TO_BASELINE(memcpy_glibc_2_2_5, memcpy);
ZUB_PIN_TO_BASELINE(pow_glibc_2_2_5, pow);
ZUB_PIN_TO_BASELINE(dlopen_glibc_2_2_5, dlopen);
ZUB_PIN_TO_BASELINE(dlsym_glibc_2_2_5, dlsym);
ZUB_PIN_TO_BASELINE(dlclose_glibc_2_2_5, dlclose);
ZUB_PIN_TO_BASELINE(pthread_once_glibc_2_2_5, pthread_once);
ZUB_PIN_TO_BASELINE(pthread_key_create_glibc_2_2_5, __pthread_key_create);
ZUB_PIN_TO_BASELINE(xstat_glibc_2_2_5, __xstat);
ZUB_PIN_TO_BASELINE(fxstat_glibc_2_2_5, __fxstat);
ZUB_PIN_TO_BASELINE(fxstat64_glibc_2_2_5, __fxstat64);

void* memcpy_glibc_2_2_5(void* destination, const void* source, std::size_t size);
double pow_glibc_2_2_5(double base, double exponent);
void* dlopen_glibc_2_2_5(const char* file, int mode);
void* dlsym_glibc_2_2_5(void* handle, const char* name);
int dlclose_glibc_2_2_5(void* handle);
int pthread_once_glibc_2_2_5(pthread_once_t* once, void (*routine)());
int pthread_key_create_glibc_2_2_5(pthread_key_t* key, void (*destructor)(void*));
int xstat_glibc_2_2_5(int version, const char* path, struct stat* result);
int fxstat_glibc_2_2_5(int version, int descriptor, struct stat* result);
int fxstat64_glibc_2_2_5(int version, int descriptor, struct stat64* result);

void* __wrap_memcpy(void* destination, const void* source, std::size_t size) {
  return memcpy_glibc_2_2_5(destination, source, size);
}
double __wrap_pow(double base, double exponent) {
  return pow_glibc_2_2_5(base, exponent);
}
void* __wrap_dlopen(const char* file, int mode) {
  return dlopen_glibc_2_2_5(file, mode);
}
void* __wrap_dlsym(void* handle, const char* name) {
  return dlsym_glibc_2_2_5(handle, name);
}
int __wrap_dlclose(void* handle) {
  return dlclose_glibc_2_2_5(handle);
}
int __wrap_pthread_once(pthread_once_t* once, void (*routine)()) {
  return pthread_once_glibc_2_2_5(once, routine);
}
int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  return pthread_key_create_glibc_2_2_5(key, destructor);
}
int __wrap_stat(const char* path, struct stat* result) {
  return xstat_glibc_2_2_5(kStatVersion, path, result);
}
int __wrap_fstat(int descriptor, struct stat* result) {
  return fxstat_glibc_2_2_5(kStatVersion, descriptor, result);
}
// The static libstdc++'s file streams size their files with fstat64.
int __wrap_fstat64(int descriptor, struct stat64* result) {
  return fxstat64_glibc_2_2_5(kStatVersion, descriptor, result);
}

// libstdc++ skips atomic reference counts while this says the process has one thread (glibc 2.32+).
// Never claiming so is always correct.
char __wrap___libc_single_threaded = 0;

// The unwinder of GCC 12 and later finds a frame's unwind tables with _dl_find_object (glibc 2.35+).
// The same answer from dl_iterate_phdr, which every glibc has.
int __wrap__dl_find_object(void* address, dl_find_object* result) {
  ObjectSearch search{reinterpret_cast<std::uintptr_t>(address), result, false};
  dl_iterate_phdr(FindObjectOfAddress, &search);
  return search.found ? 0 : -1;
}

}  // extern "C"
