#!/usr/bin/env bash
# Runs every test: installs what they need, builds once, then the unit, shell, end-to-end
# and package tests (ctest, on one virtual display; they build the Debian package and run
# it installed), the CLI's tests and the page tests. When the machine's node is newer than
# the Node 18 that Debian 12 ships, the CLI's and the page tests run once more on Debian's.
# Last, the arm64 lane (scripts/test-arm64.sh): the cross-build, its package and its tests
# under qemu-user.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh test || exit 1
bash scripts/build.sh || exit 1

export ROVU_TEST_OUTPUT="${ROVU_TEST_OUTPUT:-$root/build/test-output}"
mkdir -p "$ROVU_TEST_OUTPUT"
# Silences the missing accessibility bus in headless runs; never set for the real program.
export NO_AT_BRIDGE=1

failed=()
# The genuine Node archive the install tests serve from loopback: built once and cached
# outside the repository, before any test's own time limit starts.
echo "==> fixture: real Node archive"
sh tests/fixtures/installer/make-real-archive.sh "$(cat build/node-platform)" || exit 1

run() {
  local name="$1"; shift
  echo "==> $name"
  "$@" || failed+=("$name")
}

run "native tests (ctest)" xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  ctest --test-dir build --output-on-failure -j2 --timeout 600
if [[ -d cli/test ]]; then
  run "CLI tests" node --test cli/test/
fi
if [[ -f tests/page/package.json ]]; then
  run "page tests" npm --prefix tests/page test
fi

# Debian 12's own Node: the oldest the product and its test tooling must work with.
if (($(node -p 'process.versions.node.split(".")[0]') > 18)); then
  if [[ -d cli/test ]]; then
    run "CLI tests on Debian's Node 18" bash scripts/with-debian-node.sh node --test cli/test/
  fi
  if [[ -f tests/page/package.json ]]; then
    # The page tests' own script, run as npm would run it (by sh, in its folder): the
    # machine's npm may not support Node 18.
    page_script="$(node -p 'require("./tests/page/package.json").scripts.test')"
    run "page tests on Debian's Node 18" bash scripts/with-debian-node.sh \
      sh -c 'cd tests/page && exec sh -c "$1"' sh "$page_script"
  fi
fi

run "arm64 lane (scripts/test-arm64.sh)" bash scripts/test-arm64.sh

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
