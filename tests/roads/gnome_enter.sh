#!/usr/bin/env bash
# Runs a command in the GNOME lane's session from the caller's folder: entering a mount
# namespace takes a process to its root, so the folder is carried over by name.
#
#   gnome_enter.sh HOLDER_PID USER_ID [VAR=value...] CMD...
set -euo pipefail
holder="$1"
uid="$2"
shift 2
exec nsenter "--mount=/proc/$holder/ns/mnt" "--wd=$PWD" -- \
  setpriv --reuid="$uid" --regid="$uid" --clear-groups env -u DISPLAY "$@"
