#!/usr/bin/env bash
# What node_status costs beyond the children it cannot do without: the wall time of
# `rovu-doctor node_status` against the login-shell probe ($SHELL -lic '<probe>') plus the
# winning node's -v, each run on its own. Prints the median ratio over several rounds, and
# a second ratio whose floor also holds rovu-doctor's own start (timed as a command name it
# refuses at once), which leaves only what the search itself adds.
#
#   bench/node_status.sh                  # this user's HOME and SHELL, as the window sees them
#   LEAN=1 bench/node_status.sh           # a throw-away home with a one-line bash profile,
#                                         # so the probe is cheap and our overhead shows
# ROVU_DOCTOR, ROUNDS (5) and RUNS (10 per command and round) override the defaults.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
doctor=${ROVU_DOCTOR:-$root/build/Rovu/bin/rovu-doctor}
rounds=${ROUNDS:-5}
runs=${RUNS:-10}
command -v hyperfine >/dev/null || { echo "needs hyperfine (scripts/install-deps.sh)" >&2; exit 2; }
[ -x "$doctor" ] || { echo "no rovu-doctor at $doctor (scripts/build.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${LEAN:-}" ]; then
    export HOME="$work/home" SHELL=/bin/bash
    mkdir -p "$HOME"
    echo 'PATH=/usr/local/bin:/usr/bin:/bin' > "$HOME/.bash_profile"
fi
# The probe runs with TERM=dumb whatever the launcher has; give the floor the same.
export TERM=dumb
probe='printf "\n__ROVU_PATH__%s__ROVU_PATH__\n" "$PATH"'

answer=$("$doctor" node_status | tail -n 1)
case "$answer" in
    *'"where":"rovu"'*) winner="$HOME/.rovu/node/bin/node" ;;
    *'"path":"'*) winner=$(printf '%s' "$answer" | sed -n 's/.*"path":"\([^"]*\)".*/\1/p') ;;
    *) echo "node_status found no runtime, so there is no winning node to time: $answer" >&2
       exit 2 ;;
esac
echo "HOME=$HOME SHELL=$SHELL winner=$winner"

ratios=()
start_ratios=()
for round in $(seq "$rounds"); do
    # --ignore-failure: the refused command exits 1 by design.
    hyperfine --shell=none --style=none --ignore-failure --warmup 2 --runs "$runs" \
        --export-csv "$work/round.csv" \
        "$doctor node_status" "$SHELL -lic '$probe'" "$winner -v" "$doctor no_such_command" \
        >/dev/null
    # Rows 2 to 5 are the commands in order; column 4 is the median in seconds.
    read -r r r_start doctor_ms probe_ms node_ms start_ms < <(awk -F, '
        NR == 2 { d = $4 } NR == 3 { p = $4 } NR == 4 { n = $4 } NR == 5 { s = $4 }
        END { printf "%.3f %.3f %.1f %.1f %.1f %.1f\n", d / (p + n), d / (p + n + s),
              d * 1000, p * 1000, n * 1000, s * 1000 }' "$work/round.csv")
    echo "round $round: node_status ${doctor_ms} ms; probe ${probe_ms} ms + node -v ${node_ms} ms" \
        "-> ratio $r; with rovu-doctor's own start (${start_ms} ms) in the floor -> $r_start"
    ratios+=("$r")
    start_ratios+=("$r_start")
done
median_of() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "median over $rounds rounds (medians of $runs runs each): ratio $(median_of "${ratios[@]}")" \
    "(aim: 1.05 or less); with rovu-doctor's own start in the floor $(median_of "${start_ratios[@]}")"
