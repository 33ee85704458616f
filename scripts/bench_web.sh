#!/usr/bin/env bash
# Speed of the browser build in headless Chromium: the ?headless run against the native
# --headless run, and the live page's rate and missed retraces.
# Usage: scripts/bench_web.sh [SECONDS of the live page, default 20] [RUNS, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/web.sh --build
cd web && exec node bench.mjs "$@"
