#!/usr/bin/env python3
"""Makes the golden encrypted files of the encrypted-file tests.

The plaintext streams are assembled here byte by byte (struct, UTF-16LE) and
encrypted by the openssl command (AES-256-CBC, no padding), with a fixed key and
initialisation vector, so the fixtures do not come from the code they test.
Run from anywhere; writes NAME.stream (plaintext stream) and NAME.tvo beside
this script. The key and IV below are repeated in encrypted_file_test.cpp.
"""
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = bytes(range(0x40, 0x60))          # 32 bytes
IV = bytes(range(0xa0, 0xb0))           # 16 bytes


def stream(name, content, mtime, attributes):
    name_field = name.encode("utf-16-le") + b"\0\0"
    header = b"TV\0" + struct.pack("<QqBI", len(content), mtime, attributes, len(name_field))
    assert len(header) == 24
    return header + name_field + content


def cbc(plain):
    assert len(plain) % 16 == 0
    return subprocess.run(
        ["openssl", "enc", "-aes-256-cbc", "-K", KEY.hex(), "-iv", IV.hex(), "-nopad"],
        input=plain, stdout=subprocess.PIPE, check=True).stdout


def zero_fill(data):
    return data + b"\0" * (-len(data) % 16)


def writer_file(plain):
    """What the writer makes: zero fill up to the block size."""
    return IV + cbc(zero_fill(plain))


def cs3_file(plain):
    """CBC-CS3: a last partial block of r bytes is stored after the full last
    block, as the first r bytes of the ciphertext block before it."""
    r = len(plain) % 16
    assert len(plain) > 16 and r != 0
    c = cbc(zero_fill(plain))
    return IV + c[:-32] + c[-16:] + c[-32:-16][:r]


def save(name, plain, tvo):
    with open(os.path.join(HERE, name + ".stream"), "wb") as f:
        f.write(plain)
    with open(os.path.join(HERE, name + ".tvo"), "wb") as f:
        f.write(tvo)


def main():
    # An empty file with a five-character name: 36-byte stream, 12 bytes of fill.
    empty = stream("a.txt", b"", 1234567890, 0x20)
    save("golden_empty", empty, writer_file(empty))

    # Content across several blocks, a name outside ASCII, read-only and archive.
    content = b"".join(b"line %04d of the golden file\n" % i for i in range(40))
    notes = stream("notes \u65e5\u672c\u00e9.txt", content, 1700000000, 0x21)
    save("golden_notes", notes, writer_file(notes))

    # A stream that ends on a block boundary gets no fill block.
    aligned_content = bytes((i * 29 + 7) & 0xff for i in range(12))
    aligned = stream("b.bin", aligned_content, -86400, 0x80)
    assert len(aligned) % 16 == 0
    save("golden_aligned", aligned, writer_file(aligned))

    # A reader-only case: the last 7 bytes stored by ciphertext stealing.
    tail = stream("tail.dat", bytes(range(100, 155)), 0, 0x20)
    tail += b"xyzuvw"
    assert len(tail) % 16 == 7
    save("golden_cs3", tail, cs3_file(tail))

    # A whole encrypted file whose last 9 bytes are stored by ciphertext
    # stealing: the stream is exactly header, name and content (42 + 63 bytes).
    whole = stream("tail.dat", bytes(range(100, 163)), 1600000000, 0x20)
    assert len(whole) % 16 == 9
    save("golden_cs3_whole", whole, cs3_file(whole))


if __name__ == "__main__":
    main()
