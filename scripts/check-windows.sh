#!/usr/bin/env bash
# The Windows build, checked end to end on Debian 12 without Windows:
#   1. cross-builds Zub_LedgerGrid.dll and ffgl_conformance.exe (scripts/build-windows-dll.sh);
#   2. checks the DLL's export table (exactly plugMain and SetLogCallback) and that both binaries import
#      only Windows system DLLs;
#   3. renders the reference frame with the Linux build's ffgl_conformance and Zub_LedgerGrid.so;
#   4. runs ffgl_conformance.exe on the DLL under Wine on a private Xvfb display (Mesa llvmpipe behind
#      Wine's WGL), with every check of the program and a comparison with the Linux frame;
#   5. in the same run, with FX_PERF set, renders 6 s more and checks that the performance log wrote a
#      well-formed line to perf.log in the ZubFX folder of the Wine prefix's documents folder.
# Exits non-zero on any failure. Installs what it needs with apt (sudo when not root).
#
#   ZUB_WIN_BUILD_DIR    Windows build folder (default build-win)
#   ZUB_LINUX_BUILD_DIR  Linux build folder with ffgl_conformance and Zub_LedgerGrid.so (default build;
#                        both are built there when missing)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
win_build="${ZUB_WIN_BUILD_DIR:-$root/build-win}"
linux_build="${ZUB_LINUX_BUILD_DIR:-$root/build}"
case "$win_build" in /*) ;; *) win_build="$PWD/$win_build" ;; esac
case "$linux_build" in /*) ;; *) linux_build="$PWD/$linux_build" ;; esac
run_dir="$win_build/check"

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
else
  as_root="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

step() { echo "== check-windows: $*"; }
fail() {
  echo "check-windows: FAIL $*" >&2
  exit 1
}
seconds_since() { echo $(($(date +%s) - $1)); }

xvfb_pid=""
wineserver=""
cleanup() {
  if [ -n "$wineserver" ] && [ -d "$run_dir/prefix" ]; then
    WINEPREFIX="$run_dir/prefix" "$wineserver" -k >/dev/null 2>&1 || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# 1. The Windows build.
step "cross-building into $win_build"
ZUB_WIN_BUILD_DIR="$win_build" "$root/scripts/build-windows-dll.sh"
dll="$win_build/Zub_LedgerGrid.dll"
exe="$win_build/ffgl_conformance.exe"
[ -f "$dll" ] || fail "no $dll"
[ -f "$exe" ] || fail "no $exe"

# 2. Exports and imports.
objdump=x86_64-w64-mingw32-objdump
exports=$("$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort | tr '\n' ' ')
[ "$exports" = "SetLogCallback plugMain " ] || fail "Zub_LedgerGrid.dll exports '$exports', expected exactly plugMain and SetLogCallback"
echo "exports: $exports"
# Windows' own DLLs; anything else (libstdc++-6.dll, libwinpthread-1.dll, glew32.dll, ...) would have to
# be shipped beside the plugin.
system_dlls=" kernel32.dll user32.dll gdi32.dll opengl32.dll msvcrt.dll advapi32.dll shell32.dll ole32.dll ws2_32.dll "
for binary in "$dll" "$exe"; do
  imports=$("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr '[:upper:]' '[:lower:]' | sort -u)
  [ -n "$imports" ] || fail "$(basename "$binary"): no import table found"
  for name in $imports; do
    case "$system_dlls" in
      *" $name "*) ;;
      *) fail "$(basename "$binary") imports $name, which is not a Windows system DLL" ;;
    esac
  done
  echo "imports of $(basename "$binary"): $(echo "$imports" | tr '\n' ' ')"
done

# 3. The Linux reference frame.
if [ ! -x "$linux_build/ffgl_conformance" ] || [ ! -f "$linux_build/Zub_LedgerGrid.so" ]; then
  step "building the Linux ffgl_conformance in $linux_build"
  [ -f "$linux_build/CMakeCache.txt" ] || cmake -S "$root" -B "$linux_build"
  cmake --build "$linux_build" -j"$(nproc)" --target ffgl_conformance Zub_LedgerGrid
fi
rm -rf "$run_dir"
mkdir -p "$run_dir"
step "reference frame from $linux_build"
if ! MESA_SHADER_CACHE_DISABLE=true LIBGL_ALWAYS_SOFTWARE=1 \
    "$linux_build/ffgl_conformance" "$linux_build/Zub_LedgerGrid.so" "$run_dir/ref.rgba" >"$run_dir/linux.log" 2>&1; then
  cat "$run_dir/linux.log"
  fail "the Linux build fails its own conformance check"
fi
cat "$run_dir/linux.log"

# 4. Wine on a private X display.
missing=""
# Wine's OpenGL goes through GLX on the X server to Mesa: libGL and the GLX and DRI drivers, which the
# wine64 package only recommends.
for p in wine64 xvfb libgl1 libglx-mesa0 libgl1-mesa-dri libxrender1; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  step "installing$missing"
  $as_root apt-get update -qq
  # shellcheck disable=SC2086
  $as_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64  # Debian's wine64 package keeps it out of PATH
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || fail "no wine64 after installing it"
[ -x "$wineserver" ] || fail "no wineserver after installing it"

cp "$dll" "$exe" "$run_dir/"
# Xvfb picks a free display itself and writes its number to file descriptor 3.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$run_dir/display" >"$run_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$run_dir/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$run_dir/xvfb.log"; fail "Xvfb did not start"; }
  sleep 0.1
done
[ -s "$run_dir/display" ] || { cat "$run_dir/xvfb.log"; fail "Xvfb did not report a display"; }
display_number=$(head -n 1 "$run_dir/display")
export DISPLAY=":$display_number"
export WINEPREFIX="$run_dir/prefix"
export WINEDEBUG=-all
# A home of its own, so the prefix's documents folder is not linked to the real user's one.
export HOME="$run_dir/home"
mkdir -p "$HOME"
# No Mono or Gecko: nothing here needs them, and wineboot would otherwise offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
echo "Xvfb pid $xvfb_pid on display $DISPLAY, Wine prefix $WINEPREFIX"

step "creating the Wine prefix"
started=$(date +%s)
if ! timeout 300 "$wine" wineboot --init >"$run_dir/wineboot.log" 2>&1; then
  cat "$run_dir/wineboot.log"
  fail "wineboot failed"
fi
timeout 120 "$wineserver" -w || true
echo "Wine prefix ready in $(seconds_since "$started") s"

# The log is dropped when its folder is missing: make the ZubFX folder in the prefix's documents folder.
documents=$(find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -name Documents ! -path '*/Public/*' | head -n 1)
[ -n "$documents" ] || fail "no Documents folder in the Wine prefix"
mkdir -p "$documents/ZubFX"
perf_log="$documents/ZubFX/perf.log"

step "ffgl_conformance.exe Zub_LedgerGrid.dll under Wine"
started=$(date +%s)
status=0
(cd "$run_dir" && FX_PERF=1 MESA_SHADER_CACHE_DISABLE=true timeout 300 "$wine" ffgl_conformance.exe Zub_LedgerGrid.dll \
  win.rgba --compare ref.rgba --perf-seconds 6 >"$run_dir/windows.log" 2>"$run_dir/wine.log") || status=$?
# The console output of a Windows program ends its lines with CR LF.
tr -d '\r' <"$run_dir/windows.log"
echo "Windows run finished in $(seconds_since "$started") s with status $status"
if [ "$status" -ne 0 ]; then
  echo "---- Wine log ($run_dir/wine.log)"
  cat "$run_dir/wine.log"
  echo "----"
  fail "ffgl_conformance.exe failed under Wine (status $status)"
fi

step "performance log written by the DLL"
[ -f "$perf_log" ] || fail "no $perf_log after the run with FX_PERF set"
cat "$perf_log"
# Date, plugin name in 16 characters, size, scale, fps, GPU and CPU milliseconds with their maxima.
line_pattern='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  Zub LedgerGrid    +256x144   scale 100%  +[0-9.]+ fps  gpu +-?[0-9.]+ ms \(max +[0-9.]+\)  cpu +[0-9.]+ ms \(max +[0-9.]+\)\r?$'
lines=$(grep -cE "$line_pattern" "$perf_log" || true)
all_lines=$(wc -l <"$perf_log")
[ "$lines" -ge 1 ] && [ "$lines" -eq "$all_lines" ] || fail "perf.log has $all_lines line(s), $lines of them well-formed"
echo "check-windows: PASS"
