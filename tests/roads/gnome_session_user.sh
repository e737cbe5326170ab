#!/usr/bin/env bash
# The GNOME lane's session, as its user, on the session bus dbus-run-session gave it: the
# settings the lane needs, then GNOME Shell headless on one virtual 1920×1080 monitor. Writes
# the session's environment to DIR/user/env and "ready" to DIR/user/ready once the shell answers.
#
#   gnome_session_user.sh DIR
set -uo pipefail
dir="$1"

# The unsafe-mode extension (gnome_lib.sh writes it) is enabled before the shell reads it;
# no welcome tour, no animations to wait for (the desktop's setting, which GTK follows too).
gsettings set org.gnome.shell enabled-extensions "['unsafe-mode@rovu.dev']"
gsettings set org.gnome.shell welcome-dialog-last-shown-version "'999'"
gsettings set org.gnome.desktop.interface enable-animations false
# Without a display manager the shell would say in a notification that it cannot lock the
# screen, over the top of the screen; nor should it blank or lock while a test runs.
gsettings set org.gnome.desktop.lockdown disable-lock-screen true
gsettings set org.gnome.desktop.screensaver lock-enabled false
gsettings set org.gnome.desktop.session idle-delay 0
# Notifications stay in the tray, where a test reads them, without a banner over the screen.
gsettings set org.gnome.desktop.notifications show-banners false

gnome-shell --headless --wayland --no-x11 --virtual-monitor 1920x1080 >>"$dir/shell.log" 2>&1 &
shell=$!
trap 'kill -TERM "$shell" 2>/dev/null' TERM INT

for _ in $(seq 1 600); do
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell ShellVersion >/dev/null 2>&1 && break
  kill -0 "$shell" 2>/dev/null || exit 1
  sleep 0.1
done
socket="$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'wayland-[0-9]*' -printf '%f\n' | head -n 1)"
{
  env | grep -E '^(PATH|HOME|USER|LOGNAME|XDG_[A-Z_]+|LANG|NO_AT_BRIDGE|DBUS_SESSION_BUS_ADDRESS)='
  echo "WAYLAND_DISPLAY=$socket"
} >"$dir/user/env.part"
mv "$dir/user/env.part" "$dir/user/env"
echo ready >"$dir/user/ready"
wait "$shell"
