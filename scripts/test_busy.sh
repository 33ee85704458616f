#!/usr/bin/env bash
# Runs the release test suite three times in a row with every core also busy (stress-ng), the
# way a loaded CI machine would run it. Builds build/test-release first, as scripts/test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
jobs=$(nproc)
cmake -S . -B build/test-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMINAX_WERROR=ON >/dev/null
cmake --build build/test-release -j "$jobs"
stress-ng --cpu "$jobs" --timeout 3600s >/dev/null 2>&1 &
stress=$!
trap 'kill "$stress" 2>/dev/null || true' EXIT
for round in 1 2 3; do
  echo "== round $round of 3, with $jobs busy cores"
  ctest --test-dir build/test-release -j "$jobs" --output-on-failure
done
