#!/usr/bin/env bash
# The real rovu window under X with a temporary HOME: its title, class, size and minimum
# size; closing it the way a window manager does ends the application with status 0, and so
# do SIGTERM and SIGINT (the launcher quits its loop the normal way, so the exit hook runs);
# nothing the application started, the CLI run above all, outlives it; without a display it
# fails before any window.
#
#   window_test.sh ROVU WM_CLOSE
set -uo pipefail
rovu="$1"
wm_close="$2"
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$0" "$@"
fi
out="${ROVU_TEST_OUTPUT:-${ROVU_TEST_OUTPUT_DEFAULT:-$(pwd)/test-output}}/e2e"
mkdir -p "$out"
home="$(mktemp -d)"
pid=""
failures=0
source "$(dirname "${BASH_SOURCE[0]}")/../lib/window_checks.sh"

cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

start_rovu() {  # start_rovu LOG_NAME
  HOME="$home" "$rovu" >"$out/$1.log" 2>&1 &
  pid=$!
}

find_window() { find_rovu_window "$pid" 200; }

window_size() { xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }

descendants() {  # every process below $1, recursively
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    echo "$child"
    descendants "$child"
  done
}

wait_for_exit() { wait_for_app_exit "$pid" 200; }  # up to 20 s; sets $status

# The CLI's connect run below $pid, once the page has started it (up to 90 s); empty if none.
find_cli() {
  local p
  for _ in $(seq 1 900); do
    for p in $(descendants "$pid"); do
      if tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q 'connect --json --surface desktop'; then
        echo "$p"
        return 0
      fi
    done
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Everything the application had started must be gone within a few seconds of its end:
# the CLI run is killed by the exit hook, WebKit's helpers follow their parent.
check_left_behind() {  # check_left_behind WHEN PID...
  local when="$1" left=() p
  shift
  for _ in $(seq 1 50); do
    left=()
    for p in "$@"; do
      [[ -d /proc/$p ]] && [[ "$(awk '{print $3}' /proc/$p/stat 2>/dev/null)" != Z ]] && left+=("$p")
    done
    ((${#left[@]} == 0)) && break
    sleep 0.1
  done
  check "no process left behind $when" "" "${left[*]:-}"
}

# --- closing the window ---
# A login profile that takes a while keeps the waiting room up while the window is measured.
echo 'sleep 10' >"$home/.bash_profile"
start_rovu close-window
wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; cat "$out/close-window.log"; exit 1; }
check "window title" '_NET_WM_NAME(UTF8_STRING) = "Rovu"' "$(xprop -id "$wid" _NET_WM_NAME)"
check "window class" 'WM_CLASS(STRING) = "dev.rovu.Rovu", "dev.rovu.Rovu"' "$(xprop -id "$wid" WM_CLASS)"

# Keep a picture once the page has drawn. Other tests' windows may share this display, and
# without a window manager the last one mapped is on top, so raise ours each time. A loaded
# machine may take a while to paint: look again for up to 30 s rather than guessing a delay.
colours=0
for _ in $(seq 1 60); do
  xdotool windowraise "$wid"
  sleep 0.5
  import -window "$wid" "$out/window.png" 2>/dev/null || continue
  colours="$(convert "$out/window.png" -format %k info:)"
  ((colours > 16)) && break
done
if ((colours > 16)); then
  echo "ok: the page drew something ($colours colours) — $out/window.png"
else
  echo "FAIL: the window looks blank ($colours colours) — $out/window.png"
  failures=$((failures + 1))
fi

# The configured size is the page's: the waiting room's paper (#faf9f7) fills it. The header
# bar, and the frame GTK draws around a window with one, come on top of it, by the same amount
# at any size; the minimum size is the page's too.
paper_size() { convert "$1" -fill '#00ff00' -opaque '#faf9f7' -fill black +opaque '#00ff00' -format '%@' info: | sed -E 's/\+.*//'; }
# The paper takes a moment to be drawn all over; what is measured is what the page fills.
for _ in $(seq 1 60); do
  xdotool windowraise "$wid"
  import -window "$wid" "$out/window-size.png" 2>/dev/null &&
    [[ "$(paper_size "$out/window-size.png")" =~ ^[0-9]{3,}x[0-9]{3,}$ ]] && break
  sleep 0.5
done
check "initial inner size (the page's)" "1440x900" "$(paper_size "$out/window-size.png")"
outer="$(window_size "$wid")"
frame_w=$((${outer%x*} - 1440))
frame_h=$((${outer#*x} - 900))
echo "the header bar and frame add ${frame_w}x${frame_h}"
check_true "the header bar sits above the page" test "$frame_h" -ge 30
check "no maximum size hint" "" "$(xprop -id "$wid" WM_NORMAL_HINTS | grep -o 'maximum size.*')"

xdotool windowsize "$wid" 500 400
sleep 1
check "cannot be made smaller than the minimum" "$((860 + frame_w))x$((600 + frame_h))" "$(window_size "$wid")"
# GTK gives the window system the page's minimum with the header bar on top from its first
# resize on (before it, the hint still says the page's own 860 by 600).
check "minimum size hint" "program specified minimum size: $((860 + frame_w)) by $((600 + frame_h))" \
  "$(xprop -id "$wid" WM_NORMAL_HINTS | grep -o 'program specified minimum size: .*')"
xdotool windowsize "$wid" 1800 1050
sleep 1
check "can be made larger" "1800x1050" "$(window_size "$wid")"
xdotool windowsize "$wid" "${outer%x*}" "${outer#*x}"
rm "$home/.bash_profile"

# Closing while the CLI runs: the exit hook must take the CLI down with the application.
cli="$(find_cli)"
check "the waiting room started the CLI" "yes" "$([[ -n "$cli" ]] && echo yes || echo no)"
started=($(descendants "$pid"))
"$wm_close" "$wid"
wait_for_exit
check "exit status after WM_DELETE_WINDOW" "0" "$status"
check_left_behind "after closing the window" "${started[@]}"
pid=""

# --- SIGTERM and SIGINT end the event loop the normal way: status 0, exit hook run ---
for signal in TERM INT; do
  start_rovu "sig$signal"
  wid="$(find_window)" || { echo "FAIL: no window before SIG$signal"; cat "$out/sig$signal.log"; exit 1; }
  cli="$(find_cli)"
  check "the CLI runs before SIG$signal" "yes" "$([[ -n "$cli" ]] && echo yes || echo no)"
  started=($(descendants "$pid"))
  kill -"$signal" "$pid"
  wait_for_exit
  check "exit status after SIG$signal" "0" "$status"
  check_left_behind "after SIG$signal" "${started[@]}"
  pid=""
done

# --- no display: the application cannot be built, says so, and shows nothing ---
no_display_status=0
no_display_error="$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" "$rovu" 2>&1 >/dev/null)" || no_display_status=$?
check "exit status without a display" "1" "$no_display_status"
check "message without a display" \
  "building the application failed: cannot open the display (DISPLAY is not set)" "$no_display_error"

echo "files the application left in its HOME:"
(cd "$home" && find . -mindepth 1 -maxdepth 3 | sort | sed 's/^/  /')

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all window checks passed"
