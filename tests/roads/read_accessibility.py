"""What a screen reader is told by the window of one process, read over AT-SPI.

    read_accessibility.py PID SECONDS

Reads the accessibility tree of the application with PID every few tenths of a second until it
holds a progress bar part-way (its value above its minimum and below its maximum), or SECONDS
pass. Prints, for the last tree read, one line per status region and one per progress bar:

    status<TAB>TEXT<TAB>LIVE
    progressbar<TAB>NAME<TAB>VALUE<TAB>MINIMUM<TAB>MAXIMUM<TAB>VALUE TEXT

and exits 0 when a progress bar part-way was seen, 1 when time ran out, 2 when no application
with PID ever joined the accessibility bus.
"""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from atspi_apps import application_of  # noqa: E402

# Deep enough for a web page inside a GTK window; a tree deeper than this is not ours.
MAX_DEPTH = 60


def text_of(node):
    if "Text" not in node.get_interfaces():
        return ""
    return Atspi.Text.get_text(node, 0, -1)


def label_of(node):
    """The name a screen reader says: the node's own, else the text of what labels it."""
    if node.get_name():
        return node.get_name()
    labels = []
    for relation in node.get_relation_set() or []:
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            labels += [text_of(relation.get_target(i)) for i in range(relation.get_n_targets())]
    return " ".join(labels)


def steady_value(node):
    """Value, minimum, maximum and value text, read while the value did not move: a download
    can move it between two of the reads."""
    for _ in range(10):
        value = Atspi.Value.get_current_value(node)
        # WebKit gives the value text as an object attribute; newer toolkits on the interface.
        text = Atspi.Value.get_text(node) or (node.get_attributes() or {}).get("valuetext", "")
        if Atspi.Value.get_current_value(node) == value:
            break
    return [value, Atspi.Value.get_minimum_value(node), Atspi.Value.get_maximum_value(node), text]


def findings(node, depth=0):
    """(kind, fields) for every status region and progress bar under NODE."""
    if node is None or depth > MAX_DEPTH:
        return
    role = node.get_role()
    if role == Atspi.Role.STATUS_BAR:
        live = (node.get_attributes() or {}).get("live", "")
        yield "status", [text_of(node), live]
    elif role == Atspi.Role.PROGRESS_BAR and "Value" in node.get_interfaces():
        yield "progressbar", [label_of(node), *steady_value(node)]
    for i in range(node.get_child_count()):
        yield from findings(node.get_child_at_index(i), depth + 1)


def part_way(found):
    return any(
        kind == "progressbar" and fields[2] < fields[1] < fields[3] for kind, fields in found
    )


def main():
    pid, seconds = int(sys.argv[1]), float(sys.argv[2])
    deadline = time.monotonic() + seconds
    found, joined = [], False
    while time.monotonic() < deadline:
        app = application_of(pid)
        if app is not None:
            joined = True
            try:
                found = list(findings(app))
            except GLib.Error:
                # The page changed under the walk; the next reading sees the new one.
                found = []
            if part_way(found):
                break
        time.sleep(0.3)
    for kind, fields in found:
        print("\t".join([kind] + [str(f) for f in fields]))
    if not joined:
        return 2
    return 0 if part_way(found) else 1


if __name__ == "__main__":
    sys.exit(main())
