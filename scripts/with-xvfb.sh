#!/usr/bin/env bash
# Runs a command on a private Xvfb display (Mesa's software GLX behind it) and answers its exit status.
# Usage: with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail
log=$(mktemp)
display_file=$(mktemp)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -f "$log" "$display_file"
}
trap cleanup EXIT
# Xvfb picks a free display itself and writes its number to file descriptor 3.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$display_file" >"$log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$log" >&2; echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$display_file" ] || { cat "$log" >&2; echo "with-xvfb: Xvfb reported no display" >&2; exit 1; }
DISPLAY=":$(head -n 1 "$display_file")" "$@"
