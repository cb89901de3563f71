#!/usr/bin/env python3
"""Packs the PNG icons of dist/icons into dist/windows/k40-device-manager.ico (each size as a
PNG entry, which Windows reads since Vista). Run it again when the icons change:
    python3 dist/windows/make-ico.py
"""
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent
sizes = [16, 24, 32, 48, 64, 128, 256]
images = [(here.parent / "icons" / f"{n}x{n}" / "k40-device-manager.png").read_bytes() for n in sizes]
header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries = b""
for n, png in zip(sizes, images):
    side = n % 256  # 0 stands for 256
    entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
    offset += len(png)
(here / "k40-device-manager.ico").write_bytes(header + entries + b"".join(images))
