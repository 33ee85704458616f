#!/usr/bin/env bash
# Builds the intro as a DOS program, build/dos/LUMINAX.COM, and our resident MIDI player,
# build/dos/PLAYMIDI.EXE, and runs them in DOSBox.
#
#   scripts/dos.sh           build, then run the intro in DOSBox from a C: drive in a scratch
#                            folder (removed afterwards), with the player at
#                            C:\ULTRASND\PLAYMIDI.EXE and DOSBox's MPU-401 in UART mode, so the
#                            song plays through DOSBox's MIDI output where the machine has one;
#                            the picture 4:3 in a window of 1280 x 960, as the other front ends
#                            show it; the intro ends by restarting the machine, which closes
#                            DOSBox
#   scripts/dos.sh --build   only build
#
# Installs what is missing first (scripts/setup.sh: g++-multilib, dosbox, libunicorn-dev and
# the host tools that generate the font table and the song). Prints nothing unless something
# fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_only=0
case "${1:-}" in
  "") ;;
  --build) build_only=1 ;;
  *) echo "usage: scripts/dos.sh [--build]" >&2; exit 2 ;;
esac

bash "$root/scripts/setup.sh" dos
# The host build makes the generated sources (font table, song) and the DOS project from them;
# its output is shown only when it fails.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$root/build/dos-host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLUMINAX_TESTS=OFF -DLUMINAX_BENCHMARKS=OFF -DLUMINAX_DOS_DIR_OVERRIDE="$root/build/dos" &&
  cmake --build "$root/build/dos-host" --target luminax_dos; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "dos: the build failed" >&2
  exit 1
fi
if [ "$build_only" -eq 1 ]; then
  exit 0
fi

drive="$(mktemp -d)"
dosbox_pid=""
# DOSBox ends first, then its C: drive goes: a signal must not pull the folder from under it.
finish() {
  if [ -n "$dosbox_pid" ]; then
    kill -TERM "$dosbox_pid" 2>/dev/null || true
    wait "$dosbox_pid" 2>/dev/null || true
  fi
  rm -rf "$drive" "$log"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cp "$root/build/dos/LUMINAX.COM" "$drive/LUMINAX.COM"
mkdir "$drive/ULTRASND"
cp "$root/build/dos/PLAYMIDI.EXE" "$drive/ULTRASND/PLAYMIDI.EXE"
# 4:3 (aspect correction) in a window of 1280 x 960, which needs an output that scales; the
# fastest CPU from the start, since DOSBox's slow start under cycles=auto makes the player's
# set-up late.
cat >"$drive/dosbox.conf" <<'CONF'
[sdl]
windowresolution=1280x960
output=opengl
[render]
aspect=true
[cpu]
cycles=max
[midi]
mpu401=uart
mididevice=default
CONF
dosbox -conf "$drive/dosbox.conf" -noconsole -c "mount c \"$drive\"" -c "c:" -c "LUMINAX.COM" \
  -c "exit" &
dosbox_pid=$!
status=0
wait "$dosbox_pid" || status=$?
dosbox_pid=""
exit "$status"
