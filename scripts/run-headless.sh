#!/usr/bin/env bash
# Runs the application on a virtual display: a fresh HOME, waits for the window and for the
# CLI's page to be requested and drawn in it, saves a screenshot to build/run-screenshot.png
# (or $ROVU_RUN_SCREENSHOT), closes the app the way a window manager does, checks that the CLI
# went with it, and leaves no process behind.
#
#   scripts/run-headless.sh PATH-TO-ROVU [SECONDS-TO-SETTLE]   (the most it waits for drawing)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/screen_parts.sh"
rovu="$(realpath "${1:?usage: run-headless.sh PATH-TO-ROVU [SECONDS]}")"
settle="${2:-60}"
shot="${ROVU_RUN_SCREENSHOT:-$root/build/run-screenshot.png}"
mkdir -p "$(dirname "$shot")"

work="$(mktemp -d)"
xvfb_pid=""
rovu_pid=""
cleanup() {
  [[ -n "$rovu_pid" ]] && kill -KILL "$rovu_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A free display: Xvfb picks one itself and writes its number to the given descriptor.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 -u "$display_fd" display_number || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
exec {display_fd}>&-
export DISPLAY=":$display_number"

# The accessibility bus does not exist here; quieten its warnings for this run only.
mkdir -p "$work/home"
HOME="$work/home" NO_AT_BRIDGE=1 "$rovu" >"$work/rovu.log" 2>&1 &
rovu_pid=$!

window=""
for _ in $(seq 1 300); do
  window="$(xdotool search --all --onlyvisible --pid "$rovu_pid" --name '^Rovu$' 2>/dev/null | head -n 1 || true)"
  [[ -n "$window" ]] && break
  kill -0 "$rovu_pid" 2>/dev/null || { echo "rovu ended before its window showed:"; cat "$work/rovu.log"; exit 1; }
  sleep 0.1
done
[[ -n "$window" ]] || { echo "no window after 30 s:"; cat "$work/rovu.log"; exit 1; }
echo "window $window is up on $DISPLAY"

# The hand-over is done when the CLI's page has been requested by the window: the CLI logs
# each request in its log under this run's fresh HOME, as "[PID] GET /?token=<redacted> 200".
page_request() {
  cat "$work"/home/.rovu/logs/connect-*.log 2>/dev/null | grep -m 1 -E '\] GET /\?token=<redacted> 200 ' || true
}
request=""
for _ in $(seq 1 1200); do
  request="$(page_request)"
  [[ -n "$request" ]] && break
  kill -0 "$rovu_pid" 2>/dev/null || break
  sleep 0.1
done
cli=""
if [[ -n "$request" ]]; then
  cli="$(sed -E 's/^[^[]*\[([0-9]+)\].*/\1/' <<<"$request")"
  echo "the window requested the CLI's page (served by process $cli); waiting for it to draw"
else
  echo "the CLI's page was not requested within 120 s (the window shows why)"
fi

# Drawing can lag far behind on a busy machine: the picture is taken once the CLI's page is
# on screen, or after SECONDS-TO-SETTLE at most.
drawn() { import -window root "$shot" 2>/dev/null && shows_cli_page "$shot"; }
if [[ -n "$request" ]]; then
  for _ in $(seq 1 "$settle"); do drawn && break; sleep 1; done
fi

import -window root "$shot"
echo "screenshot: $shot"

# Close it like a window manager would: a WM_DELETE_WINDOW client message. The helper is
# built with the tests; when this build has none, compile it here.
wm_close="$(dirname "$rovu")/../../tests/e2e/wm_close"
if [[ ! -x "$wm_close" ]]; then
  wm_close="$work/wm_close"
  cc -o "$wm_close" "$root/tests/e2e/wm_close.c" -lX11
fi
"$wm_close" "$window"
for _ in $(seq 1 100); do
  kill -0 "$rovu_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$rovu_pid" 2>/dev/null; then
  echo "rovu did not exit after the close request"
  exit 1
fi
status=0
wait "$rovu_pid" || status=$?
rovu_pid=""
echo "rovu exited with status $status"
if [[ -n "$cli" && -d /proc/$cli ]]; then
  echo "the CLI (process $cli) outlived the application"
  status=1
fi
[[ -n "$request" ]] || status=1
if [[ -s "$work/rovu.log" ]]; then
  echo "its output:"
  sed 's/^/  /' "$work/rovu.log"
fi
exit "$status"
