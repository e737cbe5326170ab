#!/usr/bin/env bash
# Configures and builds Rovu into build/ (the runnable folder is build/Rovu). Reuses an
# existing build tree, so running it again only rebuilds what changed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${ROVU_PRESET:-ci}"
if [[ ! -f "$root/build/build.ninja" ]]; then
  cmake --preset "$preset" -S "$root" >/dev/null
fi
cmake --build "$root/build"
