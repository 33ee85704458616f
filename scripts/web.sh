#!/usr/bin/env bash
# Builds Luminax for the browser into build/web/site/ and serves it on http://127.0.0.1:8080/
# (--port N: on port N; --build: only builds). The build says nothing unless it fails. Installs what is missing first: Debian's emscripten,
# chromium, nodejs, npm and the SoundFont, then the npm packages that web/package-lock.json pins.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/web.sh [--build | --port N]" >&2; exit 2; }
build_only=0
port=8080
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build_only=1 ;;
    --port)
      [ $# -ge 2 ] || usage
      port=$2
      shift
      ;;
    --port=*) port=${1#--port=} ;;
    *) usage ;;
  esac
  shift
done
# A port is 1 to 65535 in plain digits.
if ! [[ $port =~ ^[1-9][0-9]{0,4}$ ]] || [ "$port" -gt 65535 ]; then
  echo "web: --port: '$port' is not a port number from 1 to 65535" >&2
  exit 2
fi

bash scripts/setup.sh play

# --- Debian packages of the web build (npm counts as present when node brings its own)
packages=(emscripten chromium nodejs timgm6mb-soundfont)
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "web: installing ${missing[*]}" >&2
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- npm packages, exactly as locked; no browser is ever downloaded
export PUPPETEER_SKIP_DOWNLOAD=1 PUPPETEER_SKIP_CHROME_DOWNLOAD=1 PUPPETEER_SKIP_CHROME_HEADLESS_SHELL_DOWNLOAD=1
if [ ! -f web/node_modules/.package-lock.json ] ||
   [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

# --- the generated sources and the still frame, from a native build (with song_report, which
# measures the page's song in its tests and scripts/song_page_report.sh)
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S . -B build/web/native -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMINAX_TESTS=OFF \
  -DLUMINAX_BENCHMARKS=OFF >/dev/null
cmake --build build/web/native -j "$jobs" --target generated_sources luminax synth_settings song_report \
  >/dev/null

# --- the intro as WebAssembly (Debian's emscripten needs Node to find its acorn module)
export NODE_PATH=/usr/share/nodejs
# emcmake names the command it runs on stderr: kept back unless the build fails.
log=$(mktemp)
if ! { emcmake cmake -S web -B build/web/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DLUMINAX_GENERATED_DIR="$PWD/build/web/native/generated" &&
       cmake --build build/web/wasm -j "$jobs"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "web: the WebAssembly build failed (the lines above say why)" >&2
  exit 1
fi
rm -f "$log"

# --- the site: static files only
site=build/web/site
synth=web/node_modules/js-synthesizer
rm -rf "$site.new"
mkdir -p "$site.new"
cp web/site/* "$site.new/"
cp build/web/wasm/luminax.js build/web/wasm/luminax.wasm build/web/wasm/limiter.wasm "$site.new/"
# The window's synthesizer settings, with the levels of the page's SoundFont, and the song.
build/web/native/tools/synth_settings TimGM6mb.sf2 >"$site.new/synth_settings.json"
cp build/web/native/generated/luminax.mid "$site.new/song.mid"
cp "$synth/dist/js-synthesizer.min.js" "$site.new/js-synthesizer.js"
cp "$synth/dist/js-synthesizer.worklet.min.js" "$site.new/js-synthesizer.worklet.js"
cp "$synth/externals/libfluidsynth-2.4.6.js" "$site.new/libfluidsynth.js"
cp "$synth/externals/LICENSE.fluidsynth.txt" "$site.new/LICENSE.fluidsynth.txt"
cp "$synth/LICENSE" "$site.new/LICENSE.js-synthesizer.txt"
cp /usr/share/sounds/sf2/TimGM6mb.sf2 "$site.new/soundfont.sf2"
cp /usr/share/doc/timgm6mb-soundfont/copyright "$site.new/LICENSE.soundfont.txt"
# The still frame before the click: the opening, presentation 300 of the run.
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
(cd "$shots" && "$OLDPWD/build/web/native/src/app/luminax" --headless --shot 300 --shot-dir . >/dev/null)
cp "$shots/frame-300.png" "$site.new/still.png"
rm -rf "$site"
mv "$site.new" "$site"
if [ "$build_only" -eq 1 ]; then
  exit 0
fi
exec node web/serve.mjs "$site" "$port"
