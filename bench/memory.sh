#!/bin/sh
# What the launcher holds in memory while the CLI's page is shown, against a bare WebKitGTK
# window (bench/bare_window.c) showing the same page from a CLI started by hand, opened on it
# directly and, separately, handed over from the same waiting-room pages as the road is:
#
#   peak RSS of the launcher process itself (/usr/bin/time -v, "Maximum resident set size");
#   PSS and RSS of the whole process tree (the program, WebKit's processes, the CLI), summed
#   from /proc/PID/smaps_rollup a few seconds after the page request.
#
# Usage: bench/memory.sh   (ROVU_BUILD_DIR picks the build, default build/;
#                           ROVU_BENCH_RUNS the number of interleaved rounds, default 3)
. "$(dirname "$0")/launch_lib.sh"

descendants() {  # descendants PID: PID and every process below it
    echo "$1"
    for child in $(ps -o pid= --ppid "$1"); do descendants "$child"; done
}
# "PSS_KB RSS_KB" summed over the given processes.
tree_memory() {
    for p in "$@"; do cat "/proc/$p/smaps_rollup" 2>/dev/null; done |
        awk '$1 == "Pss:" {pss += $2} $1 == "Rss:" {rss += $2} END {print pss, rss}'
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

road() {
    home=$(fresh_home)
    HOME="$home" SHELL=/bin/bash /usr/bin/time -v -o "$work/time.txt" "$rovu" > /dev/null 2>&1 &
    timer=$!
    track "$timer"
    app=$(timed_child "$timer")
    track "$app"
    page_request_at "$home" > /dev/null
    sleep 3
    echo "$(tree_memory $(descendants "$app"))" >> "$work/road.kb"
    end_process "$app"
    wait "$timer" 2>/dev/null || true
    untrack "$timer"
    peak_rss "$work/time.txt" >> "$work/road_peak.kb"
}

# The bare window showing the CLI's page: with "direct", opened on it (the least that shows
# it); with "handed-over", first on the same waiting-room pages, then navigated to it on the
# page's first call, as the road does. Appends to bare-KIND.kb and bare-KIND_peak.kb.
bare() {  # bare direct|handed-over
    kind=$1
    home=$(fresh_home)
    start_cli "$home" "$(millis)"
    if [ "$kind" = direct ]; then set -- --url "$url"; else set -- --pages "$repo/web" --then "$url"; fi
    HOME="$home" /usr/bin/time -v -o "$work/time.txt" "$bare" "$@" > /dev/null 2>&1 &
    timer=$!
    track "$timer"
    window=$(timed_child "$timer")
    track "$window"
    page_request_at "$home" > /dev/null
    sleep 3
    echo "$(tree_memory $(descendants "$window") "$cli")" >> "$work/bare-$kind.kb"
    end_process "$window"
    wait "$timer" 2>/dev/null || true
    untrack "$timer"
    end_process "$cli"
    peak_rss "$work/time.txt" >> "$work/bare-${kind}_peak.kb"
}

: > "$work/road.kb"; : > "$work/road_peak.kb"
for kind in direct handed-over; do : > "$work/bare-$kind.kb"; : > "$work/bare-${kind}_peak.kb"; done
load_at_start=$(load_average)
i=0
while [ "$i" -lt "$runs" ]; do
    road; bare direct; bare handed-over
    i=$((i + 1))
done
load_at_end=$(load_average)

mb() { awk -v k="$1" 'BEGIN{printf "%.0f", k / 1024}'; }
road_peak=$(median < "$work/road_peak.kb")
road_pss=$(cut -d' ' -f1 "$work/road.kb" | median)
road_rss=$(cut -d' ' -f2 "$work/road.kb" | median)
for kind in direct handed-over; do
    bare_peak=$(median < "$work/bare-${kind}_peak.kb")
    bare_pss=$(cut -d' ' -f1 "$work/bare-$kind.kb" | median)
    bare_rss=$(cut -d' ' -f2 "$work/bare-$kind.kb" | median)
    echo "against the bare window $kind:"
    echo "  peak RSS of the program: rovu $(mb "$road_peak") MB, bare window $(mb "$bare_peak") MB, ratio $(ratio "$road_peak" "$bare_peak")"
    echo "  whole tree PSS: rovu $(mb "$road_pss") MB, bare window + CLI $(mb "$bare_pss") MB, ratio $(ratio "$road_pss" "$bare_pss")"
    echo "  whole tree RSS: rovu $(mb "$road_rss") MB, bare window + CLI $(mb "$bare_rss") MB, ratio $(ratio "$road_rss" "$bare_rss")"
done
echo "medians of $runs interleaved rounds; load $load_at_start at the start, $load_at_end at the end"
