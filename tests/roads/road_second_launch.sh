#!/usr/bin/env bash
# A second launch brings the open window forward, where the desktop allows it: on GNOME under
# Wayland with the activation token a launch from the dash or the app grid carries (taken
# here from the shell's own launch context), and on X11 under a real window manager
# (openbox). Without a token GNOME refuses the raise and says in a notification that Rovu is
# ready, which the README tells. Each second launch starts nothing and exits 0.
#
#   road_second_launch.sh ROVU_E2E WM_CLOSE LANE     (LANE: gnome or openbox)
lane="$3"
case "$lane" in
  gnome) export ROAD_DISPLAY=gnome ;;
  openbox) export ROAD_DISPLAY=x11 ROAD_WM=openbox ;;
  *) echo "unknown lane $lane"; exit 2 ;;
esac
ROAD="second-launch-$lane"
source "$(dirname "${BASH_SOURCE[0]}")/road_lib.sh"
rovu_e2e="$1"
wm_close="$2"

# The machine's node serves the run; an install, were one tried, could reach nothing.
printf '{"version":"v22.23.2","sources":["http://127.0.0.1:9"],"builds":[{"os":"linux","arch":"x64","sha256":"%064d"}]}' 0 \
  >"$scratch/plan.json"
chmod 644 "$scratch/plan.json"
export ROVU_E2E_PLAN="$scratch/plan.json"
login_path /usr/bin /bin

if [[ "$lane" == openbox ]]; then
  start_session_bus || { echo "FAIL: no session bus"; cat "$scratch/bus.log"; exit 1; }
else
  bus=()  # the session's own bus
fi

cli_count() { processes_named node | wc -l; }

# Another application's window, as large as the screen and holding the focus.
start_other_window() {
  "${as_user[@]}" env "${bus[@]}" /usr/bin/python3 -c '
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="Another application")
w.set_default_size(1600, 1000)
w.connect("destroy", Gtk.main_quit)
w.show_all()
w.present()
Gtk.main()' >"$scratch/other.log" 2>&1 &
  other_pid=$!
  started_helpers+=("$other_pid")
}

focused() {  # focused WINDOW: true when WINDOW has the input focus
  if [[ "$lane" == gnome ]]; then
    [[ "$(gnome_window "$1" focused)" == true ]]
  else
    [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]]
  fi
}
# Top-level windows from the bottom of the stack to its top, as the window manager keeps them.
on_top() {  # on_top WINDOW
  if [[ "$lane" == gnome ]]; then
    [[ "$(gnome_eval 'global.display.sort_windows_by_stacking(global.get_window_actors().map(a => a.meta_window)).pop().get_id()')" == "$1" ]]
  else
    [[ "$(xprop -root _NET_CLIENT_LIST_STACKING | grep -oE '0x[0-9a-f]+' | tail -n 1)" == "$(printf '0x%x' "$1")" ]]
  fi
}
wait_until() { for _ in $(seq 1 100); do "$@" && return 0; sleep 0.1; done; return 1; }

other_window() {
  if [[ "$lane" == gnome ]]; then
    gnome_windows | awk -F'\t' '$3 == "Another application" { print $1; exit }'
  else
    xdotool search --onlyvisible --name '^Another application$' 2>/dev/null | head -n 1
  fi
}
give_focus_to() {  # give_focus_to WINDOW, as a click on it would
  if [[ "$lane" == gnome ]]; then
    gnome_eval "global.get_window_actors().map(a => a.meta_window).find(w => w.get_id() == $1).activate(global.display.get_current_time_roundtrip()); 'ok'" >/dev/null
  else
    xdotool windowactivate --sync "$1" 2>/dev/null
  fi
}

# ---- The first launch ------------------------------------------------------------------------
start_app first env "${bus[@]}" "${as_user[@]}" "$rovu_e2e"
first=$app_pid
wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; why_no_window first; exit 1; }
cli="$(wait_for_page_request 120)" || { echo "FAIL: the CLI's page was never requested"; cat "$out/$ROAD-first.log"; exit 1; }
check_true "the window shows the CLI's page" wait_for_screen "$wid" first-page 120 shows_cli_page

start_other_window
cover=""
for _ in $(seq 1 100); do cover="$(other_window)"; [[ -n "$cover" ]] && break; sleep 0.1; done
[[ -n "$cover" ]] || { echo "FAIL: the other window did not appear"; cat "$scratch/other.log"; exit 1; }
give_focus_to "$cover"
check_true "another window holds the focus" wait_until focused "$cover"
check_true "and lies over Rovu's" on_top "$cover"

second_launch() {  # second_launch NAME [VAR=value...]
  local name="$1"
  shift
  start_app "$name" env "${bus[@]}" "$@" "${as_user[@]}" "$rovu_e2e"
  local second=$app_pid
  app_pid=$first
  wait_for_app_exit "$second" 300
  check "the $name launch's exit status" "0" "$status"
  [[ "$status" == running ]] && kill -KILL "$second" && wait "$second"
}

if [[ "$lane" == gnome ]]; then
  # From a terminal: no token. GNOME keeps the focus where it is and says Rovu is ready.
  second_launch from-a-terminal
  # The running copy gets the activation at once; what GNOME does with it takes a moment.
  sleep 2
  check_true "the other window keeps the focus (GNOME gives none without a token)" focused "$cover"
  check "GNOME's notification says Rovu is ready" "Rovu / “Rovu” is ready" \
    "$(gnome_eval 'Main.messageTray.getSources().filter(s => s.title == "Rovu").flatMap(s => s.notifications).map(n => n.title + " / " + n.bannerBodyText).pop() || ""')"
  gnome_screenshot "$out/$ROAD-no-token.png" && echo "screenshot: $out/$ROAD-no-token.png"
  # From the dash: the shell's launch context gives the launch a token, with the time of the
  # person's action.
  token="$(gnome_eval 'global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1).get_startup_notify_id(imports.gi.Gio.DesktopAppInfo.new("dev.rovu.Rovu.desktop"), [])')"
  check_true "the shell gave a token ($token)" test -n "$token"
  second_launch with-a-token XDG_ACTIVATION_TOKEN="$token"
else
  second_launch again
fi
check_true "the first window has the focus again" wait_until focused "$wid"
check_true "the first window lies on top" on_top "$wid"
if [[ "$lane" == gnome ]]; then
  gnome_screenshot "$out/$ROAD-raised.png" && echo "screenshot: $out/$ROAD-raised.png"
else
  import -window root "$out/$ROAD-raised.png" && echo "screenshot: $out/$ROAD-raised.png"
fi
check "windows titled Rovu" "1" "$(if [[ "$lane" == gnome ]]; then gnome_windows | awk -F'\t' '$3 == "Rovu"'; else xdotool search --onlyvisible --name '^Rovu$'; fi | wc -l)"
check "CLIs running" "1" "$(cli_count)"
check_true "the first launch still runs" kill -0 "$first"

close_and_expect_clean_exit "$wid" "$cli"
kill -TERM "$other_pid" 2>/dev/null
[[ "$lane" == openbox ]] && stop_session_bus
finish
