#!/usr/bin/env bash
# Installs, from Debian 12 packages, whatever this machine lacks for one of three jobs:
#   scripts/setup.sh play     what building, playing and exporting need (scripts/play.sh runs it)
#   scripts/setup.sh package  that and what building the Debian package needs (scripts/install.sh)
#   scripts/setup.sh test     that and the test, benchmark and packaging tools (scripts/test.sh);
#                             also what it does with no argument
#   scripts/setup.sh cross    the cross compilers and qemu-user of scripts/cross_check.sh
# The browser build (scripts/web.sh) installs its own on top. Quick when everything is present:
# it asks dpkg once and only calls apt-get for what is missing. Silent unless it installs.
set -euo pipefail

play_packages=(
  # toolchain and build
  g++ cmake ninja-build pkg-config
  # libraries
  libsdl2-dev libfluidsynth-dev libglib2.0-dev zlib1g-dev libpng-dev libcli11-dev
  # the 8x8 PC font the text is drawn from, and the General MIDI SoundFont the window is tuned to
  console-data fluid-soundfont-gm
  # video export
  ffmpeg
)

package_packages=(
  # CPack's Debian generator: dpkg-shlibdeps for the libraries, file to find the binaries
  dpkg-dev file
)

test_packages=(
  # sources: formatting checks and the file list
  git clang-format
  # the suite and the benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # window runs: a virtual X display, key presses, window screenshots
  xvfb xauth xdotool x11-apps imagemagick
  # the manual page and the desktop entry
  man-db groff-base desktop-file-utils
  # the busy-machine run of the suite (scripts/test_busy.sh)
  stress-ng
  # the package's checks: lintian on the .deb, appstreamcli on the metainfo file
  lintian appstream
)

dos_packages=(
  # the DOS program: its 16-bit compiler, the emulated PC of its tests, and DOSBox
  g++-multilib libunicorn-dev dosbox
)

cross_packages=(
  # scripts/cross_check.sh: the headless build's own needs, clang for every target, each
  # target's binutils (lld has no s390x), qemu-user to run what they make, GoogleTest's
  # sources to build it for each target; the targets' libraries are unpacked, never installed
  g++ cmake ninja-build zlib1g-dev libpng-dev libcli11-dev console-data
  clang googletest qemu-user-static
  binutils-x86-64-linux-gnu binutils-aarch64-linux-gnu binutils-arm-linux-gnueabi
  binutils-arm-linux-gnueabihf binutils-i686-linux-gnu binutils-mips64el-linux-gnuabi64
  binutils-mipsel-linux-gnu binutils-powerpc64le-linux-gnu binutils-s390x-linux-gnu
)

# Tests of other targets add their lists here, each in its own array.

case "${1:-}" in
  play) packages=("${play_packages[@]}") ;;
  package) packages=("${play_packages[@]}" "${package_packages[@]}") ;;
  dos) packages=("${play_packages[@]}" "${dos_packages[@]}") ;;
  cross) packages=("${cross_packages[@]}") ;;
  test | '') packages=("${play_packages[@]}" "${package_packages[@]}" "${test_packages[@]}"
    "${dos_packages[@]}" "${cross_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh play|package|dos|cross|test" >&2; exit 2 ;;
esac

# One dpkg-query for all: it prints a line for every package it knows and complains of the rest.
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null |
  awk '$1 == "ii" { print $2 }' | sed 's/:.*//' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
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

# Another apt or dpkg (an unattended upgrade, a software centre) may hold the package system's
# locks: wait a while for them, saying so once, and when they stay held, say what to do.
lock_wait_s=${LUMINAX_APT_LOCK_WAIT_S:-300}
lock_told=0
apt_get() {
  local said status deadline=$((SECONDS + lock_wait_s))
  said=$(mktemp)
  while :; do
    status=0
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=5 "$@" 2>"$said" || status=$?
    if [ "$status" -eq 0 ] || ! grep -qiE 'could not get lock|unable to (acquire|lock)' "$said"; then
      break
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      cat "$said" >&2
      echo "setup: another program has held the package system's lock for ${lock_wait_s} s" \
        "(ps -C apt,apt-get,dpkg shows it); let it finish, then run this again" >&2
      rm -f "$said"
      return "$status"
    fi
    if [ "$lock_told" -eq 0 ]; then
      echo "setup: waiting for another program to finish with the package system" >&2
      lock_told=1
    fi
    sleep 5
  done
  cat "$said" >&2
  rm -f "$said"
  return "$status"
}
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
