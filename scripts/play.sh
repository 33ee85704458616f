#!/usr/bin/env bash
# Sets up what is missing, builds a release binary and plays the intro. Options are passed on
# to luminax (for example: scripts/play.sh --fullscreen, or scripts/play.sh --headless). The
# build happens in the repository; the program runs in the caller's folder, so relative paths
# (a frame log, shots, F12 pictures) land where the caller is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMINAX_TESTS=OFF \
  -DLUMINAX_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build/release" --target luminax >&2
exec "$root/build/release/src/app/luminax" "$@"
