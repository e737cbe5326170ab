#!/usr/bin/env bash
# Nothing outlives the application, however its run ends: each row starts the test build in
# a HOME of its own, waits for a moment of the run (the CLI's page, a download, an unpack,
# the login shell's probe), ends the run one way, and then expects that no process of the
# run is left (the guardian, the CLI, curl, tar, a start-up file's sleep, WebKit's helpers:
# anything whose environment names the run's HOME), that the CLI's port is closed, that no
# file under ~/.rovu still grows, and that the next launch in the same HOME reaches the
# CLI's page.
#
#   road_nothing_outlives.sh ROVU_E2E WM_CLOSE [ROW...]
ROAD=nothing-outlives
source "$(dirname "${BASH_SOURCE[0]}")/road_lib.sh"
rovu_e2e="$1"
wm_close="$2"
shift 2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# node:    present (the machine's /usr/bin/node) or hidden (a mount namespace without it, so
#          the run installs the runtime from a loopback source)
# source:  the loopback source of the install plan: slow (about 40 s for the archive) or fast
# profile: how the run is set up: plain; sleeping (the login start-up file sleeps, so the
#          PATH probe hangs); setsid (the start-up file leaves a sleep behind in a session of
#          its own); detached (the CLI starts a Node child with `detached: true`); closed (the
#          application starts with its standard streams closed)
# moment:  when the run is ended: cli-page, download (bytes arriving in ~/.rovu/tmp), unpack
#          (tar running) or probe (the start-up file's sleep running)
# ending:  sigkill, sigterm (to the application), display (its X server ends), close (a
#          window manager's WM_DELETE_WINDOW), pkill (SIGKILL to every process of the run
#          whose name or command line holds "rovu", as `pkill -9 rovu` and `pkill -9 -f rovu`
#          do), guardian-first (SIGKILL to the guardian, then, once another guardian has
#          taken over, to the application) or stopped-close (the guardian is stopped, then
#          the window is closed)
# status:  the application's expected exit status, or "any"
rows=(
  # name                 node    source profile  moment   ending  status
  "sigkill-on-page        present fast   plain    cli-page sigkill 137"
  "display-gone-on-page   present fast   plain    cli-page display any"
  "close-during-download  hidden  slow   plain    download close   0"
  "sigterm-during-unpack  hidden  fast   plain    unpack   sigterm 0"
  "sigkill-during-probe   present fast   sleeping probe    sigkill 137"
  "pkill-on-page          present fast   plain    cli-page pkill   137"
  "guardian-first-on-page present fast   plain    cli-page guardian-first 137"
  "stopped-guardian-close present fast   plain    cli-page stopped-close 0"
  "streams-closed-on-page present fast   closed   cli-page sigkill 137"
  "setsid-sleep-on-page   present fast   setsid   cli-page sigkill 137"
  "detached-child-on-page present fast   detached cli-page sigkill 137"
  "detached-child-close   present fast   detached cli-page close   0"
)

# A preload that makes the CLI start a child as Node's `detached: true` does: a session of its
# own, outside the CLI's process group. Only the connect run does it, not a `node -v` probe.
cat >"$scratch/detach.js" <<'JS'
if (process.argv.includes("connect")) {
  require("child_process").spawn("sleep", ["296"], { detached: true, stdio: "ignore" }).unref();
}
JS

# Hiding /usr/bin/node needs a mount namespace; where this user may not make one, the rows
# that need it cannot be set up honestly and are skipped (the road then reports a skip).
node_can_be_hidden=true
if ! why="$(can_hide_node)"; then
  echo "note: $why"
  node_can_be_hidden=false
fi

# Two loopback sources of the real archive: one slow enough to end a run during its download,
# one as fast as loopback goes. Where node cannot be hidden no run installs, and the plan
# names a loopback port nobody listens on.
digest=0000000000000000000000000000000000000000000000000000000000000000
if $node_can_be_hidden; then
  serve_real_archive
  entries="$(tar -tJf "$archive" | wc -l)"
  start_source slow $((size / 40))
  start_source fast $((1 << 40))
else
  plan 9 "$digest" >"$scratch/fast.json"
fi

launches=0
launch() {  # launch NAME NODE SOURCE [PROFILE]
  launches=$((launches + 1))
  if [[ "${4:-}" == detached ]]; then
    start_app "$1" env ROVU_E2E_PLAN="$scratch/$3.json" NODE_OPTIONS="--require $scratch/detach.js" "$rovu_e2e"
  elif [[ "${4:-}" == closed ]]; then
    # shellcheck disable=SC2016
    start_app "$1" env ROVU_E2E_PLAN="$scratch/$3.json" bash -c 'exec "$@" <&- >&- 2>&-' _ "$rovu_e2e"
  elif [[ "$2" == hidden ]]; then
    mkdir "$scratch/layer-$launches"
    start_app "$1" env ROVU_E2E_PLAN="$scratch/$3.json" \
      unshare -m --propagation private bash "$here/without_node.sh" "$scratch/layer-$launches" "$rovu_e2e"
  elif [[ "${4:-}" == setsid ]]; then
    # In a cgroup of its own, as a desktop session starts an application (see own_cgroup).
    # shellcheck disable=SC2016
    start_app "$1" env ROVU_E2E_PLAN="$scratch/$3.json" \
      bash -c 'echo $$ >"$1/cgroup.procs" && exec "$2"' _ "$own_cgroup" "$rovu_e2e"
  else
    start_app "$1" env ROVU_E2E_PLAN="$scratch/$3.json" "$rovu_e2e"
  fi
}

# The setsid rows: the start-up file's sleep leaves the probe shell's groups and session, and
# the probe shell then ends by itself. The launcher ends only what it finds under a live
# child of its own, so without a cgroup a descendant detached in the last moments of a child
# that ends by itself goes to the system's reaper (README, "Only what is ours"); in the cgroup
# a desktop session gives an application, the children's cgroup ends it whatever its parent
# did. These rows run the launcher in such a cgroup, made here on the unified hierarchy.
own_cgroup=""
make_own_cgroup() {
  own_cgroup="$(awk '$3 == "cgroup2" { print $2; exit }' /proc/self/mounts)/rovu-road-$$-$row"
  mkdir "$own_cgroup"
}
can_make_own_cgroup() {
  local unified
  unified="$(awk '$3 == "cgroup2" { print $2; exit }' /proc/self/mounts)"
  ((EUID == 0)) && [[ -n "$unified" && -w "$unified" ]]
}
# The launcher removes its children's cgroup as it exits; the guardian tries to after a kill.
remove_own_cgroup() {
  [[ -n "$own_cgroup" ]] || return 0
  for _ in $(seq 1 50); do
    find "$own_cgroup" -mindepth 1 -depth -type d -exec rmdir {} + 2>/dev/null
    rmdir "$own_cgroup" 2>/dev/null && break
    sleep 0.1
  done
  check_true "the launcher's cgroup ($own_cgroup) is empty and removed" test ! -d "$own_cgroup"
  own_cgroup=""
}

guardian() { processes_named app-lifeline; }
guardian_runs() { [[ "$(guardian | wc -l)" == 1 ]]; }
# A sleep of the run that leads a session of its own: it left every group the launcher made.
escaped_sleep() {
  local p
  for p in $(processes_named sleep); do
    [[ "$(awk '{print $6}' "/proc/$p/stat" 2>/dev/null)" == "$p" ]] && echo "$p"
  done
}
port_closed() { ! port_open "$1"; }

# ---- The moments: each waits for its part of the run and says what it saw ----------------

wid="" cli="" port="" held_group=""

at_cli_page() {
  cli="$(wait_for_page_request 120)" || { echo "FAIL: the CLI's page was never requested"; return 1; }
  check_true "the window shows the CLI's page" wait_for_screen "$wid" "$row-page" 120 shows_cli_page
  port="$(cli_port)"
  check_true "the CLI ($cli) listens on its port ${port:-?}" port_open "${port:-0}"
  if [[ "$profile" == setsid || "$profile" == detached ]]; then
    local escaped=""
    if [[ "$profile" == setsid ]]; then
      # The probe's tree may already have ended with the probe: the sleep is known by the pid
      # the start-up file wrote once it led a session of its own.
      escaped="$(cat "$scratch/setsid-sleep.pid" 2>/dev/null)"
      check_true "the start-up file's sleep led a session of its own (${escaped:-none})" test -n "$escaped"
    else
      for _ in $(seq 1 100); do
        escaped="$(escaped_sleep)"
        [[ -n "$escaped" ]] && break
        sleep 0.1
      done
      check_true "a sleep of the run leads a session of its own (${escaped:-none})" test -n "$escaped"
    fi
    # The launcher finds such descendants about once a second and gives them to the guardian.
    sleep 2
  fi
}

archive_size() { stat -c %s "$home/.rovu/tmp/$node_archive" 2>/dev/null || echo 0; }
at_download() {
  local first=0
  for _ in $(seq 1 1200); do
    first="$(archive_size)"
    ((first > 0)) && [[ -n "$(processes_named curl)" ]] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  ((first > 0)) || { echo "FAIL: the download into ~/.rovu/tmp never began"; return 1; }
  sleep 1
  local second
  second="$(archive_size)"
  echo "the archive in ~/.rovu/tmp grows: $first, then $second bytes (of $size)"
  check_true "the download is under way (curl runs, the file grows)" test "$second" -gt "$first" -a "$second" -lt "$size"
}

# The unpack lasts seconds: to end the run during it for certain, tar's process group is held
# with SIGSTOP the moment tar appears and let go just before the ending comes (end_run). It
# must run again by then: a group left stopped when its parent dies is sent SIGHUP by the
# kernel, which would end tar whatever the launcher did.
at_unpack() {
  local held
  held="$(python3 "$here/stop_group_of.py" "$home" tar 180)" || { echo "FAIL: tar never ran"; return 1; }
  held_group="${held#* }"
  echo "tar (pid ${held% *}) is held at the start of the unpack with its process group $held_group"
  check_true "the unpack had begun (into ~/.rovu/node.staging)" test -d "$home/.rovu/node.staging"
}
# The runtime is unpacked into a staging folder and renamed into place only once it runs.
unpacked_entries() { find "$home/.rovu/node.staging" -mindepth 1 2>/dev/null | wc -l; }

at_probe() {
  local sleeper=""
  for _ in $(seq 1 600); do
    sleeper="$(processes_named sleep | head -n 1)"
    [[ -n "$sleeper" ]] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n "$sleeper" ]] || { echo "FAIL: the start-up file's sleep never ran"; return 1; }
  local session
  session="$(awk '{print $6}' "/proc/$sleeper/stat" 2>/dev/null)"
  check "the sleep (pid $sleeper) runs in the probe shell's session, a child of the application" \
    "$app_pid" "$(parent_of "$session")"
}

# ---- The endings ---------------------------------------------------------------------------

end_run() {  # end_run ENDING
  [[ -n "$held_group" ]] && kill -CONT -- "-$held_group"
  case "$1" in
    sigkill) kill -KILL "$app_pid" ;;
    sigterm) kill -TERM "$app_pid" ;;
    display) stop_display ;;
    close) "$wm_close" "$wid" ;;
    pkill) kill_by_name rovu ;;
    guardian-first) kill_guardian_first ;;
    stopped-close)
      # shellcheck disable=SC2046
      kill -STOP $(guardian)
      "$wm_close" "$wid"
      ;;
  esac
}

# What `pkill -9 rovu` and `pkill -9 -f rovu` do, kept to this run's processes.
kill_by_name() {  # kill_by_name PATTERN
  local p
  for p in $(processes_in_home); do
    if grep -q -- "$1" "/proc/$p/comm" 2>/dev/null || tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q -- "$1"; then
      kill -KILL "$p" 2>/dev/null
    fi
  done
}

kill_guardian_first() {
  local first next=""
  first="$(guardian)"
  kill -KILL "$first"
  for _ in $(seq 1 100); do
    next="$(guardian)"
    [[ -n "$next" && "$next" != "$first" ]] && break
    sleep 0.1
  done
  check_true "another guardian took over from $first (${next:-none})" test -n "$next" -a "$next" != "$first"
  kill -KILL "$app_pid"
}

# ---- After the run -------------------------------------------------------------------------

check_nothing_left() {
  # Whatever survived may still be writing: the sizes of everything under ~/.rovu, now and a
  # little later.
  local before after
  before="$(rovu_files)"
  sleep 2
  after="$(rovu_files)"
  check_true "no file under ~/.rovu grows" test "$before" == "$after"
  [[ "$before" == "$after" ]] || diff <(echo "$before") <(echo "$after")

  # WebKit's helpers notice their parent's end on their own, so they get a few seconds.
  # shellcheck disable=SC2046
  check "no process of the run is left" "" "$(describe_processes $(left_in_home 10))"
  [[ -z "$port" ]] || check_true "the CLI's port $port is closed" port_closed "$port"
}

# The same machine and HOME, launched again: the run reaches the CLI's page (after installing
# afresh where it was cut short) and ends cleanly with its window.
check_next_launch() {  # check_next_launch NODE
  [[ -n "$display_pid" ]] || start_display
  # The setsid rows' next launch runs in the cgroup too: the start-up file leaves its sleep again.
  launch "$row-next" "$1" fast "$([[ "$profile" == setsid ]] && echo setsid)"
  wid="$(find_window)" || { echo "FAIL: the next launch showed no window"; why_no_window "$row-next"; return 1; }
  local next_cli
  next_cli="$(wait_for_page_request 180 "$((page_requests + 1))")" || {
    echo "FAIL: the next launch never reached the CLI's page"
    cat "$out/$ROAD-$row-next.log"
    return 1
  }
  check_true "the next launch shows the CLI's page" wait_for_screen "$wid" "$row-next-page" 120 shows_cli_page
  if [[ "$1" == hidden ]]; then
    check "the next launch installed the runtime" "v22.23.2" "$("$home/.rovu/node/bin/node" -v 2>&1)"
    check "nothing is left in ~/.rovu/tmp after the install" "" "$(ls -A "$home/.rovu/tmp" 2>&1)"
  fi
  close_and_expect_clean_exit "$wid" "$next_cli"
}

page_requests() { connect_logs | grep -cE '\] GET /\?token=<redacted> 200 '; }

run_row() {  # run_row NAME NODE SOURCE PROFILE MOMENT ENDING STATUS
  row="$1"
  local node="$2" source="$3" profile="$4" moment="$5" ending="$6" expected="$7"
  fresh_home
  wid="" cli="" port="" held_group=""
  if [[ "$node" == hidden ]]; then login_path /usr/local/bin /usr/bin /bin; else login_path /usr/bin /bin; fi
  # A start-up file that sleeps in the foreground: the probe shell waits on it.
  [[ "$profile" == sleeping ]] && echo 'sleep 297' >>"$home/.bash_profile"
  # One that leaves a sleep behind, in a session of its own, when the probe shell ends. The
  # shell waits until the sleep has its session, or the probe's end would take it along.
  if [[ "$profile" == setsid ]]; then
    rm -f "$scratch/setsid-sleep.pid"
    cat >>"$home/.bash_profile" <<PROFILE
setsid sleep 295 </dev/null >/dev/null 2>&1 &
for _ in \$(seq 1 100); do
  if [ "\$(awk '{print \$6}' "/proc/\$!/stat" 2>/dev/null)" = "\$!" ]; then
    echo "\$!" >'$scratch/setsid-sleep.pid'
    break
  fi
  sleep 0.05
done
PROFILE
    make_own_cgroup || return 1
  fi

  launch "$row-run" "$node" "$source" "$profile"
  wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; why_no_window "$row-run"; return 1; }
  "at_${moment//-/_}" || { cat "$out/$ROAD-$row-run.log"; return 1; }
  check_true "the guardian (app-lifeline) runs beside the application" guardian_runs

  end_run "$ending"
  wait_for_exit
  if [[ "$expected" == any ]]; then
    check_true "the application ended (status $status)" test "$status" != running
  else
    check "the application's exit status" "$expected" "$status"
  fi
  if [[ -n "$held_group" ]]; then
    check_true "the unpack was cut short ($(unpacked_entries) of $((entries - 1)) entries)" \
      test "$(unpacked_entries)" -lt $((entries - 1))
    check_true "no partial runtime is in place (~/.rovu/node absent)" test ! -e "$home/.rovu/node"
  fi
  check_nothing_left
  page_requests=$(page_requests)
  check_next_launch "$node"
}

skipped=()
for row_fields in "${rows[@]}"; do
  read -r name node source profile moment ending expected <<<"$row_fields"
  ((${#@} == 0)) || [[ " $* " == *" $name "* ]] || continue
  if [[ "$node" == hidden ]] && ! $node_can_be_hidden; then
    echo "== $name: skipped (node cannot be hidden here)"
    skipped+=("$name")
    continue
  fi
  if [[ "$profile" == setsid ]] && ! can_make_own_cgroup; then
    echo "== $name: skipped (no cgroup of the launcher's own can be made here)"
    skipped+=("$name")
    continue
  fi
  echo "== $name: $ending at $moment"
  started=$SECONDS
  before=$failures
  run_row "$name" "$node" "$source" "$profile" "$moment" "$ending" "$expected" || failures=$((failures + 1))
  if [[ -n "$app_pid" ]]; then
    kill -KILL "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=""
  fi
  remove_own_cgroup
  echo "== $name: $((failures - before)) failure(s), $((SECONDS - started)) s"
done

((failures == 0 && ${#skipped[@]} > 0)) && { echo "SKIP: rows not run here: ${skipped[*]}"; exit 77; }
finish
