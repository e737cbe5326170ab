#!/usr/bin/env bash
# The Debian package as a distribution judges it (lintian, desktop-file-validate,
# appstreamcli, each with nothing to report), and what it holds: the application folder
# under /usr/lib/rovu with relative links on the PATH, no test program, the icons at their
# sizes, a Depends line computed from the executables plus the installer's tools, and an
# installed rovu-doctor that runs through its link.
#
#   package_checks.sh DEB
set -uo pipefail
deb="$1"
failures=0
source "$(dirname "${BASH_SOURCE[0]}")/../lib/window_checks.sh"
[[ -f "$deb" ]] || { echo "FAIL: no package at $deb (cmake --build build --target package)"; exit 1; }
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x $deb"; exit 1; }

# Every tag counts, down to pedantic ones; overrides (each justified in the package's
# override file) are silent, and an override that no longer matches is itself a tag.
# lintian's own note about running as root is not about the package.
lint="$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" 2>&1)"
lint_status=$?
lint="$(grep -v -x 'running with root privileges is not recommended!' <<<"$lint")"
check "lintian's exit status" 0 "$lint_status"
check "lintian's findings" "" "$lint"

desktop="$root/usr/share/applications/dev.rovu.Rovu.desktop"
metainfo="$root/usr/share/metainfo/dev.rovu.Rovu.metainfo.xml"
check "desktop-file-validate's findings" "" "$(desktop-file-validate "$desktop" 2>&1)"
# --strict fails on every finding above pedantic; the one pedantic hint left is the capital
# letter in the application id, which the desktop's D-Bus name and the entry's file name share.
appstream="$(appstreamcli validate --no-net --strict --pedantic "$metainfo" 2>&1)"
check "appstreamcli validate --no-net --strict passes" 0 "$?"
check "appstreamcli's hints" "P: dev.rovu.Rovu:3: cid-contains-uppercase-letter dev.rovu.Rovu" \
  "$(grep -E '^[EWIP]: ' <<<"$appstream")"

# KIND PATH [WHAT]: f a file, x an executable, l a link (WHAT: its target), png an icon
# (WHAT: its size in pixels).
contents=(
  "x usr/lib/rovu/bin/rovu"
  "x usr/lib/rovu/bin/rovu-doctor"
  "l usr/bin/rovu ../lib/rovu/bin/rovu"
  "l usr/bin/rovu-doctor ../lib/rovu/bin/rovu-doctor"
  "f usr/lib/rovu/Resources/resources/cli/bundled.json"
  "f usr/share/applications/dev.rovu.Rovu.desktop"
  "f usr/share/metainfo/dev.rovu.Rovu.metainfo.xml"
  "f usr/share/icons/hicolor/scalable/apps/dev.rovu.Rovu.svg"
  "png usr/share/icons/hicolor/48x48/apps/dev.rovu.Rovu.png 48x48"
  "png usr/share/icons/hicolor/64x64/apps/dev.rovu.Rovu.png 64x64"
  "png usr/share/icons/hicolor/128x128/apps/dev.rovu.Rovu.png 128x128"
  "png usr/share/icons/hicolor/256x256/apps/dev.rovu.Rovu.png 256x256"
  "f usr/share/doc/rovu/copyright"
  "f usr/share/doc/rovu/changelog.gz"
  "f usr/share/man/man1/rovu.1.gz"
  "f usr/share/man/man1/rovu-doctor.1.gz"
  "f usr/share/rovu/apparmor/rovu"
)
for row in "${contents[@]}"; do
  read -r kind path what <<<"$row"
  case "$kind" in
    f) check_true "/$path is a file" test -f "$root/$path" -a ! -L "$root/$path" ;;
    x) check_true "/$path is an executable" test -f "$root/$path" -a -x "$root/$path" ;;
    l) check "/$path links to $what" "$what" "$(readlink "$root/$path")" ;;
    png) check "/$path is a PNG of $what" "PNG $what" "$(identify -format '%m %wx%h' "$root/$path" 2>&1)" ;;
  esac
done
check "the application folder's programs" "rovu rovu-doctor" "$(ls "$root/usr/lib/rovu/bin" | xargs)"
check "no test program anywhere" "" "$(cd "$root" && find . -name 'rovu-e2e*' -o -name 'wm_close*' -o -name '*_test')"
# The CLI that the marker names is there, with the script Node is given.
cli_name="$(sed -nE 's/.*"package" *: *"([^"]*)".*/\1/p' "$root/usr/lib/rovu/Resources/resources/cli/bundled.json")"
check_true "the bundled CLI ($cli_name) has its entry script" \
  test -f "$root/usr/lib/rovu/Resources/resources/cli/node_modules/$cli_name/dist/index.js"

check "the desktop entry starts" "Exec=/usr/bin/rovu" "$(grep '^Exec=' "$desktop")"
# The window names itself by the entry's id (its Wayland app_id and X11 WM_CLASS), and the
# entry says so, for desktops that match windows by class.
check "the desktop entry's StartupWMClass is its own id" "StartupWMClass=dev.rovu.Rovu" \
  "$(grep '^StartupWMClass=' "$desktop")"
check "the metainfo launches the shipped desktop entry" "dev.rovu.Rovu.desktop" \
  "$(sed -nE 's|.*<launchable type="desktop-id">([^<]*)</launchable>.*|\1|p' "$metainfo")"
version="$(dpkg-deb -f "$deb" Version)"
check "the metainfo's newest release is the package's version" "$version" \
  "$(sed -nE 's|.*<release version="([^"]*)".*|\1|p' "$metainfo" | head -n 1)"

# The AppArmor profile, in the form Ubuntu asks of applications that need user namespaces:
# AppArmor 4's abi, attached to the installed program, unconfined but for the userns rule.
profile="$root/usr/share/rovu/apparmor/rovu"
check "the profile's rules" "abi <abi/4.0>,;include <tunables/global>;profile rovu /usr/lib/rovu/bin/rovu flags=(unconfined) {;userns,;include if exists <local/rovu>;};" \
  "$(grep -vE '^ *(#|$)' "$profile" | sed -E 's/^ +//' | tr '\n' ';')"
if command -v apparmor_parser >/dev/null; then
  # Debian 12's parser knows neither AppArmor 4 rule; the rest must be valid to it.
  sed -e 's|^abi <abi/4.0>,|abi <abi/3.0>,|' -e '/^ *userns,$/d' "$profile" >"$root/profile-3.0"
  check_true "the profile is valid AppArmor but for its two AppArmor 4 rules" \
    apparmor_parser --skip-kernel-load --skip-cache --quiet "$root/profile-3.0"
fi
# Nothing under /etc: the profile goes there only through postinst, where AppArmor takes it.
check "nothing the package ships under /etc" "" "$(cd "$root" && find etc 2>/dev/null)"
mkdir "$root/control"
dpkg-deb -e "$deb" "$root/control"
for script in postinst postrm; do
  check_true "the package's $script is an executable POSIX shell script" \
    sh -c 'test -x "$1" && head -n 1 "$1" | grep -qx "#!/bin/sh" && sh -n "$1"' sh "$root/control/$script"
done

# Depends: libraries found by dpkg-shlibdeps in the executables, then what the installer
# runs. One element per line.
depends="$(dpkg-deb -f "$deb" Depends | sed 's/, /\n/g')"
for wanted in 'libc6 (>= ' 'libwebkit2gtk-4.1-0 (>= ' 'libgtk-3-0 (>= ' 'libstdc++6 (>= '; do
  check_true "Depends has $wanted...)" grep -qF -- "$wanted" <<<"$depends"
done
for wanted in 'curl' 'xz-utils' 'tar (>= 1.22)' 'coreutils (>= 6.0) | perl'; do
  check_true "Depends has $wanted" grep -qxF -- "$wanted" <<<"$depends"
done

# rovu-doctor runs from the installed folder through its link and answers in JSON Lines.
doctor_home="$(mktemp -d -p "$root")"
printf 'export PATH=/usr/bin:/bin\n' >"$doctor_home/.bash_profile"
status_out="$(HOME="$doctor_home" SHELL=/bin/bash "$root/usr/bin/rovu-doctor" node_status 2>&1)"
check "rovu-doctor node_status exit status" 0 "$?"
check_true "rovu-doctor node_status ends with an ok line" grep -q '^{"ok":{' <<<"$(tail -n 1 <<<"$status_out")"

((failures == 0)) || { echo "$failures package check(s) failed"; exit 1; }
echo "the package checks passed"
