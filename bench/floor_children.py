#!/usr/bin/env python3
"""The children the road cannot do without, each run alone and timed, for the floor of
bench/launch.sh: the two searches' login-shell probes and `node -v` (node_status searches,
then start_connect searches again), then the bundled CLI started as the launcher starts it, up
to its handshake line.

    floor_children.py CLI_ENTRY

HOME and SHELL come from the environment, as the launcher takes them. Prints one JSON object:
{"children": [[label, started_unix_ms, ended_unix_ms], ...], "url": ..., "cli_pid": ...}.
The CLI is left running (in a session of its own) for the bare window to open its page; the
caller ends it by its pid.
"""
import json
import os
import subprocess
import sys
import time

# The launcher's probe, word for word (discovery/login_path_dirs.hpp).
PROBE = 'printf "\\n__ROVU_PATH__%s__ROVU_PATH__\\n" "$PATH"'


def now_ms():
    return time.clock_gettime(time.CLOCK_REALTIME) * 1000.0


def timed(label, argv, env, children, new_session=False):
    started = now_ms()
    subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                   stderr=subprocess.DEVNULL, start_new_session=new_session, check=True)
    children.append([label, started, now_ms()])


def main():
    entry = sys.argv[1]
    env = dict(os.environ)
    shell = env["SHELL"]
    probe_env = dict(env, TERM="dumb")
    children = []
    for _ in range(2):
        # Labelled as the launcher's timeline names the same children.
        timed(shell + " -lic", [shell, "-lic", PROBE], probe_env, children, new_session=True)
        timed("node -v", ["node", "-v"], env, children)

    started = now_ms()
    cli = subprocess.Popen(
        ["node", entry, "connect", "--json", "--surface", "desktop"],
        env=dict(env, ROVU_APP_STARTED_AT=str(int(started))), stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    for line in cli.stdout:
        if line.startswith(b'{"url":'):
            children.append(["CLI start to handshake", started, now_ms()])
            url = json.loads(line)["url"]
            break
    else:
        sys.exit("the CLI sent no handshake")
    print(json.dumps({"children": children, "url": url, "cli_pid": cli.pid}))


if __name__ == "__main__":
    main()
