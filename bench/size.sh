#!/bin/sh
# The size of the launcher as shipped (a stripped copy of rovu) against the stripped bare
# WebKitGTK window (bench/bare_window.c): what our own code and libraries add to a program
# that only shows a page. Both link the same system libraries dynamically.
#
# Usage: bench/size.sh   (ROVU_BUILD_DIR picks the build, default build/)
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build="${ROVU_BUILD_DIR:-$repo/build}"
rovu="$build/Rovu/bin/rovu"
[ -x "$rovu" ] || { echo "no rovu at $rovu; build first" >&2; exit 2; }
bare=$(sh "$repo/bench/bare_window.sh" "$build/bare_window")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
strip -o "$work/rovu" "$rovu"
strip -o "$work/bare_window" "$bare"
rovu_size=$(stat -c %s "$work/rovu")
bare_size=$(stat -c %s "$work/bare_window")
awk -v r="$rovu_size" -v b="$bare_size" 'BEGIN{
    printf "stripped rovu %d bytes (%.2f MB), stripped bare window %d bytes (%.1f KB), ratio %.1f\n",
        r, r / 1048576, b, b / 1024, r / b }'
