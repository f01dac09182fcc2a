#!/usr/bin/env bash
# The Debian package, checked as a user gets it:
#   1. builds zub-ledgergrid_<version>_<arch>.deb with cpack in the build folder;
#   2. lintian: any error fails the check (warnings are printed);
#   3. installs it with apt into a fresh Debian 12 root (debootstrap, minimal variant), which brings the
#      dependencies the package declares and nothing else;
#   4. in that root: ffgl_render --version prints the project's version, a 10-frame render through the
#      installed plugin writes a 10-frame video, ffgl_farm --version names that renderer, man -l reads
#      the three manual pages, and the installed bash completion offers the tool's options.
# Runs as root (debootstrap and chroot); installs debootstrap, lintian and dpkg-dev when missing.
#
#   scripts/check-debian-package.sh [BUILD_DIR]     (default build; configured and built when missing)
#   ZUB_DEBIAN_MIRROR   the archive debootstrap and apt use (default http://deb.debian.org/debian)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build}"
mirror="${ZUB_DEBIAN_MIRROR:-http://deb.debian.org/debian}"

step() { echo "== check-debian-package: $*"; }
fail() {
  echo "check-debian-package: FAIL $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap and chroot)"

export DEBIAN_FRONTEND=noninteractive
if ! command -v debootstrap >/dev/null || ! command -v lintian >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends debootstrap lintian dpkg-dev >/dev/null
fi

step "package"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
(cd "$build" && cpack -G DEB >/dev/null)
deb="$build/zub-ledgergrid_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "cpack made no $deb"
dpkg-deb -f "$deb" Depends

step "lintian"
lintian_report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -n "$lintian_report" ] && echo "$lintian_report"
if echo "$lintian_report" | grep -q '^E: '; then fail "lintian reports errors"; fi

chroot_dir=$(mktemp -d /tmp/zub-deb-root.XXXXXX)
chmod 755 "$chroot_dir"  # the root's own users (apt's, man's) read it
cleanup() {
  umount "$chroot_dir/proc" 2>/dev/null || true
  rm -rf "$chroot_dir"
}
trap cleanup EXIT

step "a fresh Debian 12 root"
debootstrap --variant=minbase bookworm "$chroot_dir" "$mirror" >"$chroot_dir.log" 2>&1 ||
  { cat "$chroot_dir.log"; rm -f "$chroot_dir.log"; fail "debootstrap"; }
rm -f "$chroot_dir.log"
mount -t proc proc "$chroot_dir/proc"
in_root() {
  chroot "$chroot_dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

step "apt install $(basename "$deb")"
cp "$deb" "$chroot_dir/tmp/"
in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" man-db bash-completion \
  >"$chroot_dir/tmp/apt.log" 2>&1 || { cat "$chroot_dir/tmp/apt.log"; fail "apt could not install the package"; }

step "the installed tools"
printed=$(in_root ffgl_render --version)
echo "$printed"
[[ "$printed" == "ffgl_render $version,"* ]] || fail "ffgl_render --version does not say $version"
in_root ffgl_render -s 160x90 --frames 10 -o /tmp/ten.mp4 -q || fail "the 10-frame render"
frames=$(in_root ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 /tmp/ten.mp4)
[ "$frames" = 10 ] || fail "the render wrote $frames frames, not 10"
in_root ffgl_farm --version | grep -qx "ffgl_farm $version, the Slurm front end of /usr/bin/ffgl_render" ||
  fail "ffgl_farm --version does not say $version and the installed renderer"
for page in ffgl_render ffgl_play ffgl_farm; do
  text=$(in_root man -l "/usr/share/man/man1/$page.1.gz" 2>&1 | col -b) || fail "man -l $page"
  echo "$text" | grep -q "^NAME" || fail "man -l $page shows no NAME section"
done
offered=$(in_root bash -c '. /usr/share/bash-completion/completions/ffgl_render; _ffgl_tool_options ffgl_render')
echo "$offered" | grep -qx -- '--set' || fail "the completion offers no --set"
step "passed"
