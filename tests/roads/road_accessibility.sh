#!/usr/bin/env bash
# What a screen reader hears from the real window: on a session bus of its own with the
# accessibility bus that desktops run, the waiting room's status line and the download's
# progress reach AT-SPI from WebKit while a runtime is installed from a loopback source.
#
#   road_accessibility.sh ROVU_E2E WM_CLOSE
ROAD=accessibility
source "$(dirname "${BASH_SOURCE[0]}")/road_lib.sh"
rovu_e2e="$1"
wm_close="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Debian's python with its AT-SPI bindings reads the tree, as screen readers' own tools do.
reader=(/usr/bin/python3 "$here/read_accessibility.py")
"${reader[0]}" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "SKIP: no AT-SPI bindings for Debian's python (python3-gi, gir1.2-atspi-2.0)"; exit 77; }
[[ -x /usr/libexec/at-spi-bus-launcher ]] || { echo "SKIP: no accessibility bus (at-spi2-core)"; exit 77; }
why="$(can_hide_node)" || { echo "SKIP: $why"; exit 77; }
start_session_bus || { echo "SKIP: no session bus could start: $(cat "$scratch/bus.log")"; exit 77; }

serve_real_archive
# About half a minute for the whole archive, so the tree is read while the bar is part-way.
start_source source $((size / 30))

login_path /usr/local/bin /usr/bin /bin
mkdir "$scratch/layer"
# Unlike the other roads, the application joins the accessibility bus.
start_app run env -u NO_AT_BRIDGE "${bus[@]}" ROVU_E2E_PLAN="$scratch/source.json" \
  unshare -m --propagation private bash "$here/without_node.sh" "$scratch/layer" "$rovu_e2e"
wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; why_no_window run; exit 1; }

env "${bus[@]}" "${reader[@]}" "$app_pid" 60 >"$out/$ROAD-tree.txt" 2>"$scratch/reader.err"
read_status=$?
echo "read over AT-SPI (exit $read_status):"
cat "$out/$ROAD-tree.txt"
if ((read_status == 2)); then
  echo "FAIL: the application never joined the accessibility bus"
  cat "$scratch/reader.err"
  exit 1
fi
check "the tree was read while the download was part-way" "0" "$read_status"
field() { awk -F'\t' -v kind="$1" -v n="$2" '$1 == kind { print $n; exit }' "$out/$ROAD-tree.txt"; }
check "the status line's text" "Setting up the Rovu runtime" "$(field status 2)"
check "the status line is a polite live region" "polite" "$(field status 3)"
check "the progress bar is named by the status line" "Setting up the Rovu runtime" "$(field progressbar 2)"
check "the progress bar's range" "0.0 100.0" "$(field progressbar 4) $(field progressbar 5)"
value="$(field progressbar 3)"
check_true "the progress bar's value ($value) is part-way" awk -v v="$value" 'BEGIN { exit !(v > 0 && v < 100) }'
check "the value text is the value with one decimal" "$(printf '%.1f%%' "$value")" "$(field progressbar 6)"

cli="$(wait_for_page_request 120)" || { echo "FAIL: the CLI's page was never requested"; cat "$out/$ROAD-run.log"; exit 1; }
close_and_expect_clean_exit "$wid" "$cli"
stop_session_bus
finish
