#!/bin/sh
# Renders the pictures the README shows into docs/, with the built tool and plugin:
#   tools/render_docs_pictures.sh [BUILD_DIR]   (default: build)
# The built-in performer at 640x360, 30 fps, flattened onto a dark grey, with Background 1 so the sheet
# fills the frame around the figure. Each still is the frame at 3.2 s, when the performer runs and is
# about to stop dead.
set -eu
build="${1:-build}"
render="$build/ffgl_render"
cd "$(dirname "$0")/.."
background="#1e2226"
still() {
  name="$1"
  shift
  "$render" -q -y -s 640x360 -t 3.2 --background "$background" --set Background=1 -o "docs/$name.png" "$@"
}
"$render" -q -y -s 640x360 -t 6 --background "$background" --set Background=1 --set "Cell W=40" \
  --set Material=Digital -o docs/performer.mp4 --sheet docs/performer-sheet.png
rm -f docs/performer.mp4
still look-defaults
still look-person-motion --set Scope=Person --set "Motion Mode=Motion"
still look-studio-3d --set "Studio 3D=1"
still look-volume-3d --set "Volume 3D=1"
still look-no-headers --set Headers=off
still look-wide-cells --set "Cell W=160" --set "Cell H=40"
# Debris, one still per material, put together as one sheet (Fragment, Solid, Leaf Paper, Water, Viscous
# on top; Gas Fire, Light, Sparks, Sand Dust, Digital below): Person scope (at "Full Frame" the mask has
# no outline, so no piece is born), "Debris" 1, at 2.6 s while the performer runs.
stills_dir=$(mktemp -d)
trap 'rm -rf "$stills_dir"' EXIT
stills=""
n=0
for material in Fragment Solid "Leaf Paper" Water Viscous "Gas Fire" Light Sparks "Sand Dust" Digital; do
  "$render" -q -y -s 320x180 -t 2.6 --background "$background" --set Scope=Person --set Debris=1 \
    --set "Material=$material" -o "$stills_dir/$n.png"
  stills="$stills -i $stills_dir/$n.png"
  n=$((n + 1))
done
# shellcheck disable=SC2086
ffmpeg -loglevel error -y $stills \
  -filter_complex "[0][1][2][3][4]hstack=5[top];[5][6][7][8][9]hstack=5[bottom];[top][bottom]vstack" \
  docs/debris-materials.png
