#!/usr/bin/env bash
# check_package.sh CPACK CPACK_CONFIG WORK_DIR
#
# Builds the Debian package from a build tree with CPack, then checks it as a user would meet
# it: the file name and version, the files it installs, its dependencies, the manual page
# (rendered without a warning), the desktop entry (valid), the icons, the copyright file and
# changelog, the AppStream metainfo (valid), the packaged program's --version against the
# package's version, and lintian's verdict on the whole package (no error, no warning).
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: check_package.sh CPACK CPACK_CONFIG WORK_DIR" >&2
  exit 2
fi
cpack=$1
config=$2
work=$3

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in dpkg-deb dpkg-shlibdeps dpkg-parsechangelog man desktop-file-validate file lintian appstreamcli; do
  command -v "$tool" >/dev/null || { echo "check_package: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"
if ! "$cpack" --config "$config" -G DEB -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi

debs=("$work"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one .deb in $work, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
name=$(field Package)
version=$(field Version)
upstream_version=${version%-*}  # without the Debian revision
arch=$(field Architecture)
[ "$name" = luminax ] || fail "Package is '$name'"
[ "$arch" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$arch'"
[ "$(basename "$deb")" = "luminax_${version}_${arch}.deb" ] ||
  fail "file name $(basename "$deb") is not luminax_${version}_${arch}.deb"
[ "$(field Section)" = games ] || fail "Section is '$(field Section)'"
[ "$(field Recommends)" = fluid-soundfont-gm ] || fail "Recommends is '$(field Recommends)'"

# Depends: the SoundFont alternative as written, and the libraries the program links.
depends=$(field Depends)
for wanted in 'timgm6mb-soundfont | fluid-soundfont-gm' libsdl2-2.0-0 libfluidsynth libpng16 libc6; do
  case ", $depends," in
    *", $wanted"*) ;;
    *) fail "Depends lacks '$wanted': $depends" ;;
  esac
done

# The files, with the modes and owners Debian expects.
listing=$(dpkg-deb -c "$deb")
expect_file() {  # PATH MODE
  local line
  line=$(awk -v p="./$1" '$6 == p' <<<"$listing")
  if [ -z "$line" ]; then
    fail "the package holds no $1"
    return
  fi
  [ "$(awk '{print $1, $2}' <<<"$line")" = "$2 root/root" ] || fail "$1 is listed as: $line"
}
expect_file usr/games/luminax -rwxr-xr-x
expect_file usr/share/man/man6/luminax.6.gz -rw-r--r--
expect_file usr/share/applications/luminax.desktop -rw-r--r--
expect_file usr/share/icons/hicolor/256x256/apps/luminax.png -rw-r--r--
expect_file usr/share/icons/hicolor/64x64/apps/luminax.png -rw-r--r--
expect_file usr/share/doc/luminax/copyright -rw-r--r--
expect_file usr/share/doc/luminax/changelog.Debian.gz -rw-r--r--
expect_file usr/share/metainfo/luminax.metainfo.xml -rw-r--r--
# Nothing in /usr/bin: a game lives in /usr/games.
[ -z "$(awk '$6 ~ /^\.\/usr\/bin\// {print $6}' <<<"$listing")" ] || fail "the package puts files in /usr/bin"
# The description tells the picture as it is.
grep -q 'ring-shaped stars' <<<"$(field Description)" || fail "the description does not tell the swarm's stars"
# Nothing outside /usr, and nothing of a build (headers, static libraries) in it.
stray=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | grep -Ev '^\./usr/' || true)
stray+=$(awk '{print $6}' <<<"$listing" | grep -E '^\./usr/include/|\.a$' || true)
[ -z "$stray" ] || fail "the package holds files it should not: $stray"

root=$work/root
dpkg-deb -x "$deb" "$root"

# The manual page: compressed without a time stamp, and it renders without a warning.
manpage=$root/usr/share/man/man6/luminax.6.gz
gzip -t "$manpage" || fail "the manual page is not a valid gzip file"
[ "$(od -An -tu4 -j4 -N4 "$manpage" | tr -d ' ')" = 0 ] || fail "the manual page's gzip header has a time stamp"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l --warnings -E UTF-8 "$manpage" 2>&1 >/dev/null || echo "man failed")
[ -z "$warnings" ] || fail "the manual page renders with warnings: $warnings"
page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$manpage" 2>/dev/null | col -b)
for section in SYNOPSIS OPTIONS KEYS FILES ENVIRONMENT 'EXIT STATUS' COPYRIGHT; do
  grep -qx "$section" <<<"$page" || fail "the manual page has no $section section"
done
# Every option the program accepts is described.
options=$("$root/usr/games/luminax" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
for option in $options; do
  grep -qE -- "^ +(-[a-z], )?$option( |\[|$)" <<<"$page" || fail "the manual page does not describe $option"
done

# The desktop entry.
desktop=$root/usr/share/applications/luminax.desktop
if ! problems=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$problems" ]; then
  fail "desktop-file-validate: $problems"
fi
for key in Exec=luminax Icon=luminax Terminal=false; do
  grep -qx "$key" "$desktop" || fail "the desktop entry lacks $key"
done

# The icons are pictures of their sizes.
for size in 256 64; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/luminax.png
  [ -f "$icon" ] || continue
  file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "$icon is: $(file -b "$icon")"
done

# The copyright file: Debian's machine-readable format, the program under GPL-2+ and the glyphs
# under console-data's GPL-2, each licence named in a Files paragraph spelled out in its own.
copyright=$root/usr/share/doc/luminax/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file does not start with the Format line"
# One line per paragraph: its Files value (or "-" for a licence paragraph) and its License name.
paragraphs=$(awk -v RS= -F'\n' '{
    files = "-"; licence = ""
    for (i = 1; i <= NF; i++) {
      if ($i ~ /^Files: /) files = substr($i, 8)
      if ($i ~ /^License: /) licence = substr($i, 10)
    }
    if (licence != "") print files "|" licence
  }' "$copyright")
for wanted in '*|GPL-2+' 'generated/font_table.cpp|GPL-2'; do
  grep -qxF "$wanted" <<<"$paragraphs" || fail "the copyright file has no paragraph 'Files: ${wanted%|*}' under ${wanted#*|}"
done
for licence in $(awk -F'|' '$1 != "-" {print $2}' <<<"$paragraphs" | sort -u); do
  grep -qxF -- "-|$licence" <<<"$paragraphs" || fail "the copyright file does not spell out the licence $licence"
done
grep -q 'either version 2 of the License, or (at your option) any later' "$copyright" ||
  fail "the copyright file's GPL-2+ text lacks the 'or any later version' grant"
grep -q '/usr/share/common-licenses/GPL-2\.$' "$copyright" ||
  fail "the copyright file does not point to /usr/share/common-licenses/GPL-2"

# The changelog: compressed without a time stamp, its newest entry the package's version.
changelog=$root/usr/share/doc/luminax/changelog.Debian.gz
gzip -t "$changelog" || fail "the changelog is not a valid gzip file"
[ "$(od -An -tu4 -j4 -N4 "$changelog" | tr -d ' ')" = 0 ] || fail "the changelog's gzip header has a time stamp"
zcat "$changelog" >"$work/changelog"
entry_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1) || entry_version="unreadable: $entry_version"
[ "$entry_version" = "$version" ] || fail "the changelog's newest entry is $entry_version, the package is $version"

# The AppStream metainfo: valid, this version's release, and the desktop entry and icon it names.
metainfo=$root/usr/share/metainfo/luminax.metainfo.xml
if ! report=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
  fail "appstreamcli validate: $report"
fi
grep -q "<release version=\"$upstream_version\"" "$metainfo" ||
  fail "the metainfo file lists no release $upstream_version"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[ -n "$launchable" ] && [ -f "$root/usr/share/applications/$launchable" ] ||
  fail "the metainfo file's launchable '$launchable' is not in the package"
icon=$(sed -n 's|.*<icon type="stock">\(.*\)</icon>.*|\1|p' "$metainfo")
[ -n "$icon" ] && [ -f "$root/usr/share/icons/hicolor/64x64/apps/$icon.png" ] ||
  fail "the metainfo file's icon '$icon' is not in the package"

# The packaged program says the package's version.
said=$("$root/usr/games/luminax" --version)
[ "$said" = "luminax $upstream_version" ] || fail "luminax --version says '$said', the package is $version"

# lintian: no error and no warning. initial-upload-closes-no-bugs is suppressed: it asks the
# first upload to Debian's archive to close an ITP bug, and this package is not uploaded there.
# Informational tags are shown but do not fail.
# (stderr holds lintian's own remarks, such as running as root: shown only on failure.)
if ! notes=$(lintian --fail-on error,warning --display-info --suppress-tags initial-upload-closes-no-bugs \
  "$deb" 2>"$work/lintian.log"); then
  fail "lintian: $notes $(cat "$work/lintian.log")"
elif [ -n "$notes" ]; then
  echo "lintian notes:"
  echo "$notes"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed for $(basename "$deb")" >&2
  exit 1
fi
echo "$(basename "$deb"): all checks passed"
