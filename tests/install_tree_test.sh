#!/bin/sh
# `cmake --install` into a fresh prefix lays out the tools, the plugin, the manual pages and the
# completion where Debian puts them, and the installed tools find the installed plugin on their own.
#   install_tree_test.sh BUILD_DIR MULTIARCH
set -eu
build=$1
multiarch=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/ffgl_render bin/ffgl_play bin/ffgl_farm "lib/$multiarch/ffgl/Zub_LedgerGrid.so" \
  share/man/man1/ffgl_render.1.gz share/man/man1/ffgl_play.1.gz share/man/man1/ffgl_farm.1.gz \
  share/bash-completion/completions/ffgl_render share/bash-completion/completions/ffgl_play \
  share/bash-completion/completions/ffgl_farm \
  share/doc/zub-ledgergrid/copyright; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
"$prefix/bin/ffgl_render" --list-params | head -1 | grep -q '^Zub LedgerGrid \[Z7C2\]' ||
  { echo "the installed ffgl_render did not find the installed plugin" >&2; exit 1; }
"$prefix/bin/ffgl_render" -s 64x36 --frames 2 -o "$prefix/two.png" -q
[ -s "$prefix/two.png" ] || { echo "the installed ffgl_render rendered nothing" >&2; exit 1; }
# The farm front end drives the renderer beside it, not one from the build tree or PATH.
PATH=/usr/bin:/bin "$prefix/bin/ffgl_farm" --version | grep -q "front end of $prefix/bin/ffgl_render\$" ||
  { echo "the installed ffgl_farm does not drive the installed ffgl_render" >&2; exit 1; }
echo "installed tree under a fresh prefix: tools, plugin, manual pages and completion in place"
