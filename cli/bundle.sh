#!/bin/sh
# Lays out the CLI the way the desktop app looks for it among its resources:
#
#   <dest>/bundled.json                          the marker naming the package
#   <dest>/node_modules/<package>/package.json
#   <dest>/node_modules/<package>/dist/...       dist/index.js is what Node runs
#
# Usage: bundle.sh <dest-cli-dir>
# Running it again replaces the previous copy, so files dropped from dist/ do not linger.
# The new tree is built beside <dest> and moved into place, so a failed run leaves the old
# copy as it was.
set -eu

if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "usage: bundle.sh <dest-cli-dir>" >&2
  exit 2
fi

src=$(cd "$(dirname "$0")" && pwd)
dest=${1%/}
[ -n "$dest" ] || dest=/

# The package name comes from the marker, read the way the app reads it (the text between the
# first two double quotes after "package"), so the folder we fill is the one the app opens.
name=$(sed -n 's/.*"package"[^"]*"\([^"]*\)".*/\1/p' "$src/bundled.json" | head -n 1)
case "$name" in
  '' | /* | *..*) echo "bundle.sh: $src/bundled.json names no usable package" >&2; exit 1 ;;
esac
if ! grep -q "\"name\": *\"$name\"" "$src/package.json"; then
  echo "bundle.sh: bundled.json names $name but package.json is another package" >&2
  exit 1
fi
[ -f "$src/dist/index.js" ] || { echo "bundle.sh: $src/dist/index.js is missing" >&2; exit 1; }

# We delete <dest> wholesale below; refuse anything that is not empty or an earlier bundle.
if [ -e "$dest" ] || [ -L "$dest" ]; then
  if [ ! -d "$dest" ] || [ -L "$dest" ]; then
    echo "bundle.sh: $dest exists and is not a folder" >&2
    exit 1
  fi
  if [ ! -f "$dest/bundled.json" ] && [ -n "$(ls -A "$dest")" ]; then
    echo "bundle.sh: $dest is not empty and holds no earlier bundle; not replacing it" >&2
    exit 1
  fi
fi

parent=$(dirname "$dest")
mkdir -p "$parent"
stage=$(mktemp -d "$parent/.cli-bundle.XXXXXX")
trap 'rm -rf "$stage"' EXIT INT TERM

pkg="$stage/node_modules/$name"
mkdir -p "$pkg"
cp "$src/bundled.json" "$stage/bundled.json"
cp "$src/package.json" "$pkg/package.json"
cp -R "$src/dist" "$pkg/dist"
chmod 755 "$stage"

rm -rf "$dest"
mv "$stage" "$dest"
trap - EXIT INT TERM
