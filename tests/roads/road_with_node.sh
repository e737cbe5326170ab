#!/usr/bin/env bash
# A machine with Node (the system's own /usr/bin/node, found through the login shell's PATH):
# the waiting room, then the CLI's page, requested with the run's token; closing the window
# the way a window manager does ends the application with status 0 and the CLI with it.
#
#   road_with_node.sh ROVU WM_CLOSE [ROAD-NAME]
#
# With ROAD_DISPLAY=wayland the road runs under a Wayland compositor (road_lib.sh).
# ROVU may be a symbolic link, as an installed /usr/bin/rovu is: the application must then
# run from the folder the link leads to, with the CLI bundled beside it.
ROAD="${3:-with-node}"
source "$(dirname "${BASH_SOURCE[0]}")/road_lib.sh"
rovu="$1"
wm_close="$2"
node_path="$(readlink -f /usr/bin/node)"
app_exe="$(readlink -f "$rovu")"
app_dir="$(dirname "$(dirname "$app_exe")")"

login_path /usr/bin /bin
# A profile that takes a few seconds, as heavy ones do: the waiting room then stays up long
# enough to be photographed however quickly the rest of the road goes.
echo 'sleep 3' >>"$home/.bash_profile"
start_app run "${as_user[@]}" "$rovu"
wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; cat "$out/$ROAD-run.log"; exit 1; }
check "the application runs from" "$app_exe" "$(program_of "$app_pid")"
[[ "$road_display" == wayland ]] &&
  check_true "the application talks to the Wayland compositor and to no X server" connected_to_wayland_only "$app_pid"
# The desktop knows the window by the desktop file's id (row of the window's identity).
if [[ "$road_display" == gnome ]]; then
  check "GNOME knows the window as" "dev.rovu.Rovu" "$(gnome_window "$wid" app)"
  check "GNOME matches it to the desktop entry" "dev.rovu.Rovu.desktop" \
    "$(gnome_eval "const w = global.get_window_actors().map(a => a.meta_window).find(w => w.get_id() == $wid); Shell.WindowTracker.get_default().get_window_app(w).get_id()")"
elif [[ "$road_display" == wayland ]]; then
  check "the window's Wayland app_id" "dev.rovu.Rovu" "$(wayland_node "$wid" app_id)"
fi
check_true "the window shows the waiting room first" wait_for_screen "$wid" waiting-room 120 shows_waiting_room

cli="$(wait_for_page_request 120)" || {
  echo "FAIL: the CLI's page was never requested"
  cat "$out/$ROAD-run.log"
  connect_logs
  exit 1
}
echo "ok: the CLI (pid $cli) served its page to the window"
check_cli_serving "$cli" "$node_path"
cli_script="$(tr '\0' '\n' <"/proc/$cli/cmdline" | sed -n 2p)"
bundled_in_app() { [[ "$1" == "$app_dir/Resources/resources/cli/"* && -f "$1" ]]; }
check_true "the CLI's script ($cli_script) is the one bundled in $app_dir" bundled_in_app "$cli_script"
check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 120 shows_cli_page

close_and_expect_clean_exit "$wid" "$cli"
finish
