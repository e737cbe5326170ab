#!/usr/bin/env bash
# The CLI's page works the way a web app works in a browser window: its dialogs are Rovu's own
# and never show the address with its token, a close asks the page, its cookies outlive the
# CLI's port, find and print work, its text fields are spell-checked, and a web process the
# kernel kills for memory is said to have run out of memory. One row of the table per run, on
# the lane ROAD_DISPLAY names (x11 by default, or wayland: headless sway, as nobody).
#
#   road_page.sh ROW APP_DIR WM_CLOSE
#
# Each row runs a copy of the test build whose bundled CLI is a stand-in
# (tests/fixtures/page/page_cli.js) serving one of its pages behind a token, which reports
# what it saw to the stand-in's log. Every input is a key, the only input both lanes have.
row="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# row           what it proves
rows=(
  "dialogs      alert, confirm and prompt are Rovu's own dialogs, titled Rovu, answered as the page expects; closing the window under one ends the application"
  "close-asks   a close of a page with unsaved work asks to leave: Stay keeps it, Leave ends the application"
  "close-plain  a close of a page with nothing to keep ends the application at once"
  "close-busy   a close of a page whose script never yields ends the application at once"
  "page-closes  window.close() from the page ends the application"
  "cookie-kept  a cookie set on one launch is there on the next, on the CLI's new port"
  "find         Ctrl+F finds in the page: next, previous, Escape closes the bar"
  "print        Ctrl+P and window.print() open the print dialog"
  "spelling     text fields are spell-checked in the locale's language where a dictionary is installed, and not where none is"
  "refused      notifications, camera, microphone and location are refused at once"
  "out-of-memory a web process the kernel kills for memory: the page is reloaded and the window says it ran out of memory"
)
known=""
for line in "${rows[@]}"; do
  read -r name _ <<<"$line"
  [[ "$name" == "$row" ]] && known=1
done
[[ -n "$known" ]] || { echo "unknown row $row"; exit 2; }
ROAD="page-$row${ROAD_DISPLAY:+-$ROAD_DISPLAY}"
source "$here/road_lib.sh"
app_dir="$2"
wm_close="$3"
fixtures="$here/../fixtures"

road_log="$scratch/stand-in.log"
: >"$road_log"
chmod 666 "$road_log"
chmod 777 "$scratch"

# ---- The application -----------------------------------------------------------------------

copy="$(copy_with_cli "$app_dir" "$fixtures/page/page_cli.js")"
login_path /usr/bin /bin

# Starts the copy showing PAGE, with VAR=value... and a command put before the program, and
# finds its window.
start_copy() {  # start_copy NAME PAGE [VAR=value...]
  local name="$1" page="$2"
  shift 2
  start_app "$name" env ROVU_ROAD_LOG="$road_log" ROVU_ROAD_PAGE="$page" "$@" "${as_user[@]}" \
    "$copy/bin/rovu-e2e"
  wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; why_no_window "$name"; exit 1; }
}

# The stand-in's reports, in order, one a line.
reports() { sed -n 's/^[0-9]* report //p' "$road_log"; }
# Waits up to SECONDS for a report matching the regular expression WHAT.
wait_for_report() {  # wait_for_report WHAT SECONDS
  for _ in $(seq 1 $(($2 * 10))); do
    reports | grep -qE "$1" && return 0
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
token() { cat "$road_log.token" 2>/dev/null; }
cli_pid() { awk '$2 == "run" { print $1 }' "$road_log" | tail -n 1; }

# Waits for the page to have loaded and taken the keyboard focus.
reach_page() {
  wait_for_report '^loaded$' 120 || { echo "FAIL: the page never loaded"; why_no_window run; exit 1; }
  cli="$(cli_pid)"
  sleep 0.5
}

# Another window of the application's titled "Rovu" than the main one, looked for during
# SECONDS: on X11 its id, on Wayland its sway container.
find_dialog() {  # find_dialog SECONDS
  local id
  for _ in $(seq 1 $(($1 * 10))); do
    if [[ "$road_display" == wayland ]]; then
      id="$(swaymsg -t get_tree 2>/dev/null | python3 -c '
import json, sys
def walk(node):
    if node.get("pid") == int(sys.argv[1]) and node.get("id") != int(sys.argv[2]) and node.get("name") is not None and node.get("type") in ("con", "floating_con"):
        print(node["id"], node["name"], sep="\t"); sys.exit(0)
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "$app_pid" "$wid" | cut -f1)"
    else
      id="$(xdotool search --all --onlyvisible --pid "$app_pid" --name '' 2>/dev/null | grep -vx "$wid" | while read -r w; do
        [[ -n "$(xdotool getwindowname "$w" 2>/dev/null)" ]] && echo "$w"; done | head -n 1)"
    fi
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
title_of() {  # title_of WINDOW
  if [[ "$road_display" == wayland ]]; then wayland_node "$1" name; else xdotool getwindowname "$1"; fi
}
gone() {  # gone WINDOW: true once the window is no longer shown
  if [[ "$road_display" == wayland ]]; then [[ -z "$(wayland_node "$1" name)" ]]; else ! xdotool getwindowname "$1" >/dev/null 2>&1 || ! xdotool search --onlyvisible --pid "$app_pid" --name '' 2>/dev/null | grep -qx "$1"; fi
}
wait_gone() { for _ in $(seq 1 100); do gone "$1" && return 0; sleep 0.1; done; return 1; }

# Types TEXT into window WID.
type_text() {  # type_text WID TEXT
  if [[ "$road_display" == wayland ]]; then
    swaymsg "[con_id=$1] focus" >/dev/null
    wtype "$2" -k F35
  else
    xdotool windowfocus --sync "$1" 2>/dev/null
    xdotool type --delay 40 "$2"
  fi
}

# Waits for the dialog the page opens, checks its title and photographs it as NAME.
expect_dialog() {  # expect_dialog NAME; sets dialog
  dialog="$(find_dialog 30)" || { echo "FAIL: no dialog of the page's appeared ($1)"; failures=$((failures + 1)); return 1; }
  local title
  title="$(title_of "$dialog")"
  check "the $1 dialog is titled with the product name" "Rovu" "$title"
  check "the $1 dialog's title holds no token" "" "$(grep -oF "$(token)" <<<"$title")"
  # sway draws the title a window manager shows, so that the photograph shows it too; on X11
  # (no window manager) the title checked above is what one would draw.
  [[ "$road_display" == wayland ]] && swaymsg "[con_id=$dialog] border normal" >/dev/null
  screenshot "$dialog" "$1"
}

# What Rovu itself wrote must not hold the token: its standard error, every file under
# ~/.rovu (the window's cookies and storage too), the window's title.
check_no_token_written() {
  local t
  t="$(token)"
  check_true "the stand-in made a token" test -n "$t"
  check "no token in what the application printed" "" "$(grep -lF "$t" "$out/$ROAD-"*.log 2>/dev/null)"
  check "no token in any file under ~/.rovu" "" "$(grep -rlF "$t" "$home/.rovu" 2>/dev/null)"
}

# After a close: ended with status 0, the CLI gone, nothing left.
expect_ended() {  # expect_ended WHAT
  wait_for_exit
  check "exit status after $1" "0" "$status"
  check_cli_ended "$cli"
}
said() { grep -c "$1" "$out/$ROAD-run.log"; }

# ---- The rows ------------------------------------------------------------------------------

row_dialogs() {
  start_copy run dialogs
  reach_page
  expect_dialog alert && press_keys "$dialog" Return
  check_true "the page heard the alert answered" wait_for_report '^alert answered$' 20
  expect_dialog confirm && press_keys "$dialog" Return
  check_true "confirm answered OK is true" wait_for_report '^confirm true$' 20
  expect_dialog confirm-cancelled && press_keys "$dialog" Escape
  check_true "confirm answered with Escape is false" wait_for_report '^confirm false$' 20
  expect_dialog prompt
  [[ -n "$dialog" ]] && { press_keys "$dialog" ctrl+a; type_text "$dialog" "Ada"; press_keys "$dialog" Return; }
  check_true "prompt answered with what was typed" wait_for_report '^prompt "Ada"$' 20
  expect_dialog prompt-cancelled && press_keys "$dialog" Escape
  check_true "prompt cancelled answers null" wait_for_report '^prompt null$' 20
  expect_dialog last-alert
  check_no_token_written
  # The window closes under the open alert, as the desktop's close button does, at once.
  close_window "$wid"
  expect_ended "closing the window under an alert"
  check "the page never got its last alert answered" "" "$(reports | grep -x 'last alert answered')"
}

row_close_asks() {
  start_copy run guarded
  reach_page
  type_text "$wid" "unsaved"
  check_true "the page took the typing" wait_for_report '^key d$' 20
  press_keys "$wid" ctrl+w
  check_true "the close ran the page's beforeunload handler" wait_for_report '^beforeunload dirty=true$' 20
  expect_dialog leave-page
  # The person is not hurried: well past the limit for an answer, the question is still up.
  sleep 5
  check_true "the question waits for the person" kill -0 "$app_pid"
  check "the question is still shown" "Rovu" "$(title_of "$dialog")"
  press_keys "$dialog" Escape
  check_true "Stay (Escape) takes the question away" wait_gone "$dialog"
  sleep 1
  check_true "Stay keeps the application" kill -0 "$app_pid"
  type_text "$wid" "z"
  check_true "the page is still there and takes keys" wait_for_report '^key z$' 20
  press_keys "$wid" ctrl+q
  expect_dialog leave-page-again
  press_keys "$dialog" alt+l
  expect_ended "Leave"
  check "the close was never taken by the limit" "0" "$(said 'did not answer the close')"
}

# A close of a page that has nothing to keep, or that cannot answer: the application ends
# without waiting for the limit.
row_close_at_once() {  # row_close_at_once PAGE
  start_copy run "$1"
  reach_page
  type_text "$wid" "a"
  [[ "$1" == busy ]] && { check_true "the page went busy" wait_for_report '^busy$' 20; sleep 1; }
  close_window "$wid"
  expect_ended "closing the window"
  check "the close was not left to the limit" "0" "$(said 'did not answer the close')"
  check "no dialog came up" "" "$(reports | grep beforeunload)"
}

row_page_closes() {
  start_copy run closer
  reach_page
  type_text "$wid" "x"
  check_true "the page called window.close()" wait_for_report '^closing$' 20
  expect_ended "window.close()"
}

row_cookie_kept() {
  start_copy first cookie
  reach_page
  check_true "the first launch's page has no cookie" wait_for_report '^cookie \(none\)$' 20
  check_true "the page set its cookie" wait_for_report '^set session=kept-' 20
  local first_port
  first_port="$(awk '$2 == "port" { print $3 }' "$road_log" | tail -n 1)"
  # The cookie reaches the disk as WebKit writes it, within moments of being set.
  sleep 2
  check_no_token_written
  close_and_expect_clean_exit "$wid" "$cli"
  local jar="$home/.rovu/webview/cookies.sqlite"
  check_true "the cookies are kept in $jar" test -s "$jar"
  check "~/.rovu/webview is private to the user" "700" "$(stat -c %a "$home/.rovu/webview")"

  : >"$road_log"
  start_copy second cookie
  reach_page
  local second_port
  second_port="$(awk '$2 == "port" { print $3 }' "$road_log" | tail -n 1)"
  check_true "the CLI listens on a new port ($first_port, then $second_port)" test "$first_port" != "$second_port"
  check "the page request carried the cookie" "cookie session=kept-$first_port" "$(grep -o 'cookie session=.*' "$road_log" | head -n 1)"
  check_true "the page sees the cookie of the first launch" wait_for_report "^cookie session=kept-$first_port\$" 20
  check_no_token_written
  close_and_expect_clean_exit "$wid" "$cli"
}

row_find() {
  start_copy run find
  reach_page
  press_keys "$wid" ctrl+f
  sleep 0.5
  type_text "$wid" "needle"
  check_true "typing finds the first match" wait_for_report '^selected needle in one$' 20
  press_keys "$wid" Return
  check_true "Enter finds the next" wait_for_report '^selected needle in two$' 20
  press_keys "$wid" Return
  check_true "and the next" wait_for_report '^selected needle in three$' 20
  : >"$scratch/before"; reports >"$scratch/before"
  press_keys "$wid" shift+Return
  check "Shift+Enter finds the previous" "selected needle in two" \
    "$(for _ in $(seq 1 100); do r="$(reports | tail -n +$(($(wc -l <"$scratch/before") + 1)) | grep '^selected' | tail -n 1)"; [[ -n "$r" ]] && break; sleep 0.1; done; echo "$r")"
  screenshot "$wid" find-bar
  press_keys "$wid" Escape
  sleep 0.5
  type_text "$wid" "q"
  check_true "Escape closes the bar and the keys go back to the page" wait_for_report '^key q$' 20
  check_true "the find bar is gone" test -z "$(reports | grep -x 'key n')"
  close_and_expect_clean_exit "$wid" "$cli"
}

row_print() {
  start_copy run find
  reach_page
  local print
  press_keys "$wid" ctrl+p
  print="$(find_dialog 30)"
  check "Ctrl+P opens the print dialog" "Print" "$(title_of "$print")"
  [[ -n "$print" ]] && { screenshot "$print" print; press_keys "$print" Escape; }
  check_true "Escape closes it" wait_gone "$print"
  type_text "$wid" "p"
  print="$(find_dialog 30)"
  check "window.print() opens the same dialog" "Print" "$(title_of "$print")"
  [[ -n "$print" ]] && press_keys "$print" Escape
  check_true "Escape closes it" wait_gone "$print"
  close_and_expect_clean_exit "$wid" "$cli"
}

# The red dotted lines under misspelled words: "COUNT LEFTMOST_X" of the reddish pixels.
red_marks() {
  convert "$1" -fuzz 25% -fill black +opaque '#ff0000' -fill white -opaque '#ff0000' txt:- 2>/dev/null |
    awk -F'[,:]' '/#FFFFFF|white/ { n++; if (min == "" || $1 < min) min = $1 } END { print n + 0, (min == "" ? -1 : min) }'
}
row_spelling() {
  # LANGUAGE  text typed                       what is marked
  local cases=(
    "en_US  Thiss sentense iss mispeled      all"
    "de     Das Wetter ist heute guut        last"
    "xx_XX  Thiss sentense iss mispeled      none"
  )
  local line lang text expect count leftmost
  for line in "${cases[@]}"; do
    read -r lang text <<<"$line"
    expect="${text##* }"
    text="${text% *}"
    text="$(sed -E 's/ +$//' <<<"$text")"
    : >"$road_log"
    start_copy "run-$lang" spelling LANGUAGE="$lang" LANG=C.UTF-8
    reach_page
    type_text "$wid" "$text "
    check_true "the text reached the field" wait_for_report "^key ${text: -1}$" 20
    sleep 1.5
    screenshot "$wid" "spelling-$lang"
    read -r count leftmost <<<"$(red_marks "$out/$ROAD-spelling-$lang.png")"
    echo "under $lang: $count red pixels, the leftmost at x=$leftmost"
    case "$expect" in
      all) check_true "$lang: the misspelled words are marked from the first on" test "$count" -ge 100 -a "$leftmost" -lt 120 ;;
      # The page's text starts some 45 pixels in; "Das Wetter ist heute " is over 300 wide.
      last) check_true "$lang (a dictionary of de_DE): only the misspelled last word is marked" test "$count" -ge 20 -a "$leftmost" -gt 300 ;;
      none) check "$lang: nothing is marked without a dictionary" "0" "$count" ;;
    esac
    check "nothing said about dictionaries" "" "$(grep -iE 'dictionar|enchant|spell' "$out/$ROAD-run-$lang.log")"
    close_and_expect_clean_exit "$wid" "$cli"
  done
}

row_refused() {
  start_copy run refused
  reach_page
  local what
  for what in notification camera microphone location; do
    check_true "the page heard about its $what request" wait_for_report "^$what " 10
  done
  reports | grep -E '^(notification|camera|microphone|location) '
  check "the notification permission is denied" "notification denied" "$(reports | grep '^notification ')"
  check "nothing was granted" "" "$(reports | grep ' granted$')"
  close_and_expect_clean_exit "$wid" "$cli"
}

# A memory cgroup of the test's own, limited to LIMIT bytes: on the unified hierarchy where
# it has the memory controller, else on the v1 memory hierarchy. Prints its folder.
make_memory_cgroup() {  # make_memory_cgroup LIMIT
  local unified v1 dir
  # mountinfo: the mount point is the fifth field; the type and options follow the "-".
  mounts() { awk '{ for (i = 7; i <= NF; i++) if ($i == "-") { print $5, $(i + 1), $(i + 3); break } }' /proc/self/mountinfo; }
  unified="$(mounts | awk '$2 == "cgroup2" { print $1; exit }')"
  v1="$(mounts | awk '$2 == "cgroup" && $3 ~ /(^|,)memory(,|$)/ { print $1; exit }')"
  if [[ -n "$unified" ]] && grep -qw memory "$unified/cgroup.controllers" 2>/dev/null &&
    grep -qw memory "$unified/cgroup.subtree_control" 2>/dev/null; then
    dir="$unified/rovu-page-oom-$$"
    mkdir "$dir" && echo "$1" >"$dir/memory.max" && echo 0 >"$dir/memory.swap.max" 2>/dev/null
  elif [[ -n "$v1" ]]; then
    dir="$v1$(awk -F: '$2 ~ /(^|,)memory(,|$)/ { print $3; exit }' /proc/self/cgroup)"
    dir="${dir%/}/rovu-page-oom-$$"
    mkdir "$dir" && echo "$1" >"$dir/memory.limit_in_bytes" && { echo "$1" >"$dir/memory.memsw.limit_in_bytes" 2>/dev/null || true; }
  else
    return 1
  fi
  echo "$dir"
}
oom_kills_in() {  # oom_kills_in CGROUP
  cat "$1/memory.events" "$1/memory.oom_control" 2>/dev/null | awk '$1 == "oom_kill" { print $2 }'
}

row_out_of_memory() {
  ((EUID == 0)) || { echo "SKIP: making a cgroup needs root"; exit 77; }
  local cgroup
  cgroup="$(make_memory_cgroup $((900 << 20)))" || { echo "SKIP: no memory cgroup can be made here"; exit 77; }
  echo "the cgroup: $cgroup"
  # Entered before the program starts, by a shell that is root even on the Wayland lane.
  start_app run env ROVU_ROAD_LOG="$road_log" ROVU_ROAD_PAGE=oom \
    sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$cgroup" "${as_user[@]}" "$copy/bin/rovu-e2e"
  wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; why_no_window run; rmdir "$cgroup"; exit 1; }
  reach_page
  check_true "the page grows" wait_for_report '^growing$' 20
  for _ in $(seq 1 600); do [[ "$(reports | grep -cx loaded)" -ge 2 ]] && break; kill -0 "$app_pid" || break; sleep 0.1; done
  check "the kernel killed for memory in the test's cgroup" "1" "$(oom_kills_in "$cgroup")"
  check "the page was loaded again" "2" "$(reports | grep -cx loaded)"
  check "the window said why" "1" "$(said '^rovu: The page ran out of memory and was reloaded\.$')"
  check "no graphics advice" "0" "$(said 'graphics driver')"
  sleep 1
  screenshot "$wid" reloaded
  check "no message took the window" "" "$(find_dialog 2)"
  close_and_expect_clean_exit "$wid" "$cli"
  rmdir "$cgroup" 2>/dev/null
}

case "$row" in
  dialogs) row_dialogs ;;
  close-asks) row_close_asks ;;
  close-plain) row_close_at_once plain ;;
  close-busy) row_close_at_once busy ;;
  page-closes) row_page_closes ;;
  cookie-kept) row_cookie_kept ;;
  find) row_find ;;
  print) row_print ;;
  spelling) row_spelling ;;
  out-of-memory) row_out_of_memory ;;
  refused) row_refused ;;
  *) echo "row $row: not written yet"; exit 2 ;;
esac
finish
