#!/usr/bin/env bash
# The window never dead-ends, always opens, and hands over only to the CLI's page: one row of
# the table per run. Each row ends on the CLI's page, or on a failure screen whose "Try again"
# reaches it, and then closes the window and finds nothing left behind: no zombie, no orphan.
#
#   road_window.sh ROW APP_DIR WM_CLOSE DRAG_SOURCE
#
# Rows: menu-during-start, menu-during-install, drop-file, cli-exits-after-handshake,
# cli-killed, die-and-retry-leaving-a-server, web-process-killed-waiting-room, web-process-killed-cli-page, rovu-is-a-file,
# webview-is-a-file, home-is-a-file, external-links, one-launch-per-click, strays-stay,
# downloads, handover-addresses, mute-cli, stopped-session-bus, eight-bit-locale,
# homes-stay-clean.
#
# Most rows run a copy of the test build (rovu-e2e, which traces the page's commands and
# their answers) whose bundled CLI is a stand-in (tests/fixtures/window/stand_in_cli.js)
# told what to do run by run; the others run the shipped CLI.
row="$1"
ROAD="window-$row"
source "$(dirname "${BASH_SOURCE[0]}")/road_lib.sh"
app_dir="$2"
wm_close="$3"
drag_source="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fixtures="$here/../fixtures"
node_path="$(readlink -f /usr/bin/node)"

plan="$scratch/plan"
road_log="$scratch/stand-in.log"
: >"$road_log"
trace="$out/$ROAD-run.log"

# ---- The application -----------------------------------------------------------------------

start_copy() {  # start_copy COPY [VAR=value...]
  local copy="$1"
  shift
  start_app run env ROVU_TRACE=1 ROVU_ROAD_PLAN="$plan" ROVU_ROAD_LOG="$road_log" "$@" \
    "$copy/bin/rovu-e2e"
  wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; cat "$trace"; exit 1; }
}

# How often the page called COMMAND, and what its failures said.
calls_of() { grep -c "^rovu-e2e: command $1 at " "$trace"; }
failures_of() { grep "^rovu-e2e: command $1 failed: " "$trace" | sed "s/^rovu-e2e: command $1 failed: //"; }

# ---- The CLI ---------------------------------------------------------------------------------

descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
# The connect runs the application has running now.
cli_runs() {
  local p
  for p in $(descendants "$app_pid"); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q 'connect --json --surface desktop' && echo "$p"
  done
}
# Waits up to SECONDS for a connect run and prints its pid.
wait_for_cli_run() {  # wait_for_cli_run SECONDS
  local p
  for _ in $(seq 1 $(($1 * 10))); do
    p="$(cli_runs | head -n 1)"
    [[ -n "$p" ]] && { echo "$p"; return 0; }
    sleep 0.1
  done
  return 1
}
# The stand-in's requests for PATH ("GET /"), as "PID" lines.
stand_in_requests() { awk -v want="$1" '{ pid = $1; $1 = ""; sub(/^ /, ""); if ($0 == want) print pid }' "$road_log"; }
# Those matching the regular expression WHAT, as "PID what" lines.
stand_in_requests_like() { awk -v want="$1" '{ line = $0; $1 = ""; sub(/^ /, ""); if ($0 ~ want) print line }' "$road_log"; }
# Waits up to SECONDS for a request matching WHAT and prints what was asked for.
wait_for_stand_in_request_like() {  # wait_for_stand_in_request_like WHAT SECONDS
  for _ in $(seq 1 $(($2 * 10))); do
    [[ -n "$(stand_in_requests_like "$1")" ]] && { stand_in_requests_like "$1" | head -n 1 | cut -d' ' -f2-; return 0; }
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# HOME, outside ~/.rovu: every name with its type and size.
home_outside_rovu() { find "$home" -path "$home/.rovu" -prune -o -printf '%y %s %P
' 2>/dev/null | sort; }
wait_for_stand_in_request() {  # wait_for_stand_in_request WHAT SECONDS [COUNT]
  for _ in $(seq 1 $(($2 * 10))); do
    (($(stand_in_requests "$1" | grep -c .) >= ${3:-1})) && { stand_in_requests "$1" | sed -n "${3:-1}p"; return 0; }
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# ---- The window ------------------------------------------------------------------------------

# The failure screen hides the mark and shows one wide accent-coloured part: its button.
try_again_button() {  # prints "X Y" of the button's centre
  local shot="$scratch/probe.png"
  xdotool windowraise "$wid"
  import -window "$wid" "$shot" 2>/dev/null || return 1
  accent_parts "$shot" | awk '$1 > 2 * $2 && $2 >= 20 { print int($3 + $1 / 2), int($4 + $2 / 2); exit }'
}
wait_for_try_again() {  # wait_for_try_again SECONDS; prints "X Y"
  local button
  for _ in $(seq 1 $(($1 * 2))); do
    button="$(try_again_button)"
    [[ -n "$button" ]] && { echo "$button"; return 0; }
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}
# Opens "What the app reported" and photographs the screen: its label sits two lines above the
# button (the log line between them), about 70 pixels above the button's centre; 35 when the
# CLI never ran and there is no log line.
photograph_failure() {  # photograph_failure "X Y" NAME [ABOVE]
  local x y
  read -r x y <<<"$1"
  xdotool mousemove --window "$wid" "$((x - 10))" "$((y - ${3:-70}))" click 1
  sleep 1
  screenshot "$wid" "$2"
}
# Clicks "Try again" where it is now (an opened fold-out moves it).
click_try_again() {
  local x y
  read -r x y <<<"$(wait_for_try_again 20)"
  xdotool mousemove --window "$wid" "$x" "$y" click 1
}

shows_either_page() { shows_waiting_room "$1" || shows_cli_page "$1"; }

# Heights (in the window) inside the stand-in's blocks with the window's header bar above the
# page or without one: its first row (120 to 210 pixels down its page) and its second (260 to
# 350).
block_y=190
second_row_y=330

# Shown by the stand-in: its white page with the first page's blue banner, or the second's green.
shows_stand_in() { shows_cli_page "$1" && [[ -n "$(colour_parts "$1" '#3355cc' 3% | awk '$1 >= 300')" ]]; }
shows_second_page() { shows_cli_page "$1" && [[ -n "$(colour_parts "$1" '#33aa55' 3% | awk '$1 >= 300')" ]]; }

visible_windows() { xdotool search --onlyvisible --pid "$app_pid" '' 2>/dev/null | grep -c .; }
# Right-clicks at X Y; true when a menu window came up (it is then closed again).
menu_appears() {  # menu_appears X Y
  local before after
  before="$(visible_windows)"
  xdotool mousemove --window "$wid" "$1" "$2" click 3
  sleep 1.5
  after="$(visible_windows)"
  xdotool key --window "$wid" Escape
  sleep 0.5
  ((after > before))
}
no_menu_at() { ! menu_appears "$@"; }

# The web process of this test's window: among the application's descendants, by its name
# (not its command line, which the sandbox's launcher shares), with this test's HOME.
web_processes() {
  local p
  for p in $(descendants "$app_pid"); do
    [[ "$(cat "/proc/$p/comm" 2>/dev/null)" == WebKitWebProces* ]] || continue
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "HOME=$home" && echo "$p"
  done
}
kill_web_process() {
  local victims
  victims="$(web_processes | tr '\n' ' ')"
  check_true "a web process of this window to kill (${victims% })" test -n "$victims"
  # SIGKILL, as the out-of-memory killer sends it.
  # shellcheck disable=SC2086
  kill -KILL $victims
}

# Closes the window and checks that every CLI this row saw is gone, not even a zombie.
close_and_check() {  # close_and_check CLI_PID...
  "$wm_close" "$wid"
  wait_for_exit
  check "exit status after WM_DELETE_WINDOW" "0" "$status"
  local cli
  for cli in "$@"; do check "the CLI $cli is gone (no zombie either)" "" "$(process_state "$cli")"; done
  check_cli_ended "${1:-0}"
}

# ---- Rows ------------------------------------------------------------------------------------

# The waiting room offers no context menu (all its entries would navigate) while the CLI is
# starting; the page starts the CLI once; the CLI's page keeps WebKit's menu on a link and has
# none on its background.
row_menu_during_start() {
  local copy cli
  copy="$(copy_with_cli "$app_dir" "$fixtures/window/stand_in_cli.js")"
  printf 'hold\nserve\n' >"$plan"
  login_path /usr/bin /bin
  start_copy "$copy"
  for _ in $(seq 1 600); do grep -q ' run hold$' "$road_log" && break; sleep 0.1; done
  check_true "the stand-in is starting and holds" grep -q ' run hold$' "$road_log"
  check_true "the waiting room is shown" wait_for_screen "$wid" starting 60 shows_waiting_room
  check_true "no context menu on the waiting room while the CLI starts" no_menu_at 700 300
  touch "$plan.go"
  cli="$(wait_for_stand_in_request 'GET /' 60)" || { echo "FAIL: the stand-in's page was never requested"; cat "$trace"; exit 1; }
  check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 60 shows_stand_in
  check "start_connect was called once" "1" "$(calls_of start_connect)"
  check "no command failed" "" "$(grep ' failed: ' "$trace")"
  check_true "no context menu on the CLI page's background" no_menu_at 700 600
  check_true "WebKit's menu on a link of the CLI's page" menu_appears 475 "$block_y"
  check_true "the window still shows the CLI's page" wait_for_screen "$wid" cli-page-after 20 shows_stand_in
  close_and_check "$cli"
}

# The same while the runtime is being downloaded: no menu, one install, and the road goes on.
row_menu_during_install() {
  local why cli
  why="$(can_hide_node)" || { echo "SKIP: $why"; exit 77; }
  serve_real_archive
  start_source source $((size / 20))
  login_path /usr/local/bin /usr/bin /bin
  mkdir "$scratch/layer"
  start_app run env ROVU_TRACE=1 ROVU_E2E_PLAN="$scratch/source.json" \
    unshare -m --propagation private bash "$here/without_node.sh" "$scratch/layer" "$app_dir/bin/rovu-e2e"
  wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; cat "$trace"; exit 1; }
  for _ in $(seq 1 1200); do [[ -n "$(find "$home/.rovu/tmp" -name '*.tar.xz' 2>/dev/null)" ]] && break; sleep 0.1; done
  check_true "the download began" test -n "$(find "$home/.rovu/tmp" -name '*.tar.xz' 2>/dev/null)"
  check_true "no context menu on the waiting room during the download" no_menu_at 700 300
  screenshot "$wid" downloading
  cli="$(wait_for_page_request 180)" || { echo "FAIL: the CLI's page was never requested"; cat "$trace"; exit 1; }
  check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 60 shows_cli_page
  check "install_node was called once" "1" "$(calls_of install_node)"
  check "the archive was fetched once" "1" \
    "$(grep -cxF "GET /v22.23.2/$node_archive" "$scratch/source.log")"
  check "no command failed" "" "$(grep ' failed: ' "$trace")"
  close_and_check "$cli"
}

# Drags URI from a window of its own, as from a file manager, and lets go over the page: the
# press, a move across in steps, the release. Prints how the drag ended ("dropped" when the
# page took it).
drag_onto_page() {  # drag_onto_page URI
  local source_pid source_wid="" x
  "$drag_source" "$1" 1600 100 >"$scratch/drag.log" 2>&1 &
  source_pid=$!
  started_helpers+=("$source_pid")
  for _ in $(seq 1 100); do
    source_wid="$(xdotool search --onlyvisible --pid "$source_pid" --name '^drag source$' 2>/dev/null | head -n 1)"
    [[ -n "$source_wid" ]] && break
    sleep 0.1
  done
  [[ -n "$source_wid" ]] || { echo "no drag source window"; return; }
  xdotool mousemove 1700 200 mousedown 1
  for x in 1650 1550 1400 1200 1000 800 720; do xdotool mousemove "$x" 300; sleep 0.15; done
  sleep 0.5
  xdotool mouseup 1
  for _ in $(seq 1 50); do [[ -s "$scratch/drag.log" ]] && break; sleep 0.1; done
  head -n 1 "$scratch/drag.log"
  kill "$source_pid" 2>/dev/null
  wait "$source_pid" 2>/dev/null
}

# A file, then a link, dragged from another window and dropped on the waiting room: the page
# takes each (the drag succeeds) and goes nowhere; the window goes on to the CLI's page.
row_drop_file() {
  local copy cli dropped="$scratch/dropped.html" uri
  copy="$(copy_with_cli "$app_dir" "$fixtures/window/stand_in_cli.js")"
  printf 'hold\nserve\n' >"$plan"
  echo '<!doctype html><title>Dropped</title><p>a dropped file' >"$dropped"
  login_path /usr/bin /bin
  start_copy "$copy"
  for _ in $(seq 1 600); do grep -q ' run hold$' "$road_log" && break; sleep 0.1; done
  check_true "the waiting room is shown" wait_for_screen "$wid" starting 60 shows_waiting_room
  # Port 9999: WebKit refuses some ports (9 among them) before anyone is asked.
  for uri in "file://$dropped" "http://127.0.0.1:9999/dropped"; do
    check "the page took the drop of $uri" "dropped" "$(drag_onto_page "$uri")"
    sleep 1
    check_true "the window still shows the waiting room after the drop of $uri" \
      wait_for_screen "$wid" after-drop 20 shows_waiting_room
  done
  touch "$plan.go"
  cli="$(wait_for_stand_in_request 'GET /' 60)" || { echo "FAIL: the stand-in's page was never requested"; cat "$trace"; exit 1; }
  check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 60 shows_stand_in
  check "no command failed" "" "$(grep ' failed: ' "$trace")"
  close_and_check "$cli"
}

# The CLI prints its handshake and ends: the window comes back to the waiting room, which
# shows the failure screen saying the CLI stopped, how, and its last words; Try again reaches
# the CLI's page.
row_cli_exits_after_handshake() {
  local copy first cli button
  copy="$(copy_with_cli "$app_dir" "$fixtures/window/stand_in_cli.js")"
  printf 'exit-after-handshake\nserve\n' >"$plan"
  login_path /usr/bin /bin
  start_copy "$copy"
  button="$(wait_for_try_again 60)" || { echo "FAIL: no failure screen"; cat "$trace"; exit 1; }
  first="$(awk '$2 == "run" && $3 == "exit-after-handshake" { print $1 }' "$road_log")"
  check "the page was told the CLI stopped" \
    "the Rovu CLI stopped: it exited with status 3. The last lines of its standard error: stand-in: leaving right after the handshake" \
    "$(failures_of start_connect | head -n 1)"
  check "the CLI that ended is reaped at once (no zombie)" "" "$(process_state "$first")"
  photograph_failure "$button" cli-stopped
  click_try_again
  cli="$(wait_for_stand_in_request 'GET /' 60)" || { echo "FAIL: after Try again the page was never requested"; cat "$trace"; exit 1; }
  check_true "after Try again the window shows the CLI's page" wait_for_screen "$wid" cli-page 60 shows_stand_in
  close_and_check "$cli" "$first"
}

# Ten rounds of a CLI that leaves a server holding its output and dies, each followed by Try
# again: after each, no server of any round is left, and the application's threads and
# descriptors do not grow; the eleventh run reaches the CLI's page.
row_die_and_retry_leaving_a_server() {
  local copy cli round servers alive threads descriptors first_threads="" first_descriptors=""
  copy="$(copy_with_cli "$app_dir" "$fixtures/window/stand_in_cli.js")"
  { for _ in $(seq 1 10); do echo leave-server; done; echo serve; } >"$plan"
  login_path /usr/bin /bin
  start_copy "$copy"
  for round in $(seq 1 10); do
    wait_for_try_again 60 >/dev/null || { echo "FAIL: no failure screen in round $round"; cat "$trace"; exit 1; }
    servers="$(awk '$2 == "server" { print $3 }' "$road_log")"
    check "round $round: the stand-in left $round servers in all" "$round" "$(grep -c . <<<"$servers")"
    alive=""
    for _ in $(seq 1 50); do
      alive="$(for p in $servers; do [[ -z "$(process_state "$p")" || "$(process_state "$p")" == Z ]] || echo "$p"; done)"
      [[ -z "$alive" ]] && break
      sleep 0.1
    done
    check "round $round: no server outlives its run" "" "$alive"
    threads="$(ls "/proc/$app_pid/task" | wc -l)"
    descriptors="$(ls "/proc/$app_pid/fd" | wc -l)"
    # Counted from the second round: WebKit's memory monitor opens its /proc and cgroup files
    # (7 here) once, after the first round.
    if ((round == 2)); then
      first_threads="$threads" first_descriptors="$descriptors"
    elif ((round > 2)); then
      check_true "round $round: $threads threads, no more than the second round's $first_threads" test "$threads" -le "$first_threads"
      check_true "round $round: $descriptors descriptors, no more than the second round's $first_descriptors" test "$descriptors" -le "$first_descriptors"
    fi
    click_try_again
  done
  cli="$(wait_for_stand_in_request 'GET /' 60)" || { echo "FAIL: after ten rounds the page was never requested"; cat "$trace"; exit 1; }
  check_true "the eleventh run shows the CLI's page" wait_for_screen "$wid" cli-page 60 shows_stand_in
  close_and_check "$cli"
}

# The CLI is killed while its page is shown: the failure screen says by which signal; Try
# again starts a new CLI and reaches its page.
row_cli_killed() {
  local first second button
  login_path /usr/bin /bin
  start_copy "$app_dir"
  first="$(wait_for_page_request 90)" || { echo "FAIL: the CLI's page was never requested"; cat "$trace"; exit 1; }
  check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 60 shows_cli_page
  kill -KILL "$first"
  button="$(wait_for_try_again 60)" || { echo "FAIL: no failure screen after the CLI was killed"; cat "$trace"; exit 1; }
  check "the page was told the CLI stopped" "the Rovu CLI stopped: it was ended by signal 9 (SIGKILL)." \
    "$(failures_of start_connect | head -n 1)"
  check "the killed CLI is reaped at once (no zombie)" "" "$(process_state "$first")"
  photograph_failure "$button" cli-killed
  click_try_again
  second="$(wait_for_page_request 90 2)" || { echo "FAIL: after Try again the page was never requested"; cat "$trace"; exit 1; }
  check_true "a new CLI serves the page" test "$second" != "$first"
  check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page-again 60 shows_cli_page
  close_and_check "$second" "$first"
}

# The web process dies on the waiting room (the login profile keeps the first look slow):
# the waiting room starts over and reaches the CLI's page without a failure.
row_web_process_killed_waiting_room() {
  local cli
  login_path /usr/bin /bin
  echo 'sleep 10' >>"$home/.bash_profile"
  start_copy "$app_dir"
  check_true "the waiting room is shown" wait_for_screen "$wid" waiting-room 60 shows_waiting_room
  # Its script is under way (a page can be drawn before it runs), held by the slow login shell.
  for _ in $(seq 1 300); do (($(calls_of node_status) >= 1)) && break; sleep 0.1; done
  kill_web_process
  check "the page was asking for the runtime when its process died" "1 0" \
    "$(calls_of node_status) $(calls_of start_connect)" 
  cli="$(wait_for_page_request 120)" || { echo "FAIL: the CLI's page was never requested"; cat "$trace"; exit 1; }
  check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 60 shows_cli_page
  check "the waiting room started over (node_status twice)" "2" "$(calls_of node_status)"
  check "no command failed" "" "$(grep ' failed: ' "$trace")"
  check "one CLI was started" "1" "$(connect_logs | grep -c 'starting (surface desktop')"
  close_and_check "$cli"
}

# The web process dies on the CLI's page: the page is loaded again from the same CLI.
row_web_process_killed_cli_page() {
  local cli again
  login_path /usr/bin /bin
  start_copy "$app_dir"
  cli="$(wait_for_page_request 90)" || { echo "FAIL: the CLI's page was never requested"; cat "$trace"; exit 1; }
  check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 60 shows_cli_page
  kill_web_process
  again="$(wait_for_page_request 60 2)" || { echo "FAIL: the CLI's page was not loaded again"; cat "$trace"; exit 1; }
  check "the same CLI serves it again" "$cli" "$again"
  check_true "the window shows the CLI's page again" wait_for_screen "$wid" cli-page-again 60 shows_cli_page
  close_and_check "$cli"
}

# A folder the application keeps its data in cannot be one: the window opens all the same
# and the road reaches the CLI's page.
row_data_folder_is_a_file() {  # row_data_folder_is_a_file WHAT
  local cli
  login_path /usr/bin /bin
  case "$1" in
    rovu) echo 'not a folder' >"$home/.rovu" ;;
    webview) mkdir -p "$home/.rovu" && echo 'not a folder' >"$home/.rovu/webview" ;;
    home) rm -rf "$home" && echo 'not a folder' >"$home" ;;
  esac
  start_copy "$app_dir"
  check_true "the window opens on the waiting room or the CLI's page" \
    wait_for_screen "$wid" opened 60 shows_either_page
  cli="$(wait_for_cli_run 90)" || { echo "FAIL: no CLI was started"; cat "$trace"; exit 1; }
  check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 90 shows_cli_page
  check "no command failed" "" "$(grep ' failed: ' "$trace")"
  check "the file is still a file" "regular file" \
    "$(stat -c %F "$(case "$1" in rovu) echo "$home/.rovu" ;; webview) echo "$home/.rovu/webview" ;; home) echo "$home" ;; esac)")"
  close_and_check "$cli"
}

# A fake browser and a fake editor as the desktop's default handlers for http, https, mailto
# and rovu-road-editor, registered in a throw-away XDG_DATA_HOME; each writes the address it
# was given to $scratch/opened. Sets handlers=(VAR=value...) to start the application with.
fake_desktop_handlers() {
  local data="$scratch/xdg-data"
  mkdir -p "$data/applications" "$scratch/xdg-config"
  cat >"$scratch/browser.sh" <<BROWSER
#!/bin/sh
printf '%s\n' "\$1" >>"$scratch/opened"
BROWSER
  chmod +x "$scratch/browser.sh"
  cat >"$data/applications/road-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Road Browser
Exec=$scratch/browser.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/rovu-road-editor;
NoDisplay=true
DESKTOP
  cat >"$data/applications/mimeapps.list" <<'LIST'
[Default Applications]
x-scheme-handler/http=road-browser.desktop
x-scheme-handler/https=road-browser.desktop
x-scheme-handler/mailto=road-browser.desktop
x-scheme-handler/rovu-road-editor=road-browser.desktop
LIST
  handlers=(XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$scratch/xdg-config")
}
opened() { tr '\n' ' ' <"$scratch/opened" 2>/dev/null | sed 's/ $//'; }

# Starts the stand-in's copy with the fake desktop handlers and waits until the window shows
# the stand-in's page; sets $cli to the stand-in's pid.
open_stand_in_page_with_handlers() {
  local copy
  copy="$(copy_with_cli "$app_dir" "$fixtures/window/stand_in_cli.js")"
  : >"$plan"
  fake_desktop_handlers
  login_path /usr/bin /bin
  start_copy "$copy" "${handlers[@]}"
  cli="$(wait_for_stand_in_request 'GET /' 60)" || { echo "FAIL: the stand-in's page was never requested"; cat "$trace"; exit 1; }
  check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 60 shows_stand_in
}

# On the CLI's page, a link to a new window, a script pop-up from a click, a top-level link to
# another origin and a mailto link go to the desktop's default handler (a fake one, registered
# in a throw-away XDG_DATA_HOME); a file and an ftp address go nowhere; a link within the CLI's
# origin stays in the window. The window stays on the CLI's page throughout.
row_external_links() {
  open_stand_in_page_with_handlers
  local block
  for block in 115 295 475 655 835 1015; do
    xdotool mousemove --window "$wid" "$block" "$block_y" click 1
    sleep 1.5
  done
  for _ in $(seq 1 50); do (($(grep -c . "$scratch/opened" 2>/dev/null || echo 0) >= 4)) && break; sleep 0.2; done
  sleep 1
  check "what went to the default handler, in order" \
    "http://127.0.0.2:8123/blank?from=target https://example.invalid/popup?from=script http://127.0.0.3:8123/away?from=top mailto:someone@example.invalid?subject=from%20rovu" \
    "$(opened)"
  check_true "the window stays on the CLI's page" wait_for_screen "$wid" after-links 20 shows_stand_in
  check "the stand-in's page was loaded once" "1" "$(stand_in_requests 'GET /' | grep -c .)"
  xdotool mousemove --window "$wid" 1195 "$block_y" click 1
  wait_for_stand_in_request 'GET /second' 30 >/dev/null
  check "the link within the CLI's origin was followed in the window" "$cli" "$(stand_in_requests 'GET /second')"
  check_true "the window shows the CLI's second page" wait_for_screen "$wid" second-page 30 shows_second_page
  close_and_check "$cli"
}

# One click that calls window.open twenty times opens the browser once; a click on an
# editor's deep link goes to the editor (the desktop has a handler for its scheme).
row_one_launch_per_click() {
  open_stand_in_page_with_handlers
  xdotool mousemove --window "$wid" 115 "$second_row_y" click 1
  for _ in $(seq 1 50); do [[ -s "$scratch/opened" ]] && break; sleep 0.2; done
  # The other nineteen would come within moments of the first.
  sleep 4
  check "one click, one browser launch" "https://example.invalid/burst?n=0" "$(opened)"
  : >"$scratch/opened"
  xdotool mousemove --window "$wid" 295 "$second_row_y" click 1
  for _ in $(seq 1 50); do [[ -s "$scratch/opened" ]] && break; sleep 0.2; done
  check "the editor's link went to its handler" "rovu-road-editor://open?from=click" "$(opened)"
  check_true "the window stays on the CLI's page" wait_for_screen "$wid" after-clicks 20 shows_stand_in
  check "the stand-in's page was loaded once" "1" "$(stand_in_requests 'GET /' | grep -c .)"
  close_and_check "$cli"
}

# The CLI's page sends itself to an editor's scheme (which has a handler), to a scheme nobody
# handles and to about:blank, with no click; then a link is dropped on it from another
# window. The page stays each time, and nothing goes to the desktop.
row_strays_stay() {
  local copy cli
  copy="$(copy_with_cli "$app_dir" "$fixtures/window/stand_in_cli.js")"
  printf 'strays\n' >"$plan"
  fake_desktop_handlers
  login_path /usr/bin /bin
  start_copy "$copy" "${handlers[@]}"
  cli="$(wait_for_stand_in_request 'GET /' 60)" || { echo "FAIL: the stand-in's page was never requested"; cat "$trace"; exit 1; }
  local here_now
  here_now="$(wait_for_stand_in_request_like '^GET /still-here' 60)"
  check_true "the page is still the CLI's after its strays ($here_now)" \
    grep -qE '^GET /still-here\?http%3A%2F%2F127\.0\.0\.1%3A[0-9]+%2F$' <<<"$here_now"
  check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 60 shows_stand_in
  check "the dropped link was taken" "dropped" "$(drag_onto_page "http://127.0.0.3:9999/dropped")"
  sleep 2
  check_true "the window still shows the CLI's page after the drop" \
    wait_for_screen "$wid" after-drop 20 shows_stand_in
  check "nothing went to the desktop" "" "$(opened)"
  check "the stand-in's page was loaded once" "1" "$(stand_in_requests 'GET /' | grep -c .)"
  close_and_check "$cli"
}

# The window takes no downloads: a hand-over address answered as an attachment fails the
# hand-over (the failure screen, Try again reaches the CLI's page), and that page going to an
# attachment and clicking an <a download> of a blob leaves no file. HOME outside ~/.rovu is
# the same before and after.
row_downloads() {
  local copy cli first button before
  copy="$(copy_with_cli "$app_dir" "$fixtures/window/stand_in_cli.js")"
  printf 'attachment\ndownloads\n' >"$plan"
  login_path /usr/bin /bin
  before="$(home_outside_rovu)"
  start_copy "$copy"
  button="$(wait_for_try_again 60)" || { echo "FAIL: no failure screen for the attachment"; cat "$trace"; exit 1; }
  first="$(awk '$2 == "run" && $3 == "attachment" { print $1 }' "$road_log")"
  check "the attachment was asked for as the CLI's page" "$first" "$(stand_in_requests 'GET /attachment' | head -n 1)"
  check_true "the page was told the CLI's page could not be loaded" \
    grep -q "^rovu-e2e: command start_connect failed: the Rovu CLI's page at http://127.0.0.1:[0-9]*/attachment could not be loaded" "$trace"
  check "the CLI whose page failed is gone" "" "$(process_state "$first")"
  click_try_again
  wait_for_stand_in_request_like '^GET /still-here' 60 >/dev/null ||
    { echo "FAIL: after Try again the page never said where it is"; cat "$trace"; exit 1; }
  cli="$(stand_in_requests_like '^GET /still-here' | head -n 1 | cut -d' ' -f1)"
  check "the page went to the attachment" "1" "$(stand_in_requests 'GET /attachment' | grep -c "^$cli$")"
  check "the page stayed" "GET /still-here?http%3A%2F%2F127.0.0.1%3A" \
    "$(stand_in_requests_like '^GET /still-here' | head -n 1 | cut -d' ' -f2- | grep -oE '^GET /still-here\?http%3A%2F%2F127\.0\.0\.1%3A')"
  check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 60 shows_stand_in
  check "HOME outside ~/.rovu is as it was" "$before" "$(home_outside_rovu)"
  close_and_check "$cli" "$first"
}

# Addresses a CLI may print in a form WebKit writes differently: each launch reaches the
# CLI's page.
row_handover_addresses() {
  local copy cli form
  copy="$(copy_with_cli "$app_dir" "$fixtures/window/stand_in_cli.js")"
  login_path /usr/bin /bin
  for form in 'http://LOCALHOST:{port}/' 'http://127.0.0.1:{port}/?q="x"' \
              'http://127.0.0.1:{port}/#<b>' 'http://127.0.0.1:{port}/{start}'; do
    printf 'address %s\n' "$form" >"$plan"
    rm -f "$plan.runs"
    : >"$road_log"
    start_copy "$copy"
    cli="$(wait_for_stand_in_request_like '^GET /' 60)" || { echo "FAIL: $form: the stand-in's page was never requested"; cat "$trace"; exit 1; }
    check_true "$form: the window shows the CLI's page" wait_for_screen "$wid" "cli-page" 60 shows_stand_in
    check "$form: no command failed" "" "$(grep ' failed: ' "$trace")"
    close_and_check "$(stand_in_requests_like '^GET /' | head -n 1 | cut -d' ' -f1)"
  done
}

# A CLI whose server accepts connections and never answers: the failure screen within the
# hand-over's limit (30 s), saying so, and that CLI ended.
row_mute_cli() {
  local copy cli started button
  copy="$(copy_with_cli "$app_dir" "$fixtures/window/stand_in_cli.js")"
  printf 'mute\n' >"$plan"
  login_path /usr/bin /bin
  start_copy "$copy"
  for _ in $(seq 1 600); do grep -q ' connection$' "$road_log" && break; sleep 0.1; done
  check_true "the window connected to the mute server" grep -q ' connection$' "$road_log"
  started=$SECONDS
  cli="$(awk '$2 == "run" { print $1 }' "$road_log")"
  button="$(wait_for_try_again 60)" || { echo "FAIL: no failure screen for the mute CLI"; cat "$trace"; exit 1; }
  check_true "the failure screen came within the limit and its margin ($((SECONDS - started)) s)" test $((SECONDS - started)) -le 50
  check_true "the page was told the CLI's page did not answer" \
    grep -q "^rovu-e2e: command start_connect failed: the Rovu CLI's page at http://127.0.0.1:[0-9]*/ could not be loaded (it did not answer within 30 seconds)" "$trace"
  check "the mute CLI is gone" "" "$(process_state "$cli")"
  photograph_failure "$button" mute-cli
  close_and_check "$cli"
}

# The session bus daemon is stopped: the launch does not wait on it, says so, and runs alone.
row_stopped_session_bus() {
  local copy cli daemon started
  copy="$(copy_with_cli "$app_dir" "$fixtures/window/stand_in_cli.js")"
  : >"$plan"
  start_session_bus || { echo "FAIL: no session bus"; cat "$scratch/bus.log"; exit 1; }
  daemon="$(pgrep -P "$bus_runner" -x dbus-daemon)"
  check_true "the bus daemon was found" test -n "$daemon"
  kill -STOP "$daemon"
  login_path /usr/bin /bin
  started=$SECONDS
  start_app run env ROVU_TRACE=1 ROVU_ROAD_PLAN="$plan" ROVU_ROAD_LOG="$road_log" "${bus[@]}" \
    "$copy/bin/rovu-e2e"
  wid="$(find_rovu_window "$app_pid" 200)" || { kill -CONT "$daemon"; echo "FAIL: no window within 20 s"; cat "$trace"; exit 1; }
  check_true "the window came within 20 s ($((SECONDS - started)) s)" test $((SECONDS - started)) -le 20
  check_true "the launcher said it runs alone" grep -q '^rovu: the session bus did not answer' "$trace"
  cli="$(wait_for_stand_in_request 'GET /' 60)" || { kill -CONT "$daemon"; echo "FAIL: the stand-in's page was never requested"; cat "$trace"; exit 1; }
  check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 60 shows_stand_in
  close_and_check "$cli"
  kill -CONT "$daemon"
  stop_session_bus
}

# In an 8-bit locale (French in ISO 8859-1, made with localedef) an install that fails on a
# full disk reaches the page as the failure it is, in the system's words: the failure screen,
# not the road on to starting the CLI.
row_eight_bit_locale() {
  local why button locales="$scratch/locales" said enospc
  why="$(can_hide_node)" || { echo "SKIP: $why"; exit 77; }
  mkdir -p "$locales"
  localedef -i fr_FR -f ISO-8859-1 "$locales/fr_FR.ISO-8859-1" >/dev/null 2>&1
  [[ -d "$locales/fr_FR.ISO-8859-1" ]] || { echo "SKIP: localedef could not make fr_FR.ISO-8859-1"; exit 77; }
  enospc="$(LOCPATH="$locales" LANGUAGE= LC_ALL=fr_FR.ISO-8859-1 gettext -d libc 'No space left on device' | iconv -f ISO-8859-1 -t UTF-8)"
  serve_real_archive
  start_source source $((size / 4))
  login_path /usr/local/bin /usr/bin /bin
  mkdir -p "$scratch/layer" "$home/.rovu/tmp"
  cat >"$scratch/full-disk.sh" <<'FULL'
# A disk that fills up after a megabyte, where the archive goes.
mount -t tmpfs -o size=1m,mode=700 road-full-disk "$1"
shift
exec "$@"
FULL
  start_app run env ROVU_TRACE=1 ROVU_E2E_PLAN="$scratch/source.json" LOCPATH="$locales" LANGUAGE= \
    LC_ALL=fr_FR.ISO-8859-1 unshare -m --propagation private bash "$here/without_node.sh" "$scratch/layer" \
    bash "$scratch/full-disk.sh" "$home/.rovu/tmp" "$app_dir/bin/rovu-e2e"
  wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; cat "$trace"; exit 1; }
  button="$(wait_for_try_again 120)" || { echo "FAIL: no failure screen"; cat "$trace"; exit 1; }
  said="$(failures_of install_node | head -n 1)"
  check_true "the failure is UTF-8: $said" sh -c 'printf %s "$1" | iconv -f UTF-8 -t UTF-8 >/dev/null' sh "$said"
  check_true "the failure says the disk is full, in the system's words ($enospc)" \
    grep -qF "$enospc (os error 28)" <<<"$said"
  check "the page did not carry on to start the CLI" "0" "$(calls_of start_connect)"
  photograph_failure "$button" eight-bit-locale 35
  "$wm_close" "$wid"
  wait_for_exit
  check "exit status after WM_DELETE_WINDOW" "0" "$status"
  check "no process with this HOME left" "" "$(left_in_home 10)"
}

# Homes WebKit finds hard, each launched once without the person's runtime folder
# (XDG_RUNTIME_DIR unset: WebKit's sandbox then works in ~/.cache) and once with it: a home
# whose path is not UTF-8 (Latin-1), one of some 3800 bytes, and a plain one. Each reaches the
# CLI's page and closes, and nothing the window made is left outside ~/.rovu: not in HOME, not
# in the working folder (WebKit makes a path it cannot take relative to it), not in the runtime
# folder, and no process. The CLI is the stand-in, which keeps its log outside HOME: what the
# shipped CLI writes is its own road's (road_package_removal checks the installed one).
row_homes_stay_clean() {
  local kind parent cli work_dir unset_runtime before_home before_runtime copy
  copy="$(copy_with_cli "$app_dir" "$fixtures/window/stand_in_cli.js")"
  : >"$plan"
  # The machine's node serves every launch; an install, were one tried, could reach nothing.
  printf '{"version":"v22.23.2","sources":["http://127.0.0.1:9"],"builds":[{"os":"linux","arch":"x64","sha256":"%064d"}]}' 0 \
    >"$scratch/dead-plan.json"
  for kind in latin-1 latin-1-without-runtime long long-without-runtime plain-without-runtime; do
    echo "== $kind"
    fresh_home
    parent="$home"
    case "$kind" in
      latin-1*) home="$parent/caf"$'\xe9' ;;
      long*) home="$parent/$(printf '%0200d/' $(seq 1 19) | tr 0 d)home" ;;
      plain*) home="$parent/home" ;;
    esac
    mkdir -p "$home"
    login_path /usr/bin /bin
    : >"$road_log"
    unset_runtime=()
    [[ "$kind" == *-without-runtime ]] && unset_runtime=(-u XDG_RUNTIME_DIR)
    work_dir="$scratch/working-folder-$kind"
    mkdir -p "$work_dir"
    before_home="$(home_outside_rovu)"
    before_runtime="$(cd "$XDG_RUNTIME_DIR" && find . -mindepth 1 | sort)"
    cd "$work_dir" || exit 1
    start_app "run-$kind" env "${unset_runtime[@]}" ROVU_TRACE=1 ROVU_ROAD_PLAN="$plan" \
      ROVU_ROAD_LOG="$road_log" ROVU_E2E_PLAN="$scratch/dead-plan.json" "$copy/bin/rovu-e2e"
    cd - >/dev/null || exit 1
    wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; cat "$out/$ROAD-run-$kind.log"; exit 1; }
    cli="$(wait_for_stand_in_request 'GET /' 90)" || { echo "FAIL: the stand-in's page was never requested"; cat "$out/$ROAD-run-$kind.log"; exit 1; }
    check_true "$kind: the window shows the CLI's page" wait_for_screen "$wid" "cli-page-$kind" 90 shows_stand_in
    close_and_check "$cli"
    check "$kind: HOME outside ~/.rovu is as it was" "$before_home" "$(home_outside_rovu)"
    check "$kind: nothing in the working folder" "" "$(ls -A "$work_dir")"
    check "$kind: the runtime folder is as it was" "$before_runtime" \
      "$(cd "$XDG_RUNTIME_DIR" && find . -mindepth 1 | sort)"
    home="$parent"
  done
}

case "$row" in
  menu-during-start) row_menu_during_start ;;
  menu-during-install) row_menu_during_install ;;
  drop-file) row_drop_file ;;
  cli-exits-after-handshake) row_cli_exits_after_handshake ;;
  cli-killed) row_cli_killed ;;
  die-and-retry-leaving-a-server) row_die_and_retry_leaving_a_server ;;
  web-process-killed-waiting-room) row_web_process_killed_waiting_room ;;
  web-process-killed-cli-page) row_web_process_killed_cli_page ;;
  rovu-is-a-file) row_data_folder_is_a_file rovu ;;
  webview-is-a-file) row_data_folder_is_a_file webview ;;
  home-is-a-file) row_data_folder_is_a_file home ;;
  external-links) row_external_links ;;
  one-launch-per-click) row_one_launch_per_click ;;
  strays-stay) row_strays_stay ;;
  downloads) row_downloads ;;
  handover-addresses) row_handover_addresses ;;
  mute-cli) row_mute_cli ;;
  stopped-session-bus) row_stopped_session_bus ;;
  eight-bit-locale) row_eight_bit_locale ;;
  homes-stay-clean) row_homes_stay_clean ;;
  *) echo "unknown row $row"; exit 2 ;;
esac
finish
