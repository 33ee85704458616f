#!/usr/bin/env bash
# Regenerates the pictures of the README from a headless run: one frame of each phase,
# enlarged to 640x480 (each pixel a 2 x 2.4 block, as a 4:3 screen shows it).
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
mkdir -p docs/frames
for item in "${frames[@]}"; do
  k=${item%%:*}
  name=${item#*:}
  # Without metadata (ImageMagick would stamp the time), and a picture whose pixels did not
  # change keeps its file, so git sees no change.
  convert "$work/shots/frame-$k.png" -filter point -resize '640x480!' -strip "$work/$name.png"
  target=docs/frames/$name.png
  if [ -f "$target" ] && [ "$(compare -metric AE "$target" "$work/$name.png" null: 2>&1)" = 0 ]; then
    continue
  fi
  mv "$work/$name.png" "$target"
done
