#!/usr/bin/python3
"""Reads the window through AT-SPI as a screen reader does: the About page's values, then the
DUKPT page's check values after the ANSI X9.24-1 test key (Part1) and zeros (Part2) are typed
into it and their OK boxes toggled through the same interface, then the IMG_CMD command text of a
small picture: the whole text, and the line at the cursor as the cursor moves. Run by
scripts/check-screen-reader.sh; exits 1 when a value is not read as shown."""
import os
import struct
import sys
import tempfile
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


def editable(root, name):
    """The node named @name that takes typed text (not its label)."""
    for node in walk(root):
        if node.name == name:
            try:
                return node.queryEditableText()
            except NotImplementedError:
                continue
    return None


def small_picture():
    """A 1-bit BMP 16 x 2: top row 8 black dots then 8 white, bottom row every other dot black."""
    rows = [b"\x55\x55\x00\x00", b"\x00\xff\x00\x00"]  # stored bottom row first
    header = struct.pack("<IiiHHIIiiII", 40, 16, 2, 1, 1, 0, 8, 2835, 2835, 2, 2)
    colours = b"\x00\x00\x00\x00\xff\xff\xff\x00"
    offset = 14 + len(header) + len(colours)
    size = offset + 8
    data = b"BM" + struct.pack("<IHHI", size, 0, 0, offset) + header + colours + b"".join(rows)
    handle, path = tempfile.mkstemp(suffix=".bmp")
    with os.fdopen(handle, "wb") as out:
        out.write(data)
    return path


def command_text(app, failures):
    """Loads a picture on IMG_CMD and reads its command text as a screen reader does."""
    expected = "part " + "-" * 97 + "\n1B 58 31 02 02 \nFF 00 \nAA AA \n"
    path = small_picture()
    try:
        show_tab(app, "IMG_CMD")
        edit = wait_for(lambda: editable(app, "File Name:"), "File Name:")
        edit.setTextContents(path)
        refresh = wait_for(lambda: named(app, "Refresh Command", pyatspi.ROLE_PUSH_BUTTON),
                           "Refresh Command")
        refresh.queryAction().doAction(0)
        view = wait_for(lambda: named(app, "Command text"), "Command text")
        text = wait_for(lambda: view.queryText() if view.queryText().characterCount else None,
                        "the command text")
        whole = text.getText(0, -1)
        print(f"Command text: {whole!r}")
        if whole != expected:
            failures.append("command text")
        lines = expected.splitlines(keepends=True)
        for number in (1, 3):
            text.setCaretOffset(sum(len(line) for line in lines[:number]) + 1)
            line, _, _ = text.getTextAtOffset(text.caretOffset, pyatspi.TEXT_BOUNDARY_LINE_START)
            print(f"Command text line {number}: {line!r}")
            if line != lines[number]:
                failures.append(f"command text line {number}")
    finally:
        os.remove(path)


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

    command_text(app, failures)
    if failures:
        sys.exit("screen reader check: not read as shown: " + ", ".join(failures))
    print("screen reader check: every value read as shown")


if __name__ == "__main__":
    main()
