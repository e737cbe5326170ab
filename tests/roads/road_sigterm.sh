#!/usr/bin/env bash
# SIGTERM to the launcher while the CLI's page is shown: the launcher quits its loop the
# normal way, its exit hook stops and reaps the CLI, and it exits with status 0.
#
#   road_sigterm.sh ROVU
ROAD=sigterm
source "$(dirname "${BASH_SOURCE[0]}")/road_lib.sh"
rovu="$1"

login_path /usr/bin /bin
start_app run "$rovu"
wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; cat "$out/$ROAD-run.log"; exit 1; }
cli="$(wait_for_page_request 120)" || {
  echo "FAIL: the CLI's page was never requested"
  cat "$out/$ROAD-run.log"
  exit 1
}
check "the CLI is a child of the application" "$app_pid" "$(parent_of "$cli")"
check_true "the window shows the CLI's page" wait_for_screen "$wid" cli-page 120 shows_cli_page

kill -TERM "$app_pid"
wait_for_exit
check "exit status after SIGTERM" "0" "$status"
check_cli_ended "$cli"
finish
