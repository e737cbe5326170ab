#!/usr/bin/env bash
# Installs everything Rovu needs to build, run and test on Debian 12.
# Safe to run again: apt-get skips what is already there, npm ci follows the lock file.
#
# macOS (Homebrew) equivalents, for the planned macOS backend:
#   brew install cmake ninja nlohmann-json googletest node zsh fish xz curl brotli
#   (the window uses the system WebKit there; chromium for page tests: brew install --cask chromium)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config g++ clang
  libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libgtest-dev
  xvfb xauth x11-utils xdotool imagemagick fonts-wqy-zenhei dbus
  curl xz-utils tar coreutils gawk zsh fish dash python3
  chromium hyperfine time
)
# Node.js and npm: taken as the machine has them when present (some images ship a newer
# nodejs that carries its own npm); Debian's packages otherwise.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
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
if [[ -f "$here/tests/page/package-lock.json" ]]; then
  (cd "$here/tests/page" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
