#!/usr/bin/env bash
# Sets up what is missing, builds a release binary and plays the intro. Options are passed on
# to luminax (for example: scripts/play.sh --fullscreen, or scripts/play.sh --headless).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMINAX_TESTS=OFF \
  -DLUMINAX_BENCHMARKS=OFF >/dev/null
cmake --build build/release --target luminax
exec build/release/src/app/luminax "$@"
