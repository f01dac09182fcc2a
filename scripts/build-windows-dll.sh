#!/bin/sh
# Cross-builds the plugin for 64-bit Windows on Debian 12 with mingw-w64: build-win/Zub_LedgerGrid.dll,
# and beside it ffgl_conformance.exe, the check program scripts/check-windows.sh runs under Wine.
# ZUB_WIN_BUILD_DIR chooses another build folder. Installs the cross compilers and dpkg-dev, fetches
# GLEW's source from Debian's source package into build-win/glew-src (once) and compiles it into the DLL,
# so the DLL needs only Windows' own libraries.
# Run from anywhere; uses sudo when not run as root.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZUB_WIN_BUILD_DIR:-$root/build-win}"
glew_dir="$build/glew-src"

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
else
  as_root="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

packages="cmake make dpkg-dev g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev"

# `apt-get source` needs a source index; add Debian's own bookworm sources when none is configured.
has_deb_src() {
  grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list && return 0
  grep -Eqs '^[[:space:]]*Types:.*deb-src' /etc/apt/sources.list.d/*.sources && return 0
  return 1
}
if ! has_deb_src; then
  # The same archives this machine installs binary packages from, for source packages too.
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && sed 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$f" && echo
    done
  } | $as_root tee /etc/apt/sources.list.d/zub-deb-src.sources >/dev/null
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list | $as_root tee /etc/apt/sources.list.d/zub-deb-src.list >/dev/null
  fi
  source_index_added=1
else
  source_index_added=0
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ] || [ "$source_index_added" -eq 1 ] || [ ! -f "$glew_dir/src/glew.c" ]; then
  $as_root apt-get update -qq
fi
if [ -n "$missing" ]; then
  # shellcheck disable=SC2086
  $as_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# GLEW's generated source as Debian ships it; only src/glew.c and include/GL/*.h are used.
if [ ! -f "$glew_dir/src/glew.c" ]; then
  fetch="$build/glew-fetch"
  rm -rf "$fetch" "$glew_dir"
  mkdir -p "$fetch"
  # As root, apt would hand the download to its _apt user, which may not reach this folder.
  sandbox=""
  [ -z "$as_root" ] && sandbox="-o APT::Sandbox::User=root"
  # shellcheck disable=SC2086
  (cd "$fetch" && apt-get source -qq $sandbox glew >/dev/null)
  unpacked=$(find "$fetch" -mindepth 1 -maxdepth 1 -type d -name 'glew-*' | head -n 1)
  if [ -z "$unpacked" ] || [ ! -f "$unpacked/src/glew.c" ]; then
    echo "build-windows-dll: GLEW source not found after apt-get source glew" >&2
    exit 1
  fi
  mv "$unpacked" "$glew_dir"
  rm -rf "$fetch"
fi

cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DZUB_GLEW_SOURCE_DIR="$glew_dir"
cmake --build "$build" -j2 --target Zub_LedgerGrid ffgl_conformance

echo "built $build/Zub_LedgerGrid.dll and $build/ffgl_conformance.exe"
