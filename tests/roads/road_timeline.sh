#!/usr/bin/env bash
# The launch timeline the benchmarks read (rovu-e2e with ROVU_TRACE): on a machine with Node,
# every step of the road is stamped once the road has run, in the order the road takes them,
# on the wall clock the CLI's log uses, and the CLI's token never reaches it.
#
#   road_timeline.sh ROVU_E2E WM_CLOSE
ROAD=timeline
source "$(dirname "${BASH_SOURCE[0]}")/road_lib.sh"
rovu_e2e="$1"
wm_close="$2"
log="$out/$ROAD-run.log"

login_path /usr/bin /bin
export ROVU_TRACE=1
start_app run "$rovu_e2e"
wid="$(find_window)" || { echo "FAIL: no window titled Rovu appeared"; cat "$log"; exit 1; }
cli="$(wait_for_page_request 120)" || { echo "FAIL: the CLI's page was never requested"; cat "$log"; exit 1; }
# The CLI's page has painted and WebKit's helpers have been looked up: the last stamps.
for _ in $(seq 1 600); do grep -q 'trace [0-9.]* process began' "$log" && break; sleep 0.1; done
close_and_expect_clean_exit "$wid" "$cli"

# The time of the Nth stamp whose text starts with STEP (N defaults to 1), or nothing.
stamp_at() {  # stamp_at STEP [N]
  awk -v step="$1" -v n="${2:-1}" '
    $1 == "rovu-e2e:" && $2 == "trace" {
      text = $0; sub(/^rovu-e2e: trace [0-9.]+ /, "", text)
      if (index(text, step) == 1 && ++seen == n) { print $3; exit }
    }' "$log"
}

# The road in its order. Steps that happen on other threads or processes at their own pace
# (the window's map, the web process's launch) are only required to be there, further down.
road=(
  "run started"
  "display open"
  "shell built"
  "application activated"
  "web context created"
  "child started: /usr/bin/bwrap"
  "child ended"
  "web sandbox checked"
  "web view created"
  "window presented"
  "page file requested: /index.html"
  "page file served: /index.html"
  "page file served: /boot.js"
  "page call received"
  "command called: node_status"
  "child started: /bin/bash -lic"
  "child ended"
  "child started: node -v"
  "command returned: node_status"
  "command reply settled"
  "command called: start_connect"
  "child started: node index.js"
  "handshake read"
  "command returned: start_connect"
  "navigation to another origin"
  "load committed: http://127.0.0.1:"
  "page first-contentful-paint: http://127.0.0.1:"
)
previous=0
previous_step="(exec)"
declare -A occurrence  # a step named twice in the road is its next stamp the second time
for step in "${road[@]}"; do
  occurrence[$step]=$((${occurrence[$step]:-0} + 1))
  at="$(stamp_at "$step" "${occurrence[$step]}")"
  if [[ -z "$at" ]]; then
    check "the timeline has '$step'" "stamped" "missing"
    continue
  fi
  check_true "'$step' comes after '$previous_step'" awk -v a="$at" -v b="$previous" 'BEGIN { exit !(a >= b) }'
  previous="$at"
  previous_step="$step"
done

# Each search runs its own login-shell probe and node -v: two of each, the second pair after
# start_connect was called.
check_true "start_connect searches afresh" awk -v a="$(stamp_at "child started: /bin/bash -lic" 2)" \
  -v b="$(stamp_at "command called: start_connect")" 'BEGIN { exit !(a != "" && a >= b) }'
check_true "start_connect asks node -v afresh" awk -v a="$(stamp_at "child started: node -v" 2)" \
  -v b="$(stamp_at "command called: start_connect")" 'BEGIN { exit !(a != "" && a >= b) }'

for step in "window mapped" "window first drawn" "web process launching" "load finished: rovu://app" \
  "page domContentLoadedEventEnd: rovu://app" "process began (10 ms ticks): WebKitWebProces" \
  "process began (10 ms ticks): WebKitNetworkPr"; do
  check "the timeline has '$step'" "stamped" "$([[ -n "$(stamp_at "$step")" ]] && echo stamped || echo missing)"
done

# One clock with the CLI: its page request (stamped by the CLI in its log) falls between the
# navigation and the CLI page's first paint.
request="$(connect_logs | grep -m 1 -E '\] GET /\?token=<redacted> 200 ' | cut -d' ' -f1)"
request_ms="$(date -d "$request" +%s%3N)"
check_true "the CLI's page request lies between the navigation and the page's first paint" \
  awk -v r="$request_ms" -v n="$(stamp_at "navigation to another origin")" \
  -v p="$(stamp_at "page first-contentful-paint: http")" 'BEGIN { exit !(r + 1 >= n && r <= p + 1) }'
check "no token in the timeline" "" "$(grep -E 'token=|[0-9a-f]{64}' "$log" | head -n 1)"
finish
