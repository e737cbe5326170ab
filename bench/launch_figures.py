#!/usr/bin/env python3
"""Reads the rounds bench/launch.sh recorded and prints the two launch figures of the shipped
launcher against their floors, and, when the instrumented pair ran too, what the instruments
cost each side.

    launch_figures.py RUNS_DIR DISPLAY LOAD_AT_START LOAD_AT_END CPUS README [--readme] [...]

RUNS_DIR holds one folder per round, each with shipped/ (the shipped rovu, seen from outside),
floor/ (the bare window without instruments and the children run alone), and, when they ran,
baseline/ (another shipped build), traced-road/ (rovu-e2e with its timeline) and traced-floor/
(the bare window with --trace). A launcher's folder holds t0 (the wall-clock millisecond the
program was started), shells (when each login shell started, bench/shell_stamp.c) and cli.log
(the CLI's log); a floor's holds t0, trace (the bare window's output), children.json
(bench/floor_children.py) and cli.log. With --readme the figures replace the part of README
between this display's launch-figures markers, when the load was below 1 as the run began or
ROVU_BENCH_RECORD_LOADED is set.
"""
import datetime
import json
import re
import statistics
import sys
from pathlib import Path

from launch_timeline import first, read_cli_log
from readme_section import record_note, replace_section

MOMENT = re.compile(r"^(first-invoke|navigated) (\d+)$", re.M)


def page_request(folder):
    """The wall-clock millisecond of the CLI's first page request, from its own log."""
    return first(read_cli_log(folder / "cli.log"), "CLI: page request answered")


class Launcher:
    """A launcher seen from outside: its first login shell is its first command at work."""

    def __init__(self, folder):
        t0 = float((folder / "t0").read_text())
        shells = (folder / "shells").read_text().split()
        if not shells:
            raise SystemExit(f"no login shell started in {folder}")
        self.first_command = float(shells[0]) - t0
        self.cli_page = page_request(folder) - t0


class Floor:
    """The bare window, with the children it stands beside set in after its first call."""

    def __init__(self, folder):
        t0 = float((folder / "t0").read_text())
        moments = dict(MOMENT.findall((folder / "trace").read_text(errors="replace")))
        children = json.loads((folder / "children.json").read_text())["children"]
        self.first_command = float(moments["first-invoke"]) - t0
        self.children = sum(end - start for _, start, end in children)
        self.load_of_cli_page = page_request(folder) - float(moments["navigated"])
        self.cli_page = self.first_command + self.children + self.load_of_cli_page


FIGURES = (("exec → first command (node_status)", "first_command", "bare window → first call"),
           ("exec → the CLI's page request", "cli_page", "floor road"))


def sides(rounds, name, kind):
    return [kind(r / name) for r in rounds if (r / name).is_dir()]


def median(side, attr):
    return statistics.median(getattr(x, attr) for x in side)


def fastest(side, attr):
    return min(getattr(x, attr) for x in side)


def figure_lines(rounds, load):
    shipped = sides(rounds, "shipped", Launcher)
    floors = sides(rounds, "floor", Floor)
    baselines = sides(rounds, "baseline", Launcher)
    traced_roads = sides(rounds, "traced-road", Launcher)
    traced_floors = sides(rounds, "traced-floor", Floor)
    lines = []
    for name, attr, floor_name in FIGURES:
        r, f = median(shipped, attr), median(floors, attr)
        rf, ff = fastest(shipped, attr), fastest(floors, attr)
        lines.append(f"{name}: rovu {r:.0f} ms, {floor_name} {f:.0f} ms, ratio {r / f:.2f} "
                     f"(medians of {len(shipped)}); fastest {rf:.0f} / {ff:.0f} ms, ratio "
                     f"{rf / ff:.2f}; {load}")
        if baselines:
            b, bf = median(baselines, attr), fastest(baselines, attr)
            lines.append(f"  baseline build: {b:.0f} ms, ratio {b / f:.2f}; fastest {bf:.0f} ms; "
                         f"this build against it: median {r - b:+.0f} ms, fastest {rf - bf:+.0f} ms")
        if traced_roads and traced_floors:
            tr, tf = median(traced_roads, attr), median(traced_floors, attr)
            lines.append(f"  instruments: rovu-e2e with its timeline {tr:.0f} ms ({tr - r:+.0f} ms "
                         f"on the shipped rovu), the bare window with --trace {tf:.0f} ms "
                         f"({tf - f:+.0f} ms on it); the instrumented pair's ratio {tr / tf:.2f}")
    return lines


def main():
    runs_dir, display, load_start, load_end, cpus, readme = sys.argv[1:7]
    rounds = sorted(Path(runs_dir).iterdir(), key=lambda p: int(p.name))
    load = f"load {load_start} at the start, {load_end} at the end, {cpus} CPUs"
    lines = figure_lines(rounds, load)
    print(f"{display}:")
    print("\n".join(lines))
    note = record_note(load_start, load) if "--readme" in sys.argv[7:] else None
    if note is None:
        return
    day = datetime.date.today().isoformat()
    heading = {"x11": "X11", "wayland": "Wayland", "gnome": "GNOME"}[display]
    replace_section(readme, f"launch-figures:{display}", [
        f"{heading}, {len(rounds)} interleaved rounds, {day}.{note}", "",
        *[f"  - {line.strip()}" if line.startswith("  ") else f"- {line}" for line in lines]])


if __name__ == "__main__":
    main()
