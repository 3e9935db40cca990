#!/usr/bin/env python3
"""Writes the screen file fixtures of the KeyGlyph tests with nothing but the
standard library, so that the expected bytes do not come from the code under
test.

A screen file is a 24-bit BMP, 48 pixels wide, 80 rows per symbol: band k of
the picture (top-down) is 32 filler rows (white here) and then symbol k, 48 x 48.
Rows are stored bottom-up, pixels blue-green-red.

Symbol k's pixel at column x, row y (top-down) is
    red   = (7k + 3x) mod 256
    green = (11k + 5y) mod 256
    blue  = (13x + 17y + k) mod 256
(the tests compute the same pattern).

Outputs, beside this script:
    screen_1.bmp      one symbol, 11,574 bytes
    screen_3.bmp      three symbols, 34,614 bytes
    screen_64.head    the first 54 bytes of the 64-symbol file
    screen_64.fnv     FNV-1a 64 of the whole 64-symbol file (737,334 bytes), hex
    screen_1.sum      the engine's 16-bit file checksum of screen_1.bmp, decimal
and the seed inputs of the screen fuzz target in fuzz/corpus/screen/.

Run:  python3 keyglyph/tests/data/screens/make_screens.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.normpath(os.path.join(HERE, "..", "..", "..", "..", "fuzz", "corpus", "screen"))

WIDTH = 48
BAND = 80
FILLER = 32


def pixel(k, x, y):
    return ((7 * k + 3 * x) % 256, (11 * k + 5 * y) % 256, (13 * x + 17 * y + k) % 256)


def image_rows(count):
    """Top-down rows of red-green-blue triples."""
    rows = []
    for k in range(count):
        for _ in range(FILLER):
            rows.append([(255, 255, 255)] * WIDTH)
        for y in range(WIDTH):
            rows.append([pixel(k, x, y) for x in range(WIDTH)])
    return rows


def screen_bytes(count):
    rows = image_rows(count)
    height = len(rows)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b in row:
            pixels += bytes((b, g, r))
    size = 54 + len(pixels)
    header = struct.pack("<2sIHHI", b"BM", size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, height, 1, 24, 0, 0, 0, 0, 0, 0)
    return header + info + bytes(pixels)


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h ^= byte
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def checksum16(data):
    """Big-endian 16-bit words summed modulo 2**32; an odd last byte is the high
    byte of a final word whose low byte is the byte before it (0 when alone);
    the complement of sum + (sum >> 16), low 16 bits."""
    total = 0
    n = len(data)
    for i in range(0, n - 1, 2):
        total = (total + data[i] * 256 + data[i + 1]) & 0xFFFFFFFF
    if n % 2:
        total = (total + data[-1] * 256 + (data[-2] if n > 1 else 0)) & 0xFFFFFFFF
    return ~((total + (total >> 16)) & 0xFFFFFFFF) & 0xFFFF


def put(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    one = screen_bytes(1)
    three = screen_bytes(3)
    sixty_four = screen_bytes(64)
    assert len(one) == 11574 and len(sixty_four) == 737334
    put(os.path.join(HERE, "screen_1.bmp"), one)
    put(os.path.join(HERE, "screen_3.bmp"), three)
    put(os.path.join(HERE, "screen_64.head"), sixty_four[:54])
    put(os.path.join(HERE, "screen_1.sum"), ("%d\n" % checksum16(one)).encode())
    put(os.path.join(HERE, "screen_64.fnv"), ("%016x\n" % fnv1a64(sixty_four)).encode())

    os.makedirs(CORPUS, exist_ok=True)
    put(os.path.join(CORPUS, "one_symbol.bmp"), one)
    # 79 rows: a valid file that holds no whole symbol.
    short = bytearray(one[: 54 + 144 * 79])
    struct.pack_into("<I", short, 2, len(short))
    struct.pack_into("<i", short, 22, 79)
    put(os.path.join(CORPUS, "height_79.bmp"), bytes(short))
    # No rows at all: the smallest file the parser accepts.
    empty = bytearray(one[:54])
    struct.pack_into("<I", empty, 2, 54)
    struct.pack_into("<i", empty, 22, 0)
    put(os.path.join(CORPUS, "height_0.bmp"), bytes(empty))
    # Cut inside the pixel rows, header unchanged.
    put(os.path.join(CORPUS, "truncated.bmp"), one[:6000])
    # A 32-bit header over the same bytes.
    wide = bytearray(one)
    struct.pack_into("<H", wide, 28, 32)
    put(os.path.join(CORPUS, "bits_32.bmp"), bytes(wide))
    # A height whose rows would overflow 32-bit arithmetic.
    huge = bytearray(one[:54])
    struct.pack_into("<i", huge, 22, 0x7FFFFFFF)
    put(os.path.join(CORPUS, "huge_height.bmp"), bytes(huge))


if __name__ == "__main__":
    main()
