#!/usr/bin/env bash
# Installs what Rovu needs on Debian 12, by purpose:
#
#   scripts/install-deps.sh build      building the application and its package, and running it
#   scripts/install-deps.sh headless   adds the virtual display that scripts/run.sh uses when
#                                      the machine has no display
#   scripts/install-deps.sh arm64      the arm64 lane's tools (scripts/test-arm64.sh)
#   scripts/install-deps.sh test       everything the tests need (includes all of the above)
#
# Several purposes may be given; none means test. Safe to run again: apt-get skips what is
# already there, npm ci follows the lock file.
#
# macOS (Homebrew) equivalents, for the planned macOS backend:
#   brew install cmake ninja nlohmann-json googletest node zsh fish xz curl brotli librsvg
#   (the window uses the system WebKit there; chromium for page tests: brew install --cask chromium)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Building: the toolchain (build-essential brings dpkg-dev, whose dpkg-shlibdeps computes the
# package's dependencies), the window's libraries (Enchant's is WebKit's own spell checker,
# asked which dictionaries are installed), and rsvg-convert for the menu icons.
# Running: the installer runs curl, xz, tar and sha256sum; the bundled CLI runs on Node.
build_set=(
  build-essential cmake ninja-build pkg-config g++
  libwebkit2gtk-4.1-dev libbrotli-dev libenchant-2-dev nlohmann-json3-dev librsvg2-bin
  curl xz-utils tar coreutils
)
# scripts/run-headless.sh: Xvfb, finding and photographing the window.
headless_set=(xvfb xdotool imagemagick)
# The tests: a second compiler, GoogleTest, real shells, the window tests' X tools, the page
# tests' browser, a session bus with the accessibility bus and its Python reader, the package
# checks, the benchmarks' timers; the Wayland lane's compositor, screenshots and keys; the
# desktop's settings (dconf with GNOME's proxy schema, GLib's proxy resolver) and a proxy;
# a spelling dictionary;
# the GNOME lane (GNOME Shell and mutter, the real settings portal with its GNOME and GTK
# backends), a window manager for the X11 rows about focus and placement, and AppArmor's
# parser for the package's profile.
# xdg-desktop-portal starts itself, by D-Bus activation, on any session bus a test gives an
# application: tests that must not meet it give the application no bus.
test_set=(
  clang libgtest-dev
  xauth x11-utils fonts-wqy-zenhei
  gawk zsh fish dash python3
  chromium dbus at-spi2-core python3-gi gir1.2-atspi-2.0
  lintian desktop-file-utils appstream
  hyperfine time
  # localedef and the C library's translations, for the 8-bit locale tests; gettext for
  # what the C library says in them.
  locales libc-l10n gettext-base
  sway grim wtype iproute2
  dconf-service dconf-cli gsettings-desktop-schemas glib-networking tinyproxy
  # English and German dictionaries for the page road's spelling row (WebKit checks through
  # Enchant; a bare "de" must find de_DE).
  hunspell-en-us hunspell-de-de
  gnome-shell mutter xdg-desktop-portal xdg-desktop-portal-gnome xdg-desktop-portal-gtk
  openbox apparmor
  # dbus-launch, which GLib and libdbus start a session bus with where none is named: what
  # most X11 desktops have, and what a launch without a bus must never start.
  dbus-x11
)

# The arm64 lane (scripts/test-arm64.sh): a Debian root of its own, qemu for the arm64
# programs, and equivs for the one stand-in package that root needs.
arm64_set=(debootstrap qemu-user-static equivs)

(($#)) || set -- test
packages=()
want_npm=false
for purpose in "$@"; do
  case "$purpose" in
    build) packages+=("${build_set[@]}") ;;
    headless) packages+=("${headless_set[@]}") ;;
    arm64) packages+=("${arm64_set[@]}") ;;
    test) packages+=("${build_set[@]}" "${headless_set[@]}" "${test_set[@]}" "${arm64_set[@]}")
          want_npm=true ;;
    *) echo "usage: install-deps.sh [build] [headless] [test] [arm64]" >&2; exit 2 ;;
  esac
done
# Node.js (and npm, for the page tests' tooling): taken as the machine has them when
# present (some images ship a newer nodejs that carries its own npm); Debian's otherwise.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
if $want_npm && ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Page tests drive Debian's chromium through playwright-core; never let it fetch a browser.
if $want_npm && [[ -f "$here/tests/page/package-lock.json" ]]; then
  (cd "$here/tests/page" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
