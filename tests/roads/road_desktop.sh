#!/usr/bin/env bash
# The window as a citizen of the desktop: its keys, its menu and About, the desktop's dark
# style, languages and proxy, and never a blank window. One row of the table per run; each row
# ends with the application gone and nothing of its run left behind.
#
#   road_desktop.sh ROW APP_DIR WM_CLOSE VERSION
#
# Most rows run a copy of the test build whose bundled CLI is a stand-in
# (tests/fixtures/desktop/report_cli.js) that reports what its page sees, and, told to, holds
# the window on the waiting room. Its page swallows every key and wheel turn, so the rows on
# it show that the application's keys reach the application whatever the page does.
row="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# row                 lane     what it proves
rows=(
  "quit-waiting-room   x11      Ctrl+Q on the waiting room ends the application and its CLI"
  "quit-cli-page       wayland  Ctrl+Q on the CLI's page ends the application and its CLI"
  "close-waiting-room  wayland  Ctrl+W on the waiting room ends the application and its CLI"
  "close-cli-page      x11      Ctrl+W on the CLI's page ends the application and its CLI"
  "fullscreen          wayland  F11 makes the window full screen, and F11 again takes it back"
  "zoom-kept           x11      Ctrl+plus and Ctrl+wheel zoom the CLI's page, and the next launch keeps it"
  "about               x11      the primary menu's About Rovu shows the product's identity"
  "dark-style          gnome    GNOME's dark style, through the real portal, darkens the waiting room, and light comes back live"
  "languages           x11      the CLI's page reads the locale's languages"
  "desktop-proxy       gnome    an install goes through the proxy set in GNOME's settings"
  "refused-sandbox     x11      where bwrap is refused (Ubuntu's AppArmor rule) the window opens without WebKit's sandbox and says why"
  "start-failure       x11      WebKit failing as it starts (its bus proxy) ends on a native message, not an empty desktop"
  "nvidia              x11      with NVIDIA's driver loaded WebKit starts without its DMA-BUF renderer, unless the person chose"
  "nvidia-wayland      wayland  the same under Wayland"
  "fit-scale-2         gnome    at scale 2 on 1920x1080 the window fits the work area, header bar and all"
  "fit-small-screen    openbox  on a 1280x720 X screen under openbox the window fills the work area, header bar and all"
  "shortcuts-title     x11      the keyboard-shortcuts window has a title of its own"
  "web-process-crash-loop x11   a web process that keeps dying ends on a native message with Quit"
  "web-process-crash-loop-cli-page x11 the same on the CLI's page: its reloads stop there too"
)
lane=""
for line in "${rows[@]}"; do
  read -r name this_lane _ <<<"$line"
  [[ "$name" == "$row" ]] && lane="$this_lane"
done
[[ -n "$lane" ]] || { echo "unknown row $row"; exit 2; }
export ROAD_DISPLAY="$lane"
# A lane of X11 with a window manager: openbox on a small screen.
[[ "$lane" == openbox ]] && export ROAD_DISPLAY=x11 ROAD_WM=openbox ROAD_SCREEN=1280x720
ROAD="desktop-$row"
source "$here/road_lib.sh"
app_dir="$2"
wm_close="$3"
version="$4"
fixtures="$here/../fixtures"

road_log="$scratch/stand-in.log"
hold="$scratch/hold"
: >"$road_log"
chmod 666 "$road_log"

# ---- The application -----------------------------------------------------------------------

copy="$(copy_with_cli "$app_dir" "$fixtures/desktop/report_cli.js")"

login_path /usr/bin /bin

# Starts the copy with VAR=value... and finds its window; the stand-in holds the waiting room
# while $hold does not exist.
start_copy() {  # start_copy NAME [VAR=value...]
  local name="$1"
  shift
  start_app "$name" env ROVU_ROAD_LOG="$road_log" ROVU_ROAD_HOLD="$hold" "$@" "${as_user[@]}" \
    "$copy/bin/rovu-e2e"
  wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; why_no_window "$name"; exit 1; }
}

# The stand-in CLI of this run, once it is running (held or serving).
wait_for_cli_run() {  # prints its pid
  local pid
  for _ in $(seq 1 600); do
    pid="$(awk '$2 == "run" { print $1 }' "$road_log" | tail -n 1)"
    [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null && { echo "$pid"; return 0; }
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The page's report of this run: the JSON it posted.
wait_for_report() {
  for _ in $(seq 1 600); do
    grep -q ' report ' "$road_log" && { sed -n 's/^[0-9]* report //p' "$road_log" | tail -n 1; return 0; }
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The stand-in's page: white, with its blue square.
blue_square_width() { colour_parts "$1" '#3355cc' 3% | awk '$1 > w { w = $1 } END { print w + 0 }'; }
shows_stand_in() { [[ "$(blue_square_width "$1")" -ge 150 ]]; }

# On the waiting room: the stand-in runs, held. On the CLI's page: it served its page.
reach() {  # reach waiting-room|cli-page; sets cli
  cli="$(wait_for_cli_run)" || { echo "FAIL: the CLI never started"; why_no_window run; exit 1; }
  if [[ "$1" == waiting-room ]]; then
    check_true "the window shows the waiting room" wait_for_screen "$wid" waiting-room 120 shows_waiting_room
  else
    touch "$hold"
    check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 120 shows_stand_in
  fi
}

# After a key (or the close button) ended the application: status 0, the CLI gone with it,
# nothing left. A CLI still warming up is not yet the run's: it is killed with every other
# child, and reaped by whoever inherits it once the application is gone, so it gets a moment
# to be.
expect_ended_by() {  # expect_ended_by WHAT
  wait_for_exit
  check "exit status after $1" "0" "$status"
  for _ in $(seq 1 50); do [[ -z "$(process_state "$cli")" ]] && break; sleep 0.1; done
  check_cli_ended "$cli"
}

# ---- The rows ------------------------------------------------------------------------------

row_key_ends() {  # row_key_ends KEYS MOMENT
  start_copy run
  reach "$2"
  press_keys "$wid" "$1"
  expect_ended_by "$1"
}

row_fullscreen() {
  start_copy run
  reach cli-page
  local size
  size="$(wayland_node "$wid" rect)"
  press_keys "$wid" F11
  fullscreen() { [[ "$(wayland_node "$wid" fullscreen_mode)" == "$1" ]]; }
  wait_until() { for _ in $(seq 1 100); do "$@" && return 0; sleep 0.1; done; return 1; }
  check_true "F11: the window is full screen" wait_until fullscreen 1
  check "F11: full screen covers the output" "0,0 1920x1080" "$(wayland_node "$wid" rect)"
  press_keys "$wid" F11
  check_true "F11 again: the window is back" wait_until fullscreen 0
  check "F11 again: its size is back" "$size" "$(wayland_node "$wid" rect)"
  close_and_expect_clean_exit "$wid" "$cli"
}

row_zoom_kept() {
  local before zoomed kept
  start_copy first
  reach cli-page
  before="$(blue_square_width "$out/$ROAD-cli-page.png")"
  press_keys "$wid" ctrl+plus
  press_keys "$wid" ctrl+plus
  zoomed_to() { [[ "$(blue_square_width "$1")" -ge 245 ]]; }
  check_true "two steps of Ctrl+plus draw the page larger" wait_for_screen "$wid" zoomed 30 zoomed_to
  zoomed="$(blue_square_width "$out/$ROAD-zoomed.png")"
  echo "the square: $before px, zoomed $zoomed px"
  check "the level kept in ~/.rovu/zoom" "1.25" "$(cat "$home/.rovu/zoom")"
  close_and_expect_clean_exit "$wid" "$cli"

  : >"$road_log"
  start_copy second
  reach cli-page
  kept="$(blue_square_width "$out/$ROAD-cli-page.png")"
  check "the next launch draws the page at the kept zoom (px)" "$zoomed" "$kept"
  press_keys "$wid" ctrl+0
  back_to_default() { [[ "$(blue_square_width "$1")" == "$before" ]]; }
  check_true "Ctrl+0 draws it at its own size again" wait_for_screen "$wid" unzoomed 30 back_to_default
  # Ctrl with one notch of the wheel up: one step in, as in a browser.
  xdotool mousemove --window "$wid" 700 500 keydown ctrl click 4 keyup ctrl
  one_step_in() { [[ "$(blue_square_width "$1")" == "$((before * 11 / 10))" ]]; }
  check_true "Ctrl+wheel zooms one step in" wait_for_screen "$wid" wheel 30 one_step_in
  check "the wheel's level is kept too" "1.10" "$(cat "$home/.rovu/zoom")"
  close_and_expect_clean_exit "$wid" "$cli"
}

row_about() {
  /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    { echo "SKIP: no AT-SPI bindings for Debian's python (python3-gi, gir1.2-atspi-2.0)"; exit 77; }
  start_session_bus || { echo "SKIP: no session bus could start: $(cat "$scratch/bus.log")"; exit 77; }
  start_app run env -u NO_AT_BRIDGE "${bus[@]}" ROVU_ROAD_LOG="$road_log" ROVU_ROAD_HOLD="$hold" \
    "$copy/bin/rovu-e2e"
  wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; why_no_window run; exit 1; }
  reach waiting-room
  env "${bus[@]}" /usr/bin/python3 "$here/about_over_atspi.py" "$app_pid" 60 >"$out/$ROAD-about.txt" 2>"$scratch/about.err"
  check "About was reached from the primary menu" "0" "$?"
  cat "$out/$ROAD-about.txt" "$scratch/about.err"
  local about
  about="$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^About Rovu$' | head -n 1)"
  [[ -n "$about" ]] && screenshot "$about" about
  local menu labels
  menu="$(awk -F'\t' '$1 == "menu" { printf "%s;", $2 }' "$out/$ROAD-about.txt")"
  check "the primary menu's entries" "Find…;Print…;Zoom In;Zoom Out;Actual Size;Full Screen;Keyboard Shortcuts;About Rovu;Quit;" "$menu"
  labels="$(awk -F'\t' '$1 == "label" { print $2 }' "$out/$ROAD-about.txt")"
  check_true "About names the product" grep -qx 'Rovu' <<<"$labels"
  check_true "About shows the version $version" grep -qx "$version" <<<"$labels"
  check_true "About shows the description" grep -qx 'A window around rovu connect' <<<"$labels"
  # About stays open: the window closes all the same, and About with it.
  close_window "$wid"
  expect_ended_by "closing the window"
  stop_session_bus
}

# The waiting room's paper: #faf9f7 in the light style, #141312 in the dark one.
paper_is() {  # paper_is COLOUR PNG
  colour_parts "$2" "$1" 2% | awk '$1 >= 600 && $2 >= 400 { found = 1 } END { exit !found }'
}
dark_paper() { paper_is '#141312' "$1"; }
light_paper() { paper_is '#faf9f7' "$1"; }

row_dark_style() {
  # GNOME's own setting, as its Appearance panel writes it; the real portal reads it from
  # dconf and tells the window.
  gnome_settings set org.gnome.desktop.interface color-scheme prefer-dark
  start_copy run
  cli="$(wait_for_cli_run)" || { echo "FAIL: the CLI never started"; exit 1; }
  check_true "the desktop prefers dark: the waiting room starts dark" wait_for_screen "$wid" dark 60 dark_paper
  gnome_settings set org.gnome.desktop.interface color-scheme default
  check_true "the desktop turns light: the waiting room follows" wait_for_screen "$wid" light 30 light_paper
  check_true "the portal that answered is the real one" \
    grep -qx /usr/libexec/xdg-desktop-portal <<<"$(for p in $(gnome_processes); do readlink "/proc/$p/exe"; done)"
  touch "$hold"
  check "the CLI's page sees the light style" '"dark":false' "$(wait_for_report | grep -o '"dark":[a-z]*')"
  close_and_expect_clean_exit "$wid" "$cli"
}

row_languages() {
  start_copy run LANGUAGE=de:fr LANG=C.UTF-8
  reach cli-page
  local report
  report="$(wait_for_report)"
  # WebKit shows a page the first preferred language only (fewer bits to tell people apart
  # by); Accept-Language carries them all.
  check "navigator.languages under LANGUAGE=de:fr" '["de"]' "$(grep -o '"languages":\[[^]]*\]' <<<"$report" | sed 's/^"languages"://')"
  check_true "Accept-Language leads with de, then fr ($(grep -o 'accept-language .*' "$road_log"))" \
    grep -qE 'accept-language de(;q=[0-9.]+)?, ?fr' "$road_log"
  close_and_expect_clean_exit "$wid" "$cli"
}

row_desktop_proxy() {
  command -v tinyproxy >/dev/null || { echo "SKIP: no tinyproxy"; exit 77; }
  why="$(can_hide_node)" || { echo "SKIP: $why"; exit 77; }
  serve_real_archive
  start_source source $((1 << 40))
  # A loopback proxy whose log names every request it forwards.
  local proxy_port
  proxy_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  cat >"$scratch/tinyproxy.conf" <<CONF
Port $proxy_port
Listen 127.0.0.1
Timeout 60
LogFile "$scratch/tinyproxy.log"
LogLevel Connect
MaxClients 10
Allow 127.0.0.1
CONF
  : >"$scratch/tinyproxy.log"
  chmod 666 "$scratch/tinyproxy.log"
  tinyproxy -d -c "$scratch/tinyproxy.conf" >"$scratch/tinyproxy.out" 2>&1 &
  started_helpers+=($!)
  for _ in $(seq 1 100); do port_open "$proxy_port" && break; sleep 0.1; done
  # Set only in GNOME's settings (the session's dconf), as its network panel sets them; the
  # environment names no proxy.
  gnome_settings set org.gnome.system.proxy mode manual
  gnome_settings set org.gnome.system.proxy.http host 127.0.0.1
  gnome_settings set org.gnome.system.proxy.http port "$proxy_port"
  gnome_settings set org.gnome.system.proxy ignore-hosts "[]"
  check "the desktop's proxy is set" "manual" "$(gnome_settings get org.gnome.system.proxy mode | tr -d "'")"
  mkdir "$scratch/layer"
  touch "$hold"
  # Node is hidden in a namespace made inside the session's, as root; the application then
  # runs there as the session's user.
  start_app run env -u http_proxy -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
    -u no_proxy -u NO_PROXY -u HTTP_PROXY ROVU_E2E_PLAN="$scratch/source.json" ROVU_ROAD_LOG="$road_log" \
    "${gnome_root_prefix[@]}" unshare -m --propagation private bash "$here/without_node.sh" "$scratch/layer" \
    "${gnome_user_prefix[@]}" "$copy/bin/rovu-e2e"
  wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; why_no_window run; exit 1; }
  cli="$(wait_for_cli_run)" || { echo "FAIL: the CLI never started"; cat "$out/$ROAD-run.log"; exit 1; }
  check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 120 shows_stand_in
  check "the runtime installed" "v22.23.2" "$("$home/.rovu/node/bin/node" -v)"
  local source_base archive_url
  source_base="$(sed -E 's|.*"sources":\["([^"]+)"\].*|\1|' "$scratch/source.json")"
  archive_url="$source_base/v22.23.2/$node_archive"
  cp "$scratch/tinyproxy.log" "$out/$ROAD-tinyproxy.log"
  check "the proxy's log shows the archive's download" "1" \
    "$(grep -cF "GET $archive_url HTTP/1.1" "$scratch/tinyproxy.log")"
  check "the source served the archive once" "1" \
    "$(grep -cxF "GET /v22.23.2/$node_archive" "$scratch/source.log")"
  # The desktop lists no exceptions; the window keeps loopback off the proxy all the same.
  check "the proxy saw nothing but the source's addresses" "" \
    "$(grep -oE '(GET|HEAD|POST) [^ ]+' "$scratch/tinyproxy.log" | grep -vF " $source_base/")"
  check_true "the CLI's page was served to the window directly" grep -q ' GET /$' "$road_log"
  close_and_expect_clean_exit "$wid" "$cli"
}

# ---- Start-up on hostile systems -------------------------------------------------------

# A program bound over PATH in a private mount namespace for the application's run only:
# NAME's stand-in that prints MESSAGE on standard error and exits 1.
refusing_stand_in() {  # refusing_stand_in NAME MESSAGE
  printf '#!/bin/sh\necho "%s" >&2\nexit 1\n' "$2" >"$scratch/$1"
  chmod 755 "$scratch/$1"
}

row_refused_sandbox() {
  # What Ubuntu 24.04's bwrap says when AppArmor lets it make a user namespace and then
  # refuses it everything in it.
  refusing_stand_in bwrap "bwrap: setting up uid map: Permission denied"
  start_app run env ROVU_ROAD_LOG="$road_log" ROVU_ROAD_HOLD="$hold" unshare -m --propagation private \
    sh -c 'mount --bind "$1" /usr/bin/bwrap && shift && exec "$@"' sh "$scratch/bwrap" "$copy/bin/rovu-e2e"
  wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; why_no_window run; exit 1; }
  reach cli-page
  local said
  said="$(grep -F "WebKit's web-process sandbox is off" "$out/$ROAD-run.log")"
  check "standard error says once what is off, why and what to run" \
    "rovu: WebKit's web-process sandbox is off for this run, because AppArmor does not let Rovu use user namespaces here (bwrap: setting up uid map: Permission denied); to let it, run (it lasts until the next restart): echo 'abi <abi/4.0>, profile rovu \"$copy/bin/rovu-e2e\" flags=(unconfined) { userns, }' | sudo apparmor_parser -r" \
    "$said"
  local web
  web="$(web_processes | head -n 1)"
  check "the web process is the application's own child, in no sandbox" "$app_pid" "$(parent_of "$web")"
  close_and_expect_clean_exit "$wid" "$cli"
}

row_start_failure() {
  # WebKit's bus proxy failing after bwrap built the sandbox: WebKit gives up on the spot.
  refusing_stand_in xdg-dbus-proxy "xdg-dbus-proxy: cannot start"
  start_session_bus || { echo "SKIP: no session bus could start: $(cat "$scratch/bus.log")"; exit 77; }
  start_app run env "${bus[@]}" ROVU_ROAD_LOG="$road_log" unshare -m --propagation private \
    sh -c 'mount --bind "$1" /usr/bin/xdg-dbus-proxy && shift && exec "$@"' sh "$scratch/xdg-dbus-proxy" "$copy/bin/rovu-e2e"
  local message=""
  for _ in $(seq 1 300); do
    message="$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^Rovu cannot start$' 2>/dev/null | head -n 1)"
    [[ -n "$message" ]] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  check_true "a native message says Rovu cannot start" test -n "$message"
  [[ -n "$message" ]] || { cat "$out/$ROAD-run.log"; exit 1; }
  screenshot "$message" message
  check_true "standard error has WebKit's own words" grep -q 'Failed to fully launch dbus-proxy' "$out/$ROAD-run.log"
  check_true "the application waits for the person to read it" kill -0 "$app_pid"
  press_keys "$message" Return
  wait_for_exit
  # GLib ends the process the way it ends it for every fatal error: SIGTRAP.
  check "after Quit the application has ended, as GLib ends it" "133" "$status"
  check "no process with this HOME left" "" "$(left_in_home 10)"
  stop_session_bus
}

# The renderer switch in the environment of this run's web process.
dmabuf_switch() {
  local web
  for _ in $(seq 1 300); do web="$(web_processes | head -n 1)"; [[ -n "$web" ]] && break; sleep 0.1; done
  tr '\0' '\n' <"/proc/$web/environ" 2>/dev/null | grep '^WEBKIT_DISABLE_DMABUF_RENDERER=' || echo "(not set)"
}

row_nvidia() {
  local run value
  # NVIDIA's kernel driver, as WebKit users' machines have it loaded; nothing under /proc is
  # faked (a mount there makes WebKit's sandbox refuse its fresh /proc).
  for run in driver chosen; do
    : >"$road_log"
    [[ "$run" == chosen ]] && value=(WEBKIT_DISABLE_DMABUF_RENDERER=0) || value=()
    start_app "$run" env -u WEBKIT_DISABLE_DMABUF_RENDERER "${value[@]}" ROVU_ROAD_LOG="$road_log" ROVU_ROAD_HOLD="$hold" \
      unshare -m --propagation private \
      sh -c 'mount -t tmpfs tmpfs /sys/module && mkdir /sys/module/nvidia && exec "$@"' sh \
      "${as_user[@]}" "$copy/bin/rovu-e2e"
    wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; why_no_window "$run"; exit 1; }
    reach cli-page
    if [[ "$run" == driver ]]; then
      check "NVIDIA's driver: WebKit starts without its DMA-BUF renderer" "WEBKIT_DISABLE_DMABUF_RENDERER=1" "$(dmabuf_switch)"
    else
      check "the person's own choice stands" "WEBKIT_DISABLE_DMABUF_RENDERER=0" "$(dmabuf_switch)"
    fi
    close_and_expect_clean_exit "$wid" "$cli"
    rm -f "$hold"
  done
}

row_shortcuts_title() {
  start_copy run
  reach waiting-room
  press_keys "$wid" ctrl+question
  local shortcuts=""
  for _ in $(seq 1 100); do
    shortcuts="$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^Keyboard Shortcuts$' 2>/dev/null | head -n 1)"
    [[ -n "$shortcuts" ]] && break
    sleep 0.1
  done
  check_true "Ctrl+? opens a window titled Keyboard Shortcuts" test -n "$shortcuts"
  [[ -n "$shortcuts" ]] && screenshot "$shortcuts" shortcuts
  check "windows of the application titled Rovu" "1" \
    "$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^Rovu$' 2>/dev/null | wc -l)"
  close_window "$wid"
  expect_ended_by "closing the window"
}

# ---- GNOME --------------------------------------------------------------------------------

# Whether the rectangle RECT ("X Y WIDTH HEIGHT") lies inside AREA, given the same way.
inside() {  # inside AREA RECT
  local ax ay aw ah x y w h
  read -r ax ay aw ah <<<"$1"
  read -r x y w h <<<"$2"
  ((x >= ax && y >= ay && x + w <= ax + aw && y + h <= ay + ah))
}

# How many times the window said it reloaded its page, in this run's log.
reload_notices() { grep -c '^rovu: The page .* reloaded' "$out/$ROAD-run.log" || true; }

row_fit_scale_2() {
  local layout
  layout="$(gnome_set_scale 2)" || { echo "FAIL: the scale could not be set"; exit 1; }
  echo "GNOME: $layout"
  start_copy run
  reach waiting-room
  gnome_screenshot "$out/$ROAD-screen.png" && echo "screenshot: $out/$ROAD-screen.png"
  # The shell's own numbers, in its pixels: the work area and the window's frame.
  local area rect
  area="$(gnome_eval 'let w = global.display.get_workspace_manager().get_active_workspace().get_work_area_for_monitor(0); `${w.x} ${w.y} ${w.width} ${w.height}`')"
  rect="$(gnome_window "$wid" rect | sed -E 's/[,x]/ /g')"
  echo "work area $area, window $rect"
  check_true "the window, header bar and all, lies inside the work area" inside "$area" "$rect"
  check "the shell sees it maximised to the work area" "true" \
    "$(gnome_eval "global.get_window_actors().map(a => a.meta_window).find(w => w.get_id() == $wid).get_maximized() == 3")"
  # The header bar's buttons: the menu and close, at its right end, drawn inside the screen.
  check_true "the waiting room shows inside it" shows_waiting_room "$out/$ROAD-waiting-room.png"
  # The close ends the web process on purpose: nothing is to be reloaded for it, least of all
  # a page whose sandbox is being taken down with the application.
  local before
  before="$(reload_notices)"
  close_and_expect_clean_exit "$wid" "$cli"
  check "pages reloaded by the close" "$before" "$(reload_notices)"
}

row_fit_small_screen() {
  start_copy run
  reach waiting-room
  import -window root "$out/$ROAD-screen.png" && echo "screenshot: $out/$ROAD-screen.png"
  # The work area openbox gives (no panels: the whole screen), and the window's frame.
  local area frame
  area="$(xprop -root _NET_WORKAREA | grep -oE '[0-9]+, [0-9]+, [0-9]+, [0-9]+' | head -n 1 | tr -d ,)"
  frame="$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')"
  echo "work area $area, the window's contents $frame"
  check_true "the window, header bar and all, lies inside the work area" inside "$area" "$frame"
  check_true "openbox has it maximised" sh -c "xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT"
  close_and_expect_clean_exit "$wid" "$cli"
}

# The web processes of this run's window, by name, with this test's HOME.
web_processes() {
  local p
  for p in $(processes_in_home); do
    [[ "$(cat "/proc/$p/comm" 2>/dev/null)" == WebKitWebProces* ]] && echo "$p"
  done
}

row_web_process_crash_loop() {  # row_web_process_crash_loop MOMENT
  start_copy run
  reach "$1"
  local kills=0 victim dialog=""
  while ((kills < 5)); do
    # Killing a web process before it told the application its pid would end the application
    # itself: each is given a moment to start, and far less than a page needs to count as shown.
    victim=""
    for _ in $(seq 1 100); do victim="$(web_processes | head -n 1)"; [[ -n "$victim" ]] && break; sleep 0.1; done
    [[ -n "$victim" ]] || break
    sleep 1.5
    kill -KILL "$victim" 2>/dev/null && kills=$((kills + 1))
    sleep 1
    dialog="$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^Rovu cannot show its window$' 2>/dev/null | head -n 1)"
    [[ -n "$dialog" ]] && break
  done
  check "the web process died three times before the window gave up" "3" "$kills"
  check_true "the window shows the native message" test -n "$dialog"
  [[ -n "$dialog" ]] && screenshot "$dialog" message
  check "no web process is started again" "" "$(sleep 2; web_processes)"
  check_true "the application still runs" kill -0 "$app_pid"
  # The message's one button, Quit, has the focus.
  [[ -n "$dialog" ]] && press_keys "$dialog" Return
  expect_ended_by "Quit on the message"
}

case "$row" in
  quit-waiting-room) row_key_ends ctrl+q waiting-room ;;
  quit-cli-page) row_key_ends ctrl+q cli-page ;;
  close-waiting-room) row_key_ends ctrl+w waiting-room ;;
  close-cli-page) row_key_ends ctrl+w cli-page ;;
  fullscreen) row_fullscreen ;;
  zoom-kept) row_zoom_kept ;;
  about) row_about ;;
  dark-style) row_dark_style ;;
  languages) row_languages ;;
  desktop-proxy) row_desktop_proxy ;;
  refused-sandbox) row_refused_sandbox ;;
  start-failure) row_start_failure ;;
  nvidia | nvidia-wayland) row_nvidia ;;
  fit-scale-2) row_fit_scale_2 ;;
  fit-small-screen) row_fit_small_screen ;;
  shortcuts-title) row_shortcuts_title ;;
  web-process-crash-loop) row_web_process_crash_loop waiting-room ;;
  web-process-crash-loop-cli-page) row_web_process_crash_loop cli-page ;;
esac
finish
