#!/usr/bin/python3
"""Makes the BMP fixtures of the imaging tests.

Pictures are written by independent encoders: Python's PIL (Debian python3-pil) and
ImageMagick's convert (Debian imagemagick). The few files no encoder writes (a negative height,
a 16-bit file, trailing bytes, broken headers) are derived here from encoder output or packed by
hand with struct, following the BMP format. For every picture that should load, PIL's own
decoding is written beside it as <name>.ppm (plain PPM, P3), the colours the reader must return.

CI does not run this; run it after changing it and commit the results:
    apt-get install -y python3-pil imagemagick
    /usr/bin/python3 tests/data/bmp/make_fixtures.py
"""
import os
import struct
import subprocess

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
BLACK, WHITE = (0, 0, 0), (255, 255, 255)


def path(name):
    return os.path.join(HERE, name)


def expect(name):
    """Writes PIL's decoding of <name>.bmp as <name>.ppm."""
    im = Image.open(path(name + ".bmp")).convert("RGB")
    w, h = im.size
    lines = ["P3", "%d %d" % (w, h), "255"]
    for y in range(h):
        lines.append(" ".join("%d %d %d" % im.getpixel((x, y)) for x in range(w)))
    with open(path(name + ".ppm"), "w") as f:
        f.write("\n".join(lines) + "\n")


def bilevel(name, w, h, black):
    """1-bit picture (PIL mode "1"), black where black(x, y)."""
    im = Image.new("1", (w, h), 1)
    for y in range(h):
        for x in range(w):
            if black(x, y):
                im.putpixel((x, y), 0)
    im.save(path(name + ".bmp"))


def colour(x, y):
    return ((37 * x + 11 * y) % 256, (53 * y + 7 * x) % 256, (255 - 29 * x - 41 * y) % 256)


def rgb(name, w, h, mode="RGB"):
    im = Image.new(mode, (w, h))
    for y in range(h):
        for x in range(w):
            im.putpixel((x, y), colour(x, y) + ((200,) if mode == "RGBA" else ()))
    im.save(path(name + ".bmp"))


def magick(name, args, form):
    """ImageMagick: BMP3 is the 40-byte info header, BMP2 the 12-byte core header, BMP the
    124-byte header."""
    subprocess.run(["convert"] + args + [form + ":" + path(name + ".bmp")], check=True)


def derived(name, source, change):
    data = bytearray(open(path(source + ".bmp"), "rb").read())
    change(data)
    open(path(name + ".bmp"), "wb").write(bytes(data))


def packed(name, header_fields, info, bits):
    """A file packed by hand: bfSize and bfOffBits given or computed."""
    off = header_fields.get("off", 14 + len(info))
    size = header_fields.get("size", off + len(bits))
    data = b"BM" + struct.pack("<IHHI", size, 0, 0, off) + info + bits
    open(path(name + ".bmp"), "wb").write(data)


def info40(w, h, bpp, compression=0, colours=0):
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, compression, 0, 2835, 2835, colours, 0)


# Pictures the tests print and store; black where the condition holds.
bilevel("pic16x2", 16, 2, lambda x, y: x < 8 if y == 0 else x % 2 == 0)
bilevel("pic8x8", 8, 8, lambda x, y: y == 0 or x == y)
bilevel("h20", 3, 20, lambda x, y: x == 0 or (x == 1 and y in (0, 19)))
bilevel("w500x8", 500, 8, lambda x, y: x >= 380)
bilevel("w400x2", 400, 2, lambda x, y: 184 <= x < 200 or x >= 380)
bilevel("h130", 8, 130, lambda x, y: x == y % 8)
bilevel("white20x3", 20, 3, lambda x, y: False)
bilevel("black20x3", 20, 3, lambda x, y: True)
bilevel("bw1_13x5", 13, 5, lambda x, y: (x + 2 * y) % 3 == 0)
# Size limits of the resource files: 380 x 1376 gives a 65360-byte bitmap, 16 x 8 and 32 x 8
# give 16 and 32 bytes.
bilevel("big380x1376", 380, 1376, lambda x, y: False)
bilevel("s16x8", 16, 8, lambda x, y: x == y)
bilevel("s32x8", 32, 8, lambda x, y: x == 31 - y)

# Every depth and header form.
DOTS = ["-size", "7x3", "xc:white", "-fill", "black", "-draw", "point 1,1",
        "-fill", "red", "-draw", "point 2,2", "-fill", "blue", "-draw", "point 0,0"]
magick("pal4_7x3", DOTS + ["-type", "Palette"], "BMP3")
magick("core4_7x3", DOTS + ["-type", "Palette"], "BMP2")
magick("rle8_7x3", DOTS + ["-type", "Palette", "-compress", "RLE"], "BMP3")
magick("bitfields32_7x3", DOTS + ["-alpha", "on", "-define", "bmp:subtype=ARGB8888"], "BMP")
im = Image.new("RGB", (9, 4))
for y in range(4):
    for x in range(9):
        im.putpixel((x, y), colour(x, y))
im.quantize(colors=40).save(path("pal8_9x4.bmp"))
rgb("rgb24_10x2", 10, 2)
rgb("rgb24_7x3", 7, 3)
rgb("rgba32_5x3", 5, 3, "RGBA")

# A negative height: the 24-bit picture's height field negated.
derived("negative_height_7x3", "rgb24_7x3", lambda d: struct.pack_into("<i", d, 22, -3))
# One to four bytes after the pixel data.
for n in range(1, 5):
    derived("trailing%d" % n, "rgb24_10x2", lambda d, n=n: d.extend(b"\0" * n))

# 16 bits per pixel (X1R5G5B5), 3 x 2: no encoder here writes it.
bits16 = b"".join(struct.pack("<HHHH", 0x7FFF, 0x0000, 0x7C00, 0) for _ in range(2))
packed("rgb16_3x2", {}, info40(3, 2, 16), bits16)

# Broken files.
open(path("not_bitmap.bmp"), "wb").write(b"PK\x03\x04" + b"\0" * 60)
open(path("short_header.bmp"), "wb").write(b"BM\x10\0\0\0\0\0")
derived("info_cut", "rgb24_7x3", lambda d: d.__delitem__(slice(40, None)))
derived("pixels_cut", "rgb24_7x3", lambda d: d.__delitem__(slice(len(d) - 5, None)))
two_colours = struct.pack("<II", 0x00000000, 0x00FFFFFF)
packed("off_bits_small", {"off": 30}, info40(4, 1, 8, colours=2) + two_colours, b"\0" * 4)
packed("pixels_beyond_size", {"size": 14 + 48 + 4}, info40(4, 2, 8, colours=2) + two_colours,
       b"\0" * 8)
packed("size_beyond_file", {"size": 100000}, info40(4, 1, 8, colours=2) + two_colours, b"\0" * 4)
packed("width_zero", {}, info40(0, 1, 8, colours=2) + two_colours, b"\0" * 4)
packed("height_zero", {}, info40(4, 0, 8, colours=2) + two_colours, b"")
packed("width_absurd", {}, info40(0x7FFFFFFF, 1, 8, colours=2) + two_colours, b"\0" * 4)
packed("header_size_bad", {}, struct.pack("<I", 20) + info40(4, 1, 8)[4:] + two_colours,
       b"\0" * 4)
packed("bits_per_pixel_bad", {}, info40(4, 1, 0) + two_colours, b"\0" * 4)
packed("index_beyond_table", {}, info40(4, 1, 8, colours=2) + two_colours, bytes([0, 1, 7, 0]))

for name in ["pic16x2", "pic8x8", "bw1_13x5", "pal4_7x3", "pal8_9x4", "rgb24_10x2", "rgb24_7x3",
             "rgba32_5x3", "core4_7x3", "bitfields32_7x3"]:
    expect(name)
