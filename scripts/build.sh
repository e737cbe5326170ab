#!/usr/bin/env bash
# Configures and builds Rovu into build/ (the runnable folder is build/Rovu). Reuses an
# existing build tree, so running it again only rebuilds what changed.
#
#   scripts/build.sh               the application, its package target and the tests
#   scripts/build.sh --no-tests    the application alone, for a machine with only the
#                                  build set of packages (scripts/install-deps.sh build);
#                                  a tree configured with the tests keeps them
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${ROVU_PRESET:-ci}"
tests=ON
case "${1:-}" in
  "") ;;
  --no-tests) tests=OFF ;;
  *) echo "usage: build.sh [--no-tests]" >&2; exit 2 ;;
esac

if [[ ! -f "$root/build/build.ninja" ]]; then
  cmake --preset "$preset" -S "$root" -DROVU_BUILD_TESTS="$tests" >/dev/null
elif [[ "$tests" == ON ]] && grep -qx 'ROVU_BUILD_TESTS:BOOL=OFF' "$root/build/CMakeCache.txt"; then
  cmake -S "$root" -B "$root/build" -DROVU_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$root/build"
