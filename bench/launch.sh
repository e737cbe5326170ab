#!/bin/sh
# How long the shipped launcher takes to show things, against the least that shows the same
# things, measured in the same run, interleaved. Neither side carries an instrument: the
# launcher is the shipped `rovu`, seen from outside, and the floor is the bare window
# (bench/bare_window.c) without --trace.
#
#   first command: exec → the start of the login shell that the waiting room's first command
#     (node_status) runs first, stamped by the SHELL both sides are given (bench/shell_stamp.c);
#     floor: exec of the bare window → the same page's first call.
#   CLI's page: exec → the CLI's page request (the CLI's own log); floor: the bare window's
#     exec → first call, plus the children the road cannot do without, each run alone with the
#     same HOME and SHELL (two login-shell probes and two `node -v`, then the CLI's start to its
#     handshake: bench/floor_children.py), plus the bare window's own navigation from its
#     waiting room to that CLI's page → the same request. The bare window makes that navigation
#     as late after its first call as the children took, as the road would.
#
# With --timeline each round also runs the instrumented pair: the test build rovu-e2e with its
# ROVU_TRACE timeline and the bare window with --trace. They explain a stretch (the timeline of
# the median run, bench/launch_timeline.py) and show what the instruments cost each side; they
# never enter the headline figures.
#
# Every figure is printed with the load average at the start and the end of the run and the
# number of CPUs the run may use (taskset -c 0,1 bench/launch.sh measures as a two-core
# machine would).
#
# Usage: bench/launch.sh [--timeline] [--readme]
#   --readme   also writes the figures (and with --timeline the timeline) into bench/README.md,
#              only when the 1-minute load was below 1 as the run began (its own windows raise
#              it as it goes; both figures are written); ROVU_BENCH_RECORD_LOADED=1 writes them
#              anyway, saying so
#   ROVU_BENCH_DISPLAY=wayland runs both sides on headless sway instead of Xvfb, =gnome on
#   GNOME Shell 43 headless (bench/gnome_display.sh; as root).
#   ROVU_BUILD_DIR picks the build (default build/); ROVU_BENCH_RUNS the number of interleaved
#   rounds (default 7), after one warm-up round; ROVU_BENCH_KEEP=DIR keeps the rounds' records.
#   ROVU_BENCH_BASELINE=PROGRAM adds a side to every round: another shipped rovu (a copy of an
#   earlier build, placed beside this one so that it finds the same resources), seen from
#   outside as this one is, to measure what a change did.
. "$(dirname "$0")/launch_lib.sh"
runs="${ROVU_BENCH_RUNS:-7}"
timeline=false
for arg in "$@"; do
    case "$arg" in
        --timeline) timeline=true ;;
        --readme) ;;
        *) echo "usage: bench/launch.sh [--timeline] [--readme]" >&2; exit 2 ;;
    esac
done

# The launcher's side: PROGRAM with a fresh HOME, until the CLI's page has been requested and
# has had a moment to paint. ENV... are extra variables (the timeline's switch).
road() {  # road DIR PROGRAM [ENV...]
    dir=$1 program=$2
    shift 2
    mkdir -p "$dir"
    home=$(fresh_home)
    millis_fraction > "$dir/t0"
    # shellcheck disable=SC2086  # as_user is a command prefix of several words, or none
    env HOME="$home" SHELL="$stamp_shell" ROVU_BENCH_STAMPS="$home/shell-stamps" "$@" \
        $as_user "$program" > /dev/null 2> "$dir/trace" &
    pid=$!
    track "$pid"
    page_request_at "$home" > /dev/null
    # The traced build says when WebKit's helpers have been looked up, after the CLI's first
    # paint; the shipped one is given the same moment.
    if [ $# -gt 0 ]; then wait_for_line "$dir/trace" 'trace [0-9.]+ process began' 120; fi
    sleep 0.5
    end_process "$pid"
    cat "$home"/.rovu/logs/connect-*.log > "$dir/cli.log"
    shell_started_at "$home" > "$dir/shells"
    settle "$home"
}

# The floor: the children alone, then the bare window, handed over when the road would be.
floor() {  # floor DIR [--trace]
    dir=$1
    shift
    mkdir -p "$dir"
    home=$(fresh_home)
    # shellcheck disable=SC2086
    HOME="$home" SHELL="$stamp_shell" $as_user /usr/bin/python3 "$repo/bench/floor_children.py" \
        "$cli_entry" > "$dir/children.json"
    cli=$(sed -n 's/.*"cli_pid": \([0-9]*\).*/\1/p' "$dir/children.json")
    track "$cli"
    url=$(sed -n 's/.*"url": "\([^"]*\)".*/\1/p' "$dir/children.json")
    # The bare window hands over when the floor road would: after its first call, once the
    # children (run alone just now) would have run, so its page is in the same state then.
    after=$(python3 -c 'import json, sys; print(round(sum(e - s for _, s, e in json.load(open(sys.argv[1]))["children"])))' "$dir/children.json")
    millis_fraction > "$dir/t0"
    # shellcheck disable=SC2086
    HOME="$home" $as_user "$bare" "$@" --pages "$repo/web" --then "$url" --after "$after" \
        > "$dir/trace" 2> /dev/null &
    window=$!
    track "$window"
    page_request_at "$home" > /dev/null
    if [ $# -gt 0 ]; then wait_for_line "$dir/trace" 'trace [0-9.]+ process began' 120; fi
    sleep 0.5
    end_process "$window"
    end_process "$cli"
    cat "$home"/.rovu/logs/connect-*.log > "$dir/cli.log"
    settle "$home"
}

round() {  # round DIR
    [ -z "$baseline" ] || road "$1/baseline" "$baseline"
    road "$1/shipped" "$rovu"
    floor "$1/floor"
    if $timeline; then
        road "$1/traced-road" "$rovu_e2e" ROVU_TRACE=1
        floor "$1/traced-floor" --trace
    fi
}

load_at_start=$(load_average)
baseline="${ROVU_BENCH_BASELINE:-}"
round "$work/warm"
i=1
while [ "$i" -le "$runs" ]; do
    round "$work/runs/$i"
    i=$((i + 1))
done
load_at_end=$(load_average)
[ -z "${ROVU_BENCH_KEEP:-}" ] || cp -r "$work/runs" "$ROVU_BENCH_KEEP"

context="$bench_display $load_at_start $load_at_end $(cpus)"
# shellcheck disable=SC2086  # the run's context, four words
python3 "$repo/bench/launch_figures.py" "$work/runs" $context "$repo/bench/README.md" "$@"
if $timeline; then
    # shellcheck disable=SC2086
    python3 "$repo/bench/launch_timeline.py" "$work/runs" $context "$repo/bench/README.md" "$@"
fi
