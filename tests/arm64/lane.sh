#!/usr/bin/env bash
# The arm64 lane's steps, run inside the arm64 build root (tests/arm64/enter.sh) by
# scripts/test-arm64.sh, with the source at the same path as outside:
#
#   lane.sh SOURCE_DIR
#
# 1. the cross-build with -Werror (preset arm64, into SOURCE_DIR/build-arm64);
# 2. the package: built, then judged by lintian and the package checks;
# 3. the unit tests under qemu-user, without those labelled real_kernel (they need the real
#    kernel's process behaviour; listed in the output);
# 4. shell_test, labelled webkit_sandbox, with WebKit's sandbox off;
# 5. rovu-doctor installing the real arm64 Node from loopback, and node_status finding it;
# 6. the with-Node window road with WebKit's sandbox off.
# Every step runs; the lane fails when one did, naming which.
set -uo pipefail
source_dir="$1"
build="$source_dir/build-arm64"
cd "$source_dir"
export NO_AT_BRIDGE=1
export ROVU_TEST_OUTPUT="$build/test-output"
jobs="$(nproc)"
failed=()

step() {  # step NAME COMMAND...
  local name="$1" started=$SECONDS
  shift
  echo "==> arm64: $name"
  if "$@"; then
    echo "--- arm64: $name: passed in $((SECONDS - started)) s"
  else
    echo "--- arm64: $name: FAILED after $((SECONDS - started)) s"
    failed+=("$name")
  fi
}

on_display() { xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"; }
# Under emulation WebKit's web process dies at once inside its sandbox; WebKit's own switch
# turns the sandbox off for the run (the shipped program never sets it).
sandbox_off() { WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 "$@"; }

build_tree() {
  [[ -f "$build/build.ninja" ]] || cmake --preset arm64 -S "$source_dir" >/dev/null || return 1
  cmake --build "$build"
}

package() {
  ctest --test-dir "$build" --no-tests=error -R '^package_(build|checks)$' --output-on-failure || return 1
  local deb="$build/rovu_1.0.8_arm64.deb"
  [[ "$(dpkg-deb -f "$deb" Architecture)" == arm64 ]] ||
    { echo "$deb says Architecture: $(dpkg-deb -f "$deb" Architecture)"; return 1; }
  echo "made $deb (Architecture: arm64)"
}

# Everything GoogleTest and the few script tests that run without a window; the windows, the
# package and the benchmarks have steps of their own or need the machine's speed.
not_unit='^(road_|e2e_|package_|bench_|doctor_real_node$)'
unit_tests() {
  echo "left out under qemu-user, labelled real_kernel (a vfork-style clone runs as a fork,"
  echo "PR_SET_CHILD_SUBREAPER is refused, /proc/self/stat has no argument area, qemu's own"
  echo "threads count against a process limit; tests/CMakeLists.txt says which needs what):"
  ctest --test-dir "$build" --no-tests=error -N -L real_kernel | sed -n 's/^ *Test *#[0-9]*: /  skipped: /p'
  on_display ctest --test-dir "$build" --no-tests=error -E "$not_unit" -LE 'real_kernel|webkit_sandbox' \
    -j "$jobs" --timeout 600 --output-on-failure
}

shell_test_sandbox_off() {
  sandbox_off on_display ctest --test-dir "$build" --no-tests=error -L webkit_sandbox --output-on-failure
}

# Its checks shown as it said them; the whole of what it said when it failed.
doctor_real_node() {
  local log="$ROVU_TEST_OUTPUT/doctor_real_node.log" status
  mkdir -p "$ROVU_TEST_OUTPUT"
  ctest --test-dir "$build" --no-tests=error -R '^doctor_real_node$' -V >"$log" 2>&1
  status=$?
  grep -E '(ok|FAIL|PASS):' "$log"
  ((status == 0)) || cat "$log"
  return "$status"
}

window_road_sandbox_off() {
  sandbox_off ctest --test-dir "$build" --no-tests=error -R '^road_with_node$' --output-on-failure
}

step "cross-build (aarch64-linux-gnu, -Werror)" build_tree
step "package: rovu_1.0.8_arm64.deb, lintian and the package checks" package
step "unit tests under qemu-user" unit_tests
step "shell_test with WebKit's sandbox off" shell_test_sandbox_off
step "rovu-doctor: the real arm64 Node from loopback, then node_status" doctor_real_node
step "window road with Node, WebKit's sandbox off" window_road_sandbox_off

if ((${#failed[@]})); then
  echo "arm64 lane FAILED: ${failed[*]}"
  exit 1
fi
echo "arm64 lane passed"
