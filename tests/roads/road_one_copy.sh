#!/usr/bin/env bash
# One copy at a time: on a session bus of its own (dbus-run-session), launching again while
# the CLI's page shows brings the open window to the front, starts nothing and exits 0; there
# is one window and one CLI throughout. Without a session bus both launches run, each with
# its window and its CLI, as before, and neither starts a bus of its own.
#
#   road_one_copy.sh ROVU_E2E WM_CLOSE
ROAD=one-copy
source "$(dirname "${BASH_SOURCE[0]}")/road_lib.sh"
rovu_e2e="$1"
wm_close="$2"

# The machine's node serves every launch; the plan names a loopback port nobody listens on,
# so an install, were one tried, could reach nothing.
printf '{"version":"v22.23.2","sources":["http://127.0.0.1:9"],"builds":[{"os":"%s","arch":"%s","sha256":"%064d"}]}' "$node_os" "$node_arch" 0 \
  >"$scratch/plan.json"
export ROVU_E2E_PLAN="$scratch/plan.json"
login_path /usr/bin /bin

launch() {  # launch NAME [VAR=value...]: the test build with this road's HOME
  local name="$1"
  shift
  start_app "$name" env "$@" "$rovu_e2e"
}

cli_count() { processes_named node | wc -l; }
page_requests() { connect_logs | grep -cE '\] GET /\?token=<redacted> 200 '; }
rovu_windows() { xdotool search --all --onlyvisible --name '^Rovu$' 2>/dev/null | wc -l; }
focused_window() { xdotool getwindowfocus 2>/dev/null; }
# Top-level windows from the bottom of the stack to its top, as the X server keeps them
# (xwininfo lists the top first).
stacking_order() {
  local id
  for id in $(xwininfo -root -children | grep -oE '^ +0x[0-9a-f]+' | tac); do echo $((id)); done
}
# True when window $1 is above window $2.
above() {
  local order
  order="$(stacking_order)"
  (($(grep -nx "$1" <<<"$order" | cut -d: -f1) > $(grep -nx "$2" <<<"$order" | cut -d: -f1)))
}

# ---- On a session bus ------------------------------------------------------------------------
echo "== on a session bus of its own"
start_session_bus || { echo "FAIL: no session bus"; cat "$scratch/bus.log"; exit 1; }

launch first "${bus[@]}"
first=$app_pid
wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; why_no_window first; exit 1; }
cli="$(wait_for_page_request 120)" || { echo "FAIL: the CLI's page was never requested"; cat "$out/$ROAD-first.log"; exit 1; }
check_true "the window shows the CLI's page" wait_for_screen "$wid" first-page 120 shows_cli_page
owner="$(env "${bus[@]}" gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID dev.rovu.Rovu 2>&1)"
check "the first launch owns dev.rovu.Rovu on the bus" "(uint32 $first,)" "$owner"

# Another window over Rovu's, holding the input focus, as another application would.
xev -geometry 1920x1080+0+0 >"$scratch/xev.log" 2>&1 &
started_helpers+=($!)
cover=""
for _ in $(seq 1 100); do
  cover="$(xdotool search --onlyvisible --name '^Event Tester$' 2>/dev/null | head -n 1)"
  [[ -n "$cover" ]] && break
  sleep 0.1
done
[[ -n "$cover" ]] || { echo "FAIL: the covering window did not appear"; exit 1; }
xdotool windowfocus "$cover"
check "another window holds the focus" "$cover" "$(focused_window)"
check_true "another window lies over Rovu's" above "$cover" "$wid"

before="$(processes_in_home | sort)"
launch second "${bus[@]}"
second=$app_pid
app_pid=$first
started=$SECONDS
wait_for_app_exit "$second" 300
check "the second launch's exit status" "0" "$status"
[[ "$status" == running ]] || echo "the second launch ended after $((SECONDS - started)) s"

# The first application handles the activation on its own time: the window comes up.
for _ in $(seq 1 100); do
  [[ "$(focused_window)" == "$wid" ]] && above "$wid" "$cover" && break
  sleep 0.1
done
check "the first window has the focus again" "$wid" "$(focused_window)"
check_true "the first window lies over the other again" above "$wid" "$cover"
check "windows titled Rovu" "1" "$(rovu_windows)"
check "CLIs running" "1" "$(cli_count)"
check "pages served" "1" "$(page_requests)"
check "the processes of the run are the same as before the second launch" "$before" "$(processes_in_home | sort)"
check_true "the first launch still runs" kill -0 "$first"
[[ "$status" == running ]] && kill -KILL "$second" && wait "$second"

close_and_expect_clean_exit "$wid" "$cli"
stop_session_bus

# ---- Without a session bus -------------------------------------------------------------------
echo "== without a session bus"
# road_lib leaves no bus address and a runtime folder without a bus socket.
check_true "no session bus is reachable" test -z "${DBUS_SESSION_BUS_ADDRESS:-}" -a ! -e "$XDG_RUNTIME_DIR/bus"
served=$(page_requests)  # by the run on the bus, in the same HOME's log
launch first-alone
first=$app_pid
first_wid="$(find_window)" || { echo "FAIL: no window of the first launch"; why_no_window first-alone; exit 1; }
first_cli="$(wait_for_page_request 120 $((served + 1)))" || { echo "FAIL: the first CLI's page was never requested"; exit 1; }
launch second-alone
second=$app_pid
second_wid="$(find_window)" || { echo "FAIL: no window of the second launch"; why_no_window second-alone; exit 1; }
second_cli="$(wait_for_page_request 120 $((served + 2)))" || { echo "FAIL: the second CLI's page was never requested"; exit 1; }
check_true "two windows, one per launch" test "$first_wid" != "$second_wid" -a "$(rovu_windows)" == 2
check_true "two CLIs, one per launch" test "$first_cli" != "$second_cli" -a "$(cli_count)" == 2
check "the first CLI is the first launch's child" "$first" "$(parent_of "$first_cli")"
check "the second CLI is the second launch's child" "$second" "$(parent_of "$second_cli")"
check_true "the second window shows the CLI's page" wait_for_screen "$second_wid" second-alone-page 120 shows_cli_page
# Where dbus-x11 is installed GLib and libdbus would start a bus with dbus-launch for want of
# one, which outlives the launches: nothing of the kind runs, now or after both have gone.
bus_starters() { processes_named dbus-launch; processes_named dbus-daemon; }
check_true "dbus-launch is there to be started" command -v dbus-launch
check "no bus started for the launches" "" "$(bus_starters)"

# close_and_expect_clean_exit waits for app_pid; the last check of nothing left comes after
# both have gone.
"$wm_close" "$second_wid"
wait_for_exit
check "the second launch's exit status after WM_DELETE_WINDOW" "0" "$status"
check "the second CLI is gone" "" "$(process_state "$second_cli")"
app_pid=$first
close_and_expect_clean_exit "$first_wid" "$first_cli"
check "no bus started for the launches is left" "" "$(bus_starters)"
finish
