#!/bin/sh
# How long the launcher takes to show things, against the least that shows the same things,
# measured in the same run, interleaved, with the launch timeline of the median run printed
# side by side (bench/launch_timeline.py):
#
#   first command: exec → the waiting room's first page command (node_status), from the test
#     build rovu-e2e's ROVU_TRACE timeline; floor: exec of the bare window (bench/bare_window.c)
#     → the same page's first call.
#   CLI's page: exec → the CLI's page request (the CLI's own log); floor: the bare window's
#     exec → first call, plus the children the road cannot do without, each run alone with the
#     same HOME and SHELL (two login-shell probes and two `node -v`, then the CLI's start to its
#     handshake: bench/floor_children.py), plus the bare window's own navigation from its
#     waiting room to that CLI's page → the same request. The bare window makes that navigation
#     as late after its first call as the children took, as the road would.
#
# Every figure is printed with the load average at the start and the end of the run.
#
# Usage: bench/launch.sh [--readme]
#   --readme   also writes the timeline table into bench/README.md, only when the 1-minute
#              load was below 1 as the run began (its own windows raise it as it goes; both
#              figures are written); ROVU_BENCH_RECORD_LOADED=1 writes it anyway, saying so
#   ROVU_BUILD_DIR picks the build (default build/); ROVU_BENCH_RUNS the number of interleaved
#   rounds (default 5), after one warm-up round; ROVU_BENCH_KEEP=DIR keeps the rounds' records.
#   ROVU_BENCH_BASELINE=PROGRAM adds a third side to every round: another rovu-e2e (a copy of
#   an earlier build, placed beside this one so that it finds the same resources), shown in a
#   column of its own, to measure what a change did.
. "$(dirname "$0")/launch_lib.sh"
runs="${ROVU_BENCH_RUNS:-5}"

road() {  # road DIR [PROGRAM]
    mkdir -p "$1"
    home=$(fresh_home)
    millis_fraction > "$1/t0"
    HOME="$home" SHELL=/bin/bash ROVU_TRACE=1 "${2:-$rovu_e2e}" > /dev/null 2> "$1/trace" &
    pid=$!
    track "$pid"
    # The CLI's page has painted and WebKit's helpers have been looked up.
    wait_for_line "$1/trace" 'trace [0-9.]+ process began' 120
    sleep 0.2
    end_process "$pid"
    cat "$home"/.rovu/logs/connect-*.log > "$1/cli.log"
    settle "$home"
}

floor() {  # floor DIR
    mkdir -p "$1"
    home=$(fresh_home)
    HOME="$home" SHELL=/bin/bash python3 "$repo/bench/floor_children.py" "$cli_entry" > "$1/children.json"
    cli=$(sed -n 's/.*"cli_pid": \([0-9]*\).*/\1/p' "$1/children.json")
    track "$cli"
    url=$(sed -n 's/.*"url": "\([^"]*\)".*/\1/p' "$1/children.json")
    # The bare window hands over when the floor road would: after its first call, once the
    # children (run alone just now) would have run, so its page is in the same state then.
    after=$(python3 -c 'import json, sys; print(round(sum(e - s for _, s, e in json.load(open(sys.argv[1]))["children"])))' "$1/children.json")
    millis_fraction > "$1/t0"
    HOME="$home" "$bare" --trace --pages "$repo/web" --then "$url" --after "$after" > "$1/trace" 2> /dev/null &
    window=$!
    track "$window"
    wait_for_line "$1/trace" 'trace [0-9.]+ process began' 120
    sleep 0.2
    end_process "$window"
    end_process "$cli"
    cat "$home"/.rovu/logs/connect-*.log > "$1/cli.log"
    settle "$home"
}

load_at_start=$(load_average)
baseline="${ROVU_BENCH_BASELINE:-}"
road "$work/warm/road"; floor "$work/warm/floor"
i=1
while [ "$i" -le "$runs" ]; do
    [ -z "$baseline" ] || road "$work/runs/$i/baseline" "$baseline"
    road "$work/runs/$i/road"
    floor "$work/runs/$i/floor"
    i=$((i + 1))
done
load_at_end=$(load_average)
[ -z "${ROVU_BENCH_KEEP:-}" ] || cp -r "$work/runs" "$ROVU_BENCH_KEEP"

python3 "$repo/bench/launch_timeline.py" "$work/runs" "$load_at_start" "$load_at_end" \
    "$repo/bench/README.md" "$@"
