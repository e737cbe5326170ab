#!/bin/sh
# What the launcher holds in memory while the CLI's page is shown, against a bare WebKitGTK
# window (bench/bare_window.c) showing the same page from a CLI started by hand, opened on it
# directly ("direct") and, separately, handed over from the same waiting-room pages as the
# road is ("handed over"):
#
#   peak RSS of the launcher process itself (/usr/bin/time -v, "Maximum resident set size");
#   PSS, USS (private pages) and RSS of the whole process tree (the program, WebKit's
#   processes, the CLI), summed from /proc/PID/smaps_rollup a few seconds after the page
#   request. PSS is the goal's figure; on a machine where other programs map the same
#   libraries it moves with them, so USS is printed beside it (it moves less: a page of a
#   library counts as private only while no other program maps it), and beside each median
#   the least and the most of the rounds. Private dirty memory (what the processes wrote and
#   share with no one outside the tree) does not move with other programs at all: it is the
#   figure a change to what the processes keep shows first.
#
# The launcher is the shipped `rovu`; the guardian, a copy of it, counts on its side.
#
# Usage: bench/memory.sh   (ROVU_BUILD_DIR picks the build, default build/;
#                           ROVU_BENCH_RUNS the number of interleaved rounds, default 3;
#                           ROVU_BENCH_DISPLAY=wayland runs on headless sway, =gnome on
#                           GNOME Shell headless;
#                           ROVU_BENCH_BASELINE=PROGRAM measures another rovu, a copy of an
#                           earlier build placed beside this one, in every round as well)
. "$(dirname "$0")/launch_lib.sh"

# "PSS_KB USS_KB RSS_KB DIRTY_KB" summed over the given processes.
tree_memory() {
    for p in "$@"; do cat "/proc/$p/smaps_rollup" 2>/dev/null; done |
        awk '$1 == "Pss:" {pss += $2} $1 ~ /^Private_/ {uss += $2} $1 == "Rss:" {rss += $2}
             $1 == "Private_Dirty:" {dirty += $2} END {print pss, uss, rss, dirty}'
}
peak_rss() { sed -n 's/^\tMaximum resident set size (kbytes): //p' "$1"; }
# The program /usr/bin/time started.
timed_child() {  # timed_child TIME_PID
    for _ in $(seq 1 100); do
        child=$(ps -o pid= --ppid "$1" | tr -d ' ' | head -n 1)
        [ -n "$child" ] && { echo "$child"; return 0; }
        sleep 0.05
    done
    return 1
}

# Runs PROGRAM ARGS... under /usr/bin/time with HOME, waits for the CLI's page request and 3 s
# more, then appends "PSS USS RSS DIRTY PEAK_RSS" (KB) to SIDE.kb: the tree below the program,
# plus the process EXTRA when given (the hand-started CLI of the bare window).
measure() {  # measure SIDE HOME EXTRA PROGRAM ARGS...
    side=$1 home=$2 extra=$3
    shift 3
    # shellcheck disable=SC2086  # as_user is a command prefix of several words, or none
    HOME="$home" SHELL=/bin/bash /usr/bin/time -v -o "$work/time.txt" $as_user "$@" > /dev/null 2>&1 &
    timer=$!
    track "$timer"
    program=$(timed_child "$timer") || { echo "$side: the program did not start" >&2; exit 1; }
    track "$program"
    page_request_at "$home" > /dev/null ||
        { echo "$side: the CLI's page was not requested within 120 s" >&2; exit 1; }
    sleep 3
    # shellcheck disable=SC2046  # one pid per word
    tree=$(tree_memory $(descendants "$program") $extra)
    end_process "$program"
    wait "$timer" 2>/dev/null || true
    untrack "$timer"
    echo "$tree $(peak_rss "$work/time.txt")" >> "$work/$side.kb"
}

road() {  # road SIDE PROGRAM
    home=$(fresh_home)
    measure "$1" "$home" "" "$2"
    settle "$home"
}

bare() {  # bare SIDE --url URL | --pages DIR --then URL (URL: the hand-started CLI's)
    side=$1
    shift
    home=$(fresh_home)
    start_cli "$home" "$(millis)"
    if [ "$1" = --url ]; then set -- --url "$url"; else set -- --pages "$repo/web" --then "$url"; fi
    measure "$side" "$home" "$cli" "$bare" "$@"
    end_process "$cli"
    settle "$home"
}

baseline="${ROVU_BENCH_BASELINE:-}"
sides="rovu direct handed-over"
[ -z "$baseline" ] || sides="baseline $sides"
for side in $sides; do : > "$work/$side.kb"; done
load_at_start=$(load_average)
i=0
while [ "$i" -lt "$runs" ]; do
    [ -z "$baseline" ] || road baseline "$baseline"
    road rovu "$rovu"
    bare direct --url
    bare handed-over --pages
    i=$((i + 1))
done
load_at_end=$(load_average)

mb() { awk -v k="$1" 'BEGIN{printf "%.0f", k / 1024}'; }
column() { cut -d' ' -f"$2" "$work/$1.kb" | median; }  # column SIDE N: median of field N
# The least and the most of field N over the rounds, "LOW–HIGH" in MB: the spread beside a median.
spread() { cut -d' ' -f"$2" "$work/$1.kb" | sort -n | sed -n '1p;$p' | awk '{v[NR]=$1} END{printf "%.0f–%.0f", v[1] / 1024, (NR > 1 ? v[2] : v[1]) / 1024}'; }
for side in $sides; do
    echo "$side: tree PSS $(mb "$(column "$side" 1)") MB ($(spread "$side" 1)), USS $(mb "$(column "$side" 2)") MB ($(spread "$side" 2)), RSS $(mb "$(column "$side" 3)") MB, private dirty $(mb "$(column "$side" 4)") MB ($(spread "$side" 4)); program's peak RSS $(mb "$(column "$side" 5)") MB"
done
for floor in direct handed-over; do
    for side in rovu ${baseline:+baseline}; do
        echo "$side against the bare window ($floor): peak RSS $(ratio "$(column "$side" 5)" "$(column "$floor" 5)"), tree PSS $(ratio "$(column "$side" 1)" "$(column "$floor" 1)"), USS $(ratio "$(column "$side" 2)" "$(column "$floor" 2)"), RSS $(ratio "$(column "$side" 3)" "$(column "$floor" 3)"), private dirty $(ratio "$(column "$side" 4)" "$(column "$floor" 4)")"
    done
done
echo "$bench_display: medians of $runs interleaved rounds; load $load_at_start at the start, $load_at_end at the end, $(cpus) CPUs"
