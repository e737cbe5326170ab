#!/usr/bin/env bash
# The benchmarks still run against the shipped build and print their figures: one round of
# the launch benchmark (with the instrumented pair beside it) and of the memory benchmark,
# and, where the GNOME lane can run (root, gnome-shell), one round of the launch benchmark on
# GNOME Shell. Their numbers are not judged here, only that each figure was measured.
#
#   bench_runs.sh BUILD_DIR
set -uo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export ROVU_BUILD_DIR="$1" ROVU_BENCH_RUNS=1
command -v Xvfb >/dev/null || { echo "SKIP: the benchmarks need Xvfb"; exit 77; }

fail() { echo "FAIL: $1"; echo "$2"; exit 1; }
number='[0-9]+(\.[0-9]+)?'

launch="$(sh "$repo/bench/launch.sh" --timeline 2>&1)" || fail "bench/launch.sh failed" "$launch"
for figure in "exec → first command \(node_status\): rovu $number ms, bare window → first call $number ms, ratio $number" \
              "exec → the CLI's page request: rovu $number ms, floor road $number ms, ratio $number" \
              "instruments: rovu-e2e with its timeline $number ms" \
              "\| exec → window presented \| $number \| $number \|"; do
  grep -Eq "$figure" <<<"$launch" || fail "no figure /$figure/ from bench/launch.sh" "$launch"
done

memory="$(sh "$repo/bench/memory.sh" 2>&1)" || fail "bench/memory.sh failed" "$memory"
grep -Eq "rovu against the bare window \(direct\): peak RSS $number, tree PSS $number" <<<"$memory" ||
  fail "no memory figure from bench/memory.sh" "$memory"

figures="the launch and memory benchmarks measured every figure"
if ((EUID == 0)) && command -v gnome-shell >/dev/null; then
  gnome="$(ROVU_BENCH_DISPLAY=gnome sh "$repo/bench/launch.sh" 2>&1)" ||
    fail "bench/launch.sh on GNOME failed" "$gnome"
  for figure in "^gnome:$" \
                "exec → first command \(node_status\): rovu $number ms, bare window → first call $number ms, ratio $number" \
                "exec → the CLI's page request: rovu $number ms, floor road $number ms, ratio $number"; do
    grep -Eq "$figure" <<<"$gnome" || fail "no figure /$figure/ from bench/launch.sh on GNOME" "$gnome"
  done
  figures="$figures, on X11 and on GNOME"
else
  echo "the GNOME side not run: it needs root and gnome-shell"
fi
echo "PASS: $figures"
