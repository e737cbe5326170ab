#!/usr/bin/env bash
# Makes the Debian package from a built tree; the package target runs it.
#
#   make-deb.sh BUILD_DIR VERSION ARCH OUTPUT.deb
#
# Layout: the application folder under /usr/lib/rovu (bin/ and Resources/ side by side, as
# the program expects), /usr/bin/rovu and /usr/bin/rovu-doctor as relative links into it,
# the desktop entry, AppStream metainfo and icons under /usr/share, the manual pages, and
# the copyright and changelog files Debian asks of every package, and the AppArmor profile
# with the maintainer scripts that install it where AppArmor takes it. Depends is computed from
# the executables by dpkg-shlibdeps, plus the programs the installer runs.
#
# STRIP names the strip for the executables' machine (the package target passes the
# toolchain's); DEB_HOST_ARCH, when set, is ARCH again: dpkg-shlibdeps then looks the
# libraries up as that architecture's instead of guessing it from the machine's compiler.
set -euo pipefail
(($# == 4)) || { echo "usage: make-deb.sh BUILD_DIR VERSION ARCH OUTPUT.deb" >&2; exit 2; }
build="$(realpath "$1")"
version="$2"
arch="$3"
out="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
umask 022

# The package's file dates and the archive's own are those of the newest changelog entry
# unless the caller sets another: the same tree then makes the same bytes.
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  SOURCE_DATE_EPOCH="$(date -d "$(sed -nE 's/^ -- .*>  (.*)$/\1/p' "$here/deb/changelog" | head -n 1)" +%s)"
fi
export SOURCE_DATE_EPOCH

work="$build/deb"
stage="$work/root"
rm -rf "$work"
mkdir -p "$stage/DEBIAN"

DESTDIR="$stage" cmake --install "$build" --prefix /usr/lib/rovu --component app >/dev/null
DESTDIR="$stage" cmake --install "$build" --prefix /usr --component desktop >/dev/null

mkdir -p "$stage/usr/bin"
# Stripped as Debian strips executables: the RelWithDebInfo build's debugging symbols and
# the compiler's notes stay out of the package.
for exe in rovu rovu-doctor; do
  [[ -x "$stage/usr/lib/rovu/bin/$exe" ]] || { echo "make-deb.sh: $exe was not installed" >&2; exit 1; }
  "${STRIP:-strip}" --remove-section=.comment --remove-section=.note "$stage/usr/lib/rovu/bin/$exe"
  ln -s "../lib/rovu/bin/$exe" "$stage/usr/bin/$exe"
done

doc="$stage/usr/share/doc/rovu"
man="$stage/usr/share/man/man1"
mkdir -p "$doc" "$man"
install -m 644 "$here/deb/copyright" "$doc/copyright"
gzip -9n <"$here/deb/changelog" >"$doc/changelog.gz"
install -D -m 644 "$here/deb/lintian-overrides" "$stage/usr/share/lintian/overrides/rovu"
for page in rovu.1 rovu-doctor.1; do gzip -9n <"$here/deb/$page" >"$man/$page.gz"; done
# The AppArmor profile that lets the program build WebKit's sandbox where AppArmor restricts
# user namespaces; postinst puts it in /etc/apparmor.d only where AppArmor takes it.
install -D -m 644 "$here/apparmor/rovu" "$stage/usr/share/rovu/apparmor/rovu"
install -m 755 "$here/deb/postinst" "$here/deb/postrm" "$stage/DEBIAN/"

# Whatever the umask or the sources' modes were: folders 755, executables 755, the rest 644.
find "$stage/usr" -type d -exec chmod 755 {} +
find "$stage/usr" -type f -perm /u+x -exec chmod 755 {} +
find "$stage/usr" -type f ! -perm /u+x -exec chmod 644 {} +
find "$stage/usr" -newermt "@$SOURCE_DATE_EPOCH" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# dpkg-shlibdeps wants to run at the top of a source tree; a control file naming the
# package is all it reads there. It prints "shlibs:Depends=...".
mkdir -p "$work/shlibdeps/debian"
printf 'Source: rovu\n\nPackage: rovu\nArchitecture: any\n' >"$work/shlibdeps/debian/control"
shlibs="$(cd "$work/shlibdeps" &&
  dpkg-shlibdeps -O -e"$stage/usr/lib/rovu/bin/rovu" -e"$stage/usr/lib/rovu/bin/rovu-doctor")"
shlibs="${shlibs#shlibs:Depends=}"
[[ -n "$shlibs" ]] || { echo "make-deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

# The installer runs curl, xz (through tar -J, which GNU tar has since 1.22) and a SHA-256
# tool (sha256sum, in coreutils since 6.0, or perl's shasum). tar and coreutils are
# essential, so they are named with the version that brought what is used.
runtime_depends="curl, xz-utils, tar (>= 1.22), coreutils (>= 6.0) | perl"

# Installed-Size as dpkg-gencontrol counts it: each file's size rounded up to KiB, and one
# KiB for every other entry.
installed_size="$(find "$stage/usr" \( -type f -printf '%s\n' \) -o -printf '1024\n' |
  awk '{ total += int(($1 + 1023) / 1024) } END { print total }')"

cat >"$stage/DEBIAN/control" <<EOF
Package: rovu
Version: $version
Architecture: $arch
Maintainer: Rovu desktop team <desktop@rovu.dev>
Installed-Size: $installed_size
Depends: $shlibs, $runtime_depends
Section: devel
Priority: optional
Homepage: https://rovu.dev/
Description: window around rovu connect
 Rovu opens one window on a waiting room, makes sure the machine has a usable
 Node.js runtime and then shows the page of the Rovu command-line tool that
 ships inside the application.
 .
 When no suitable Node.js is found, Rovu downloads a pinned release, checks its
 SHA-256 digest and unpacks it into ~/.rovu/node, showing the progress as it
 goes. rovu-doctor runs the same steps without a window, for support.
EOF

(cd "$stage" && find usr -type f -printf '%p\n' | LC_ALL=C sort | xargs -d '\n' md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$stage" "$out.part" >/dev/null
mv "$out.part" "$out"
echo "made $out"
