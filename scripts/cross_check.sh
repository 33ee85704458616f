#!/usr/bin/env bash
# Builds the headless-only configuration for other Debian architectures and checks that each
# one shows the same frames as this machine:
#   scripts/cross_check.sh [ARCH...]    (default: amd64 arm64 armel armhf i386 mips64el mipsel
#                                        ppc64el s390x)
# For each ARCH it fetches that architecture's C and C++ runtime, zlib and libpng as Debian
# packages (apt-get download, with apt's lists and cache kept under build/cross/apt, so the
# machine's own apt state stays as it is) and unpacks them into build/cross/ARCH/sysroot: no
# foreign package is ever installed. clang compiles for the architecture against that sysroot,
# the architecture's binutils link, and qemu-user runs the result (called directly with -L, so
# no binfmt registration is needed). GoogleTest is built for the target from the host's
# /usr/src/googletest; CLI11's headers are the host's.
#
# Then the unit tests run under qemu, and the golden cases (the default run, Escape held, key
# scripts, session replays, the tick word near its wrap, shots and the song file) are compared
# byte for byte with a native build of the same configuration and with tests/fixtures. Each
# architecture's outputs stay in build/cross/ARCH/logs/. One table at the end; the exit status
# is 1 when any architecture failed to build, failed a test or differed.
# CROSS_JOBS sets the build's parallel jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cross=$root/build/cross
jobs=${CROSS_JOBS:-$(nproc)}
all=(amd64 arm64 armel armhf i386 mips64el mipsel ppc64el s390x)
arches=("$@")
if [ ${#arches[@]} -eq 0 ]; then
  arches=("${all[@]}")
fi

# Per architecture: Debian's multiarch name, clang's target and flags (Debian's baseline for
# the architecture), and qemu's name for it.
triple_of() {
  case "$1" in
    amd64) echo x86_64-linux-gnu ;;
    arm64) echo aarch64-linux-gnu ;;
    armel) echo arm-linux-gnueabi ;;
    armhf) echo arm-linux-gnueabihf ;;
    i386) echo i386-linux-gnu ;;
    mips64el) echo mips64el-linux-gnuabi64 ;;
    mipsel) echo mipsel-linux-gnu ;;
    ppc64el) echo powerpc64le-linux-gnu ;;
    s390x) echo s390x-linux-gnu ;;
    *) return 1 ;;
  esac
}
target_of() {
  case "$1" in
    i386) echo i686-linux-gnu ;;
    *) triple_of "$1" ;;
  esac
}
flags_of() {
  case "$1" in
    armel) echo "-march=armv5te -mfloat-abi=soft" ;;
    armhf) echo "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb" ;;
    i386) echo "-march=i686" ;;
    mipsel) echo "-march=mips32r2" ;;
    mips64el) echo "-march=mips64r2" ;;
    *) echo "" ;;
  esac
}
qemu_of() {
  case "$1" in
    amd64) echo qemu-x86_64-static ;;
    arm64) echo qemu-aarch64-static ;;
    armel | armhf) echo qemu-arm-static ;;
    i386) echo qemu-i386-static ;;
    mips64el) echo qemu-mips64el-static ;;
    mipsel) echo qemu-mipsel-static ;;
    ppc64el) echo qemu-ppc64le-static ;;
    s390x) echo qemu-s390x-static ;;
  esac
}
for arch in "${arches[@]}"; do
  triple_of "$arch" >/dev/null || {
    echo "cross_check: unknown architecture '$arch' (known: ${all[*]})" >&2
    exit 2
  }
done

bash scripts/setup.sh cross
mkdir -p "$cross"

# Lists of the architectures asked for, in apt's own folders under build/cross/apt.
apt_dir=$cross/apt
apt_options=(-o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
  -o Dir::State::status=/dev/null -o APT::Sandbox::User=root
  -o APT::Architectures::="$(dpkg --print-architecture)")
for arch in "${arches[@]}"; do
  apt_options+=(-o APT::Architectures::="$arch")
done
runtime_packages=(libc6 libc6-dev linux-libc-dev libgcc-s1 libgcc-12-dev libstdc++6
  libstdc++-12-dev libatomic1 zlib1g zlib1g-dev libpng16-16 libpng-dev)
lists_ready=0
fetch_lists() {
  if [ $lists_ready -eq 0 ]; then
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    apt-get -qq "${apt_options[@]}" update
    lists_ready=1
  fi
}

# build/cross/ARCH/sysroot: the runtime's packages unpacked, CLI11 and GoogleTest added.
make_sysroot() {
  local arch=$1 dir=$cross/$1
  local sysroot=$dir/sysroot
  if [ -f "$sysroot/.complete" ]; then
    return 0
  fi
  fetch_lists
  rm -rf "$sysroot" "$dir/debs" "$dir/googletest"
  mkdir -p "$sysroot" "$dir/debs"
  (cd "$dir/debs" && apt-get -qq "${apt_options[@]}" download "${runtime_packages[@]/%/:$arch}")
  for deb in "$dir"/debs/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
  done
  # Merged /usr, as on an installed Debian 12: the development links in /usr/lib point at
  # libraries that the packages put in /lib.
  for top in lib lib32 lib64 libx32; do
    if [ -d "$sysroot/$top" ] && [ ! -L "$sysroot/$top" ]; then
      mkdir -p "$sysroot/usr/$top"
      cp -a "$sysroot/$top/." "$sysroot/usr/$top/"
      rm -rf "${sysroot:?}/$top"
      ln -s "usr/$top" "$sysroot/$top"
    fi
  done
  # Links to absolute paths (libz.so -> /lib/...) would lead into this machine: made relative.
  find "$sysroot" -type l -lname '/*' | while read -r link; do
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$(readlink "$link")")" "$link"
  done
  # CLI11 is headers and a CMake package alone: the host's serve every architecture.
  mkdir -p "$sysroot/usr/include" "$sysroot/usr/share/cmake"
  cp -r /usr/include/CLI "$sysroot/usr/include/"
  cp -r /usr/share/cmake/CLI11 "$sysroot/usr/share/cmake/"
  # GoogleTest for the target, from the host's sources, installed into the sysroot.
  write_toolchain "$arch"
  cmake -S /usr/src/googletest -B "$dir/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
  cmake --build "$dir/googletest" -j "$jobs" >/dev/null
  DESTDIR=$sysroot cmake --install "$dir/googletest" >/dev/null
  touch "$sysroot/.complete"
}

# qemu and the target's dynamic loader, which runs the program with the sysroot's libraries.
# (qemu's -L would do it too, but it also shows the sysroot in place of /, which breaks the
# outputs' path walks from the root.)
emulator_of() {
  local sysroot=$cross/$1/sysroot triple
  triple=$(triple_of "$1")
  local lib=$sysroot/usr/lib/$triple
  local loader
  loader=$(find "$lib" -maxdepth 1 -name 'ld*.so.[0-9]' | head -n 1)
  echo "$(qemu_of "$1") $loader --library-path $lib"
}

write_toolchain() {
  local arch=$1 dir=$cross/$1
  local sysroot=$dir/sysroot target flags
  target=$(target_of "$arch")
  flags=$(flags_of "$arch")
  mkdir -p "$dir"
  cat >"$dir/toolchain.cmake" <<EOF
# Written by scripts/cross_check.sh: $arch through clang, binutils and qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $arch)
set(CMAKE_SYSROOT $sysroot)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET $target)
set(CMAKE_CXX_COMPILER_TARGET $target)
set(CMAKE_LIBRARY_ARCHITECTURE $(triple_of "$arch"))
set(CMAKE_C_FLAGS_INIT "$flags")
set(CMAKE_CXX_FLAGS_INIT "$flags")
set(CMAKE_CROSSCOMPILING_EMULATOR $(emulator_of "$arch" | tr ' ' ';'))
set(CMAKE_FIND_ROOT_PATH $sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

# The golden cases: name and arguments. Each writes its frame log to NAME.log.
cases=(
  "default|"
  "escape-held|--keys 1:01"
  "keys-one-press|--keys 400:01,401:81"
  "keys-presses|--keys 200:01,201:81,2600:01,2601:81,4000:39,4001:b9"
  "keys-escape-late|--keys 3000:01"
  "keys-space-held|--keys 10:39"
  "keys-every-scene|--keys 100:01,101:81,900:01,901:81,1700:01,1701:81,2500:01,2501:81,3300:01,3301:81"
  "tick-wrap|--tick-base 65500"
  "replay-party|--replay SESSIONS/party.session"
  "replay-no-music|--replay SESSIONS/no-music.session"
  "shots|--shot 1,300,1200,3000,5600 --shot-dir SHOTS"
)

write_sessions() {
  mkdir -p "$1"
  cat >"$1/party.session" <<'EOF'
luminax-session 1
tick-base 40000
music ok
miss 2
miss 700
key 388 01
key 389 81
key 2100 39
key 2102 b9
stop 4200
EOF
  cat >"$1/no-music.session" <<'EOF'
luminax-session 1
tick-base 0
music failed
key 1500 01
key 1501 81
EOF
}

# Runs every golden case with `runner` (the program, or qemu and the program) into `logs`.
run_cases() {
  local logs=$1
  shift
  rm -rf "$logs"
  mkdir -p "$logs"
  write_sessions "$logs/sessions"
  local entry name args
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    args=${entry#*|}
    args=${args//SESSIONS/$logs/sessions}
    args=${args//SHOTS/$logs/shots}
    # shellcheck disable=SC2086
    "$@" --headless $args --frame-log "$logs/$name.log" >"$logs/$name.out" 2>&1 || {
      echo "  the case $name failed: see $logs/$name.out" >&2
      return 1
    }
  done
  "$@" --export-song "$logs/song.mid" >"$logs/song.out" 2>&1 || {
    echo "  the song's export failed: see $logs/song.out" >&2
    return 1
  }
}

# The outputs of one architecture against the native ones and the committed fixtures.
compare_logs() {
  local logs=$1 native=$2 differ=0 entry name
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    cmp -s "$logs/$name.log" "$native/$name.log" || {
      echo "  $name.log differs from the native one" >&2
      differ=1
    }
  done
  for f in "$native"/shots/*.png "$native/song.mid"; do
    cmp -s "$logs/${f#"$native"/}" "$f" || {
      echo "  ${f#"$native"/} differs from the native one" >&2
      differ=1
    }
  done
  for name in default escape-held; do
    cmp -s "$logs/$name.log" "tests/fixtures/headless-$name.log" || {
      echo "  $name.log differs from tests/fixtures/headless-$name.log" >&2
      differ=1
    }
  done
  return $differ
}

# The native reference: this machine's compiler, the same configuration.
echo "== native reference (build/cross/native)"
native=$cross/native
cmake -S . -B "$native/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMINAX_FRONTENDS=headless \
  -DLUMINAX_TESTS=OFF -DLUMINAX_BENCHMARKS=OFF >/dev/null
cmake --build "$native/build" -j "$jobs" --target luminax >/dev/null
run_cases "$native/logs" "$native/build/src/app/luminax"
if ! cmp -s "$native/logs/default.log" tests/fixtures/headless-default.log ||
  ! cmp -s "$native/logs/escape-held.log" tests/fixtures/headless-escape-held.log; then
  echo "cross_check: the native build differs from tests/fixtures" >&2
  exit 1
fi

declare -A built tested equal
failed=0
for arch in "${arches[@]}"; do
  echo "== $arch"
  dir=$cross/$arch
  built[$arch]=no
  tested[$arch]=-
  equal[$arch]=-
  mkdir -p "$dir"
  if ! make_sysroot "$arch" >"$dir/sysroot.txt" 2>&1; then
    echo "  the sysroot could not be made: see build/cross/$arch/sysroot.txt" >&2
    failed=1
    continue
  fi
  write_toolchain "$arch"
  if ! {
    cmake -S . -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMINAX_WERROR=ON \
      -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" -DLUMINAX_FRONTENDS=headless \
      -DLUMINAX_BENCHMARKS=OFF -DLUMINAX_FONT_FILE=/usr/share/consolefonts/cp850-8x8.psf.gz &&
      cmake --build "$dir/build" -j "$jobs"
  } >"$dir/build.txt" 2>&1; then
    echo "  the build failed: see build/cross/$arch/build.txt" >&2
    failed=1
    continue
  fi
  built[$arch]=yes
  if ctest --test-dir "$dir/build" -j "$jobs" --timeout 1200 >"$dir/tests.txt" 2>&1; then
    tested[$arch]=yes
  else
    tested[$arch]=no
    failed=1
    echo "  tests failed: see build/cross/$arch/tests.txt" >&2
  fi
  tested[$arch]="${tested[$arch]} ($(grep -o '[0-9]*% tests passed, [0-9]* tests failed out of [0-9]*' "$dir/tests.txt" || echo 'no count'))"
  read -r -a emulator <<<"$(emulator_of "$arch")"
  if run_cases "$dir/logs" "${emulator[@]}" "$dir/build/src/app/luminax" &&
    compare_logs "$dir/logs" "$native/logs"; then
    equal[$arch]=yes
  else
    equal[$arch]=no
    failed=1
  fi
done

echo
printf '%-12s  %-5s  %-54s  %s\n' architecture built "tests passed" "logs equal"
for arch in "${arches[@]}"; do
  printf '%-12s  %-5s  %-54s  %s\n' "$arch" "${built[$arch]}" "${tested[$arch]}" "${equal[$arch]}"
done
exit $failed
