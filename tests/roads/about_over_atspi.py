"""Opens About from the window's primary menu over AT-SPI, as a screen reader user would, and
prints what the About window says.

    about_over_atspi.py PID SECONDS

Finds the application with PID on the accessibility bus, presses its "Main Menu" button, then
the menu's "About Rovu" entry, and waits for the About window. Prints the menu's entries as
"menu<TAB>NAME" lines, then "window<TAB>TITLE" and one "label<TAB>TEXT" line per text the About
window shows. Exits 0 when the About window was read, 1 when a step found nothing within
SECONDS, 2 when no application with PID ever joined the accessibility bus.
"""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from atspi_apps import application_of  # noqa: E402

MAX_DEPTH = 40


def walk(node, depth=0):
    if node is None or depth > MAX_DEPTH:
        return
    yield node
    # The web view's page is not what this looks for, and it is deep.
    if node.get_role_name() == "document web":
        return
    for i in range(node.get_child_count()):
        yield from walk(node.get_child_at_index(i), depth + 1)


def showing(node):
    states = node.get_state_set()
    return states.contains(Atspi.StateType.SHOWING)


def find(app, test):
    for node in walk(app):
        try:
            if test(node):
                return node
        except gi.repository.GLib.Error:
            continue
    return None


def wait_for(pid, test, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        app = application_of(pid)
        node = find(app, test) if app is not None else None
        if node is not None:
            return node
        time.sleep(0.3)
    return None


def press(node):
    action = node.get_action_iface() if hasattr(node, "get_action_iface") else node
    for i in range(Atspi.Action.get_n_actions(action)):
        if Atspi.Action.get_action_name(action, i) in ("click", "press", "activate"):
            return Atspi.Action.do_action(action, i)
    return Atspi.Action.do_action(action, 0)


def text_of(node):
    if "Text" in node.get_interfaces():
        return Atspi.Text.get_text(node, 0, -1)
    return node.get_name() or ""


def main():
    pid, seconds = int(sys.argv[1]), float(sys.argv[2])
    deadline = time.monotonic() + seconds
    while application_of(pid) is None:
        if time.monotonic() > deadline:
            return 2
        time.sleep(0.3)

    button = wait_for(pid, lambda n: n.get_name() == "Main Menu" and showing(n), seconds)
    if button is None:
        print("no Main Menu button", file=sys.stderr)
        return 1
    press(button)
    entries = ("Find…", "Print…", "Zoom In", "Zoom Out", "Actual Size", "Full Screen", "Keyboard Shortcuts", "About Rovu", "Quit")
    about = wait_for(pid, lambda n: n.get_name() == "About Rovu" and showing(n)
                     and n.get_role_name() != "frame" and n.get_role_name() != "dialog", seconds)
    if about is None:
        print("no About Rovu entry in the menu", file=sys.stderr)
        return 1
    app = application_of(pid)
    for name in entries:
        if find(app, lambda n, name=name: n.get_name() == name and showing(n) and n.get_role_name() not in ("frame", "dialog")):
            print("menu\t" + name)
    press(about)
    window = wait_for(pid, lambda n: n.get_role_name() in ("dialog", "frame") and n.get_name() == "About Rovu"
                      and showing(n), seconds)
    if window is None:
        print("no About window", file=sys.stderr)
        return 1
    print("window\t" + window.get_name())
    for node in walk(window):
        if node.get_role_name() == "label" and showing(node):
            print("label\t" + text_of(node).replace("\n", " "))
    return 0


sys.exit(main())
