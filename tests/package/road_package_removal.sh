#!/usr/bin/env bash
# Installing the package with dpkg into a throw-away root (a dpkg database of its own, a copy
# of the machine's AppArmor policy, which must load before, with and after the package),
# running the installed application there until it shows the CLI's page, then purging the
# package: everything the package or the application put on the machine must be gone again,
# except what the application keeps in ~/.rovu. HOME, TMPDIR and the XDG folders all point
# into the root, so whatever the application or the libraries it uses write is seen.
#
#   road_package_removal.sh DEB WM_CLOSE
ROAD=package-removal
source "$(dirname "${BASH_SOURCE[0]}")/../roads/road_lib.sh"
deb="$1"
wm_close="$2"
[[ -f "$deb" ]] || { echo "FAIL: no package at $deb (cmake --build build --target package)"; exit 1; }
# dpkg sets files' owners as it installs them, which takes root.
[[ $(id -u) -eq 0 ]] || { echo "SKIP: installing with dpkg needs root"; exit 77; }

root="$scratch/root"
admin="$root/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$root/tmp" "$root/run/user"
touch "$admin/status"
chmod 1777 "$root/tmp"
chmod 700 "$root/run/user"
# The application's HOME is inside the root too; road_lib's helpers follow $home.
rmdir "$home"
home="$root/home/user"
mkdir -p "$home"
login_path /usr/bin /bin

# Debian 12's AppArmor policy, as the machine has it: the package's scripts look at it, and
# whatever they do must leave it loadable.
apparmor_policy=false
if [[ -d /etc/apparmor.d ]] && command -v apparmor_parser >/dev/null; then
  mkdir -p "$root/etc" "$root/var/cache/apparmor"
  cp -a /etc/apparmor.d "$root/etc/"
  apparmor_policy=true
fi
# AppArmor loads every profile in the folder at boot, with the same parser; a profile it
# cannot parse fails the loading.
policy_loads() { apparmor_parser --skip-kernel-load --skip-cache --quiet --base "$root/etc/apparmor.d" -- "$root/etc/apparmor.d"; }

# The package's libraries and tools are on this machine, not in the root's own database. The
# maintainer scripts run on this machine too, with DPKG_ROOT naming the root: the root has no
# shell of its own to run them in.
$apparmor_policy && check_true "AppArmor's policy loads before the package" policy_loads
in_root() { dpkg --instdir="$root" --admindir="$admin" --force-depends --force-script-chrootless "$@"; }
listing() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | LC_ALL=C sort); }
before="$(listing)"

in_root --install "$deb" >"$out/$ROAD-dpkg-install.log" 2>&1 ||
  { echo "FAIL: dpkg --install"; cat "$out/$ROAD-dpkg-install.log"; exit 1; }
check "dpkg records the package as installed" "install ok installed" \
  "$(dpkg-query --admindir="$admin" -W -f='${Status}' rovu 2>&1)"
check_true "the package put /usr/bin/rovu in the root" test -L "$root/usr/bin/rovu"
check_true "the package brings its AppArmor profile" test -f "$root/usr/share/rovu/apparmor/rovu"
if $apparmor_policy; then
  parser="$(apparmor_parser --version | head -n 1)"
  # AppArmor 3 (Debian 12) has no abi 4.0 and no userns rule: the profile stays out.
  if ! apparmor_parser --skip-kernel-load --skip-cache --quiet --base "$root/etc/apparmor.d" \
    "$root/usr/share/rovu/apparmor/rovu" 2>/dev/null; then
    check "$parser rejects the profile, so it is not installed" "" "$(ls "$root/etc/apparmor.d/rovu" 2>/dev/null)"
  else
    check "$parser takes the profile, so it is installed" "$(cat "$root/usr/share/rovu/apparmor/rovu")" \
      "$(cat "$root/etc/apparmor.d/rovu" 2>&1)"
  fi
  check_true "AppArmor's policy loads with the package installed ($parser)" policy_loads
fi

start_app run env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
  TMPDIR="$root/tmp" XDG_RUNTIME_DIR="$root/run/user" "$root/usr/bin/rovu"
wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; cat "$out/$ROAD-run.log"; exit 1; }
cli="$(wait_for_page_request 120)" || {
  echo "FAIL: the CLI's page was never requested"
  cat "$out/$ROAD-run.log"
  exit 1
}
echo "ok: the CLI (pid $cli) served its page to the window"
check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 120 shows_cli_page
close_and_expect_clean_exit "$wid" "$cli"
check_true "the application kept its logs in ~/.rovu" compgen -G "$home/.rovu/logs/connect-*.log"

in_root --purge rovu >"$out/$ROAD-dpkg-purge.log" 2>&1 ||
  { echo "FAIL: dpkg --purge"; cat "$out/$ROAD-dpkg-purge.log"; exit 1; }
check "dpkg forgot the package" "" \
  "$(dpkg-query --admindir="$admin" -W -f='${Status}' rovu 2>/dev/null | grep -v '^unknown ok not-installed$')"
check "dpkg keeps no file list of it" "" "$(cd "$admin/info" && ls rovu.* 2>/dev/null)"
if $apparmor_policy; then
  check "no AppArmor profile of Rovu is left" "" "$(ls "$root/etc/apparmor.d/rovu" "$root"/var/cache/apparmor/*/rovu 2>/dev/null)"
  check_true "AppArmor's policy loads after the purge" policy_loads
fi

# What is there now that was not before, but for ~/.rovu and the session's runtime folder.
left="$(comm -13 <(printf '%s\n' "$before") <(listing) |
  grep -v -e '^\./home/user/\.rovu$' -e '^\./home/user/\.rovu/' -e '^\./run/user/')"
check "nothing left outside ~/.rovu after the purge" "" "$(printf '%s' "$left" | head -n 40)"
# XDG_RUNTIME_DIR is the login session's memory-backed folder, emptied when the session
# ends. Libraries keep their bookkeeping there (dconf's settings map; WebKit leaves the
# bwrapinfo.json its sandbox gives the desktop portal), but nothing of the application's own.
check "nothing named after the application in the runtime folder" "" \
  "$(cd "$root/run/user" && find . -iname '*rovu*' | head -n 20)"
echo "the runtime folder holds: $(cd "$root/run/user" && find . -mindepth 1 | xargs)"
finish
