"""The picture fuzz target's seeds, written by make_seeds.py.

Small pictures of every kind the decoders take, made here rather than taken
from elsewhere: PNG of every colour type and bit depth, plain and interlaced,
with transparency chunks; JPEG baseline, progressive, grey, CMYK and 4:4:4;
TIFF of every layout the decoder converts itself (grey, palette, RGB with and
without alpha, CMYK, at 1 to 16 bits, in strips or tiles, interleaved or in
planes), and the compressed and YCbCr ones it leaves to libtiff; WebP. PNG and
the uncompressed TIFF need the standard library only; the others need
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


def tiff(width, height, tags, blocks):
    """A little-endian TIFF of uncompressed strips, or tiles when `tags` gives
    a tile width; `tags` maps a tag to its type (3 short, 4 long) and values."""
    out = bytearray(b"II*\0\0\0\0\0")
    offsets = []
    for block in blocks:
        offsets.append(len(out))
        out += block + b"\0" * (len(block) & 1)
    tiled = 322 in tags
    tags = dict(tags)
    tags[256], tags[257] = (4, [width]), (4, [height])
    tags[324 if tiled else 273] = (4, offsets)
    tags[325 if tiled else 279] = (4, [len(b) for b in blocks])
    entries = []
    for tag, (kind, values) in sorted(tags.items()):
        data = struct.pack("<%d%s" % (len(values), "H" if kind == 3 else "I"), *values)
        if len(data) > 4:
            at = len(out)
            out += data + b"\0" * (len(data) & 1)
            data = struct.pack("<I", at)
        entries.append(struct.pack("<HHI", tag, kind, len(values)) + data.ljust(4, b"\0"))
    out[4:8] = struct.pack("<I", len(out))
    out += struct.pack("<H", len(entries)) + b"".join(entries) + b"\0\0\0\0"
    return bytes(out)


def tiff_samples(width, height, channels, depth, channel=None):
    """Rows of a gradient packed at `depth`, every channel or just one."""
    levels = 1 << depth
    pick = range(channels) if channel is None else [channel]
    rows = []
    for y in range(height):
        samples = [(x * 5 + y * 3 + c * 7) % levels for x in range(width) for c in pick]
        rows.append(struct.pack("<%dH" % len(samples), *samples) if depth == 16 else pack_row(samples, depth))
    return rows


def tiff_seeds():
    w, h = 23, 13
    short, long = 3, 4

    def strips(photometric, channels, depth, per_strip=h, extra=None):
        tags = {262: (short, [photometric]), 258: (short, [depth] * channels),
                277: (short, [channels]), 278: (long, [per_strip])}
        tags.update(extra or {})
        rows = tiff_samples(w, h, channels, depth)
        return tiff(w, h, tags, [b"".join(rows[y:y + per_strip]) for y in range(0, h, per_strip)])

    yield "white-is-zero-1bit.tif", strips(0, 1, 1)
    yield "grey-2bit.tif", strips(1, 1, 2, per_strip=4)
    yield "grey-16bit.tif", strips(1, 1, 16, per_strip=5)
    yield "palette-4bit.tif", strips(3, 1, 4, extra={320: (short, [i * 4369 for i in range(16)] +
                                                           [65535 - i * 4369 for i in range(16)] +
                                                           [(i * 9000) & 0xFFFF for i in range(16)])})
    yield "rgba-associated.tif", strips(2, 4, 8, extra={338: (short, [1])})
    yield "rgba-16bit.tif", strips(2, 4, 16, per_strip=6, extra={338: (short, [2])})
    yield "cmyk.tif", strips(5, 4, 8)
    yield "cmyk-16bit.tif", strips(5, 4, 16)
    rgb = {262: (short, [2]), 258: (short, [8] * 3), 277: (short, [3])}
    planes = [b"".join(tiff_samples(w, h, 3, 8, channel=c)) for c in range(3)]
    yield "planar.tif", tiff(w, h, {**rgb, 278: (long, [h]), 284: (short, [2])}, planes)
    rows = tiff_samples(w, h, 3, 8)
    tiles = [b"".join(rows[y][tx * 3:(tx + 16) * 3].ljust(48, b"\0") if y < h else bytes(48)
                      for y in range(ty, ty + 16))
             for ty in range(0, h, 16) for tx in range(0, w, 16)]
    yield "tiled.tif", tiff(w, h, {**rgb, 322: (long, [16]), 323: (long, [16])}, tiles)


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
    yield "group4.tif", save(rgb.convert("1"), "TIFF", compression="group4")
    try:
        yield "jpeg-ycbcr.tif", save(rgb, "TIFF", compression="jpeg")
    except OSError:
        print("PIL's libtiff without JPEG: the YCbCr TIFF seed skipped", file=sys.stderr)
    try:
        yield "lossy.webp", save(rgb, "WEBP", quality=70)
        yield "lossless.webp", save(rgb.convert("RGBA"), "WEBP", lossless=True)
    except (KeyError, OSError):
        print("PIL without WebP: WebP seeds skipped", file=sys.stderr)



def seeds():
    """Name and bytes of every seed."""
    yield from png_seeds()
    yield from tiff_seeds()
    yield from pil_seeds()
