#!/usr/bin/env bash
# Runs COMMAND with Debian 12's own Node.js (18.20) as /usr/bin/node, on a machine whose
# node is another one. The test tooling has to work with the Node a fresh Debian 12 brings,
# and a developer's newer node would hide it when it does not.
#
#   scripts/with-debian-node.sh COMMAND...
#
# Nothing on the machine changes: Debian's nodejs packages (the ones apt would install in
# place of the machine's node, at the version Debian ships) are unpacked into a cache, and
# COMMAND runs in a mount namespace of its own where that cache is laid over /usr. Debian's
# node needs the overlay rather than a PATH entry: it loads parts of itself (acorn, undici,
# cjs-module-lexer) from fixed paths under /usr/share/nodejs.
#
# The cache is $ROVU_FIXTURE_CACHE/debian-node-<version> (default ${XDG_CACHE_HOME:-$HOME/.cache}/rovu-test).
set -euo pipefail
(($#)) || { echo "usage: with-debian-node.sh COMMAND..." >&2; exit 2; }

# The newest Node 18 that the configured Debian archives offer.
version=""
while read -r candidate; do
  [[ "$candidate" == 18.* ]] || continue
  if [[ -z "$version" ]] || dpkg --compare-versions "$candidate" gt "$version"; then
    version="$candidate"
  fi
done < <(apt-cache madison nodejs | awk -F'|' '{ gsub(/ /, "", $2); print $2 }')
if [[ -z "$version" ]]; then
  echo "with-debian-node.sh: no nodejs 18 in the apt lists (run apt-get update first)" >&2
  exit 1
fi

cache_root="${ROVU_FIXTURE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rovu-test}"
cache="$cache_root/debian-node-$version"
if [[ ! -x "$cache/usr/bin/node" ]]; then
  mkdir -p "$cache_root"
  work="$(mktemp -d "$cache_root/debian-node.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  # Exactly what apt would add to this machine to install Debian's nodejs: the package, its
  # library, the shared builtins, and any library the machine lacks.
  mapfile -t wanted < <(apt-get install --simulate --no-install-recommends "nodejs=$version" 2>/dev/null |
    sed -nE 's/^Inst ([^ ]+) (\[[^]]*\] )?\(([^ ]+) .*/\1=\3/p')
  [[ " ${wanted[*]} " == *" nodejs=$version "* ]] || {
    echo "with-debian-node.sh: apt would not install nodejs=$version here" >&2
    exit 1
  }
  # apt-get download writes into the current folder; as root it warns that the _apt user
  # cannot reach it, which is expected here.
  (cd "$work" && apt-get download -q "${wanted[@]}" >/dev/null 2>&1) || {
    echo "with-debian-node.sh: apt-get download ${wanted[*]} failed" >&2
    exit 1
  }
  mkdir "$work/root"
  for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
  rm -rf "$cache"
  mv "$work/root" "$cache"
  rm -rf "$work"
  trap - EXIT
fi

# Root gets a private mount namespace directly; anyone else maps themselves to root inside
# a user namespace first (the overlay is allowed there on Linux 5.11 and later).
unshare_flags=(--mount)
[[ $(id -u) -eq 0 ]] || unshare_flags+=(--map-root-user)
exec unshare "${unshare_flags[@]}" -- bash -c '
  set -e
  mount -t overlay overlay -o "lowerdir=$1/usr:/usr" /usr
  shift
  echo "with Debian'"'"'s node $(node --version) at $(command -v node)"
  exec "$@"
' with-debian-node "$cache" "$@"
