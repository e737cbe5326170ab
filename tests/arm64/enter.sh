#!/usr/bin/env bash
# Runs a command inside the arm64 build root, as root, in namespaces of its own:
#
#   tests/arm64/enter.sh ROOT COMMAND [ARG...]
#
# - a private mount namespace with a binfmt_misc of its own, where qemu-user-static runs
#   arm64 executables (the entry lasts as long as this mount: nothing of it reaches the
#   machine), given before anything else happens in the root;
# - a pid namespace: whatever the command leaves running ends with it;
# - the root's own /proc, /sys, /dev, /run and /tmp; the paths named in ROVU_ARM64_BIND
#   (separated by spaces) bound at the same path inside, so that a build tree, its source and
#   the fixtures' cache have one path in and out.
# The command gets a clean environment: PATH, HOME=/root, LANG=C.UTF-8, and the caller's
# ROVU_*, CI and NO_AT_BRIDGE.
set -euo pipefail
(($# >= 2)) || { echo "usage: enter.sh ROOT COMMAND [ARG...]" >&2; exit 2; }
root="$(realpath "$1")"
shift

if [[ "${ROVU_ARM64_INSIDE:-}" != "$root" ]]; then
  ROVU_ARM64_INSIDE="$root" exec unshare --mount --propagation private --pid --fork \
    bash "${BASH_SOURCE[0]}" "$root" "$@"
fi

emulator=/usr/bin/qemu-aarch64-static
[[ -x "$emulator" ]] || { echo "enter.sh: $emulator is missing (qemu-user-static)" >&2; exit 1; }

# The aarch64 ELF header, as qemu-user-static's own binfmt entry matches it. F: the kernel
# opens the emulator now, so it runs inside the root too; P: the program keeps its argv[0].
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
aarch64_magic='\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
aarch64_mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
echo ":qemu-aarch64:M::$aarch64_magic:$aarch64_mask:$emulator:FP" >/proc/sys/fs/binfmt_misc/register

# The root a mount of its own, so that inside it / can be made private (as tests that build
# mount namespaces of their own do).
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=755 tmpfs "$root/run"
mkdir -p "$root/tmp" && mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
# The emulator inside too, for CMake's CROSSCOMPILING_EMULATOR.
touch "$root$emulator"
mount --bind "$emulator" "$root$emulator"
for path in ${ROVU_ARM64_BIND:-}; do
  mkdir -p "$path" "$root$path"
  mount --bind "$path" "$root$path"
done

environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8)
while IFS= read -r -d '' entry; do
  case "$entry" in
    ROVU_ARM64_INSIDE=*) ;;
    ROVU_*=* | CI=* | NO_AT_BRIDGE=*) environment+=("$entry") ;;
  esac
done < <(env -0)
exec chroot "$root" env -i "${environment[@]}" "$@"
