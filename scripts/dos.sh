#!/usr/bin/env bash
# Builds the intro as a DOS program, build/dos/LUMINAX.COM, and our resident MIDI player,
# build/dos/PLAYMIDI.EXE, and runs them in DOSBox.
#
#   scripts/dos.sh           build, then run the intro in DOSBox from a C: drive in a scratch
#                            folder (removed afterwards), with the player at
#                            C:\ULTRASND\PLAYMIDI.EXE and DOSBox's MPU-401 in UART mode, so the
#                            song plays through DOSBox's MIDI output where the machine has one;
#                            the intro ends by restarting the machine, which closes DOSBox
#   scripts/dos.sh --build   only build
#
# Installs what is missing first (scripts/setup.sh: g++-multilib, dosbox, libunicorn-dev and
# the host tools that generate the font table and the song).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_only=0
case "${1:-}" in
  "") ;;
  --build) build_only=1 ;;
  *) echo "usage: scripts/dos.sh [--build]" >&2; exit 2 ;;
esac

bash "$root/scripts/setup.sh" dos
# The host build makes the generated sources (font table, song) and the DOS project from them.
cmake -S "$root" -B "$root/build/dos-host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMINAX_TESTS=OFF \
  -DLUMINAX_BENCHMARKS=OFF -DLUMINAX_DOS_DIR_OVERRIDE="$root/build/dos" >/dev/null
cmake --build "$root/build/dos-host" --target luminax_dos >&2
com="$root/build/dos/LUMINAX.COM"
echo "$com ($(stat -c %s "$com") bytes), $root/build/dos/PLAYMIDI.EXE ($(stat -c %s "$root/build/dos/PLAYMIDI.EXE") bytes)" >&2
if [ "$build_only" -eq 1 ]; then
  exit 0
fi

drive="$(mktemp -d)"
trap 'rm -rf "$drive"' EXIT
cp "$com" "$drive/LUMINAX.COM"
mkdir "$drive/ULTRASND"
cp "$root/build/dos/PLAYMIDI.EXE" "$drive/ULTRASND/PLAYMIDI.EXE"
printf '[midi]\nmpu401=uart\nmididevice=default\n' > "$drive/dosbox.conf"
dosbox -conf "$drive/dosbox.conf" -noconsole -c "mount c \"$drive\"" -c "c:" -c "LUMINAX.COM" \
  -c "exit"
