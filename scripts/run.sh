#!/usr/bin/env bash
# Builds Rovu and opens its window. Without a display the window runs under Xvfb: the
# script waits for the page, saves a screenshot, says where it is, and closes the app.
# Installs only what building and running need, never the test tools.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="$root/build/Rovu/bin/rovu"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  bash "$root/scripts/install-deps.sh" build
  bash "$root/scripts/build.sh" --no-tests
  exec "$app"
fi
bash "$root/scripts/install-deps.sh" build headless
bash "$root/scripts/build.sh" --no-tests
exec "$root/scripts/run-headless.sh" "$app"
