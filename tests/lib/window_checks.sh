# Shared by the scripts that drive the real window: checks that count their failures,
# finding the window, and waiting for the application to end. Sourced, not run; the caller
# sets failures=0 first.

check() {  # check WHAT EXPECTED ACTUAL
  if [[ "$3" == "$2" ]]; then
    echo "ok: $1"
  else
    echo "FAIL: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

check_true() {  # check_true WHAT COMMAND...
  local what="$1"
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

# Asks LOOKUP... PID for a window of process PID every tenth of a second, during TENTHS
# tenths, and prints the first id it answers; fails at once if the process has ended.
poll_for_window() {  # poll_for_window PID TENTHS LOOKUP...
  local pid="$1" tenths="$2" id
  shift 2
  for _ in $(seq 1 "$tenths"); do
    id="$("$@" "$pid" 2>/dev/null)"
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The visible top-level window of process PID titled "Rovu", looked for during TENTHS tenths
# of a second; fails at once if the process has ended.
find_rovu_window() {  # find_rovu_window PID TENTHS
  poll_for_window "$1" "$2" x11_rovu_window
}
x11_rovu_window() { xdotool search --all --onlyvisible --pid "$1" --name '^Rovu$' | head -n 1; }

# Waits up to TENTHS tenths of a second for PID to end and sets $status to its exit status
# ("running" if it did not end). Not run in a subshell: only this shell can wait for it.
wait_for_app_exit() {  # wait_for_app_exit PID TENTHS
  for _ in $(seq 1 "$2"); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then status=running; return; fi
  status=0
  wait "$1" || status=$?
}
