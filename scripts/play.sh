#!/usr/bin/env bash
# Installs what playing needs (scripts/setup.sh play), builds a release binary and plays the
# intro. Options are passed on to luminax (for example: scripts/play.sh --fullscreen, or
# scripts/play.sh --headless). The build happens in the repository; the program runs in the
# caller's folder, so relative paths (a frame log, shots, F12 pictures) land where the caller
# is. The build says nothing unless it fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh" play
build="$root/build/release"
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMINAX_TESTS=OFF \
         -DLUMINAX_BENCHMARKS=OFF && cmake --build "$build" -j "$jobs" --target luminax; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "play: the build failed (the lines above say why)" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec "$build/src/app/luminax" "$@"
