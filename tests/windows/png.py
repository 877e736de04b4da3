#!/usr/bin/env python3
"""Writes a plain RGB PNG of W x H pixels: png.py W H PATH."""
import struct
import sys
import zlib

w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
row = b"\0" + (bytes((x * 7) & 255 for x in range(256)) * (w * 3 // 256 + 1))[:w * 3]


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


with open(path, "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
              + chunk(b"IDAT", zlib.compress(row * h, 1)) + chunk(b"IEND", b""))
