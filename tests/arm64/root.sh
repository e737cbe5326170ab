#!/usr/bin/env bash
# Makes the arm64 build root, or reuses the one made before, and prints its path.
#
#   tests/arm64/root.sh
#
# A Debian 12 root of the machine's own architecture (debootstrap, from the Debian mirror
# this machine's apt uses) with arm64 added as a foreign architecture: the cross compiler and
# the tools run natively, the arm64 WebKitGTK development closure and GoogleTest are there to
# link against. It is its own dpkg because Debian 12 cannot install the arm64 and amd64
# WebKitGTK development packages side by side.
#
# Cached in $ROVU_ARM64_CACHE (default ${XDG_CACHE_HOME:-$HOME/.cache}/rovu-arm64): made once,
# remade when this script (its package lists above all) changes. Made under another name and renamed into place,
# so a root that failed half-way is never taken for a finished one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${ROVU_ARM64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rovu-arm64}"
root="$cache/root"

# The machine's own architecture: the compiler, build tools, package checks and the programs
# the tests run (shells, curl, Node for the loopback servers, the X server).
host_packages=(
  g++-aarch64-linux-gnu binutils-aarch64-linux-gnu cmake ninja-build pkg-config
  nlohmann-json3-dev librsvg2-bin dpkg-dev file lintian desktop-file-utils appstream
  curl xz-utils nodejs bash zsh fish dash gawk python3 time procps psmisc
  locales libc-l10n gettext-base
  xvfb xauth x11-utils xdotool imagemagick dbus
)
# arm64: what the application and its tests link against.
arm64_packages=(
  libwebkit2gtk-4.1-dev:arm64 libbrotli-dev:arm64 libgtest-dev:arm64 libx11-dev:arm64
  libenchant-2-dev:arm64
)

# What the root is made from: a change means a new root.
recipe="$(printf '%s\n' "${host_packages[@]}" "${arm64_packages[@]}"; cat "$here/root.sh")"
recipe_sum="$(sha256sum <<<"$recipe" | cut -d' ' -f1)"
if [[ -f "$root/.rovu-recipe" && "$(cat "$root/.rovu-recipe")" == "$recipe_sum" ]]; then
  echo "$root"
  exit 0
fi

# The Debian archive as this machine's apt reaches it: its first deb822 source, or the first
# "deb" line of a classic list.
debian_mirror() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$file" ]] || continue
    awk '/^URIs:/ { print $2; exit }' "$file"
    return
  done
  awk '$1 == "deb" && $2 !~ /^\[/ { print $2; exit }' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null
}
mirror="$(debian_mirror)"
[[ -n "$mirror" ]] || { echo "root.sh: no Debian source in this machine's apt configuration" >&2; exit 1; }

mkdir -p "$cache"
building="$cache/root.building"
rm -rf "$building" "$root"
echo "arm64 root: debootstrap from $mirror into $building" >&2
debootstrap --variant=minbase --arch="$(dpkg --print-architecture)" bookworm "$building" "$mirror" \
  >"$cache/debootstrap.log" 2>&1 || { tail -n 30 "$cache/debootstrap.log" >&2; exit 1; }

# The same sources and fetch settings as this machine's apt (Debian's archive only: the root
# needs nothing else), and its name resolution.
rm -f "$building/etc/apt/sources.list"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [[ -f "$file" ]] && grep -q 'debian' "$file" && cp "$file" "$building/etc/apt/sources.list.d/"
done
for file in /etc/apt/apt.conf.d/*; do
  [[ -f "$file" ]] && ! grep -qv '^\(Acquire::\|//\|$\)' "$file" && cp "$file" "$building/etc/apt/apt.conf.d/"
done
cp /etc/resolv.conf /etc/hosts "$building/etc/"

# An empty gobject-introspection:arm64 of the version the archive has: the arm64
# introspection development package asks for it, and the real one cannot be installed beside
# the machine's own tools. Nothing in this build runs it.
stand_in="$cache/stand-in"
rm -rf "$stand_in" && mkdir -p "$stand_in"

in_root() { bash "$here/enter.sh" "$building" "$@"; }
in_root sh -c 'dpkg --add-architecture arm64 && apt-get update -qq'
gi_version="$(in_root apt-cache show --no-all-versions gobject-introspection:arm64 |
  awk '/^Version:/ { print $2; exit }')"
cat >"$stand_in/control" <<CONTROL
Section: misc
Priority: optional
Standards-Version: 4.6.2
Package: gobject-introspection
Version: $gi_version
Architecture: arm64
Multi-Arch: foreign
Description: empty stand-in for gobject-introspection in the arm64 build root
 The arm64 introspection development files depend on it; nothing in the build
 runs the introspection tools.
CONTROL
(cd "$stand_in" && equivs-build --arch arm64 control >"$cache/equivs.log" 2>&1) ||
  { tail -n 20 "$cache/equivs.log" >&2; exit 1; }
mkdir -p "$building/root/stand-in"
cp "$stand_in"/gobject-introspection_*_arm64.deb "$building/root/stand-in/"

# binfmt_misc holds qemu in enter.sh's namespace before anything arm64 installs: the arm64
# packages' maintainer scripts run arm64 programs.
in_root sh -c '
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "$@" >/tmp/host-packages.log 2>&1 ||
    { tail -n 30 /tmp/host-packages.log >&2; exit 1; }
  dpkg -i /root/stand-in/gobject-introspection_*_arm64.deb >/tmp/stand-in.log 2>&1 ||
    { cat /tmp/stand-in.log >&2; exit 1; }
' sh "${host_packages[@]}"
in_root sh -c '
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "$@" >/tmp/arm64-packages.log 2>&1 ||
    { tail -n 30 /tmp/arm64-packages.log >&2; exit 1; }
  apt-get clean
  rm -rf /root/stand-in
' sh "${arm64_packages[@]}"

echo "$recipe_sum" >"$building/.rovu-recipe"
mv "$building" "$root"
echo "$root"
