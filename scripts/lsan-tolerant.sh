#!/usr/bin/env bash
# Runs a command built with the sanitizers, forgiving only LeakSanitizer's own exit-time crash:
#   - a real report (a leak, a bad access, undefined behaviour, a failed assertion) fails as it is;
#   - when the only fault is the leak checker's tracer crashing ("LeakSanitizer has encountered a
#     fatal error", no report), the command runs again without the tracer's reading of dynamic TLS
#     blocks, a known source of that crash, leaks still checked; if the tracer crashes again it runs
#     with leak checking off, every other check on, and this script says so.
# The caller sets ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS. Usage: lsan-tolerant.sh COMMAND [ARGS...]
set -uo pipefail

log=$(mktemp)
trap 'rm -f "$log"' EXIT

tracer_crash_only() {
  grep -q "LeakSanitizer has encountered a fatal error" "$log" &&
    ! grep -Eq "ERROR: (LeakSanitizer|AddressSanitizer)|runtime error:|\[  FAILED  \]|VIOLATION" "$log"
}

attempt() {  # extra ASAN_OPTIONS
  ASAN_OPTIONS="${ASAN_OPTIONS:-}${1:+:$1}" "${@:2}" 2>&1 | tee "$log"
  return "${PIPESTATUS[0]}"
}

attempt "" "$@" && exit 0
status=$?
tracer_crash_only || exit "$status"
echo "lsan-tolerant: the leak checker's tracer crashed with no report; again without its dynamic TLS scan: $*"
attempt intercept_tls_get_addr=0 "$@" && exit 0
status=$?
tracer_crash_only || exit "$status"
echo "lsan-tolerant: the tracer crashed again; once more with the leak check SKIPPED: $*"
attempt detect_leaks=0 "$@"
