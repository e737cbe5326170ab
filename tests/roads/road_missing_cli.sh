#!/usr/bin/env bash
# A copy of the application whose bundled CLI package is missing: the window turns into the failure
# screen ("This copy of Rovu is incomplete"); once the CLI is back, "Try again" runs the road
# again and reaches the CLI's page. Works on a copy of the application folder, so the build
# tree is never touched.
#
#   road_missing_cli.sh APP_DIR WM_CLOSE       (APP_DIR holds bin/rovu and Resources/)
ROAD=missing-cli
source "$(dirname "${BASH_SOURCE[0]}")/road_lib.sh"
app_dir="$1"
wm_close="$2"

copy="$home/Rovu"
mkdir -p "$copy/bin"
cp "$app_dir/bin/rovu" "$app_dir/bin/rovu-doctor" "$copy/bin/"
cp -a "$app_dir/Resources" "$copy/"
# The marker stays and the package goes: the entry script is what is missing, the case the
# page explains as an incomplete copy. (Without the marker the message is another one.)
mv "$copy/Resources/resources/cli/node_modules" "$scratch/cli-package"
login_path /usr/bin /bin

# What the window's start_connect will answer in this copy, seen through rovu-doctor: the
# message whose fragment the page turns into "This copy of Rovu is incomplete".
said="$(HOME="$home" SHELL=/bin/bash "$copy/bin/rovu-doctor" start_connect </dev/null | tail -n 1)"
check_true "start_connect in this copy reports the missing CLI ($said)" \
  grep -q 'bundled Rovu CLI is missing' <<<"$said"

start_app run "$copy/bin/rovu"
wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; cat "$out/$ROAD-run.log"; exit 1; }

# The failure screen hides the mark and shows one wide accent-coloured part: the button.
try_again_button() {  # prints "X Y" of the button's centre
  local shot="$out/$ROAD-probe.png"
  xdotool windowraise "$wid"
  import -window "$wid" "$shot" 2>/dev/null || return 1
  accent_parts "$shot" | awk '$1 > 2 * $2 && $2 >= 20 { print int($3 + $1 / 2), int($4 + $2 / 2); exit }'
}
button=""
for _ in $(seq 1 60); do
  button="$(try_again_button)"
  [[ -n "$button" ]] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.5
done
check_true "the failure screen with its Try again button is shown" test -n "$button"
screenshot "$wid" failure-screen
check "no page was requested from a CLI" "" "$(connect_logs | grep -E 'GET /\?token=' || true)"
[[ -n "$button" ]] || finish

mv "$scratch/cli-package" "$copy/Resources/resources/cli/node_modules"
read -r x y <<<"$button"
xdotool mousemove --window "$wid" "$x" "$y" click 1

cli="$(wait_for_page_request 120)" || {
  echo "FAIL: after Try again the CLI's page was never requested"
  screenshot "$wid" after-try-again
  cat "$out/$ROAD-run.log"
  exit 1
}
echo "ok: after Try again the CLI (pid $cli) served its page"
check_cli_serving "$cli" "$(readlink -f /usr/bin/node)"
check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 120 shows_cli_page

close_and_expect_clean_exit "$wid" "$cli"
finish
