# Shared by the road tests: a temporary HOME with a real bash login shell, the application
# started in it, its window found, the CLI's page request awaited in the CLI's own log, the
# window closed the way a window manager does, and checks that nothing is left behind.
# Sourced, not run. Each road sets ROAD (its name) before sourcing.
set -uo pipefail

# This build's platform in Node's names, which the build passes (tests/roads/CMakeLists.txt),
# and the name of its archive as the sources serve it.
node_os="${ROVU_NODE_OS:?the build passes ROVU_NODE_OS}"
node_arch="${ROVU_NODE_ARCH:?the build passes ROVU_NODE_ARCH}"
node_archive="node-v22.23.2-$node_os-$node_arch.tar.xz"

out="${ROVU_TEST_OUTPUT:-${ROVU_TEST_OUTPUT_DEFAULT:-$(pwd)/test-output}}/roads"
mkdir -p "$out"
home="$(mktemp -d)"
scratch="$(mktemp -d)"  # the test's own files, outside the application's HOME
app_pid=""
failures=0
source "$(dirname "${BASH_SOURCE[0]}")/../lib/window_checks.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/screen_parts.sh"
started_helpers=()  # pids of what the test started besides the application

# The trap ends what this test started, by pid: the application, anything still running with
# this test's HOME (a CLI the application left, WebKit's helpers), and the registered helpers.
road_cleanup() {
  [[ -n "$app_pid" ]] && kill -KILL "$app_pid" 2>/dev/null
  local p
  for p in $(processes_in_home); do kill -KILL "$p" 2>/dev/null; done
  for p in "${started_helpers[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in $app_pid "${started_helpers[@]}"; do wait "$p" 2>/dev/null; done
  [[ "$road_display" == gnome ]] && gnome_stop
  rm -rf "$home" "$scratch"
}
trap road_cleanup EXIT

# A display of its own: without a window manager the last window mapped is on top, so a
# window from a test running alongside would cover this one in screenshots and take clicks.
# It never resets: by default the server resets when its last client leaves, and a client
# that connects during the reset (the next launch after a run ended) is refused now and then.
# A desktop session's server keeps running between applications.
#
# With ROAD_DISPLAY=wayland the display is a Wayland compositor instead (headless sway, no
# X server anywhere: nothing can fall back to X11), and the application runs as the user the
# compositor runs as: sway refuses to run as root. With ROAD_DISPLAY=gnome it is GNOME Shell
# (gnome_lib.sh), with its real portal and settings, and the application runs in its session.
road_display="${ROAD_DISPLAY:-x11}"
as_user=()  # put before the application's program: runs it as the compositor's user
: >"$out/$ROAD-xvfb.log"
display_pid=""
start_display() {
  local display_fd display_number
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 "${ROAD_SCREEN:-1920x1080}x24" -nolisten tcp -noreset >>"$out/$ROAD-xvfb.log" 2>&1 &
  display_pid=$!
  started_helpers+=("$display_pid")
  read -r -t 30 -u "$display_fd" display_number || { echo "FAIL: Xvfb did not start"; cat "$out/$ROAD-xvfb.log"; exit 1; }
  exec {display_fd}>&-
  export DISPLAY=":$display_number"
  [[ "${ROAD_WM:-}" == openbox ]] && start_openbox
}

# With ROAD_WM=openbox a real window manager runs on the display, for rows about focus and
# placement: it decides who gets the focus, and frames every window. ROAD_SCREEN (WxH) sets
# the X screen's size.
start_openbox() {
  command -v openbox >/dev/null || { echo "SKIP: no openbox"; exit 77; }
  HOME="$scratch" openbox --sm-disable >"$out/$ROAD-openbox.log" 2>&1 &
  started_helpers+=($!)
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "FAIL: openbox did not start"
  cat "$out/$ROAD-openbox.log"
  exit 1
}

# A helper that has ended is forgotten, so the trap does not signal a recycled pid.
forget_helper() {  # forget_helper PID
  local kept=() p
  for p in "${started_helpers[@]}"; do [[ "$p" == "$1" ]] || kept+=("$p"); done
  started_helpers=("${kept[@]}")
}

# Ends the display as a logout or a display crash does: every client loses its connection.
stop_display() {
  kill -TERM "$display_pid" 2>/dev/null
  wait "$display_pid" 2>/dev/null
  forget_helper "$display_pid"
  display_pid=""
}

# ---- Wayland: headless sway ----------------------------------------------------------------

# The unprivileged user the compositor and the application run as, when the test is root.
wayland_uid=65534
wayland_gid=65534
# Headless, drawn in software, no input devices: what a test machine without a GPU can run.
sway_env=(WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1)
start_wayland() {
  command -v sway >/dev/null && command -v grim >/dev/null && command -v swaymsg >/dev/null ||
    { echo "SKIP: the Wayland lane needs sway, swaymsg and grim"; exit 77; }
  if ((EUID == 0)); then
    as_user=(setpriv --reuid="$wayland_uid" --regid="$wayland_gid" --clear-groups)
    chmod 711 "$scratch"
    chown "$wayland_uid:$wayland_gid" "$XDG_RUNTIME_DIR" "$home"
  fi
  # No Xwayland: an application that wanted X11 would find none and fail, not fall back.
  printf '%s\n' 'xwayland disable' 'output HEADLESS-1 resolution 1920x1080' \
    'default_border none' 'focus_on_window_activation focus' >"$scratch/sway.conf"
  chmod 644 "$scratch/sway.conf"
  env -u DISPLAY HOME="$scratch" "${sway_env[@]}" "${as_user[@]}" sway -c "$scratch/sway.conf" \
    >"$out/$ROAD-sway.log" 2>&1 &
  display_pid=$!
  started_helpers+=("$display_pid")
  local socket=""
  for _ in $(seq 1 100); do
    socket="$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'wayland-[0-9]*' -printf '%f\n' | head -n 1)"
    SWAYSOCK="$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'sway-ipc.*.sock' | head -n 1)"
    [[ -n "$socket" && -n "$SWAYSOCK" ]] && break
    kill -0 "$display_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n "$socket" && -n "$SWAYSOCK" ]] || { echo "FAIL: sway did not start"; cat "$out/$ROAD-sway.log"; exit 1; }
  export SWAYSOCK WAYLAND_DISPLAY="$socket"
  unset DISPLAY
  # Without input devices the seat has no keyboard, and each wtype gives it one only while it
  # runs: a client binds that keyboard only after the keys have gone by. One virtual keyboard
  # held for the whole test gives the seat a keyboard from the start, as a desktop's has.
  if command -v wtype >/dev/null; then
    wtype -s 900000 -k F35 &
    started_helpers+=($!)
  fi
}

# ---- GNOME: GNOME Shell headless (gnome_lib.sh) -----------------------------------------

start_gnome() {
  source "$(dirname "${BASH_SOURCE[0]}")/gnome_lib.sh"
  chmod 711 "$scratch"
  # GNOME matches a window to its desktop entry (icon, name, activation) by the entry's id:
  # the package's entry, there before the shell starts, its Exec a program that exists here
  # (GLib skips an entry whose program is missing; the roads start the application themselves).
  mkdir -p "$scratch/gnome/home/.local/share/applications"
  sed -e "s|@ROVU_INSTALLED_EXE@|/bin/true|" "$road_dir/../../packaging/rovu.desktop.in" \
    >"$scratch/gnome/home/.local/share/applications/dev.rovu.Rovu.desktop"
  # Not in a subshell: the session's holder must be this shell's child.
  gnome_start "$scratch/gnome" >"$scratch/gnome-start.log"
  case $? in
    0) ;;
    77) echo "SKIP: $(cat "$scratch/gnome-start.log")"; exit 77 ;;
    *) echo "FAIL: $(cat "$scratch/gnome-start.log")"; exit 1 ;;
  esac
  as_user=("${gnome_app_prefix[@]}")
  unset DISPLAY
  chown "$gnome_uid:$gnome_uid" "$home"
}

# The shell's window of process PID titled "Rovu", looked for during TENTHS tenths.
find_gnome_window() {  # find_gnome_window PID TENTHS
  poll_for_window "$1" "$2" gnome_rovu_window
}
gnome_rovu_window() {
  gnome_windows | awk -F'\t' -v pid="$1" '$2 == pid && $3 == "Rovu" { print $1; exit }'
}

# One field of gnome_windows for window ID: id pid title app rect focused.
gnome_window() {  # gnome_window ID FIELD
  local column
  case "$2" in pid) column=2 ;; title) column=3 ;; app) column=4 ;; rect) column=5 ;; focused) column=6 ;; *) return 1 ;; esac
  gnome_windows | awk -F'\t' -v id="$1" -v c="$column" '$1 == id { print $c }'
}

# ---- Wayland: headless sway, the window ------------------------------------------------

# The sway container of process PID's window titled "Rovu", looked for during TENTHS tenths.
find_wayland_window() {  # find_wayland_window PID TENTHS
  poll_for_window "$1" "$2" sway_rovu_window
}
sway_rovu_window() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("pid") == int(sys.argv[1]) and node.get("name") == "Rovu":
        print(node["id"]); sys.exit(0)
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "$1"
}

# One field of sway's node for container ID: "rect" as "X,Y WxH" (grim's form), or any key.
wayland_node() {  # wayland_node ID FIELD
  swaymsg -t get_tree 2>/dev/null | python3 -c '
import json, sys
def walk(node):
    if node.get("id") == int(sys.argv[1]):
        if sys.argv[2] == "rect":
            r = node["rect"]; print("%d,%d %dx%d" % (r["x"], r["y"], r["width"], r["height"]))
        else:
            print(node.get(sys.argv[2]))
        sys.exit(0)
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "$1" "$2"
}

# True when process PID talks to the Wayland compositor and to no X server: no DISPLAY in its
# environment, and one of its sockets is connected to the socket the compositor listens on.
connected_to_wayland_only() {  # connected_to_wayland_only PID
  tr '\0' '\n' <"/proc/$1/environ" | grep -q '^DISPLAY=' && { echo "DISPLAY is set for $1"; return 1; }
  local inodes
  inodes="$(find "/proc/$1/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | sed -E 's/socket:\[([0-9]+)\]/\1/')"
  # ss lists the compositor's end of each connection with the client's socket as its peer.
  ss -xpn 2>/dev/null | awk -v path="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" '$5 == path { print $8 }' |
    grep -qxF -f <(printf '%s\n' $inodes) || { echo "no socket of $1 is connected to $WAYLAND_DISPLAY"; return 1; }
  ! ss -xpn 2>/dev/null | awk '$5 ~ /X11-unix|^@\/tmp\/\.X11-unix/ { print $8 }' | grep -qxF -f <(printf '%s\n' $inodes)
}

# Photographs window WID into PNG.
capture_window() {  # capture_window WID PNG
  if [[ "$road_display" == gnome ]]; then
    local rect
    rect="$(gnome_window "$1" rect)"
    [[ -n "$rect" ]] || return 1
    gnome_screenshot "$2" $(sed -E 's/^(-?[0-9]+),(-?[0-9]+) ([0-9]+)x([0-9]+)$/\1 \2 \3 \4/' <<<"$rect") 2>/dev/null || return 1
    # The shell's pixels are the screen's; the checks measure the page in its own (logical)
    # pixels, as on the other lanes.
    local scale
    scale="$(gnome_eval 'global.display.get_monitor_scale(0)')"
    [[ "$scale" =~ ^[0-9]+$ ]] && ((scale > 1)) && mogrify -resize "$((100 / scale))%" "$2"
    return 0
  elif [[ "$road_display" == wayland ]]; then
    grim -g "$(wayland_node "$1" rect)" "$2" 2>/dev/null
  else
    xdotool windowraise "$1" 2>/dev/null
    import -window "$1" "$2" 2>/dev/null
  fi
}

# Closes window WID the way the desktop's close button does: a WM_DELETE_WINDOW message on
# X11, the toplevel's close request on Wayland.
close_window() {  # close_window WID
  if [[ "$road_display" == gnome ]]; then
    gnome_eval "global.get_window_actors().map(a => a.meta_window).find(w => w.get_id() == $1).delete(global.get_current_time()); 'closed'" >/dev/null
  elif [[ "$road_display" == wayland ]]; then
    swaymsg "[con_id=$1] kill" >/dev/null
  else
    "$wm_close" "$1"
  fi
}

# Types a key combination ("ctrl+q", "F11") into window WID.
press_keys() {  # press_keys WID KEYS
  if [[ "$road_display" == gnome ]]; then
    echo "FAIL: no keys are typed on the GNOME lane"
    return 1
  elif [[ "$road_display" == wayland ]]; then
    swaymsg "[con_id=$1] focus" >/dev/null
    # wtype's keymap holds only the keys it types, and GTK never matches the last key of such
    # a keymap: a spare key typed last makes the combination count.
    local keys=() part mods=() key
    IFS=+ read -ra parts <<<"$2"
    for part in "${parts[@]}"; do
      case "$part" in
        ctrl | shift | alt) mods+=("$part") ;;
        *) key="$part" ;;
      esac
    done
    for part in "${mods[@]}"; do keys+=(-M "$part"); done
    keys+=(-k "$key")
    for part in "${mods[@]}"; do keys+=(-m "$part"); done
    wtype "${keys[@]}" -k F35
  else
    # Typed through XTEST into the focused window: GTK ignores keys sent to a window directly.
    xdotool windowfocus --sync "$1" 2>/dev/null
    xdotool key --clearmodifiers "$2"
  fi
}

# Nor a session bus shared with anything else: on one, an application started by a test
# running alongside would take this road's launch as a second copy and raise its own window.
# A road that wants a bus starts one of its own.
unset DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

road_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"  # for the display's helpers too
if [[ "$road_display" == gnome ]]; then
  start_gnome
elif [[ "$road_display" == wayland ]]; then
  start_wayland
else
  start_display
fi

# A session bus of this test's own; sets bus=(DBUS_SESSION_BUS_ADDRESS=...) to run a command
# on it. dbus-run-session ends its bus when the command it runs ends; the command is a sleep
# whose pid the trap knows, so the bus lasts exactly as long as the test.
start_session_bus() {
  dbus-run-session -- sh -c 'echo "$$ $DBUS_SESSION_BUS_ADDRESS" >"$1.tmp"; mv "$1.tmp" "$1"; exec sleep 900' \
    sh "$scratch/bus" >"$scratch/bus.log" 2>&1 &
  bus_runner=$!
  local bus_address
  for _ in $(seq 1 100); do [[ -s "$scratch/bus" ]] && break; kill -0 "$bus_runner" 2>/dev/null || break; sleep 0.1; done
  read -r bus_sleep bus_address <"$scratch/bus" 2>/dev/null || return 1
  started_helpers+=("$bus_sleep")
  bus=(DBUS_SESSION_BUS_ADDRESS="$bus_address")
}

# Ends the bus, and with it everything dbus started on it.
stop_session_bus() {
  kill -TERM "$bus_sleep"
  wait "$bus_runner"
  forget_helper "$bus_sleep"
}

finish() {
  ((failures == 0)) || { echo "$failures check(s) failed in the $ROAD road"; exit 1; }
  echo "the $ROAD road passed"
  exit 0
}

# A login shell whose start-up file sets the PATH, as a user's would.
login_path() {  # login_path DIR...
  local IFS=:
  printf 'export PATH=%q\n' "$*" >"$home/.bash_profile"
}

# Starts COMMAND... as the application with this test's HOME and SHELL; its output goes to
# $out/$ROAD-NAME.log.
# On the Wayland lane the application's program is to be given after "${as_user[@]}".
# With ROVU_ROAD_ENV_WRITES naming the env_writes library, the launcher notes every change of
# its environment in $scratch/env-writes-NAME.log; check_cli_ended expects none after a
# thread started.
start_app() {  # start_app NAME COMMAND...
  local name="$1" watch=()
  shift
  [[ "$road_display" == wayland ]] && ((EUID == 0)) && chown "$wayland_uid:$wayland_gid" "$home"
  [[ "$road_display" == gnome ]] && chown "$gnome_uid:$gnome_uid" "$home"
  if [[ -n "${ROVU_ROAD_ENV_WRITES:-}" ]]; then
    : >"$scratch/env-writes-$name.log"
    chmod 666 "$scratch/env-writes-$name.log"
    watch=(LD_PRELOAD="$ROVU_ROAD_ENV_WRITES" ROVU_ENV_WRITES_LOG="$scratch/env-writes-$name.log")
  fi
  HOME="$home" SHELL=/bin/bash NO_AT_BRIDGE=1 env "${watch[@]}" "$@" >"$out/$ROAD-$name.log" 2>&1 &
  app_pid=$!
}

# Changes of the launchers' environment made after a thread of theirs had started (setenv
# beside a thread that reads the environment is undefined): none, in any launch of the road.
env_writes_after_threads() {
  cat "$scratch"/env-writes-*.log 2>/dev/null | grep ' after$'
}

find_window() {
  if [[ "$road_display" == gnome ]]; then
    find_gnome_window "$app_pid" 300
  elif [[ "$road_display" == wayland ]]; then
    find_wayland_window "$app_pid" 300
  else
    find_rovu_window "$app_pid" 300
  fi
}

# What the application said, and whether its display is still there.
why_no_window() {  # why_no_window NAME
  cat "$out/$ROAD-$1.log"
  local which="${DISPLAY:-$WAYLAND_DISPLAY}"
  if kill -0 "$display_pid" 2>/dev/null; then
    echo "the display server (pid $display_pid, $which) runs"
  else
    echo "the display server (pid $display_pid, $which) has gone"
  fi
  tail -n 20 "$out/$ROAD-xvfb.log" "$out/$ROAD-sway.log" ${gnome_dir:+"$gnome_dir/shell.log"} 2>/dev/null
}

connect_logs() { cat "$home"/.rovu/logs/connect-*.log 2>/dev/null; }

# The CLI logs each request as "[PID] GET /?token=<redacted> 200 N ms". Waits up to SECONDS
# for the page request number COUNT (default 1) and prints the pid of the CLI that served it.
wait_for_page_request() {  # wait_for_page_request SECONDS [COUNT]
  local tenths=$(($1 * 10)) count="${2:-1}" lines
  for _ in $(seq 1 "$tenths"); do
    lines="$(connect_logs | grep -E '\] GET /\?token=<redacted> 200 ' || true)"
    if (($(printf '%s' "$lines" | grep -c .) >= count)); then
      printf '%s\n' "$lines" | sed -n "${count}p" | sed -E 's/^[^[]*\[([0-9]+)\].*/\1/'
      return 0
    fi
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Other tests' windows may share this display and without a window manager the last one
# mapped is on top, so the window is raised first.
screenshot() {  # screenshot WINDOW NAME
  [[ "$road_display" == wayland ]] || xdotool windowraise "$1"
  sleep 0.4
  capture_window "$1" "$out/$ROAD-$2.png"
  echo "screenshot: $out/$ROAD-$2.png"
}

# The program process PID runs, links resolved: its executable, or, where binfmt_misc hands
# the program to qemu-user (the arm64 lane), the path the emulator was given, which
# binfmt_misc puts after the emulator's own name in its command line.
program_of() {  # program_of PID
  local exe
  exe="$(readlink "/proc/$1/exe")"
  if [[ "$(basename "$exe")" == qemu-* ]]; then
    readlink -f "$(tr '\0' '\n' <"/proc/$1/cmdline" | sed -n 2p)"
  else
    echo "$exe"
  fi
}

# Processes whose environment names this test's HOME (a zombie has no environment left, so
# it is not among them). One grep over all of /proc: a loop of one command per process takes
# seconds on a busy machine.
processes_in_home() {
  grep -lzxF "HOME=$home" /proc/[0-9]*/environ 2>/dev/null |
    sed -E 's|^/proc/([0-9]+)/environ$|\1|' | grep -vxE "$$|$BASHPID"
}

# Waits up to SECONDS for every process with this HOME to end; prints those still there.
left_in_home() {  # left_in_home SECONDS
  local deadline=$((SECONDS + $1)) left
  while :; do
    left="$(processes_in_home)"
    [[ -z "$left" ]] || ((SECONDS >= deadline)) && break
    sleep 0.2
  done
  echo $left
}

# Those of them whose name (as the kernel keeps it, at most 15 characters) is NAME.
processes_named() {  # processes_named NAME
  local p name
  for p in $(processes_in_home); do
    name="$(cat "/proc/$p/comm" 2>/dev/null)"
    [[ "$name" == "$1" ]] && echo "$p"
  done
}

# "PID NAME" for each process with this test's HOME, on one line, for messages.
describe_processes() {
  local p
  for p in "$@"; do printf '%s %s; ' "$p" "$(cat "/proc/$p/comm" 2>/dev/null)"; done
}

# For a road of several runs: whatever the last run left is killed and its HOME removed, so a
# failed run does not spoil the next; the next run starts in an empty HOME.
fresh_home() {
  local p
  for p in $(processes_in_home); do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$home"
  home="$(mktemp -d)"
}

# The port the CLI of this HOME said it listens on ("listening on http://127.0.0.1:PORT/").
cli_port() {
  connect_logs | grep -oE 'listening on http://127\.0\.0\.1:[0-9]+/' | head -n 1 | sed -E 's/.*:([0-9]+)\/$/\1/'
}

# True when something accepts connections on 127.0.0.1:PORT.
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Every file under ~/.rovu with its size, one "SIZE PATH" line each.
rovu_files() { find "$home/.rovu" -type f -printf '%s %p\n' 2>/dev/null | sort -k 2; }

process_state() { awk '{print $3}' "/proc/$1/stat" 2>/dev/null; }
parent_of() { awk '{print $4}' "/proc/$1/stat" 2>/dev/null; }

# Waits up to 30 s for the application to end and sets $status; an ended application is
# forgotten, so the trap does not signal a recycled pid.
wait_for_exit() {
  wait_for_app_exit "$app_pid" 300
  [[ "$status" == running ]] || app_pid=""
}

# After the application ended: the CLI it started is gone, not even a zombie (the exit hook
# waits for it, so nobody else has to), and nothing else with this HOME is still there.
check_cli_ended() {  # check_cli_ended CLI_PID
  check "the CLI process $1 is gone (no zombie either)" "" "$(process_state "$1")"
  # WebKit's helpers notice their parent's end on their own, so they get a few seconds.
  local left
  left="$(left_in_home 10)"
  check "no process with this HOME left" "" "$left"
  [[ -n "$left" ]] && echo "left: $(describe_processes $left)"
  if [[ -n "${ROVU_ROAD_ENV_WRITES:-}" ]]; then
    check "no change of the environment once a thread ran" "" "$(env_writes_after_threads)"
  fi
}

# Closes the window as the desktop does and expects a clean exit.
close_and_expect_clean_exit() {  # close_and_expect_clean_exit WINDOW CLI_PID
  close_window "$1"
  wait_for_exit
  check "exit status after the window was closed" "0" "$status"
  check_cli_ended "$2"
}

# While the CLI's page is shown: the page request came from this run's CLI, a child of the
# application, running the expected node, and no token reached the log file in clear.
check_cli_serving() {  # check_cli_serving CLI_PID EXPECTED_NODE
  check "the CLI is a child of the application" "$app_pid" "$(parent_of "$1")"
  check "the CLI runs on" "$2" "$(readlink "/proc/$1/exe")"
  check "the CLI's command line" "connect --json --surface desktop" \
    "$(tr '\0' ' ' <"/proc/$1/cmdline" | sed -E 's/^.*dist\/index\.js //; s/ $//')"
  check "no token in clear in the CLI's log" "" "$(connect_logs | grep -oE '[0-9a-f]{64}' | head -n 1)"
}

# The accent both pages share (the mark, the progress bar, the "Try again" button).
accent_parts() { colour_parts "$1" '#F76918'; }

# The waiting room: the mark, an accent-coloured shape about 60 pixels across, without the
# CLI's card (whose logo is the same mark).
shows_waiting_room() {
  accent_parts "$1" | awk '$1 >= 40 && $1 <= 90 && $2 >= 40 && $2 <= 90 { found = 1 } END { exit !found }' &&
    ! shows_cli_page "$1"
}

# Screenshots the window until PREDICATE PNG holds, for up to SECONDS; the last screenshot
# stays as $out/$ROAD-NAME.png. Drawing lags far behind on a loaded machine, hence the wait.
wait_for_screen() {  # wait_for_screen WINDOW NAME SECONDS PREDICATE
  local deadline=$((SECONDS + $3)) shot="$out/$ROAD-$2.png"
  while ((SECONDS < deadline)); do
    capture_window "$1" "$shot" && "$4" "$shot" && { echo "screenshot: $shot"; return 0; }
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.5
  done
  echo "screenshot (last seen): $shot"
  return 1
}

# A copy of the test build's application folder APP_DIR outside HOME, readable by the
# display's user, whose bundled CLI's entry is the stand-in script CLI. Prints its folder.
copy_with_cli() {  # copy_with_cli APP_DIR CLI
  local copy="$scratch/Rovu" entry
  mkdir -p "$copy/bin"
  cp "$1/bin/rovu-e2e" "$copy/bin/"
  cp -a "$1/Resources" "$copy/"
  entry="$(find "$copy/Resources/resources/cli/node_modules" -path '*/dist/index.js' | head -n 1)"
  cp "$2" "$entry"
  chmod -R a+rX "$copy"
  echo "$copy"
}

# ---- Installing from a loopback source ------------------------------------------------------

road_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# True where /usr/bin/node (and /bin/node) can be hidden in a mount namespace
# (without_node.sh); says why not on stdout otherwise. A road that needs it cannot be set up
# honestly without it.
can_hide_node() {
  mkdir -p "$scratch/probe-layer"
  unshare -m --propagation private bash "$road_dir/without_node.sh" "$scratch/probe-layer"     sh -c 'test ! -e /usr/bin/node && test ! -e /bin/node && ! command -v node'     2>"$scratch/probe.err" && return 0
  echo "cannot hide /usr/bin/node in a mount namespace here: $(cat "$scratch/probe.err")"
  return 1
}

# The real v22.23.2 archive (built once per machine), laid out under $scratch/srv as a source
# serves it; sets archive, digest and size.
serve_real_archive() {
  local made
  made="$("$road_dir/../fixtures/installer/make-real-archive.sh" "$node_os-$node_arch")" ||
    { echo "FAIL: could not make the test archive"; exit 1; }
  archive="$(sed -n 1p <<<"$made")"
  digest="$(sed -n 2p <<<"$made")"
  size="$(stat -L -c %s "$archive")"
  mkdir -p "$scratch/srv/v22.23.2"
  ln -s "$archive" "$scratch/srv/v22.23.2/$node_archive"
}

# An install plan of the pinned version from a loopback PORT with DIGEST.
plan() {  # plan PORT DIGEST > FILE
  printf '{"version":"v22.23.2","sources":["http://127.0.0.1:%s"],"builds":[{"os":"%s","arch":"%s","sha256":"%s"}]}' \
    "$1" "$node_os" "$node_arch" "$2"
}

# A loopback source of $scratch/srv sending BYTES_PER_SECOND, its requests logged to
# $scratch/NAME.log, and the plan for it with $digest in $scratch/NAME.json. Not run in a
# subshell: the trap must know the source's pid.
start_source() {  # start_source NAME BYTES_PER_SECOND
  python3 "$road_dir/slow_source.py" "$scratch/srv" "$scratch/$1.log" "$2" >"$scratch/$1.port" &
  started_helpers+=($!)
  for _ in $(seq 1 100); do [[ -s "$scratch/$1.port" ]] && break; sleep 0.1; done
  local port
  port="$(head -n 1 "$scratch/$1.port")"
  [[ -n "$port" ]] || { echo "FAIL: the loopback source did not start"; exit 1; }
  plan "$port" "$digest" >"$scratch/$1.json"
}
