#!/bin/sh
# What the window costs while the waiting room waits, against a bare WebKitGTK window
# (bench/bare_window.c, WebKit's own settings) showing the same page in the same state: the
# CPU time the whole process tree (the program, WebKit's network and web processes, bwrap,
# everything below) uses over a few seconds while the page waits on its first command. The
# launcher's search waits on a login shell whose start-up file takes its time (the search
# gives it 10 s); the bare window's stand-in bridge never answers. Whatever the tree uses then
# is taken from the children a real wait is for (curl, xz, the CLI).
#
# The launcher is the shipped `rovu`, seen from outside: its first command has begun when the
# login shell it starts stamps the time (bench/shell_stamp.c); the bare window says when its
# page makes its first call.
#
# Usage: bench/waiting_room.sh   (ROVU_BUILD_DIR picks the build, default build/;
#                                 ROVU_BENCH_RUNS the number of interleaved rounds, default 3;
#                                 ROVU_BENCH_DISPLAY=wayland runs on headless sway, =gnome
#                                 on GNOME Shell headless;
#                                 ROVU_BENCH_BASELINE=PROGRAM measures another rovu, a copy
#                                 of an earlier build placed beside this one, in every round)
. "$(dirname "$0")/launch_lib.sh"
measured_seconds=6

# CPU time (user + system, ms) used so far by PID and every process below it.
tree_cpu_ms() {  # tree_cpu_ms PID
    for p in $(descendants "$1"); do cat "/proc/$p/stat" 2>/dev/null; done |
        sed 's/.*) //' | awk -v hz="$(getconf CLK_TCK)" '{t += $12 + $13} END {print int(t * 1000 / hz)}'
}

# Starts COMMAND... in the background with a HOME whose login shell sleeps, waits for the
# page's first call (REGEX in FILE, a path under HOME or the command's output "out"), lets the
# first paint pass, and prints the CPU time the tree used over the measured seconds.
waiting_cpu() {  # waiting_cpu FILE REGEX COMMAND...
    file=$1 regex=$2
    shift 2
    home=$(fresh_home)
    printf 'sleep 30\nexport PATH=/usr/bin:/bin\n' > "$home/.bash_profile"
    # shellcheck disable=SC2086  # as_user is a command prefix of several words, or none
    HOME="$home" SHELL="$stamp_shell" ROVU_BENCH_STAMPS="$home/shell-stamps" $as_user "$@" \
        > "$work/out" 2>&1 &
    pid=$!
    track "$pid"
    case "$file" in out) file="$work/out" ;; *) file="$home/$file" ;; esac
    wait_for_line "$file" "$regex" 60
    sleep 1
    before=$(tree_cpu_ms "$pid")
    sleep "$measured_seconds"
    after=$(tree_cpu_ms "$pid")
    end_process "$pid"
    settle "$home"
    echo $((after - before))
}

road() { waiting_cpu shell-stamps '.' "${1:-$rovu}"; }
floor() { waiting_cpu out '^first-invoke ' "$bare" --pages "$repo/web" --then about:blank --after 600000; }

load_at_start=$(load_average)
baseline="${ROVU_BENCH_BASELINE:-}"
road > /dev/null
floor > /dev/null
: > "$work/road"; : > "$work/floor"; : > "$work/baseline"
i=1
while [ "$i" -le "$runs" ]; do
    [ -z "$baseline" ] || road "$baseline" >> "$work/baseline"
    road >> "$work/road"
    floor >> "$work/floor"
    i=$((i + 1))
done
load_at_end=$(load_average)

road_ms=$(median < "$work/road")
floor_ms=$(median < "$work/floor")
echo "CPU time of the whole tree over ${measured_seconds} s of a waiting room waiting on its first command:" \
    "rovu $road_ms ms, bare window $floor_ms ms, ratio $(ratio "$road_ms" "$floor_ms") (medians of $runs)"
echo "  rovu runs: $(tr '\n' ' ' < "$work/road")ms; bare window runs: $(tr '\n' ' ' < "$work/floor")ms"
if [ -n "$baseline" ]; then
    baseline_ms=$(median < "$work/baseline")
    echo "  baseline build: $baseline_ms ms, ratio $(ratio "$baseline_ms" "$floor_ms"); runs: $(tr '\n' ' ' < "$work/baseline")ms"
fi
echo "$bench_display; load $load_at_start at the start, $load_at_end at the end, $(cpus) CPUs"
