#!/bin/sh
# Installing the real Node runtime through rovu-doctor from a loopback source, against its
# floor: the same download (curl -o), checksum (sha256sum) and unpack (tar -xJf) run back
# to back on the same archive. The ratio is what the installer adds: its probes, polling,
# events, record and the final run check.
#
# Usage: bench/install.sh   (ROVU_BUILD_DIR picks the build, default build/;
#                            ROVU_BENCH_RUNS the number of pairs, default 7)
set -eu

# The timed side itself, run under /usr/bin/time by the loop below.
if [ "${1:-}" = --side ]; then
    side=$2 work=$3 url=$4 name=$5 doctor=$6
    if [ "$side" = install ]; then
        rm -rf "$work/home/.rovu"
        HOME="$work/home" "$doctor" install_node --plan "$work/plan.json" | tail -n 1 | grep -q '"ok"'
    else
        rm -rf "$work/floor" && mkdir -p "$work/floor/node"
        curl -fsSL -o "$work/floor/$name" "$url"
        sha256sum "$work/floor/$name" > /dev/null
        tar -xJf "$work/floor/$name" -C "$work/floor/node" --strip-components=1
    fi
    exit 0
fi

repo=$(cd "$(dirname "$0")/.." && pwd)
build="${ROVU_BUILD_DIR:-$repo/build}"
doctor="$build/Rovu/bin/rovu-doctor"
runs="${ROVU_BENCH_RUNS:-7}"
[ -x "$doctor" ] || { echo "no rovu-doctor at $doctor; build first" >&2; exit 2; }
# The platform the build targets, in Node's names (linux-x64, linux-arm64), as the build
# wrote it: the archive and the plan are that platform's.
platform=$(cat "$build/node-platform")
node_os=${platform%%-*}
node_arch=${platform#*-}

made=$("$repo/tests/fixtures/installer/make-real-archive.sh" "$platform")
archive=$(printf '%s\n' "$made" | sed -n 1p)
digest=$(printf '%s\n' "$made" | sed -n 2p)
name=$(basename "$archive")

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -p "$work/srv/v22.23.2" "$work/home" "$work/floor"
ln -s "$archive" "$work/srv/v22.23.2/$name"
node "$repo/tests/fixtures/installer/source_server.mjs" "$work/srv" /dev/null > "$work/port" &
server_pid=$!
while [ ! -s "$work/port" ]; do sleep 0.05; done
port=$(head -n 1 "$work/port")
url="http://127.0.0.1:$port/ok/v22.23.2/$name"
printf '{"version":"v22.23.2","sources":["http://127.0.0.1:%s/ok"],"builds":[{"os":"%s","arch":"%s","sha256":"%s"}]}' \
    "$port" "$node_os" "$node_arch" "$digest" > "$work/plan.json"

# Runs this script again as "timed SIDE": /usr/bin/time then sees the side and every child it
# waited for. Appends "WALL_MS CPU_MS" (CPU: user + system, children included).
timed() {  # timed SIDE
    /usr/bin/time -f '%e %U %S' -o "$work/time" sh "$0" --side "$1" "$work" "$url" "$name" "$doctor"
    awk '{ printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000 }' "$work/time"
}

# Interleaved pairs: on a machine shared with other work, load that comes and goes then
# weighs on both sides alike instead of on whichever ran during it. One warm-up pair first.
load_at_start=$(cut -d' ' -f1 /proc/loadavg)
timed install > /dev/null; timed floor > /dev/null
: > "$work/install.ms"; : > "$work/floor.ms"
i=0
while [ "$i" -lt "$runs" ]; do
    timed install >> "$work/install.ms"
    timed floor >> "$work/floor.ms"
    i=$((i + 1))
done
load_at_end=$(cut -d' ' -f1 /proc/loadavg)

# The ratio is taken from the fastest run of each side: other work on the machine only ever
# adds time, so the minimum is the cost of the work itself. Medians and CPU time beside it.
column() { cut -d' ' -f"$2" "$1"; }
median() { sort -n | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
fastest() { sort -n | head -n 1; }
echo "install runs (wall ms, CPU ms): $(tr '\n' ',' < "$work/install.ms")" >&2
echo "floor runs (wall ms, CPU ms):   $(tr '\n' ',' < "$work/floor.ms")" >&2
awk -v i="$(column "$work/install.ms" 1 | fastest)" -v f="$(column "$work/floor.ms" 1 | fastest)" \
    -v im="$(column "$work/install.ms" 1 | median)" -v fm="$(column "$work/floor.ms" 1 | median)" \
    -v ic="$(column "$work/install.ms" 2 | median)" -v fc="$(column "$work/floor.ms" 2 | median)" \
    -v l0="$load_at_start" -v l1="$load_at_end" -v n="$runs" \
    'BEGIN{printf "install %d ms, floor %d ms, ratio %.3f (fastest of %d); medians %d / %d ms, %.3f; CPU (user+sys, medians) %d / %d ms, %.3f; load %s at the start, %s at the end\n", i, f, i / f, n, im, fm, im / fm, ic, fc, ic / fc, l0, l1}'
