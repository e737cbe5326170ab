#!/usr/bin/env bash
# The Debian package as installed: unpacked into a throw-away root the way dpkg lays it out,
# then the with-Node road started through the package's /usr/bin/rovu link, so the program
# must find its resources and the bundled CLI from the installed folder alone.
#
#   road_installed_package.sh DEB WM_CLOSE
set -uo pipefail
deb="$1"
wm_close="$2"
[[ -f "$deb" ]] || { echo "FAIL: no package at $deb (cmake --build build --target package)"; exit 1; }

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x $deb"; exit 1; }
link="$root/usr/bin/rovu"
[[ -L "$link" ]] || { echo "FAIL: the package's /usr/bin/rovu is not a symbolic link"; exit 1; }
echo "ok: /usr/bin/rovu -> $(readlink "$link")"

bash "$(dirname "${BASH_SOURCE[0]}")/../roads/road_with_node.sh" "$link" "$wm_close" installed-package
