#!/usr/bin/env bash
# The README's way of running Rovu without a display: scripts/run-headless.sh on the built
# application ends with status 0, says that the CLI's page was requested, and the picture it
# saves shows that page, not the waiting room before it.
#
#   road_readme_run.sh ROVU
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/screen_parts.sh"
out="${ROVU_TEST_OUTPUT:-${ROVU_TEST_OUTPUT_DEFAULT:-$(pwd)/test-output}}/roads"
mkdir -p "$out"
shot="$out/readme-run.png"
rm -f "$shot"

said="$(ROVU_RUN_SCREENSHOT="$shot" bash "$here/../../scripts/run-headless.sh" "$1" 2>&1)"
status=$?
echo "$said"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
((status == 0)) || fail "run-headless.sh ended with status $status"
grep -q "^the window requested the CLI's page" <<<"$said" || fail "it never saw the CLI's page requested"
[[ -f "$shot" ]] && shows_cli_page "$shot" || fail "its picture does not show the CLI's page: $shot"
((failures == 0)) && echo "ok: run-headless.sh showed the CLI's page ($shot)"
exit $((failures > 0))
