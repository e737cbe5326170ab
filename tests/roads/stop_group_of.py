#!/usr/bin/env python3
"""Holds a short-lived step of a run still, so that a test can end the run during it.

Waits up to SECONDS for a process named NAME whose environment holds HOME=HOME, then stops
its whole process group with SIGSTOP (the step keeps everything it has done so far and
resumes with SIGCONT) and prints "PID GROUP". Exits 1 if no such process came. Polls every
few milliseconds: a shell script would miss a step that lasts a second or two.

    stop_group_of.py HOME NAME SECONDS
"""
import os
import signal
import sys
import time


def in_home(pid, home):
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            return f"HOME={home}".encode() in environ.read().split(b"\0")
    except OSError:
        return False


def named(pid, name):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().rstrip("\n") == name
    except OSError:
        return False


def main():
    home, name, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or not named(entry, name) or not in_home(entry, home):
                continue
            pid = int(entry)
            try:
                group = os.getpgid(pid)
                os.killpg(group, signal.SIGSTOP)
            except ProcessLookupError:
                continue  # it ended before it could be held; nothing to hold
            print(pid, group, flush=True)
            return 0
        time.sleep(0.005)
    return 1


if __name__ == "__main__":
    sys.exit(main())
