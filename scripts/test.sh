#!/usr/bin/env bash
# Sets up what is missing (scripts/setup.sh test; the page's tools through scripts/web.sh),
# builds everything with warnings as errors and runs the whole test
# suite twice: on the release build, and on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer. Also checks the formatting of the sources, and the headless
# build on a big-endian and a 32-bit architecture (scripts/cross_check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
jobs=$(nproc)

echo "== formatting"
mapfile -t sources < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tools/*.cpp' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 2>/dev/null || true)
if [ ${#sources[@]} -gt 0 ]; then
  clang-format --dry-run -Werror "${sources[@]}"
fi

echo "== release build"
cmake -S . -B build/test-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMINAX_WERROR=ON >/dev/null
cmake --build build/test-release -j "$jobs"
ctest --test-dir build/test-release --output-on-failure -j "$jobs"

echo "== other architectures: s390x (big-endian) and i386 (32-bit), under qemu-user"
# All nine Debian architectures: scripts/cross_check.sh with no argument (docs/cross.md).
CROSS_JOBS="$jobs" bash scripts/cross_check.sh s390x i386

echo "== sanitizer build"
cmake -S . -B build/test-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMINAX_WERROR=ON \
  -DLUMINAX_SANITIZE=ON -DLUMINAX_BENCHMARKS=OFF >/dev/null
cmake --build build/test-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
  ctest --test-dir build/test-sanitize --output-on-failure -j "$jobs"

echo "== web page (emscripten build, headless Chromium)"
bash scripts/web.sh --build
(cd web && node --test test/*.test.mjs)
