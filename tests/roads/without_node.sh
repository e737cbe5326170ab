#!/usr/bin/env bash
# Runs COMMAND... on this machine as it would be without Node: /usr/bin/node (and /bin/node,
# the same file through the /bin link) does not exist for it. The launcher looks in /usr/bin
# whatever PATH says, so a narrowed PATH alone would not hide the system's node. Must run in
# a mount namespace of its own (unshare -m), so the change is seen by COMMAND and its children
# alone and vanishes with them; the rest of /usr/bin stays as it is (curl, tar, xz, sh, ...).
#
#   unshare -m --propagation private without_node.sh LAYER_DIR COMMAND...
set -euo pipefail
layer="$1"
shift
mount -t tmpfs road-without-node "$layer"
mkdir "$layer/upper" "$layer/work" "$layer/usr-bin"
mount -t overlay road-without-node \
  -o "lowerdir=/usr/bin,upperdir=$layer/upper,workdir=$layer/work" "$layer/usr-bin"
rm -f "$layer/usr-bin/node"
mount --bind "$layer/usr-bin" /usr/bin
exec "$@"
