# Shared by the launch, memory and waiting-room benchmarks: a display of their own (Xvfb,
# headless sway with ROVU_BENCH_DISPLAY=wayland, or GNOME Shell headless with =gnome), a
# throw-away HOME with a bash login profile, the bundled CLI started by hand for the floors,
# and a trap that ends everything they started.
# Sourced, not run.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build="${ROVU_BUILD_DIR:-$repo/build}"
runs="${ROVU_BENCH_RUNS:-3}"
rovu="$build/Rovu/bin/rovu"
rovu_e2e="$build/Rovu/bin/rovu-e2e"
cli_entry="$build/Rovu/Resources/resources/cli/node_modules/@rovu/cli/dist/index.js"
[ -x "$rovu" ] && [ -x "$rovu_e2e" ] && [ -f "$cli_entry" ] ||
    { echo "build rovu, rovu-e2e and the CLI bundle into $build first" >&2; exit 2; }
bare=$(sh "$repo/bench/bare_window.sh" "$build/bare_window")
# The login shell both sides are given: it stamps when it starts (bench/shell_stamp.c), the
# shipped launcher's first command seen from outside.
stamp_shell="$build/bare_window/shell_stamp"
if [ ! -x "$stamp_shell" ] || [ "$repo/bench/shell_stamp.c" -nt "$stamp_shell" ]; then
    cc -std=gnu11 -O2 -Wall -Wextra -Werror -o "$stamp_shell" "$repo/bench/shell_stamp.c"
fi

work=$(mktemp -d)
# Everything started in the background is tracked, so that an early exit (a failed wait under
# set -e) still ends it instead of waiting on it forever.
started=""
track() { started="$started $1"; }
untrack() { started=$(echo " $started " | sed "s/ $1 / /"); }
# A display that needs more than a signal to end (GNOME's session) sets stop_display.
stop_display=""
cleanup() {
    [ -z "$stop_display" ] || $stop_display
    for p in $started; do kill -TERM "$p" 2>/dev/null || true; done
    sleep 1
    for p in $started; do kill -KILL "$p" 2>/dev/null || true; done
    for p in $started; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The 1-minute load average: every benchmark prints it beside its figures, with the CPUs the
# run may use (taskset -c 0,1 bench/... runs it as a two-core machine would).
load_average() { cut -d' ' -f1 /proc/loadavg; }
cpus() { nproc; }

bench_display="${ROVU_BENCH_DISPLAY:-x11}"
# Put before a program the benchmark measures: runs it as the user the display belongs to.
as_user=""
# The user the programs run as, who owns the throw-away HOME.
bench_uid=$(id -u)
display_pid=""
if [ "$bench_display" = gnome ]; then
    # GNOME Shell 43 headless on Wayland, the GNOME lane's session (bench/gnome_display.sh):
    # both sides run natively on it as the session's user, inside its mount namespace, with
    # its buses and the real portal.
    [ "$(id -u)" -eq 0 ] || { echo "ROVU_BENCH_DISPLAY=gnome needs root" >&2; exit 2; }
    command -v gnome-shell > /dev/null || { echo "ROVU_BENCH_DISPLAY=gnome needs gnome-shell" >&2; exit 2; }
    chmod 711 "$work"
    mkdir -m 711 "$work/gnome"
    bash "$repo/bench/gnome_display.sh" "$work/gnome" > "$work/gnome.log" 2>&1 &
    display_pid=$!
    track "$display_pid"
    stop_gnome() {
        kill -TERM "$display_pid" 2>/dev/null || true
        for _ in $(seq 1 200); do kill -0 "$display_pid" 2>/dev/null || break; sleep 0.1; done
    }
    stop_display=stop_gnome
    for _ in $(seq 1 900); do
        [ -s "$work/gnome/prefix" ] && break
        kill -0 "$display_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$work/gnome/prefix" ] || { echo "GNOME Shell did not start" >&2; cat "$work/gnome.log" >&2; exit 1; }
    as_user=$(tr '\n' ' ' < "$work/gnome/prefix")
    bench_uid=$(cat "$work/gnome/uid")
    unset DISPLAY WAYLAND_DISPLAY
    export NO_AT_BRIDGE=1
elif [ "$bench_display" = wayland ]; then
    # Headless sway, drawn in software, no input devices, no Xwayland: both sides run natively
    # on Wayland. sway refuses to run as root, so it and everything measured run as nobody.
    command -v sway > /dev/null || { echo "ROVU_BENCH_DISPLAY=wayland needs sway" >&2; exit 2; }
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    if [ "$(id -u)" -eq 0 ]; then
        bench_uid=65534
        as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
        chmod 711 "$work"
        chown 65534:65534 "$XDG_RUNTIME_DIR"
    fi
    printf '%s\n' 'xwayland disable' 'output HEADLESS-1 resolution 1920x1080' \
        'default_border none' > "$work/sway.conf"
    chmod 644 "$work/sway.conf"
    # shellcheck disable=SC2086  # as_user is a command prefix of several words, or none
    env -u DISPLAY HOME="$work" WLR_BACKENDS=headless WLR_RENDERER=pixman \
        WLR_LIBINPUT_NO_DEVICES=1 $as_user sway -c "$work/sway.conf" > "$work/sway.log" 2>&1 &
    display_pid=$!
    track "$display_pid"
    socket=""
    for _ in $(seq 1 100); do
        socket=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'wayland-[0-9]*' -printf '%f\n' | head -n 1)
        [ -n "$socket" ] && break
        sleep 0.1
    done
    [ -n "$socket" ] || { echo "sway did not start" >&2; cat "$work/sway.log" >&2; exit 1; }
    unset DISPLAY
    export WAYLAND_DISPLAY="$socket" NO_AT_BRIDGE=1
else
    # Xvfb picks a free display itself and writes its number to the given descriptor. It keeps
    # running as it is between rounds (-noreset): a server resetting as one round's last window
    # closes could turn the next round's first connection away.
    mkfifo "$work/display.fifo"
    Xvfb -displayfd 8 -screen 0 1920x1080x24 -nolisten tcp -noreset 8>"$work/display.fifo" 2>/dev/null &
    display_pid=$!
    track "$display_pid"
    read -r display_number < "$work/display.fifo"
    export DISPLAY=":$display_number" NO_AT_BRIDGE=1
fi
display_alive() {
    kill -0 "$display_pid" 2>/dev/null || { echo "the display went away" >&2; return 1; }
}

millis() { echo $(($(date +%s%N) / 1000000)); }
# Wall-clock milliseconds with microsecond fractions, the clock of the launch timeline.
millis_fraction() { date +%s%N | sed 's/\(...\)...$/.\1/'; }

# A fresh HOME whose login shell finds the machine's node, as on a machine with Node, owned by
# the user the programs run as.
fresh_home() {
    rm -rf "$work/home"
    mkdir -p "$work/home"
    echo 'export PATH=/usr/bin:/bin' > "$work/home/.bash_profile"
    [ -z "$as_user" ] || chown -R "$bench_uid:$bench_uid" "$work/home"
    echo "$work/home"
}

# The times, in Unix milliseconds, at which HOME's login shells started (bench/shell_stamp.c).
shell_started_at() {  # shell_started_at HOME
    cat "$1/shell-stamps" 2>/dev/null || true
}

# Waits up to 120 s for the CLI's first page request in HOME's log and prints its time in
# Unix milliseconds (the CLI stamps its log lines in UTC ISO form).
page_request_at() {  # page_request_at HOME
    for _ in $(seq 1 1200); do
        display_alive || return 1
        line=$(cat "$1"/.rovu/logs/connect-*.log 2>/dev/null | grep -m 1 'GET /?token=<redacted> 200' || true)
        [ -n "$line" ] && { date -d "${line%% *}" +%s%3N; return 0; }
        sleep 0.1
    done
    return 1
}

# Waits up to 10 s until no process is left whose environment names HOME (WebKit's helpers
# and the CLI end a little after the program), then half a second more: a run that starts
# while the last one's processes still wind down would pay for them.
settle() {  # settle HOME
    for _ in $(seq 1 100); do
        grep -lsxzF "HOME=$1" /proc/[0-9]*/environ 2>/dev/null | grep -q . || break
        sleep 0.1
    done
    sleep 0.5
}

# Waits for PID to end, up to 30 s, then kills it.
end_process() {  # end_process PID
    kill -TERM "$1" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    untrack "$1"
}

# Starts the bundled CLI by hand with HOME and ROVU_APP_STARTED_AT as given, as the floor
# runs do, and sets $cli to its pid and $url to the address its handshake names.
start_cli() {  # start_cli HOME STARTED_AT
    # shellcheck disable=SC2086  # a command prefix of several words, or none
    HOME="$1" ROVU_APP_STARTED_AT="$2" $as_user node "$cli_entry" connect --json --surface desktop \
        > "$work/cli.out" 2> /dev/null &
    cli=$!
    track "$cli"
    url=""
    for _ in $(seq 1 3000); do
        url=$(sed -n 's/^{"url":"\([^"]*\)".*/\1/p' "$work/cli.out")
        [ -n "$url" ] && break
        sleep 0.01
    done
    [ -n "$url" ] || { echo "the CLI sent no handshake" >&2; exit 1; }
}

# Waits up to SECONDS for a line matching the extended regex in FILE.
wait_for_line() {  # wait_for_line FILE REGEX SECONDS
    for _ in $(seq 1 $(($3 * 20))); do
        grep -Eq "$2" "$1" 2>/dev/null && return 0
        display_alive || return 1
        sleep 0.05
    done
    echo "timed out waiting for /$2/ in $1" >&2
    return 1
}

descendants() {  # descendants PID: PID and every process below it
    echo "$1"
    for child in $(ps -o pid= --ppid "$1"); do descendants "$child"; done
}

median() { sort -n | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a / b}'; }
