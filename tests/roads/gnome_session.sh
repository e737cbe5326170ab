#!/usr/bin/env bash
# The GNOME lane's session holder (gnome_lib.sh starts it inside `unshare -m`): a system bus
# of its own, no logind, then the session as USER inside dbus-run-session.
#
#   gnome_session.sh DIR USER_ID
set -euo pipefail
dir="$1"
uid="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# A system bus that only this session sees; without logind's folder GNOME Shell runs without
# a login session.
mount -t tmpfs -o mode=755 tmpfs /run/dbus
mount -t tmpfs -o mode=755 tmpfs /run/systemd
# The user's runtime folder where a login gives one, which WebKit's sandbox expects: its
# parents are the system's, not the user's.
mount -t tmpfs -o mode=755 tmpfs /run/user
install -d -m 700 -o "$uid" -g "$uid" "/run/user/$uid"
# The lane's user exists only here: the buses ask the user database who their user is.
home="$dir/home"
{ cat /etc/passwd; echo "gnome-lane:x:$uid:$uid:GNOME lane:$home:/bin/bash"; } >"$dir/passwd"
{ cat /etc/group; echo "gnome-lane:x:$uid:"; } >"$dir/group"
chmod 644 "$dir/passwd" "$dir/group"
mount --bind "$dir/passwd" /etc/passwd
mount --bind "$dir/group" /etc/group
dbus-daemon --system --fork --print-pid=3 3>"$dir/system-bus.pid"
echo "$$" >"$dir/ns"

# The session's own environment, and nothing of the caller's.
env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER=gnome-lane LOGNAME=gnome-lane \
  XDG_RUNTIME_DIR="/run/user/$uid" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  XDG_DATA_HOME="$home/.local/share" XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome \
  XDG_SESSION_TYPE=wayland LANG=C.UTF-8 NO_AT_BRIDGE=1 \
  setpriv --reuid="$uid" --regid="$uid" --clear-groups \
  dbus-run-session -- bash "$here/gnome_session_user.sh" "$dir" &
session=$!
echo "$session" >"$dir/session"
wait "$session" || true
kill -TERM "$(cat "$dir/system-bus.pid")" 2>/dev/null || true
