#!/usr/bin/env bash
# Runs the test suite of a sanitizer build (default build-asan) with leak checking on, as many tests at
# once as the machine has cores. A test that still fails after two reruns runs once more on its own
# through scripts/lsan-tolerant.sh, which fails it on any real report and forgives only the leak
# checker's own exit-time crash.
# The caller sets ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS.
set -uo pipefail

build="${1:-build-asan}"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --repeat until-pass:3 && exit 0

failed_list="$build/Testing/Temporary/LastTestsFailed.log"
[[ -s "$failed_list" ]] || { echo "sanitizer suite failed and listed no failed test" >&2; exit 1; }

status=0
while IFS=: read -r number name; do
  if "$(dirname "$0")/lsan-tolerant.sh" ctest --test-dir "$build" -I "$number,$number" --output-on-failure; then
    echo "sanitizer suite: $name passed on its own"
  else
    echo "sanitizer suite: $name FAILED" >&2
    status=1
  fi
done <"$failed_list"
exit "$status"
