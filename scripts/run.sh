#!/usr/bin/env bash
# Builds Rovu and opens its window. Without a display the window runs under Xvfb: the
# script waits for the page, saves a screenshot, says where it is, and closes the app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
app="$root/build/Rovu/bin/rovu"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$app"
fi
exec "$root/scripts/run-headless.sh" "$app"
