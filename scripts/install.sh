#!/usr/bin/env bash
# Builds the Debian package and installs it with apt: as root directly, otherwise through sudo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh" package
cmake -S "$root" -B "$root/build/package" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLUMINAX_TESTS=OFF -DLUMINAX_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build/package" --target package
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
deb=("$root"/build/package/luminax_*_"$(dpkg --print-architecture)".deb)
"${sudo[@]}" apt-get install -y "${deb[0]}"
