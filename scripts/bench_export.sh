#!/usr/bin/env bash
# Compares the time of a whole `luminax --record` with the time the encoder alone takes on the
# same frames and sound. A stand-in for ffmpeg first keeps the raw streams and the command
# line of one export; then the real ffmpeg encodes those streams from files with the same
# arguments, and a real export runs. The export should take at most about 1.1 times the
# encoder alone: drawing the frames and rendering the song must keep ahead of the encoder.
#
# Usage: scripts/bench_export.sh [mp4|mkv] [1600x1200|960x720|320x200] [path/to/luminax] [OPTION...]
# (options after the program go to each export, for example --record-quality 18)
# The raw streams need about 1.2 GB of room in ${TMPDIR:-/tmp} at any size: the export sends
# the 320 x 200 picture and ffmpeg scales it.
set -euo pipefail
cd "$(dirname "$0")/.."
ext=${1:-mkv}
size=${2:-320x200}
binary=$(realpath "${3:-build/release/src/app/luminax}")
if [ ! -x "$binary" ]; then
  echo "bench_export: no program at $binary; build it first (scripts/play.sh builds it)" >&2
  exit 1
fi
command -v ffmpeg >/dev/null || { echo "bench_export: ffmpeg is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/ffmpeg" <<STAND_IN
#!/bin/sh
printf '%s\n' "\$@" > "$work/args.txt"
cat <&3 > "$work/video.raw" &
cat <&4 > "$work/audio.raw"
wait
STAND_IN
chmod +x "$work/bin/ffmpeg"

seconds() { # runs "$@" and prints the wall-clock seconds it took
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }' 
}

(cd "$work" && PATH="$work/bin:$PATH" "$binary" --record "capture.$ext" --record-size "$size" --quiet "${@:4}" >/dev/null)
mapfile -t args <"$work/args.txt"
for i in "${!args[@]}"; do
  case ${args[$i]} in
    pipe:3) args[$i]="file:$work/video.raw" ;;
    pipe:4) args[$i]="file:$work/audio.raw" ;;
  esac
done
last=$((${#args[@]} - 1))
args[$last]="file:$work/alone.$ext"

alone=$(seconds ffmpeg "${args[@]}")
rm -f "$work/video.raw" "$work/audio.raw" "$work/alone.$ext"
full=$(cd "$work" && seconds "$binary" --record "full.$ext" --record-size "$size" --quiet "${@:4}")
echo "export $ext $size: encoder alone ${alone} s, luminax --record ${full} s," \
  "ratio $(awk -v a="$alone" -v f="$full" 'BEGIN { printf "%.2f", f / a }')"
