#!/usr/bin/env bash
# The package's AppArmor profile and the scripts that install it, on an AppArmor that takes
# it. Debian 12's AppArmor 3.0 rejects it (road_package_removal shows the package then
# installs nothing and AppArmor still loads); AppArmor 4 cannot be installed here, so its
# parser is played by a stand-in that checks the profile with this machine's parser once the
# two AppArmor 4 rules (abi 4.0, userns) are taken out, and logs how it was called.
#
#   package_apparmor.sh DEB
set -uo pipefail
deb="$1"
failures=0
source "$(dirname "${BASH_SOURCE[0]}")/../lib/window_checks.sh"
[[ -f "$deb" ]] || { echo "FAIL: no package at $deb (cmake --build build --target package)"; exit 1; }
[[ $(id -u) -eq 0 ]] || { echo "SKIP: installing with dpkg needs root"; exit 77; }
command -v apparmor_parser >/dev/null || { echo "SKIP: no apparmor_parser (Debian's apparmor)"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

root="$work/root"
admin="$root/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$root/etc" "$root/var/cache/apparmor/0123abcd.0" "$work/bin"
touch "$admin/status"
cp -a /etc/apparmor.d "$root/etc/"

# The stand-in parser: AppArmor 4's view of the profile is this machine's parser's view of it
# without the abi line and the userns rule.
real_parser="$(command -v apparmor_parser)"
cat >"$work/bin/apparmor_parser" <<STANDIN
#!/bin/sh
echo "\$*" >>"$work/parser.log"
file=""
for arg; do file="\$arg"; done
sed -e 's|^abi <abi/4.0>,|abi <abi/3.0>,|' -e '/^ *userns,\$/d' "\$file" >"$work/as-3.0"
exec "$real_parser" --skip-kernel-load --skip-cache --quiet --base "$root/etc/apparmor.d" "$work/as-3.0"
STANDIN
# And AppArmor is not active: the scripts never load into the kernel from another root anyway.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/aa-enabled"
chmod 755 "$work/bin/apparmor_parser" "$work/bin/aa-enabled"

in_root() {
  PATH="$work/bin:$PATH" dpkg --instdir="$root" --admindir="$admin" --force-depends --force-script-chrootless "$@"
}

in_root --install "$deb" >"$work/install.log" 2>&1 || { echo "FAIL: dpkg --install"; cat "$work/install.log"; exit 1; }
check "postinst asked the parser about the shipped profile, without the kernel" \
  "--skip-kernel-load --skip-cache --quiet --base $root/etc/apparmor.d $root/usr/share/rovu/apparmor/rovu" \
  "$(head -n 1 "$work/parser.log")"
check "the parser was asked nothing else (AppArmor is not active)" "1" "$(wc -l <"$work/parser.log")"
check "the profile is installed as /etc/apparmor.d/rovu" "$(cat "$root/usr/share/rovu/apparmor/rovu")" \
  "$(cat "$root/etc/apparmor.d/rovu" 2>&1)"
check "its mode" "644" "$(stat -c %a "$root/etc/apparmor.d/rovu" 2>&1)"

# A cache entry as apparmor_parser --write-cache leaves it on a machine where it was loaded.
touch "$root/var/cache/apparmor/0123abcd.0/rovu"
in_root --purge rovu >"$work/purge.log" 2>&1 || { echo "FAIL: dpkg --purge"; cat "$work/purge.log"; exit 1; }
check "the purge removes the profile and its cache" "" \
  "$(ls "$root/etc/apparmor.d/rovu" "$root/var/cache/apparmor/0123abcd.0/rovu" 2>/dev/null)"
check "AppArmor's own policy is as it was" "" "$(diff -r /etc/apparmor.d "$root/etc/apparmor.d")"

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "the AppArmor profile's install and removal passed"
