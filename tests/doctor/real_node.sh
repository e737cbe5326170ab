#!/usr/bin/env bash
# rovu-doctor as support runs it, on the genuine Node v22.23.2 of the build's platform:
# install_node from a loopback source (the archive repacked from npm's package, never the
# published one), then node_status on the same machine without a Node of its own, which must
# find the runtime just installed, for this platform's processor, answering the pinned version.
#
#   real_node.sh DOCTOR PLATFORM      (PLATFORM: linux-x64, linux-arm64)
set -uo pipefail
doctor="$1"
platform="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
failures=0
source "$here/../lib/window_checks.sh"

work="$(mktemp -d)"
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

made="$(sh "$here/../fixtures/installer/make-real-archive.sh" "$platform")" ||
  { echo "FAIL: could not make the $platform archive"; exit 1; }
archive="$(sed -n 1p <<<"$made")"
digest="$(sed -n 2p <<<"$made")"
mkdir -p "$work/srv/v22.23.2" "$work/home"
ln -s "$archive" "$work/srv/v22.23.2/$(basename "$archive")"
node "$here/../fixtures/installer/source_server.mjs" "$work/srv" "$work/requests.log" >"$work/port" &
server_pid=$!
for _ in $(seq 1 100); do [[ -s "$work/port" ]] && break; sleep 0.1; done
port="$(head -n 1 "$work/port")"
[[ -n "$port" ]] || { echo "FAIL: the loopback source did not start"; exit 1; }
printf '{"version":"v22.23.2","sources":["http://127.0.0.1:%s/ok"],"builds":[{"os":"%s","arch":"%s","sha256":"%s"}]}' \
  "$port" "${platform%%-*}" "${platform#*-}" "$digest" >"$work/plan.json"

# Without the machine's own node (hidden in a mount namespace of the command's own), and with
# a login shell whose PATH has none: node_status can only find what install_node put in place.
printf 'PATH=/usr/bin:/bin\nexport PATH\n' >"$work/home/.bash_profile"
doctor_run() {  # doctor_run ARG... > JSON Lines
  mkdir -p "$work/layer"
  HOME="$work/home" SHELL=/bin/bash unshare -m --propagation private \
    bash "$here/../roads/without_node.sh" "$work/layer" "$doctor" "$@"
}

installed="$work/home/.rovu/node/bin/node"
install_out="$(doctor_run install_node --plan "$work/plan.json")"
check "install_node's exit status" 0 "$?"
check "install_node's last line" "{\"ok\":\"$installed\"}" "$(tail -n 1 <<<"$install_out")"
# However quickly the download goes on loopback (it may report none of its progress).
stages="$(sed -nE 's/.*"stage":"([a-z]+)".*/\1/p' <<<"$install_out" | uniq | xargs)"
check_true "the stages it reported ($stages) run from finding to done" \
  grep -Eqx 'finding( downloading)? checking unpacking done' <<<"$stages"
check "the archive came from the loopback source, once" 1 \
  "$(grep -cxF "GET /ok/v22.23.2/$(basename "$archive")" "$work/requests.log")"

status_out="$(doctor_run node_status)"
check "node_status's exit status" 0 "$?"
check "node_status finds the installed runtime" \
  '{"ok":{"have":true,"where":"rovu"}}' "$(tail -n 1 <<<"$status_out")"
# The installed executable is this platform's (ELF e_machine at byte 18) and answers.
case "$platform" in
  linux-x64) machine='3e 00' ;;
  linux-arm64) machine='b7 00' ;;
esac
check "the installed node is built for $platform" "$machine" \
  "$(od -An -tx1 -j18 -N2 "$installed" | xargs)"
check "the installed node answers" v22.23.2 "$("$installed" -v 2>&1)"

if ((failures)); then
  echo "install_node said:"; echo "$install_out"
  echo "node_status said:"; echo "$status_out"
  exit 1
fi
echo "PASS: rovu-doctor installed the real $platform Node from loopback and node_status found it"
