#!/bin/sh
# Installing the real Node runtime through rovu-doctor from a loopback source, against its
# floor: the same download (curl -o), checksum (sha256sum) and unpack (tar -xJf) run back
# to back on the same archive. The ratio is what the installer adds: its probes, polling,
# events, record and the final run check.
#
# Usage: bench/install.sh   (ROVU_BUILD_DIR picks the build, default build/;
#                            ROVU_BENCH_RUNS the number of pairs, default 7)
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build="${ROVU_BUILD_DIR:-$repo/build}"
doctor="$build/Rovu/bin/rovu-doctor"
runs="${ROVU_BENCH_RUNS:-7}"
[ -x "$doctor" ] || { echo "no rovu-doctor at $doctor; build first" >&2; exit 2; }

made=$("$repo/tests/fixtures/installer/make-real-archive.sh")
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
printf '{"version":"v22.23.2","sources":["http://127.0.0.1:%s/ok"],"builds":[{"os":"linux","arch":"x64","sha256":"%s"}]}' \
    "$port" "$digest" > "$work/plan.json"

install() {
    rm -rf "$work/home/.rovu"
    HOME="$work/home" "$doctor" install_node --plan "$work/plan.json" | tail -n 1 | grep -q '"ok"'
}
floor() {
    rm -rf "$work/floor" && mkdir -p "$work/floor/node"
    curl -fsSL -o "$work/floor/$name" "$url"
    sha256sum "$work/floor/$name" > /dev/null
    tar -xJf "$work/floor/$name" -C "$work/floor/node" --strip-components=1
}
millis() { echo $(($(date +%s%N) / 1000000)); }
timed() {
    started=$(millis)
    "$1"
    echo $(($(millis) - started))
}

# Interleaved pairs: on a machine shared with other work, load that comes and goes then
# weighs on both sides alike instead of on whichever ran during it. One warm-up pair first.
install > /dev/null; floor
: > "$work/install.ms"; : > "$work/floor.ms"
i=0
while [ "$i" -lt "$runs" ]; do
    timed install >> "$work/install.ms"
    timed floor >> "$work/floor.ms"
    i=$((i + 1))
done

# The ratio is taken from the fastest run of each side: other work on the machine only ever
# adds time, so the minimum is the cost of the work itself. Medians are shown beside it.
median() { sort -n "$1" | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
fastest() { sort -n "$1" | head -n 1; }
echo "install runs (ms): $(tr '\n' ' ' < "$work/install.ms")" >&2
echo "floor runs (ms):   $(tr '\n' ' ' < "$work/floor.ms")" >&2
awk -v i="$(fastest "$work/install.ms")" -v f="$(fastest "$work/floor.ms")" \
    -v im="$(median "$work/install.ms")" -v fm="$(median "$work/floor.ms")" \
    'BEGIN{printf "install %d ms, floor %d ms, ratio %.3f (medians %d / %d ms, %.3f)\n", i, f, i / f, im, fm, im / fm}'
