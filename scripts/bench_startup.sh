#!/usr/bin/env bash
# The window's start-up and whole-run figures with the FluidR3_GM SoundFont, on a virtual X
# display: the frames that missed their retrace in a whole run (target 0), the peak resident
# set (target at most 140 MB) and the time from the program's start to its first frame shown
# (target at most 300 ms). Run it on an idle machine; the figures are for reading, not a test.
#
# Usage: scripts/bench_startup.sh [path/to/luminax] [more options for luminax]
# A whole run lasts 86 s; `--keys 1:01` after the path cuts it to a few seconds. Without a
# sound card SDL's dummy audio driver plays the song (set SDL_AUDIODRIVER to choose another).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
binary=$(realpath "${1:-$root/build/release/src/app/luminax}")
shift || true
soundfont=${LUMINAX_BENCH_SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
if [ ! -x "$binary" ]; then
  echo "bench_startup: no program at $binary; build it first (scripts/play.sh builds it)" >&2
  exit 1
fi
[ -r "$soundfont" ] || { echo "bench_startup: no SoundFont at $soundfont (fluid-soundfont-gm)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "bench_startup: Xvfb is not installed (scripts/setup.sh)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb writes its display number once it takes clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "bench_startup: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=":$(head -n1 "$work/display")"

(cd "$work" && DISPLAY=$display SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} \
  "$binary" --soundfont "$soundfont" --stats "$@" >"$work/stats.txt" 2>"$work/stderr.txt") || {
  echo "bench_startup: the run failed:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
if [ -s "$work/stderr.txt" ]; then
  echo "bench_startup: the run said (the figures may not hold the music):" >&2
  cat "$work/stderr.txt" >&2
fi

field() { sed -n "s/^$1: *//p" "$work/stats.txt"; }
missed=$(field 'missed their retrace')
first=$(field 'first frame shown' | awk '{print $1}')
peak=$(field 'peak resident set' | awk '{print $1}')
retraces=$(field 'retraces elapsed')
printf '%-28s %-28s %s\n' "figure" "measured" "target"
printf '%-28s %-28s %s\n' "retraces elapsed" "$retraces" "6002 in a whole run"
printf '%-28s %-28s %s\n' "missed their retrace" "$missed" "0"
printf '%-28s %-28s %s\n' "peak resident set" "$peak MB" "<= 140 MB"
printf '%-28s %-28s %s\n' "first frame shown" "$first ms after start" "<= 300 ms"
