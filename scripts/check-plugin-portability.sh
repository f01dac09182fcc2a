#!/usr/bin/env bash
# Checks that a built Linux plugin loads on any glibc system with a GL driver:
#   - the shared libraries it needs (readelf -d, NEEDED) are only glibc's own: libc, libm, libdl,
#     libpthread and the dynamic loader (the GL entry points come from the host's EGL or GLX at run time);
#   - no glibc symbol version it needs (readelf -V) is newer than the floor (default 2.17);
#   - it exports nothing but plugMain and SetLogCallback.
# Usage: check-plugin-portability.sh [--glibc-floor X.Y] PLUGIN.so
#        check-plugin-portability.sh --self-test   (the check run on small libraries made to pass or fail)
set -euo pipefail

floor=2.17
allowed_needed='^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|ld-linux[-a-z0-9_]*\.so\.[0-9]+)$'
allowed_exports=$'SetLogCallback\nplugMain'

# Prints one line per fault; exit status 1 when there is any.
check() {
  local library=$1 faults=0 needed versions highest exports
  if ! readelf -h "$library" >/dev/null 2>&1; then
    echo "$library: not an ELF file"
    return 1
  fi
  needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  while read -r name; do
    [[ -z $name || $name =~ $allowed_needed ]] && continue
    echo "$library: needs $name (only libc, libm, libdl, libpthread and the dynamic loader are allowed)"
    faults=1
  done <<<"$needed"

  versions=$(readelf -V "$library" | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p' | sort -u -V)
  highest=$(printf '%s\n' "$versions" "$floor" | sort -V | tail -n 1)
  if [[ -n $versions && $highest != "$floor" ]]; then
    echo "$library: needs GLIBC_$highest, newer than the floor GLIBC_$floor; symbols:"
    readelf -W --dyn-syms "$library" | awk -v floor="$floor" '
      $7 == "UND" && match($8, /@GLIBC_[0-9.]+/) {
        version = substr($8, RSTART + 7, RLENGTH - 7)
        split(version, v, "."); split(floor, f, ".")
        if (v[1] + 0 > f[1] + 0 || (v[1] + 0 == f[1] + 0 && v[2] + 0 > f[2] + 0)) print "  " $8
      }'
    faults=1
  fi

  exports=$(readelf -W --dyn-syms "$library" |
    awk '$7 != "UND" && $7 != "Ndx" && ($5 == "GLOBAL" || $5 == "WEAK" || $5 == "UNIQUE") && $4 != "NOTYPE" {
           sub(/@.*/, "", $8); print $8 }' | sort -u)
  if [[ $exports != "$allowed_exports" ]]; then
    echo "$library: exports other than plugMain and SetLogCallback:"
    comm -3 <(printf '%s\n' "$exports") <(printf '%s\n' "$allowed_exports") | sed 's/^[[:space:]]*/  /'
    faults=1
  fi
  return "$faults"
}

# Builds a small library from `source` with the C++ compiler and checks it: `expected` is "pass", or a
# text the check's report must contain.
expect() {
  local name=$1 expected=$2 source=$3 report
  shift 3
  printf '%s\n' "$self_test_entry" "$source" >"$self_test_dir/lib.cpp"
  rm -f "$self_test_dir/lib.so"
  if ! "${CXX:-c++}" -shared -fPIC -fvisibility=hidden -O1 -o "$self_test_dir/lib.so" "$self_test_dir/lib.cpp" "$@"; then
    echo "self-test: $name does not build"
    return 1
  fi
  if report=$(check "$self_test_dir/lib.so"); then
    [[ $expected == pass ]] && { echo "self-test: $name passes, as it should"; return 0; }
    echo "self-test: $name passed, but should fail with \"$expected\""
  else
    if [[ $expected != pass && $report == *"$expected"* ]]; then
      echo "self-test: $name fails, as it should: ${report%%$'\n'*}"
      return 0
    fi
    echo "self-test: $name failed unexpectedly:"
    echo "$report"
  fi
  return 1
}

self_test() {
  self_test_dir=$(mktemp -d)
  trap 'rm -rf "$self_test_dir"' EXIT
  self_test_entry='extern "C" __attribute__((visibility("default"))) int plugMain() { return 0; }
extern "C" __attribute__((visibility("default"))) void SetLogCallback() {}'
  local c_only=(-static-libstdc++ -static-libgcc) failures=0
  expect "a library with only the entry points" pass "" "${c_only[@]}" || failures=1
  expect "a library using the shared libstdc++" "needs libstdc++" \
    '#include <string>
__attribute__((visibility("default"))) std::string Name(int n) { return std::string(n, 120); }' || failures=1
  expect "a library exporting a third function" "exports other than" \
    'extern "C" __attribute__((visibility("default"))) int Extra() { return 1; }' "${c_only[@]}" || failures=1
  # dlsym moved into libc with a new version in glibc 2.34: a floor below that must reject it.
  local newer='#include <dlfcn.h>
extern "C" __attribute__((visibility("default"))) void* Lookup() { return dlsym(RTLD_DEFAULT, "x"); }'
  if printf '%s\n' '#include <features.h>' '#if !__GLIBC_PREREQ(2, 34)' '#error' '#endif' |
     "${CXX:-c++}" -E -x c++ - >/dev/null 2>&1; then
    expect "a library calling dlsym of glibc 2.34" "newer than the floor" "$newer" "${c_only[@]}" -ldl || failures=1
  else
    echo "self-test: the glibc here is older than 2.34; the glibc floor case is skipped"
  fi
  return "$failures"
}

if [[ ${1:-} == --self-test ]]; then
  self_test
  exit
fi
if [[ ${1:-} == --glibc-floor ]]; then
  floor=$2
  shift 2
fi
if [[ $# -ne 1 ]]; then
  echo "usage: $0 [--glibc-floor X.Y] PLUGIN.so | --self-test" >&2
  exit 2
fi
if check "$1"; then
  echo "$1: needs $(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd' ') (GLIBC_$floor at most); exports plugMain and SetLogCallback only"
else
  exit 1
fi
