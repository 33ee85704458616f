#!/usr/bin/env bash
# Regenerates the pictures of the README from headless runs: one frame of each phase, and each
# x-ray view of one frame of the lit swarm, enlarged to 640x480 (each pixel a 2 x 2.4 block, as
# a 4:3 screen shows it; the grid of all four views a 1 x 1.2 block).
# Usage: scripts/readme_frames.sh [path/to/luminax]
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/release/src/app/luminax}
if [ ! -x "$binary" ]; then
  echo "readme_frames: no program at $binary; build it first (scripts/play.sh builds it)" >&2
  exit 1
fi
binary=$(realpath "$binary")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# presentation:name
frames=(1:prompt 4:titles 300:opening 1200:swarm 2300:quad 3300:lit-swarm 4300:credits 5672:reset)
shots=$(printf '%s\n' "${frames[@]}" | cut -d: -f1 | paste -sd,)
(cd "$work" && "$binary" --headless --shot "$shots" --shot-dir shots)
# The views of one presentation of the lit swarm.
view_frame=3300
views=(work background light palette all)
for view in "${views[@]}"; do
  (cd "$work" && "$binary" --headless --shot "$view_frame" --view "$view" --shot-dir "view-$view")
done
mkdir -p docs/frames
# Without metadata (ImageMagick would stamp the time), and a picture whose pixels did not
# change keeps its file, so git sees no change.
place() {
  local source=$1 name=$2
  convert "$source" -filter point -resize '640x480!' -strip "$work/$name.png"
  local target=docs/frames/$name.png
  if [ -f "$target" ] && [ "$(compare -metric AE "$target" "$work/$name.png" null: 2>&1)" = 0 ]; then
    return
  fi
  mv "$work/$name.png" "$target"
}
for item in "${frames[@]}"; do
  place "$work/shots/frame-${item%%:*}.png" "${item#*:}"
done
for view in "${views[@]}"; do
  place "$work/view-$view/frame-$view_frame.png" "view-$view"
done
