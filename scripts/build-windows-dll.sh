#!/bin/sh
# Cross-builds the plugin for 64-bit Windows on Debian 12 with mingw-w64: build-win/Zub_LedgerGrid.dll,
# and beside it ffgl_conformance.exe, the check program scripts/check-windows.sh runs under Wine.
# ZUB_WIN_BUILD_DIR chooses another build folder. Installs the cross compilers and dpkg-dev, fetches
# GLEW's source from Debian's source package into build-win/glew-src (once, through a private apt
# source index that leaves the system's apt configuration as it was) and compiles it into the DLL,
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

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $as_root apt-get update -qq
  # shellcheck disable=SC2086
  $as_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# GLEW's generated source as Debian ships it; only src/glew.c and include/GL/*.h are used. apt is
# given a source index of its own under the build folder for this fetch alone: the archives this
# machine installs from, as deb-src; the system's apt configuration, lists and caches stay untouched.
if [ ! -f "$glew_dir/src/glew.c" ]; then
  fetch="$build/glew-fetch"
  rm -rf "$fetch" "$glew_dir"
  mkdir -p "$fetch/parts" "$fetch/lists/partial" "$fetch/cache/archives/partial" "$fetch/unpack"
  trap 'rm -rf "$fetch"' EXIT
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$f" >"$fetch/parts/$(basename "$f")"
  done
  : >"$fetch/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb[[:space:]]/deb-src /p' "$f" >>"$fetch/sources.list"
  done
  apt_private="-o Dir::Etc::SourceList=$fetch/sources.list -o Dir::Etc::SourceParts=$fetch/parts
    -o Dir::State::Lists=$fetch/lists -o Dir::Cache=$fetch/cache -o Dir::Cache::pkgcache=
    -o Dir::Cache::srcpkgcache="
  # apt would hand the downloads to its _apt user, which may not reach this folder.
  apt_private="$apt_private -o APT::Sandbox::User=$(id -un)"
  # shellcheck disable=SC2086
  apt-get $apt_private update -qq
  # shellcheck disable=SC2086
  (cd "$fetch/unpack" && apt-get $apt_private source -qq glew >/dev/null)
  unpacked=$(find "$fetch/unpack" -mindepth 1 -maxdepth 1 -type d -name 'glew-*' | head -n 1)
  if [ -z "$unpacked" ] || [ ! -f "$unpacked/src/glew.c" ]; then
    echo "build-windows-dll: GLEW source not found after apt-get source glew" >&2
    exit 1
  fi
  mv "$unpacked" "$glew_dir"
  rm -rf "$fetch"
  trap - EXIT
fi

cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DZUB_GLEW_SOURCE_DIR="$glew_dir"
cmake --build "$build" -j"$(nproc)" --target Zub_LedgerGrid ffgl_conformance

echo "built $build/Zub_LedgerGrid.dll and $build/ffgl_conformance.exe"
