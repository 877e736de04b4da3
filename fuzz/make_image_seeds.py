"""The picture fuzz target's seeds, written by make_seeds.py.

Small pictures of every kind the decoders take, made here rather than taken
from elsewhere: PNG of every colour type and bit depth, plain and interlaced,
with transparency chunks; JPEG baseline, progressive, grey, CMYK and 4:4:4;
TIFF and WebP. PNG needs the standard library only; JPEG, TIFF and WebP need
python3-pil.
"""
import io
import os
import struct
import sys
import zlib

# Adam7: first column, first row, column step, row step of each pass.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, bits, acc = bytearray(), 0, 0
    for s in samples:
        acc = acc << depth | s
        bits += depth
        if bits == 8:
            out.append(acc)
            bits, acc = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def png(width, height, colour, depth, interlace=False, extra=b"", filter_type=0):
    """A PNG whose sample (x, y, c) follows a simple pattern within the depth."""
    channels = CHANNELS[colour]
    top = (1 << depth) - 1

    def sample(x, y, c):
        return (x * 7 + y * 13 + c * 5) % (top + 1) if colour != 3 else (x + y) % min(top + 1, 4)

    def row(y, xs):
        return [sample(x, y, c) for x in xs for c in range(channels)]

    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if not xs:
            continue
        for y in range(y0, height, dy):
            raw.append(filter_type)
            packed = pack_row(row(y, xs), depth)
            if filter_type == 1:  # Sub, so that the unfiltering is exercised too
                bpp = max(1, channels * depth // 8)
                packed = bytes((packed[i] - (packed[i - bpp] if i >= bpp else 0)) & 255 for i in range(len(packed)))
            raw += packed
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlace else 0)
    plte = b""
    if colour == 3:
        plte = chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 250, 250]))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + plte + extra +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def png_seeds():
    depths = {0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16]}
    for colour, ds in depths.items():
        for depth in ds:
            for interlace in (False, True):
                name = "c%d-d%d%s.png" % (colour, depth, "-i" if interlace else "")
                yield name, png(23, 11, colour, depth, interlace)
    yield "c2-sub.png", png(17, 5, 2, 8, filter_type=1)
    yield "c0-trns.png", png(9, 9, 0, 8, extra=chunk(b"tRNS", struct.pack(">H", 13)))
    yield "c2-trns.png", png(9, 9, 2, 8, extra=chunk(b"tRNS", struct.pack(">HHH", 0, 5, 10)))
    yield "c3-trns.png", png(9, 9, 3, 2, extra=chunk(b"tRNS", bytes([0, 128])))
    yield "c2-ancillary.png", png(5, 5, 2, 8, extra=chunk(b"gAMA", struct.pack(">I", 45455)) +
                                  chunk(b"tEXt", b"Comment\0seed"))
    yield "wide.png", png(260, 2, 6, 8)
    yield "tall.png", png(2, 90, 2, 8)


def pil_seeds():
    try:
        from PIL import Image
    except ImportError:
        print("python3-pil missing: JPEG, TIFF and WebP seeds skipped", file=sys.stderr)
        return
    rgb = Image.new("RGB", (37, 29))
    rgb.putdata([(x * 7 % 256, y * 9 % 256, (x + y) * 4 % 256) for y in range(29) for x in range(37)])

    def save(image, fmt, **options):
        out = io.BytesIO()
        image.save(out, fmt, **options)
        return out.getvalue()

    yield "baseline.jpg", save(rgb, "JPEG", quality=80)
    yield "progressive.jpg", save(rgb, "JPEG", quality=80, progressive=True)
    yield "444.jpg", save(rgb, "JPEG", quality=90, subsampling=0)
    yield "422.jpg", save(rgb, "JPEG", quality=90, subsampling=1)
    yield "grey.jpg", save(rgb.convert("L"), "JPEG", quality=80)
    yield "cmyk.jpg", save(rgb.convert("CMYK"), "JPEG", quality=80)
    yield "restart.jpg", save(rgb, "JPEG", quality=80, restart_marker_blocks=1)
    yield "plain.tif", save(rgb, "TIFF")
    yield "lzw.tif", save(rgb, "TIFF", compression="tiff_lzw")
    yield "deflate-rgba.tif", save(rgb.convert("RGBA"), "TIFF", compression="tiff_adobe_deflate")
    yield "grey.tif", save(rgb.convert("L"), "TIFF", compression="packbits")
    try:
        yield "lossy.webp", save(rgb, "WEBP", quality=70)
        yield "lossless.webp", save(rgb.convert("RGBA"), "WEBP", lossless=True)
    except (KeyError, OSError):
        print("PIL without WebP: WebP seeds skipped", file=sys.stderr)



def seeds():
    """Name and bytes of every seed."""
    yield from png_seeds()
    yield from pil_seeds()
