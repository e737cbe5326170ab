# The GNOME lane: the real GNOME Shell 43, headless on Wayland, as an unprivileged user of its
# own, with its own session bus (dbus-run-session), a system bus of its own, the real
# xdg-desktop-portal with its GNOME and GTK backends (started by D-Bus activation), and the
# settings in dconf. Sourced by roads and benchmarks, not run; needs root (for the mount
# namespace and the user switch) and bash.
#
#   gnome_start DIR        starts the session; DIR (empty, made if missing) holds all of it
#   gnome_run CMD...       runs CMD in the session: its namespace, user, buses and environment
#   "${gnome_app_prefix[@]}" CMD...  the same, keeping the caller's environment but for the
#                          session's buses, display and XDG folders (an application under test);
#                          gnome_root_prefix and gnome_user_prefix are its two halves
#   gnome_env              the session's environment, one VAR=value a line
#   gnome_eval JS          runs JS in the shell (org.gnome.Shell.Eval); prints its result
#   gnome_screenshot PNG [X Y W H]   the whole screen, or that area of it (the shell's pixels,
#                          as Eval gives them); the picture is in the screen's pixels
#   gnome_set_scale SCALE  sets the monitor's scale (1, 2, ...); prints the layout it got
#   gnome_settings ARGS... gsettings ARGS in the session (dconf, as GNOME's panels write it)
#   gnome_windows          the shell's windows: id, pid, title, app id, frame, focus
#   gnome_stop             ends the shell, its buses and everything the session started
#
# After gnome_start: gnome_pid (the session's holder; the trap of the caller should call
# gnome_stop), gnome_uid, gnome_home (the session user's HOME), gnome_runtime
# (XDG_RUNTIME_DIR, /run/user/UID inside the session's namespace), gnome_as_user (the prefix gnome_run puts before CMD).
#
# Why each part: GNOME Shell asks logind for a session and its seat; with /run/systemd hidden
# it takes its stand-in for one. It also wants a system bus, which this machine may lack or
# share with other tests: a private mount namespace gets one of its own on a tmpfs /run/dbus.
# Shell.Eval and Shell.Screenshot answer any caller only in the shell's unsafe mode, which a
# one-line extension turns on.

# A uid of its own: other lanes run as nobody, and the process-limit tests count nobody's.
gnome_uid="${GNOME_LANE_UID:-65533}"
gnome_lib_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
gnome_pid=""
gnome_extension=unsafe-mode@rovu.dev

gnome_start() {  # gnome_start DIR
  ((EUID == 0)) || { echo "the GNOME lane needs root for its namespace and user switch"; return 77; }
  command -v gnome-shell >/dev/null && [[ -x /usr/libexec/xdg-desktop-portal ]] && command -v dconf >/dev/null ||
    { echo "the GNOME lane needs gnome-shell, xdg-desktop-portal and dconf"; return 77; }
  gnome_dir="$1"
  mkdir -p "$gnome_dir"
  chmod 711 "$gnome_dir"
  setpriv --reuid="$gnome_uid" --regid="$gnome_uid" --clear-groups test -x "$gnome_dir" ||
    { echo "the GNOME lane's user cannot reach $gnome_dir: its parents must be searchable by all"; return 1; }
  gnome_home="$gnome_dir/home"
  # The holder mounts it in the session's namespace; from outside it is under /proc/$gnome_ns/root.
  gnome_runtime="/run/user/$gnome_uid"
  mkdir -p "$gnome_home/.local/share/gnome-shell/extensions/$gnome_extension" "$gnome_home/.config"
  local ext="$gnome_home/.local/share/gnome-shell/extensions/$gnome_extension"
  printf '{"uuid": "%s", "name": "Unsafe mode", "description": "Lets tests call Eval and Screenshot", "shell-version": ["43"]}\n' \
    "$gnome_extension" >"$ext/metadata.json"
  printf '%s\n' 'function init() {' \
    '  return { enable() { global.context.unsafe_mode = true; }, disable() { global.context.unsafe_mode = false; } };' \
    '}' >"$ext/extension.js"
  chown -R "$gnome_uid:$gnome_uid" "$gnome_home"
  : >"$gnome_dir/shell.log"
  chown "$gnome_uid:$gnome_uid" "$gnome_dir/shell.log"
  rm -rf "$gnome_dir/user" "$gnome_dir/ns"
  mkdir -m 700 "$gnome_dir/user"
  chown "$gnome_uid:$gnome_uid" "$gnome_dir/user"
  gnome_as_user=(setpriv --reuid="$gnome_uid" --regid="$gnome_uid" --clear-groups)
  # The holder: a mount namespace with its own /run/dbus and no /run/systemd, a system bus in
  # it, and the session inside dbus-run-session as the lane's user. It ends when the session
  # does; gnome_stop ends the session.
  setsid unshare -m --propagation private bash "$gnome_lib_dir/gnome_session.sh" "$gnome_dir" "$gnome_uid" \
    >>"$gnome_dir/holder.log" 2>&1 </dev/null &
  gnome_pid=$!
  local i
  for i in $(seq 1 600); do
    [[ -s "$gnome_dir/user/ready" ]] && break
    kill -0 "$gnome_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ! -s "$gnome_dir/user/ready" ]]; then
    echo "GNOME Shell did not start:"
    tail -n 30 "$gnome_dir/holder.log" "$gnome_dir/shell.log"
    return 1
  fi
  mapfile -t gnome_session_env <"$gnome_dir/user/env"
  # For a program that keeps the caller's environment (HOME, PATH, the locale) and takes the
  # session's buses, display and folders.
  local entry desktop_env=()
  for entry in "${gnome_session_env[@]}"; do
    [[ "$entry" =~ ^(XDG_[A-Z_]+|DBUS_SESSION_BUS_ADDRESS|WAYLAND_DISPLAY)= ]] && desktop_env+=("$entry")
  done
  gnome_app_prefix=(bash "$gnome_lib_dir/gnome_enter.sh" "$(cat "$gnome_dir/ns")" "$gnome_uid" "${desktop_env[@]}")
  # The same in two halves, for a caller that does something as root in the session's
  # namespace first (a namespace of its own inside it): root's entry, then the user's.
  gnome_root_prefix=(nsenter "--mount=/proc/$(cat "$gnome_dir/ns")/ns/mnt" --)
  gnome_user_prefix=("${gnome_as_user[@]}" env -u DISPLAY "${desktop_env[@]}")
  gnome_ns="$(cat "$gnome_dir/ns")"
  gnome_ns_id="$(readlink "/proc/$gnome_ns/ns/mnt")"
  # The shell answers on the bus a moment before it has loaded its extensions.
  for i in $(seq 1 200); do
    if [[ "$(gnome_eval 'global.context.unsafe_mode' 2>/dev/null)" == true ]]; then
      # The shell says so in a notification that would cover the top of every screenshot;
      # and it starts in the overview, as after a login, where windows show as thumbnails.
      gnome_eval 'Main.messageTray.getSources().forEach(s => s.destroy()); Main.overview.hide(); "cleared"' >/dev/null
      for i in $(seq 1 50); do
        [[ "$(gnome_eval 'Main.overview.visible')" == false ]] && return 0
        sleep 0.1
      done
      echo "GNOME Shell's overview stayed open"
      return 1
      return 0
    fi
    sleep 0.1
  done
  echo "GNOME Shell never turned its unsafe mode on:"
  tail -n 30 "$gnome_dir/shell.log"
  return 1
}

gnome_env() { printf '%s\n' "${gnome_session_env[@]}"; }

gnome_run() {  # gnome_run CMD...
  bash "$gnome_lib_dir/gnome_enter.sh" "$gnome_ns" "$gnome_uid" -i "${gnome_session_env[@]}" "$@"
}

# Shell.Eval answers (b, s): whether the script ran, and its result as JSON text.
gnome_eval() {  # gnome_eval JS
  local reply
  reply="$(gnome_run gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval "$1" 2>&1)" || { echo "$reply" >&2; return 1; }
  python3 -c '
import ast, json, sys
ok, text = ast.literal_eval(sys.argv[1].replace("(true,", "(True,").replace("(false,", "(False,"))
if not ok:
    sys.stderr.write(text + "\n"); sys.exit(1)
value = json.loads(text) if text else ""
print(value if isinstance(value, str) else json.dumps(value))' "$reply"
}

gnome_screenshot() {  # gnome_screenshot PNG [X Y W H]
  local file="$gnome_dir/user/shot-$$.png" reply
  rm -f "$file"
  if (($# == 5)); then
    # The area is asked for in the shell's pixels divided by the monitor's scale; the picture
    # comes in the screen's pixels.
    local scale
    scale="$(gnome_eval 'global.display.get_monitor_scale(0)')"
    [[ "$scale" =~ ^[0-9]+$ ]] || scale=1
    reply="$(gnome_run gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
      --method org.gnome.Shell.Screenshot.ScreenshotArea "$(($2 / scale))" "$(($3 / scale))" "$(($4 / scale))" "$(($5 / scale))" \
      false "$file" 2>&1)"
  else
    reply="$(gnome_run gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
      --method org.gnome.Shell.Screenshot.Screenshot false false "$file" 2>&1)"
  fi
  [[ "$reply" == "(true,"* && -s "$file" ]] || { echo "no screenshot: $reply" >&2; return 1; }
  mv "$file" "$1"
}

# Applies SCALE to the one monitor, for this session only (method 1: temporary, no dialog),
# and prints the monitor and its work area once the shell has it. Mutter lays monitors out in
# physical pixels (GNOME's default without fractional scaling): the shell's coordinates, and
# so every size Eval gives, are the screen's pixels, and a client sees them divided by SCALE.
gnome_set_scale() {  # gnome_set_scale SCALE
  local state serial connector mode
  state="$(gnome_run gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
    --object-path /org/gnome/Mutter/DisplayConfig --method org.gnome.Mutter.DisplayConfig.GetCurrentState)" || return 1
  serial="$(sed -E 's/^\(uint32 ([0-9]+),.*/\1/' <<<"$state")"
  # The first monitor's connector and its current mode's id.
  connector="$(grep -oE "\(\('[^']+'" <<<"$state" | head -n 1 | sed -E "s/^\(\('//; s/'$//")"
  mode="$(grep -oE "\('[^']+', [0-9]+, [0-9]+, [0-9.]+, [0-9.]+, \[[^]]*\], \{[^}]*'is-current': <true>" <<<"$state" |
    head -n 1 | sed -E "s/^\('([^']+)'.*/\1/")"
  [[ -n "$connector" && -n "$mode" ]] || { echo "no monitor in: $state" >&2; return 1; }
  gnome_run gdbus call --session --dest org.gnome.Mutter.DisplayConfig --object-path /org/gnome/Mutter/DisplayConfig \
    --method org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig "$serial" 1 \
    "[(0, 0, $1, 0, true, [('$connector', '$mode', @a{sv} {})])]" "@a{sv} {}" >/dev/null || return 1
  local i
  for i in $(seq 1 50); do
    if [[ "$(gnome_eval 'global.display.get_monitor_scale(0)')" == "$1" ]]; then
      gnome_eval 'let m = global.display.get_monitor_geometry(0), w = global.display.get_workspace_manager().get_active_workspace().get_work_area_for_monitor(0); `monitor ${m.width}x${m.height} at scale ${global.display.get_monitor_scale(0)}, work area ${w.x},${w.y} ${w.width}x${w.height}`'
      return 0
    fi
    sleep 0.1
  done
  echo "the scale stayed $(gnome_eval 'global.display.get_monitor_scale(0)')" >&2
  return 1
}

gnome_settings() { gnome_run gsettings "$@"; }

# The shell's windows, one a line: "ID<tab>PID<tab>TITLE<tab>APP<tab>X,Y WxH<tab>FOCUSED",
# APP being the Wayland app_id or X11 WM_CLASS the window gave, the rectangle its frame's in
# the shell's pixels, FOCUSED true or false. ID is the shell's own number for the window.
gnome_windows() {
  gnome_eval 'global.get_window_actors().map(a => a.meta_window).map(w => { const r = w.get_frame_rect(); return [w.get_id(), w.get_pid(), w.get_title(), w.get_wm_class(), `${r.x},${r.y} ${r.width}x${r.height}`, w.has_focus()].join(String.fromCharCode(9)); }).join(String.fromCharCode(10))'
}

# The processes in the session's mount namespace.
gnome_processes() {
  [[ -n "${gnome_ns_id:-}" ]] || return 0
  local p
  for p in /proc/[0-9]*; do
    [[ "$(readlink "$p/ns/mnt" 2>/dev/null)" == "$gnome_ns_id" ]] && echo "${p#/proc/}"
  done
}

gnome_stop() {
  [[ -n "$gnome_pid" ]] || return 0
  [[ -s "$gnome_dir/session" ]] && kill -TERM "$(cat "$gnome_dir/session")" 2>/dev/null
  local i
  for i in $(seq 1 100); do kill -0 "$gnome_pid" 2>/dev/null || break; sleep 0.1; done
  # What is left: everything in the session's mount namespace (the system bus, the services
  # the buses started, whatever gnome_run started), and nothing else.
  local p
  for p in $(gnome_processes); do kill -KILL "$p" 2>/dev/null; done
  wait "$gnome_pid" 2>/dev/null
  gnome_pid=""
}
