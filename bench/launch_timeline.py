#!/usr/bin/env python3
"""Reads the instrumented rounds bench/launch.sh --timeline recorded and prints the launch
timeline of the median run, the test build beside the traced bare window: where the time of
each stretch goes. It explains the headline figures (bench/launch_figures.py, measured without
instruments); its own totals carry the instruments' cost and are no figure of the launcher.

    launch_timeline.py RUNS_DIR DISPLAY LOAD_AT_START LOAD_AT_END CPUS README [--readme]

RUNS_DIR holds one folder per round, each with traced-road/ (rovu-e2e with ROVU_TRACE) and
traced-floor/ (the bare window with --trace and the children run alone): t0 (the wall-clock
millisecond the program was started), trace (its timeline lines), cli.log (the CLI's log) and,
in traced-floor/, children.json (bench/floor_children.py). With --readme the timeline replaces
the part of README between this display's launch-timeline markers, when the load was below 1
as the run began or ROVU_BENCH_RECORD_LOADED is set.
"""
import datetime
import json
import re
import statistics
import sys
from pathlib import Path

from readme_section import record_note, replace_section

TRACE = re.compile(r"^(?:rovu-e2e|bare): trace (\d+\.\d+) (.*?)(?: \[cpu (\d+\.\d+)\])?$")
PID = re.compile(r"^(.*) \(pid (\d+)\)$")
CLI_LOG = re.compile(r"^(\S+Z) \[\d+\] (.*)$")
PAGE_REQUEST = re.compile(r"^GET /\?token=<redacted> 200 ")
CPU = re.compile(r"^process used CPU: (\S+) (\d+) ms$")
# The program itself under either name, and WebKit's helpers by their full names.
PROCESS_NAMES = {"rovu-e2e": "the program (UI process)", "bare_window": "the program (UI process)",
                 "WebKitWebProces": "WebKitWebProcess", "WebKitNetworkPr": "WebKitNetworkProcess",
                 "node": "the CLI (node)"}


def origin_name(text):
    """The waiting room is rovu://app in rovu and bare://app in the bare window; the login
    shell both sides are given (bench/shell_stamp.c) is the SHELL it stands for."""
    text = re.sub(r"\b(rovu|bare)://app\b", "waiting room", text)
    text = re.sub(r"\S*/shell_stamp\b", "$SHELL", text)
    return re.sub(r"http://127\.0\.0\.1:\d+", "CLI's page", text)


def read_cpu(path):
    """{process: CPU ms} as the timeline found them once the CLI's page had painted."""
    used = {}
    for line in Path(path).read_text(errors="replace").splitlines():
        m = TRACE.match(line)
        c = CPU.match(PID.sub(r"\1", m.group(2))) if m else None
        if c:
            name = PROCESS_NAMES.get(c.group(1), c.group(1))
            used[name] = used.get(name, 0) + int(c.group(2))
    return used


def read_trace(path):
    """[(unix_ms, label)], labels without pids, children named by what was started."""
    names = {}
    stamps = []
    for line in Path(path).read_text(errors="replace").splitlines():
        m = TRACE.match(line)
        if not m:
            continue
        at, text = float(m.group(1)), m.group(2)
        pid = None
        p = PID.match(text)
        if p:
            text, pid = p.group(1), p.group(2)
        if text.startswith("process used CPU"):
            continue
        if text.startswith("child started: "):
            names[pid] = text[len("child started: "):]
        elif text == "child ended":
            text = "child ended: " + names.get(pid, "?")
        stamps.append((at, origin_name(text)))
    return sorted(stamps)


def read_cli_log(path):
    """The CLI's own steps, on the same clock (its log is stamped in UTC with milliseconds)."""
    stamps = []
    for line in Path(path).read_text(errors="replace").splitlines():
        m = CLI_LOG.match(line)
        if not m:
            continue
        at = datetime.datetime.fromisoformat(m.group(1).replace("Z", "+00:00")).timestamp() * 1000
        message = m.group(2)
        if PAGE_REQUEST.match(message):
            label = "CLI: page request answered"
        elif message.startswith(("starting", "listening", "handshake sent")):
            label = "CLI: " + message.split(" (")[0].split(" on ")[0]
        else:
            continue
        stamps.append((at, label))
    return stamps


def first(stamps, label):
    for at, text in stamps:
        if text == label:
            return at
    raise SystemExit(f"no '{label}' in a run")


class Road:
    def __init__(self, folder):
        self.t0 = float((folder / "t0").read_text())
        self.cli = read_cli_log(folder / "cli.log")
        self.stamps = sorted(read_trace(folder / "trace") + self.cli)
        self.cpu = read_cpu(folder / "trace")
        self.first_command = first(self.stamps, "command called: node_status") - self.t0
        self.cli_page = first(self.stamps, "CLI: page request answered") - self.t0

    def timeline(self):
        return [(at - self.t0, label) for at, label in self.stamps]


class Floor:
    """The bare window's run, with the children measured alone set in where the road runs
    them: from the waiting room's first call, back to back, then the bare window's own
    navigation to the CLI's page."""

    def __init__(self, folder):
        self.t0 = float((folder / "t0").read_text())
        self.window = read_trace(folder / "trace")
        self.cpu = read_cpu(folder / "trace")
        children = json.loads((folder / "children.json").read_text())["children"]
        self.children = [(origin_name(label), end - start) for label, start, end in children]
        self.cli_started = children[-1][1]
        self.cli = read_cli_log(folder / "cli.log")
        self.navigation = first(self.window, "navigation to another origin")
        self.first_call = first(self.window, "page call received") - self.t0
        request = first(self.cli, "CLI: page request answered")
        self.load_of_cli_page = request - self.navigation
        self.children_total = sum(duration for _, duration in self.children)
        self.cli_page = self.first_call + self.children_total + self.load_of_cli_page
        self.first_command = self.first_call

    def timeline(self):
        rows = []
        handed_over = self.first_call + self.children_total
        for at, label in self.window:
            if at < self.navigation or label.startswith("process began"):
                rows.append((at - self.t0, label))
            else:
                rows.append((handed_over + at - self.navigation, label))
        at = self.first_call
        for label, duration in self.children:
            if label == "CLI start to handshake":
                rows.append((at, "child started: node index.js"))
                for stamp, text in self.cli:
                    if stamp < self.navigation:
                        rows.append((at + stamp - self.cli_started, text))
                rows.append((at + duration, "handshake read"))
            else:
                rows.append((at, "child started: " + label))
                rows.append((at + duration, "child ended: " + label))
            at += duration
        for stamp, text in self.cli:
            if stamp >= self.navigation:
                rows.append((handed_over + stamp - self.navigation, text))
        return sorted(rows)


# The road cut into the stretches that add up to exec → the CLI's page request: for rovu from
# its own stamps, for the floor from the bare window and the children run alone (a stretch the
# floor has no counterpart for is 0 there).
SEGMENTS = [
    ("exec → window presented", None, "window presented"),
    ("window presented → the waiting room's first call", "window presented", "page call received"),
    ("first search (node_status): call → answer", "page call received",
     "command returned: node_status"),
    ("answer → the page calls start_connect", "command returned: node_status",
     "command called: start_connect"),
    ("second search (start_connect): call → CLI started", "command called: start_connect",
     "child started: node index.js"),
    ("CLI started → handshake read", "child started: node index.js", "handshake read"),
    ("handshake read → navigation", "handshake read", "navigation to another origin"),
    ("navigation → the CLI's page request", "navigation to another origin",
     "CLI: page request answered"),
]


def road_segments(road):
    at = {label: t for t, label in reversed(road.stamps)}  # first occurrence wins
    out = []
    for name, start, end in SEGMENTS:
        begin = road.t0 if start is None else at.get(start)
        out.append(None if begin is None or end not in at else at[end] - begin)
    return out


def floor_segments(floor):
    window = {label: t for t, label in reversed(floor.window)}
    children = [d for _, d in floor.children]
    search = lambda i: children[2 * i] + children[2 * i + 1]  # probe, then node -v
    return [
        window["window presented"] - floor.t0,
        window["page call received"] - window["window presented"],
        search(0),
        0.0,
        search(1),
        children[4],
        0.0,
        floor.load_of_cli_page,
    ]


def keyed(timeline):
    """Each label with its occurrence number, so the second `node -v` meets the second."""
    seen = {}
    out = []
    for at, label in timeline:
        seen[label] = seen.get(label, 0) + 1
        out.append(((label, seen[label]), at))
    return out


def side_by_side(road, floor):
    floor_at = dict(keyed(floor.timeline()))
    rows = []
    for key, at in keyed(road.timeline()):
        rows.append((at, key, at, floor_at.pop(key, None)))
    for key, at in floor_at.items():
        rows.append((at, key, None, at))
    rows.sort(key=lambda row: row[0])
    return rows


def ms(value):
    return "" if value is None else f"{value:.0f}"


def median_of(items, key):
    ordered = sorted(items, key=key)
    return ordered[(len(ordered) - 1) // 2]


def main():
    runs_dir, display, load_start, load_end, cpus, readme = sys.argv[1:7]
    write = "--readme" in sys.argv[7:]
    rounds = sorted(Path(runs_dir).iterdir(), key=lambda p: int(p.name))
    roads = [Road(r / "traced-road") for r in rounds]
    floors = [Floor(r / "traced-floor") for r in rounds]
    load = f"load {load_start} at the start, {load_end} at the end, {cpus} CPUs"

    figures = []
    pieces = {}
    for fl in floors:
        for label, duration in fl.children:
            pieces.setdefault(label, []).append(duration)
    pieces["bare window's navigation → CLI's page request"] = [f.load_of_cli_page for f in floors]
    floor_parts = "; ".join(f"{label} {statistics.median(v):.0f} ms"
                            for label, v in pieces.items())

    cpu_names = sorted({n for x in roads + floors for n in x.cpu},
                       key=lambda n: -statistics.median(x.cpu.get(n, 0) for x in roads))
    def cpu_of(side, name):
        if not any(name in x.cpu for x in side):
            return "n/a"  # the floor's CLI is not the bare window's child
        return f"{statistics.median(x.cpu.get(name, 0) for x in side):.0f}"
    cpu = "; ".join(f"{n} {cpu_of(roads, n)} / {cpu_of(floors, n)} ms" for n in cpu_names)
    figures.append(f"CPU time used by the CLI's first paint, rovu / bare window (medians): {cpu}")

    seg_table = ["| Stretch | rovu (median ms) | floor (median ms) | rovu − floor |",
                 "|---|---:|---:|---:|"]
    road_segs = [road_segments(x) for x in roads]
    floor_segs = [floor_segments(x) for x in floors]
    for i, (name, _, _) in enumerate(SEGMENTS):
        r = statistics.median(s[i] for s in road_segs if s[i] is not None)
        f = statistics.median(s[i] for s in floor_segs)
        seg_table.append(f"| {name} | {r:.0f} | {f:.0f} | {r - f:+.0f} |")

    road = median_of(roads, lambda x: x.cli_page)
    floor = median_of(floors, lambda x: x.cli_page)
    table = ["| Step | rovu-e2e (ms from exec) | floor (ms from exec) | rovu − floor |",
             "|---|---:|---:|---:|"]
    for _, (label, count), r, f in side_by_side(road, floor):
        name = label if count == 1 else f"{label} (#{count})"
        diff = "" if r is None or f is None else f"{r - f:+.0f}"
        table.append(f"| {name} | {ms(r)} | {ms(f)} | {diff} |")

    print(f"\n{display} timeline, the instrumented pair ({load}):")
    print("\n".join(figures))
    print(f"floor pieces (medians, each run alone): {floor_parts}")
    print("\nthe road in stretches (each the median over the rounds):\n")
    print("\n".join(seg_table))
    print(f"\ntimeline of the median run (rovu {road.cli_page:.0f} ms, "
          f"floor {floor.cli_page:.0f} ms to the CLI's page request):\n")
    print("\n".join(table))

    note = record_note(load_start, load) if write else None
    if note is None:
        return
    day = datetime.date.today().isoformat()
    replace_section(readme, f"launch-timeline:{display}", [
        f"The instrumented pair's median run of {len(roads)} interleaved rounds, {display}, "
        f"{day}, {load}.{note}",
        "",
        *[f"- {line}" for line in figures],
        f"- floor pieces (medians, each run alone): {floor_parts}",
        "",
        "The road in stretches, each the median over the rounds (they need not add up to the",
        "median of the whole):",
        "",
        *seg_table,
        "",
        f"The median run step by step (rovu {road.cli_page:.0f} ms, floor {floor.cli_page:.0f} ms "
        "to the CLI's page request); the floor's children are set in back to back where the "
        "road runs them:",
        "",
        *table,
    ])


if __name__ == "__main__":
    main()
