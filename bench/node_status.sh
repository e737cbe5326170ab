#!/usr/bin/env bash
# What node_status costs beyond the children it cannot do without: the wall time of
# `rovu-doctor node_status` against the login-shell probe ($SHELL -lic '<probe>') plus the
# winning node's -v, each run on its own. Prints the median ratio over several rounds.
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
min_ratios=()
for round in $(seq "$rounds"); do
    hyperfine --shell=none --style=none --warmup 2 --runs "$runs" \
        --export-csv "$work/round.csv" \
        "$doctor node_status" "$SHELL -lic '$probe'" "$winner -v" >/dev/null
    # Rows 2 to 4 are the three commands in order; columns 4 and 7 are median and minimum
    # in seconds. The minimum says the most on a busy machine: noise only ever adds.
    read -r r r_min doctor_ms probe_ms node_ms < <(awk -F, '
        NR == 2 { d = $4; dm = $7 } NR == 3 { p = $4; pm = $7 } NR == 4 { n = $4; nm = $7 }
        END { printf "%.3f %.3f %.1f %.1f %.1f\n", d / (p + n), dm / (pm + nm), d * 1000, p * 1000, n * 1000 }' \
        "$work/round.csv")
    echo "round $round: node_status ${doctor_ms} ms, probe ${probe_ms} ms + node -v ${node_ms} ms" \
        "(medians) -> ratio $r; of minimums $r_min"
    ratios+=("$r")
    min_ratios+=("$r_min")
done
median_of() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "ratio of medians: $(median_of "${ratios[@]}"); of minimums: $(median_of "${min_ratios[@]}")" \
    "(median over $rounds rounds; aim: 1.05 or less)"
