#!/usr/bin/env bash
# Installs, from Debian 12 packages, whatever this machine lacks to build, run and test Luminax.
# Quick when everything is present: it asks dpkg first and only calls apt-get for what is missing.
set -euo pipefail

packages=(
  # toolchain and build
  g++ cmake ninja-build pkg-config git clang-format
  # libraries
  libsdl2-dev libfluidsynth-dev libglib2.0-dev zlib1g-dev libpng-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the 8x8 PC font the text is drawn from, and a General MIDI SoundFont
  console-data fluid-soundfont-gm
  # video export
  ffmpeg
  # tests: a virtual X display, key presses, window screenshots, manual-page and desktop checks
  xvfb xdotool x11-apps imagemagick man-db groff-base desktop-file-utils xauth
  # the busy-machine run of the suite (scripts/test_busy.sh)
  stress-ng
  # the DOS program: its 16-bit compiler, the emulated PC of its tests, and DOSBox
  g++-multilib libunicorn-dev dosbox
  # packaging, and its checks: lintian on the .deb, appstreamcli on the metainfo file
  dpkg-dev file lintian appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# console-data asks about keymaps when installed interactively; the answer does not matter here.
echo 'console-data console-data/keymap/policy select Don'"'"'t touch keymap' | "${sudo[@]}" debconf-set-selections 2>/dev/null || true
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
