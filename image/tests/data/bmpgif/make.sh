#!/usr/bin/env bash
# How the BMP and GIF files beside this script were made (ImageMagick 6.9, run
# once by hand; the tests only read the committed files). The two source
# pictures are 13 x 7 patterns that the tests rebuild from the same formulas:
#   four.ppm: pixel (x, y) is colour (x + 2y + (x*y) div 3) mod 4 of
#             red, green, blue, white;
#   two.ppm:  white where (3x + y) mod 5 < 2, else black.
set -euo pipefail
python3 - <<'PY'
cols = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
w, h = 13, 7
with open('four.ppm', 'wb') as f:
    f.write(b'P6\n%d %d\n255\n' % (w, h))
    for y in range(h):
        for x in range(w):
            f.write(bytes(cols[(x + 2 * y + (x * y) // 3) % 4]))
with open('two.ppm', 'wb') as f:
    f.write(b'P6\n%d %d\n255\n' % (w, h))
    for y in range(h):
        for x in range(w):
            f.write(bytes((255, 255, 255) if (x * 3 + y) % 5 < 2 else (0, 0, 0)))
PY
convert four.ppm BMP3:four_24.bmp                                  # 24 bits, 40-byte header
convert four.ppm -type palette BMP3:four_pal.bmp                   # 4 bits, 16 entries
convert four.ppm -type palette -compress RLE BMP3:four_rle.bmp     # RLE8
convert two.ppm -type bilevel BMP3:two_1.bmp                       # 1 bit
convert four.ppm -define bmp:subtype=RGB565 BMP:four_565.bmp       # 5-6-5, 124-byte header
convert four.ppm -define bmp:subtype=RGB555 BMP:four_555.bmp       # 5-5-5 masks, 124-byte header
convert four.ppm -type palette BMP2:four_core.bmp                  # 12-byte core header, 4 bits
convert four.ppm four.gif                                          # GIF89a, not interlaced
convert four.ppm -interlace GIF four_il.gif                        # interlaced
convert four.ppm two.ppm -loop 0 multi.gif                         # two images, local table
rm -f four.ppm two.ppm
