#!/usr/bin/env bash
# Runs every test: installs what they need, builds once, then the unit, shell and
# end-to-end tests (ctest, on one virtual display), the CLI's tests and the page tests.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh || exit 1
bash scripts/build.sh || exit 1

export ROVU_TEST_OUTPUT="${ROVU_TEST_OUTPUT:-$root/build/test-output}"
mkdir -p "$ROVU_TEST_OUTPUT"
# Silences the missing accessibility bus in headless runs; never set for the real program.
export NO_AT_BRIDGE=1

failed=()
# The genuine Node archive the install tests serve from loopback: built once and cached
# outside the repository, before any test's own time limit starts.
echo "==> fixture: real Node archive"
sh tests/fixtures/installer/make-real-archive.sh || exit 1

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

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
