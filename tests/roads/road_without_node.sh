#!/usr/bin/env bash
# A machine without Node: the test build installs the real v22.23.2 runtime from a loopback
# source with live progress (the mark and the bar fill as the bytes arrive), then starts the
# CLI on that runtime and reaches its page.
#
#   road_without_node.sh ROVU_E2E WM_CLOSE [ROAD-NAME]
#
# With ROAD_DISPLAY=wayland the road runs under a Wayland compositor (road_lib.sh).
ROAD="${3:-without-node}"
source "$(dirname "${BASH_SOURCE[0]}")/road_lib.sh"
rovu_e2e="$1"
wm_close="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Hiding /usr/bin/node needs a mount namespace; where this user may not make one, the road
# cannot be set up honestly and is skipped (ctest reports it as such).
why="$(can_hide_node)" || { echo "SKIP: $why"; exit 77; }

serve_real_archive
# About half a minute for the whole archive: a screenshot takes seconds on a busy machine,
# and the bar must be caught part-way more than once.
start_source source $((size / 30))

login_path /usr/local/bin /usr/bin /bin
mkdir "$scratch/layer"
start_app run env ROVU_E2E_PLAN="$scratch/source.json" \
  unshare -m --propagation private bash "$here/without_node.sh" "$scratch/layer" "${as_user[@]}" "$rovu_e2e"
wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; cat "$out/$ROAD-run.log"; exit 1; }

# The bar's filled part: the lowest accent-coloured strip a few pixels high (the mark's lit
# edge can be one too, higher up). Prints its width.
bar_fill_width() {
  accent_parts "$1" | awk '$2 <= 4 && $1 >= 2 && $4 >= y { y = $4; w = $1 } END { if (w) print w }'
}
# The mark fills from the bottom: the height of its lit part.
mark_lit_height() { accent_parts "$1" | awk '$2 > 4 { if ($2 > h) h = $2 } END { print h + 0 }'; }
downloading() { [[ -n "$(find "$home/.rovu/tmp" -name '*.tar.xz' 2>/dev/null)" ]]; }

# While the archive arrives, screenshots keep the states where the bar shows: the first and
# the last of them must show the bar and the mark filled further.
for _ in $(seq 1 1200); do downloading && break; kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
check_true "the download into ~/.rovu/tmp began" downloading
shots=0
while downloading && ((shots < 40)); do
  shot="$scratch/download-$shots.png"
  capture_window "$wid" "$shot" || break
  if [[ -n "$(bar_fill_width "$shot")" ]]; then
    [[ -f "$out/$ROAD-downloading-first.png" ]] || cp "$shot" "$out/$ROAD-downloading-first.png"
    cp "$shot" "$out/$ROAD-downloading-last.png"
  fi
  shots=$((shots + 1))
  sleep 0.5
done
first="$out/$ROAD-downloading-first.png"
last="$out/$ROAD-downloading-last.png"
check_true "a screenshot during the download shows the progress bar ($first)" test -f "$first"
if [[ -f "$first" ]]; then
  echo "bar filled: $(bar_fill_width "$first") px, then $(bar_fill_width "$last") px;" \
    "mark lit: $(mark_lit_height "$first") px, then $(mark_lit_height "$last") px"
  check_true "the bar fills as the bytes arrive" test "$(bar_fill_width "$first")" -lt "$(bar_fill_width "$last")"
  check_true "the mark fills as the bytes arrive" test "$(mark_lit_height "$first")" -lt "$(mark_lit_height "$last")"
fi

cli="$(wait_for_page_request 120)" || {
  echo "FAIL: the CLI's page was never requested"
  cat "$out/$ROAD-run.log"
  exit 1
}
echo "ok: the CLI (pid $cli) served its page to the window"
check_cli_serving "$cli" "$home/.rovu/node/bin/node"
check "the runtime installed" "v22.23.2" "$("$home/.rovu/node/bin/node" -v)"
check_true "the install record says the install succeeded" grep -q '"state":"ok"' "$home/.rovu/node-install.json"
check "the archive was fetched once from the loopback source" "1" \
  "$(grep -cxF "GET /v22.23.2/$node_archive" "$scratch/source.log")"
check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 120 shows_cli_page

close_and_expect_clean_exit "$wid" "$cli"
finish
