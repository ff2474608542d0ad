#!/usr/bin/python3
"""What a screen reader finds of the clock on the AT-SPI bus, as Debian's pyatspi client sees it.

atspi-clock.py labels        the window's labels, one "role<TAB>name<TAB>description" line each
                             (the description with its line breaks as \\n)
atspi-clock.py tree          the whole tree of the clock's application, indented
atspi-clock.py names SECONDS UNTIL
                             the name changes announced for labels, one name a line, until UNTIL
                             was heard and at least three seconds (three ticks) have passed, or
                             for SECONDS at most; "listening" on standard error once it listens
"""
import sys
import time

import pyatspi


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Zendrel":
            return app
    sys.exit("atspi-clock: no application named Zendrel on the accessibility bus")


def labels(node):
    if node.getRoleName() == "label":
        yield node
    for i in range(node.childCount):
        yield from labels(node.getChildAtIndex(i))


def tree(node, depth=0):
    description = f" description={node.description!r}" if node.description else ""
    print(f"{'  ' * depth}[{node.getRoleName()}] name={node.name!r}{description}")
    for i in range(node.childCount):
        tree(node.getChildAtIndex(i), depth + 1)


def names(seconds, until):
    from gi.repository import GLib

    start = time.monotonic()
    awaited = []

    def heard(event):
        if event.source.getRoleName() == "label":
            print(event.source.name, flush=True)
            if event.source.name == until:
                awaited.append(True)

    def enough():
        if awaited and time.monotonic() - start >= 3 or time.monotonic() - start >= seconds:
            pyatspi.Registry.stop()
            return False
        return True

    pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-name")
    GLib.timeout_add(100, enough)
    GLib.idle_add(lambda: print("listening", file=sys.stderr, flush=True) and False)
    pyatspi.Registry.start()


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "labels":
        for label in labels(application()):
            print(f"{label.getRoleName()}\t{label.name}\t{label.description.replace(chr(10), chr(92) + 'n')}")
    elif command == "tree":
        tree(application())
    elif command == "names" and len(sys.argv) == 4:
        names(float(sys.argv[2]), sys.argv[3])
    else:
        sys.exit(__doc__)
