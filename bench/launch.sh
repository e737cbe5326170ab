#!/bin/sh
# How long the launcher takes to show things, against a bare WebKitGTK window doing the least
# that shows the same thing (bench/bare_window.c), measured in the same run:
#
#   first command: exec → the waiting room's first page command (node_status), timed by the
#     test build's ROVU_TRACE line; floor: exec of the bare window → the same page's first call.
#   CLI's page: exec → the CLI's page request, from the CLI's own log; floor: the CLI started by
#     hand, its handshake read, then the bare window opened on its address → the same request.
#     The difference is what the road adds: the waiting room, the Node search, the hand-over.
#
# Usage: bench/launch.sh   (ROVU_BUILD_DIR picks the build, default build/;
#                           ROVU_BENCH_RUNS the number of interleaved rounds, default 3)
. "$(dirname "$0")/launch_lib.sh"

road() {
    home=$(fresh_home)
    t0=$(millis)
    HOME="$home" SHELL=/bin/bash ROVU_TRACE=1 "$rovu_e2e" > /dev/null 2> "$work/trace" &
    pid=$!
    track "$pid"
    at=$(page_request_at "$home")
    first=$(sed -n 's/^rovu-e2e: command node_status at //p' "$work/trace" | head -n 1)
    end_process "$pid"
    echo "$((first - t0)) $((at - t0))" >> "$work/road.ms"
}

bare_first_call() {
    t0=$(millis)
    at=$("$bare" --pages "$repo/web" 2> /dev/null | sed -n 's/^first-invoke //p')
    echo "$((at - t0))" >> "$work/bare_first.ms"
}

bare_cli_page() {
    home=$(fresh_home)
    t0=$(millis)
    start_cli "$home" "$t0"
    "$bare" --url "$url" > /dev/null 2>&1 &
    window=$!
    track "$window"
    at=$(page_request_at "$home")
    end_process "$window"
    end_process "$cli"
    echo "$((at - t0))" >> "$work/bare_page.ms"
}

# One warm-up round, then interleaved rounds, so load that comes and goes weighs on all alike.
road; bare_first_call; bare_cli_page
: > "$work/road.ms"; : > "$work/bare_first.ms"; : > "$work/bare_page.ms"
i=0
while [ "$i" -lt "$runs" ]; do
    road; bare_first_call; bare_cli_page
    i=$((i + 1))
done

# Medians, and the fastest runs beside them: other work on the machine only ever adds time.
fastest() { sort -n | head -n 1; }
show() {  # show WHAT ROAD_RUNS FLOOR_RUNS FLOOR_NAME
    r=$(echo "$2" | median); f=$(echo "$3" | median)
    rf=$(echo "$2" | fastest); ff=$(echo "$3" | fastest)
    echo "$1: rovu $r ms, $4 $f ms, ratio $(ratio "$r" "$f") (medians of $runs); fastest $rf / $ff ms, ratio $(ratio "$rf" "$ff")"
}
echo "runs (ms): rovu first command / CLI's page: $(tr '\n' ',' < "$work/road.ms") bare first call: $(tr '\n' ' ' < "$work/bare_first.ms") CLI + bare page: $(tr '\n' ' ' < "$work/bare_page.ms")" >&2
show "first command" "$(cut -d' ' -f1 "$work/road.ms")" "$(cat "$work/bare_first.ms")" "bare window"
show "CLI's page" "$(cut -d' ' -f2 "$work/road.ms")" "$(cat "$work/bare_page.ms")" "CLI + bare window"
