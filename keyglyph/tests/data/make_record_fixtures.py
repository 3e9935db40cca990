#!/usr/bin/env python3
"""Makes the user-record fixtures of the KeyGlyph tests from first principles:
Python's hashlib for SHA-1 and MD5, the openssl command for AES-256-CBC.
Nothing here uses the engine's code. Run from this folder:

    python3 make_record_fixtures.py

Writes:
  one_way.txt          known answers of the one-way form of the record's string parts
  digest_table_4.txt   the digest table of symbols 0, 1, 2, 3 (allowance 3), in order
  record_2symbols.plain the decrypted 496-byte record of a 2-symbol registration
  record_2symbols.bin   the same encrypted under the default record key
  secret_mask.txt      known answers of the record secret's mask (symbol bytes -> mask)
  record_secret.bin    a registration of symbols 30, 4, 17 whose masked secret releases
                       SECRET (below) to those symbols, under the default record key
"""
import hashlib
import itertools
import struct
import subprocess

# The engine's built-in symbol-byte table (symbol number -> byte).
TABLE = [
    0x1E, 0x8C, 0xC3, 0x2E, 0xB3, 0x57, 0x09, 0x41, 0xBA, 0x12, 0xDE, 0x76, 0x3A,
    0x35, 0xE1, 0xFF, 0x77, 0x63, 0x55, 0x0F, 0x5F, 0x4D, 0x93, 0x4C, 0xB7, 0xA1,
    0x49, 0xF3, 0x69, 0x79, 0x88, 0xC4, 0x17, 0x28, 0x97, 0xC0, 0x11, 0x3E, 0x3B,
    0xFC, 0x07, 0xCF, 0xC2, 0xC1, 0x50, 0x3C, 0xA3, 0x2D, 0xE8, 0x13, 0x14, 0x9E,
    0xD2, 0x34, 0x9F, 0xE3, 0xB9, 0x33, 0xC7, 0xBB, 0x59, 0x95, 0x48, 0xE7]
# The default record key of the build (keyglyph/keyglyph.cmake).
DEFAULT_RECORD_KEY = "aee5cd8825920e9345761192716289313f0f785844e375107c151bfb08ff3ab4"


def aes256_cbc_zero_iv(key_hex, data):
    assert len(data) % 16 == 0
    return subprocess.run(
        ["openssl", "enc", "-aes-256-cbc", "-nopad", "-K", key_hex, "-iv", "0" * 32],
        input=data, capture_output=True, check=True).stdout


def nibble_text(text):
    return "".join("%X" % (b >> 4) for b in hashlib.sha1(text).digest()).encode()


def one_way(plain_text, utf16_length, symbol_text):
    n = (utf16_length + 15) // 16 * 16
    key = nibble_text(symbol_text) + bytes(12)
    return aes256_cbc_zero_iv(key.hex(), plain_text.ljust(n, b"\0"))


def symbol_digest(numbers):
    b = bytes(TABLE[v] for v in numbers)
    return hashlib.sha1(b + hashlib.md5(b).digest()).digest()


def digest_table(numbers, allowance):
    n = len(numbers)
    out = []
    for k in range(n, max(n - allowance, 1) - 1, -1):
        # Colexicographic order: compare position sets from their highest member.
        for c in sorted(itertools.combinations(range(n), k), key=lambda c: c[::-1]):
            out.append(symbol_digest(sorted(numbers[i] for i in c)))
    return out


# The FileKey that record_secret.bin keeps for a caller.
SECRET = hashlib.sha256(b"FileKey of the fixture record").digest()


def secret_mask(symbol_bytes):
    """The 32-byte mask of the record secret for a symbol-byte string."""
    n = len(symbol_bytes)
    shifted = bytearray()
    for i in range(n):
        # Low half of this byte, then the high half of the next one (wrapping);
        # a first byte whose high half is zero gives the filler half 0xA.
        nxt = (i + 1) % n
        high = symbol_bytes[nxt] >> 4
        if nxt == 0 and high == 0:
            high = 0xA
        shifted.append((symbol_bytes[i] & 0x0F) << 4 | high)
    digest = hashlib.sha1(bytes(shifted)).digest()
    mask = bytearray()
    for g in range(4):
        # Five digest bytes, big-endian, give four ten-bit values; each widened
        # to 16 bits by repeating its top six bits below it.
        v = int.from_bytes(digest[5 * g:5 * g + 5], "big")
        for k in range(4):
            ten = (v >> (30 - 10 * k)) & 0x3FF
            mask += struct.pack("<H", (ten << 6 | ten >> 4) & 0xFFFF)
    return bytes(mask)


def utf16z(s):
    return s.encode("utf-16-le") + b"\0\0"


def fixed_utf16(s, units):
    return s.encode("utf-16-le").ljust(units * 2, b"\0")


def main():
    with open("one_way.txt", "w") as f:
        f.write("# text | utf16 length | symbol text | one-way form (hex)\n")
        for text, symbols in [(b"005012", b"005012"), (b"", b"005012"),
                              (b"000001002003004005006007", b"000001002003004005006007")]:
            length = 2 * len(text) + 2
            f.write("%s|%d|%s|%s\n" % (text.decode(), length, symbols.decode(),
                                       one_way(text, length, symbols).hex()))

    with open("digest_table_4.txt", "w") as f:
        for d in digest_table([0, 1, 2, 3], 3):
            f.write(d.hex() + "\n")

    image = record_image([5, 12], bytes(range(32)))
    assert len(image) == 496
    with open("record_2symbols.plain", "wb") as f:
        f.write(image)
    with open("record_2symbols.bin", "wb") as f:
        f.write(aes256_cbc_zero_iv(DEFAULT_RECORD_KEY, image))

    with open("secret_mask.txt", "w") as f:
        f.write("# symbol bytes (hex) | mask (hex)\n")
        for b in [bytes([0x01, 0x02]), bytes([0x35, 0x9C, 0xE1]), bytes([0x05, 0x0C]),
                  bytes(range(1, 33)), bytes([0x7F]), bytes(TABLE[v] for v in (4, 17, 30))]:
            f.write("%s|%s\n" % (b.hex(), secret_mask(b).hex()))

    numbers = [4, 17, 30]
    masked = bytes(a ^ b for a, b in zip(SECRET, secret_mask(bytes(TABLE[v] for v in numbers))))
    with open("record_secret.bin", "wb") as f:
        f.write(aes256_cbc_zero_iv(DEFAULT_RECORD_KEY, record_image(numbers, masked)))


def record_image(numbers, masked_secret):
    """The decrypted record of a registration of the given symbol numbers (sorted)
    without emergency symbol, on screen "Animals", with the given masked secret."""
    symbols = "".join("%03d" % v for v in sorted(numbers)).encode()
    part_a = one_way(b"", 2, symbols)
    symbol_part = one_way(symbols, 2 * len(symbols) + 2, symbols)
    digests = digest_table(sorted(numbers), min(3, len(numbers) - 1))
    settings = b"".join([
        fixed_utf16("Animals", 26),
        fixed_utf16("20240102030406", 15),
        bytes(2),
        struct.pack("<14i", 0, 1, 1, 0, 2, 0, 0, 0, 0, 0, 0, 1, 1, 0),
        struct.pack("<i", len(digests)),
        fixed_utf16("20240101120000", 15),
        bytes(42),
        struct.pack("<i", 12345),
        masked_secret,
        struct.pack("<i", 3),
        bytes(TABLE),
    ])
    assert len(settings) == 320
    parts = [utf16z(""), part_a, symbol_part, utf16z("XXX"), utf16z(""), b"".join(digests)]
    offsets = []
    off = 68
    for p in parts:
        offsets.append(off)
        off += len(p)
    settings_off = off
    dom, pa, sy, em, sp, dg = zip(offsets, (len(p) for p in parts))
    header = struct.pack("<17I", 2, dom[0], dom[1], pa[0], pa[1], sy[0], sy[1], em[0], em[1],
                         sp[0], sp[1], settings_off, 320, 40, 0, dg[0], dg[1])
    image = header + b"".join(parts) + settings
    return image.ljust((len(image) + 15) // 16 * 16, b"\0")

if __name__ == "__main__":
    main()
