#!/usr/bin/python3
"""Makes the golden files of the imaging tests from the BMP fixtures in ../bmp.

An independent implementation of the printer's rules: pictures are decoded by PIL (Debian
python3-pil), a pixel is a black dot when trunc((0.28965 red + 0.60581 green) + 0.10454 blue)
is at most 127, raster commands are ESC "X" mode n r with up to 64 rows, and resource files
follow the ".pic" / ".ap2" layout (index of 20 flash addresses, 32-byte "PIC" headers, bands
of 8 rows one byte per column, padding to 16 bytes).

CI does not run this; run it after changing a fixture or a rule and commit the results:
    /usr/bin/python3 tests/data/imaging/make_golden.py
"""
import os
import struct

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
BMP = os.path.join(HERE, "..", "bmp")


def black_dots(name):
    im = Image.open(os.path.join(BMP, name)).convert("RGB")
    w, h = im.size
    def black(x, y):
        r, g, b = im.getpixel((x, y))
        return int((0.28965 * r + 0.60581 * g) + 0.10454 * b) <= 127
    return w, h, [[black(x, y) for x in range(w)] for y in range(h)]


def raster_commands(name, double, margin):
    w, h, dots = black_dots(name)
    n_dots = min(192 if double else 384, w + margin)
    n = (n_dots + 7) // 8
    commands = []
    for first in range(0, h, 64):
        rows = min(64, h - first)
        cmd = bytearray([0x1B, 0x58, 0x34 if double else 0x31, n, rows])
        for y in range(first, first + rows):
            row = bytearray(n)
            for i in range(8 * n):
                x = i - margin
                if 0 <= x < w and dots[y][x]:
                    row[i // 8] |= 0x80 >> (i % 8)
            cmd += row
        commands.append(bytes(cmd))
    return commands


def command_text(commands):
    text = ""
    for cmd in commands:
        n = cmd[3]
        text += "part " + "-" * 97 + "\r\n"
        text += "".join("%02X " % b for b in cmd[:5]) + "\r\n"
        for at in range(5, len(cmd), n):
            text += "".join("%02X " % b for b in cmd[at:at + n]) + "\r\n"
    return text


def bitmap(name):
    w, h, dots = black_dots(name)
    stored = min(w, 384)
    out = bytearray()
    for band in range((h + 7) // 8):
        for x in range(stored):
            byte = 0
            for k in range(8):
                y = 8 * band + k
                byte = (byte << 1) | (1 if y < h and dots[y][x] else 0)
            out.append(byte)
    out += bytes(-len(out) % 16)
    return stored, h, bytes(out)


def resource_file(names, new_form):
    lead = 32 if new_form else 0
    data = bytearray(b"\xff" * (lead + 80))
    for i, name in enumerate(names):
        begin = len(data)
        stored, h, bits = bitmap(name)
        header = b"PIC\0" + struct.pack("<HHIHHI", 0x30, 0, len(bits), stored, h & 0xFFFF, 0)
        data += header + bytes(12) + bits
        address = 0x801F0000 + begin - 32 if new_form else 0x801E0000 + begin
        struct.pack_into("<I", data, lead + 4 * i, address)
    if new_form:
        struct.pack_into("<III", data, 0, 0x55667788, 0x801F0000, len(data) - 32)
    return bytes(data)


def hex_bytes(data):
    return " ".join("%02X" % b for b in data)


RASTER = [
    ("pic16x2", "pic16x2.bmp", False, 0),
    ("pic16x2 margin 10", "pic16x2.bmp", False, 10),
    ("pic16x2 margin -4", "pic16x2.bmp", False, -4),
    ("pic16x2 margin 383", "pic16x2.bmp", False, 383),
    ("pic16x2 double margin 191", "pic16x2.bmp", True, 191),
    ("w400x2 normal size", "w400x2.bmp", False, 0),
    ("w400x2 double size", "w400x2.bmp", True, 0),
    ("white20x3", "white20x3.bmp", False, 0),
    ("black20x3", "black20x3.bmp", False, 0),
    ("bw1_13x5 double", "bw1_13x5.bmp", True, 3),
    ("rgb24_7x3", "rgb24_7x3.bmp", False, 0),
    ("pal8_9x4", "pal8_9x4.bmp", False, 1),
    ("h130", "h130.bmp", False, 0),
]

with open(os.path.join(HERE, "raster_commands.vec"), "w") as f:
    f.write("# Raster commands of the BMP fixtures, made by make_golden.py (PIL decoding and an\n"
            "# independent implementation of the dot rules). One Command line per command.\n")
    for title, name, double, margin in RASTER:
        f.write("\n[%s]\nFile = %s\nDouble = %d\nMargin = %d\n" % (title, name, double, margin))
        commands = raster_commands(name, double, margin)
        f.write("Count = %d\n" % len(commands))
        for i, cmd in enumerate(commands):
            f.write("Command%d = %s\n" % (i, hex_bytes(cmd)))

for name in ["pic16x2", "h130"]:
    with open(os.path.join(HERE, name + "_commands.txt"), "w", newline="") as f:
        f.write(command_text(raster_commands(name + ".bmp", False, 0)))

RESOURCES = [
    ("pic8x8 old form", ["pic8x8.bmp"], False),
    ("pic8x8 new form", ["pic8x8.bmp"], True),
    ("h20 bands", ["h20.bmp"], False),
    ("w500x8 stored at 384", ["w500x8.bmp"], False),
    ("two pictures new form", ["pic8x8.bmp", "h20.bmp"], True),
    ("three pictures old form", ["bw1_13x5.bmp", "rgb24_7x3.bmp", "pal4_7x3.bmp"], False),
]

with open(os.path.join(HERE, "resource_files.vec"), "w") as f:
    f.write("# Picture resource files of the BMP fixtures, made by make_golden.py (PIL decoding\n"
            "# and an independent implementation of the .pic / .ap2 layout).\n")
    for title, names, new_form in RESOURCES:
        data = resource_file(names, new_form)
        f.write("\n[%s]\nSources = %s\nForm = %s\nSize = %d\nFile = %s\n"
                % (title, " ".join(names), "new" if new_form else "old", len(data),
                   hex_bytes(data)))
