#!/usr/bin/python3
"""Reads the window through AT-SPI as a screen reader does: the About page's values, then the
DUKPT page's check values after the ANSI X9.24-1 test key (Part1) and zeros (Part2) are typed
into it and their OK boxes toggled through the same interface. Run by scripts/check-screen-reader.sh; exits 1 when a value is not read as shown."""
import sys
import time

import pyatspi

BDK = "0123456789ABCDEFFEDCBA9876543210"
ZEROS = "0" * 32


def wait_for(find, what, seconds=60.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    sys.exit(f"screen reader check: {what} not found")


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "k40-device-manager":
            return app
    return None


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def named(root, name, role=None):
    for node in walk(root):
        if node.name == name and (role is None or node.getRole() == role):
            return node
    return None


def show_tab(app, caption):
    tab = wait_for(lambda: named(app, caption, pyatspi.ROLE_PAGE_TAB), f"tab {caption}")
    tab.queryAction().doAction(0)


def described(root, description):
    return [n for n in walk(root) if n.description == description]


def main():
    app = wait_for(application, "the window")
    failures = []

    show_tab(app, "About")
    for caption in ("Version", "Compile date:", "Compile time:"):
        labels = wait_for(lambda: described(app, caption) or None, caption)
        print(f"{caption} {labels[0].name}")
        if not labels[0].name:
            failures.append(caption)
    if described(app, "Version")[0].name != "1.1.28":
        failures.append("version 1.1.28")

    show_tab(app, "DUKPT")
    for part, key in (("IPEK(Part1)", BDK), ("IPEK(Part2)", ZEROS)):
        for field in ("Key", "Verify"):
            edit = wait_for(lambda: named(app, f"{part} {field}"), f"{part} {field}")
            edit.queryEditableText().setTextContents(key)
        ok = named(app, f"{part} OK")
        action = ok.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("Toggle") if "Toggle" in names else 0)
    expected = {"IPEK(Part1) check value": "KCV: 08D7B4", "Key check value": "IPEK KCV: 08D7B4"}
    for description, value in expected.items():
        labels = wait_for(lambda: [n for n in described(app, description) if n.name] or None,
                          description)
        print(f"{description}: {labels[0].name}")
        if labels[0].name != value:
            failures.append(description)
    if failures:
        sys.exit("screen reader check: not read as shown: " + ", ".join(failures))
    print("screen reader check: every value read as shown")


if __name__ == "__main__":
    main()
