#!/bin/sh
# Builds bench/bare_window.c into DIR (default: a bare_window/ folder in the build) and prints
# the program's path. Optimised like the launcher's release build, warnings as errors.
#
#   bench/bare_window.sh [DIR]
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
dir="${1:-${ROVU_BUILD_DIR:-$repo/build}/bare_window}"
mkdir -p "$dir"
program="$dir/bare_window"
if [ ! -x "$program" ] || [ "$repo/bench/bare_window.c" -nt "$program" ]; then
    # The timeline's page scripts are read from the source tree when tracing.
    # shellcheck disable=SC2046  # pkg-config prints several words on purpose
    cc -std=gnu11 -O2 -Wall -Wextra -Werror -o "$program" "$repo/bench/bare_window.c" \
        -DTIMELINE_DIR="\"$repo/tests/roads\"" \
        $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
fi
echo "$program"
