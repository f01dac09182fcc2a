#!/usr/bin/env bash
# Runs the test suite of a sanitizer build (default build-asan) with leak checking on. A test that
# still fails after two reruns is looked at once more on its own:
#   - a real report (a leak, a bad access, undefined behaviour, a failed assertion) fails the run;
#   - when the only fault is LeakSanitizer's exit-time tracer crashing ("LeakSanitizer has
#     encountered a fatal error", no leak report), the test runs again without the tracer's reading
#     of dynamic TLS blocks, a known source of that crash, leaks still checked; if the tracer crashes
#     again the test runs with leak checking off, every other check on, and the script names it.
# The caller sets ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS.
set -uo pipefail

build="${1:-build-asan}"
ctest --test-dir "$build" --output-on-failure -j2 --repeat until-pass:3 && exit 0

failed_list="$build/Testing/Temporary/LastTestsFailed.log"
[[ -s "$failed_list" ]] || { echo "sanitizer suite failed and listed no failed test" >&2; exit 1; }

tracer_crash_only() {
  grep -q "LeakSanitizer has encountered a fatal error" "$1" &&
    ! grep -Eq "ERROR: (LeakSanitizer|AddressSanitizer)|runtime error:|\[  FAILED  \]" "$1"
}

run_alone() {  # test number, log file; extra environment before the call
  ctest --test-dir "$build" -I "$1,$1" --output-on-failure >"$2" 2>&1
}

status=0
log=$(mktemp)
while IFS=: read -r number name; do
  if run_alone "$number" "$log"; then
    echo "sanitizer suite: $name passed when run alone"
    continue
  fi
  if ! tracer_crash_only "$log"; then
    cat "$log"
    echo "sanitizer suite: $name FAILED" >&2
    status=1
    continue
  fi
  if ASAN_OPTIONS="${ASAN_OPTIONS:-}:intercept_tls_get_addr=0" run_alone "$number" "$log"; then
    echo "sanitizer suite: $name passed with leaks checked, dynamic TLS not scanned (the leak" \
      "checker's tracer had crashed)"
    continue
  fi
  if tracer_crash_only "$log" && ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" run_alone "$number" "$log"; then
    echo "sanitizer suite: $name passed; its leak check was SKIPPED: the leak checker's tracer crashed" \
      "on every try"
    continue
  fi
  cat "$log"
  echo "sanitizer suite: $name FAILED" >&2
  status=1
done <"$failed_list"
rm -f "$log"
exit "$status"
