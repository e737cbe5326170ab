#!/usr/bin/env bash
# The benchmarks' GNOME display: the GNOME lane's session (tests/roads/gnome_lib.sh: GNOME
# Shell 43 headless on Wayland, its own user, buses and mount namespace, the real portal) kept
# up until this script is sent SIGTERM. Once the shell answers it writes DIR/prefix: the
# command prefix, one word a line, that runs a program inside the session as its user with
# the session's display, buses and runtime folder, and with the caller's own environment
# otherwise (HOME and SHELL are the benchmark's).
#
#   bench/gnome_display.sh DIR     (as root; DIR must be searchable by every user)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../tests/roads/gnome_lib.sh
. "$here/../tests/roads/gnome_lib.sh"

dir="$1"
trap 'gnome_stop; exit 0' TERM INT
gnome_start "$dir/session" || exit $?

# What a client of the desktop takes from the session; HOME, USER and PATH stay the caller's.
{
  echo nsenter
  echo "--mount=/proc/$gnome_ns/ns/mnt"
  echo --
  printf '%s\n' "${gnome_as_user[@]}"
  echo env
  gnome_env | grep -E '^(XDG_RUNTIME_DIR|XDG_CURRENT_DESKTOP|XDG_SESSION_DESKTOP|XDG_SESSION_TYPE|WAYLAND_DISPLAY|DBUS_SESSION_BUS_ADDRESS)='
} >"$dir/prefix.part"
echo "$gnome_uid" >"$dir/uid"
mv "$dir/prefix.part" "$dir/prefix"
while kill -0 "$gnome_pid" 2>/dev/null; do sleep 0.5; done
echo "GNOME Shell ended before the benchmark did" >&2
exit 1
