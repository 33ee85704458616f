#!/usr/bin/env bash
# The page's song measured as the window's is: song_report on index.html?render-song, the
# whole song and each part alone rendered by the page's own synthesizer in Debian's Chromium,
# headless; then the window's offline render with TimGM6mb (the page's SoundFont) and with
# FluidR3_GM (the window's usual one) beside it.
# Usage: scripts/song_page_report.sh [--full] [--keep DIR]
#   --full      the whole of each report, not only its loudness, true peak and lead lines
#   --keep DIR  leaves the page's renders (song.wav, part-N.wav) and the parts in DIR
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/song_page_report.sh [--full] [--keep DIR]" >&2; exit 2; }
full=0
keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --full) full=1 ;;
    --keep)
      [ $# -ge 2 ] || usage
      keep=$2
      shift
      ;;
    *) usage ;;
  esac
  shift
done

bash scripts/web.sh --build
report=build/web/native/tools/song_report
song=build/web/site/song.mid
soundfonts=/usr/share/sounds/sf2
if [ -n "$keep" ]; then
  mkdir -p -- "$keep"
  dir=$(cd -- "$keep" && pwd)
else
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
fi

"$report" "$song" --write-parts "$dir"
(cd web && node song_render.mjs "$dir")

show() {
  echo "== $1"
  shift
  if [ "$full" -eq 1 ]; then
    "$report" "$song" "$@"
  else
    "$report" "$song" "$@" | grep -E '^  (integrated|the lead within)'
  fi
}
show "the page: index.html?render-song (FluidSynth as WebAssembly, TimGM6mb)" --renders "$dir"
show "the window's offline render, TimGM6mb" --soundfont "$soundfonts/TimGM6mb.sf2"
show "the window's offline render, FluidR3_GM" --soundfont "$soundfonts/FluidR3_GM.sf2"
