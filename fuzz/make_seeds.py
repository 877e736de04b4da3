#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into DIR/<target>/, all made here from
nothing but this script (and qpdf, when present, for an encrypted PDF), so
that no sample file of anyone else is needed. Usage: make_seeds.py DIR"""
import base64
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import make_image_seeds


def pdf_file(objects, trailer=b"/Root 1 0 R", version=b"1.4"):
    """A file with a classic table for objects 1..n (bodies without "obj")."""
    out = bytearray(b"%PDF-" + version + b"\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for num, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (num, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d %s >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, trailer, xref)
    return bytes(out)


def stream(data, extra=b""):
    return b"<< /Length %d %s >>\nstream\n%s\nendstream" % (len(data), extra, data)


def pages(contents, page_extra=b""):
    """Catalog, page tree and one page per content stream."""
    kids = b" ".join(b"%d 0 R" % (3 + 2 * i) for i in range(len(contents)))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d /MediaBox [0 0 612 792] >>" % (kids, len(contents))]
    for i, c in enumerate(contents):
        objects.append(b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R %s >>" % (4 + 2 * i, page_extra))
        objects.append(c)
    return objects


def with_object_streams(objects):
    """Objects after the first two packed into an object stream, indexed by a
    cross-reference stream with a PNG predictor."""
    packed = list(range(2, len(objects) + 1))
    packed = [n for n in packed if b"stream" not in objects[n - 1]]
    header, body = b"", b""
    for n in packed:
        header += b"%d %d " % (n, len(body))
        body += objects[n - 1] + b"\n"
    objstm_num = len(objects) + 1
    data = zlib.compress(header + body)
    all_objects = objects + [stream(data, b"/Type /ObjStm /N %d /First %d /Filter /FlateDecode" %
                                    (len(packed), len(header)))]
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num, body_ in enumerate(all_objects, 1):
        if num in packed:
            continue
        offsets[num] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (num, body_)
    xref_num = len(all_objects) + 1
    offsets[xref_num] = len(out)
    rows = [b"\x00\x00\x00\x00\xff\xff"]
    for num in range(1, xref_num + 1):
        if num in packed:
            rows.append(b"\x02" + struct.pack(">I", objstm_num)[1:] + struct.pack(">H", packed.index(num)))
        else:
            rows.append(b"\x01" + struct.pack(">I", offsets[num])[1:] + b"\x00\x00")
    # PNG "Up" rows: each row the difference to the one above.
    raw, prev = b"", bytes(6)
    for row in rows:
        raw += b"\x02" + bytes((a - b) & 0xFF for a, b in zip(row, prev))
        prev = row
    data = zlib.compress(raw)
    out += b"%d 0 obj\n%s\nendobj\n" % (xref_num, stream(
        data, b"/Type /XRef /Size %d /W [1 3 2] /Root 1 0 R /Filter /FlateDecode "
              b"/DecodeParms << /Predictor 12 /Columns 6 >>" % (xref_num + 1)))
    out += b"startxref\n%d\n%%%%EOF\n" % offsets[xref_num]
    return bytes(out)


def incremental(base):
    """An update that replaces the first page's content."""
    prev = int(re.search(rb"startxref\n(\d+)", base).group(1))
    out = bytearray(base)
    at = len(out)
    out += b"4 0 obj\n%s\nendobj\n" % stream(b"0 0 1 rg 10 10 50 50 re f")
    xref = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n4 1\n%010d 00000 n \n" % at
    out += b"trailer\n<< /Size 6 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (prev, xref)
    return bytes(out)


def lzw_encode(data):
    """LZW with early change (PDF's default), 9 to 12-bit codes."""
    table = {bytes([i]): i for i in range(256)}
    bits, width, out, nbits = 0, 9, [], 0
    def put(code):
        nonlocal bits, nbits
        bits = (bits << width) | code
        nbits += width
        while nbits >= 8:
            nbits -= 8
            out.append((bits >> nbits) & 0xFF)
    put(256)
    w = b""
    nxt = 258
    for c in data:
        wc = w + bytes([c])
        if wc in table:
            w = wc
            continue
        put(table[w])
        table[wc] = nxt
        nxt += 1
        if nxt + 1 > (1 << width) and width < 12:
            width += 1
        if nxt >= 4094:
            put(256)
            table = {bytes([i]): i for i in range(256)}
            nxt, width = 258, 9
        w = bytes([c])
    if w:
        put(table[w])
    put(257)
    if nbits:
        out.append((bits << (8 - nbits)) & 0xFF)
    return bytes(out)


def run_length(data):
    out = bytearray()
    i = 0
    while i < len(data):
        j = i
        while j < len(data) and j - i < 128 and data[j] == data[i]:
            j += 1
        if j - i > 1:
            out += bytes([257 - (j - i), data[i]])
        else:
            out += bytes([0, data[i]])
        i = j
    return bytes(out + b"\x80")


def truetype():
    """A TrueType font with the glyphs .notdef and a square for 'A'."""
    square = struct.pack(">hhhhh", 1, 0, 0, 500, 700) + struct.pack(">H", 3) + b"\x00\x00" + \
        bytes([0x01] * 4) + struct.pack(">hhhh", 0, 500, 0, -500) + struct.pack(">hhhh", 0, 700, 0, -700)
    glyf = square + b"\x00" * (len(square) % 2)
    tables = {
        b"head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0, 1000, 0, 0,
                             0, 0, 500, 700, 0, 8, 2, 0, 0),
        b"hhea": struct.pack(">IhhhHhhhhhhhhhhhH", 0x10000, 800, -200, 0, 600, 0, 0, 500, 1, 0, 0,
                             0, 0, 0, 0, 0, 2),
        b"maxp": struct.pack(">IHHHHHHHHHHHHHH", 0x10000, 2, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0),
        b"hmtx": struct.pack(">HhHh", 500, 0, 600, 0),
        b"loca": struct.pack(">HHH", 0, 0, len(glyf) // 2),
        b"glyf": glyf,
        b"cmap": struct.pack(">HHHHI", 0, 1, 3, 1, 12) + struct.pack(
            ">HHHHHHHHHHHHhhHH", 4, 32, 0, 4, 4, 1, 0, 0x41, 0xFFFF, 0, 0x41, 0xFFFF, -0x40, 1, 0, 0),
        b"OS/2": struct.pack(">HhHHH", 0, 500, 400, 5, 0) + bytes(68),
        b"post": struct.pack(">IIhhIIIII", 0x30000, 0, -100, 50, 0, 0, 0, 0, 0),
    }
    tags = sorted(tables)
    out = struct.pack(">IHHHH", 0x10000, len(tags), 128, 3, len(tags) * 16 - 128)
    offset = 12 + 16 * len(tags)
    body = b""
    for tag in tags:
        data = tables[tag]
        out += tag + struct.pack(">III", sum(struct.unpack(">%dI" % ((len(data) + 3) // 4),
                                                            data + bytes(-len(data) % 4))) & 0xFFFFFFFF,
                                 offset + len(body), len(data))
        body += data + bytes(-len(data) % 4)
    return out + body


def encrypted_parts(plain):
    """/Encrypt dictionaries and /IDs that open with the empty password, as
    qpdf writes them; nothing when qpdf is missing."""
    if not shutil.which("qpdf"):
        return []
    parts = []
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.pdf")
        with open(src, "wb") as f:
            f.write(plain)
        for key in (["40"], ["128", "--use-aes=n"], ["128", "--use-aes=y"], ["256"]):
            dst = os.path.join(tmp, "out.pdf")
            subprocess.run(["qpdf", "--static-id", "--allow-weak-crypto", "--object-streams=disable", "--encrypt", "", "", *key,
                            "--", src, dst], check=True)
            with open(dst, "rb") as f:
                data = f.read()
            parts.append(data)
    return parts


def main():
    root = sys.argv[1]
    seeds = {}
    text = b"BT /F1 24 Tf 72 720 Td (Hello) Tj ET 0 0 1 rg 72 72 200 100 re f"
    plain = pdf_file(pages([stream(text)]))
    seeds["pdf"] = {
        "plain.pdf": plain,
        "flate.pdf": pdf_file(pages([stream(zlib.compress(text), b"/Filter /FlateDecode"),
                                     stream(b"q Q")], b"/Rotate 90")),
        "objstm.pdf": with_object_streams(pages([stream(text)])),
        "update.pdf": incremental(pdf_file(pages([stream(text)]))),
        "filters.pdf": pdf_file(pages([
            stream(base64.a85encode(zlib.compress(text), adobe=True)[2:],
                   b"/Filter [/ASCII85Decode /FlateDecode]"),
            stream(lzw_encode(text) .hex().encode() + b">", b"/Filter [/AHx /LZW]"),
            stream(run_length(text), b"/Filter /RunLengthDecode")])),
        "no-xref.pdf": plain[:plain.index(b"xref")] + b"trailer\n<< /Root 1 0 R >>\n%%EOF\n",
    }
    for i, data in enumerate(encrypted_parts(plain)):
        seeds["pdf"]["encrypted-%d.pdf" % i] = data
    # The security target: /Encrypt, /ID and an object, as in those files.
    seeds["security"] = {}
    for i, data in enumerate(encrypted_parts(plain)):
        enc = re.search(rb"/Encrypt (\d+) 0 R", data).group(1)
        body = re.search(rb"\n" + enc + rb" 0 obj\n?(.*?)endobj", data, re.S).group(1)
        ident = re.search(rb"/ID\s*(\[.*?\])", data, re.S).group(1)
        obj = re.search(rb"\n\d+ 0 obj\n?(<<.*?>>)\s*stream\r?\n(.*?)endstream", data, re.S)
        seeds["security"]["qpdf-%d" % i] = body + b" " + ident + b" " + obj.group(1) + obj.group(2)
    seeds["security"]["rc4-40"] = (b"<< /Filter /Standard /V 1 /R 2 /P -4 /O <%s> /U <%s> >> [<00><00>] (x)" %
                                   (b"00" * 32, b"00" * 32))
    seeds["filter_flate"] = {"text": zlib.compress(text), "raw": zlib.compress(text)[2:-4],
                             "cut": zlib.compress(text * 20)[:-9]}
    seeds["filter_lzw"] = {"early": b"\x01" + lzw_encode(text * 3), "late": b"\x00" + text}
    seeds["filter_ascii_hex"] = {"text": text.hex().encode() + b">", "odd": b"4 1 4>"}
    seeds["filter_ascii85"] = {"text": base64.a85encode(text, adobe=True)[2:], "z": b"zz!!~>"}
    seeds["filter_run_length"] = {"text": run_length(text + bytes(40) + text)}
    # Predictor, colours, bits per component, columns (two bytes), flags; then rows.
    seeds["filter_predictor"] = {"png-up": bytes([4, 1, 8, 4, 0, 0]) + b"\x02\x01\x02\x03\x04" * 4,
                                 "tiff": bytes([1, 3, 8, 2, 0, 0]) + bytes(range(36)),
                                 "png-paeth": bytes([7, 1, 16, 3, 0, 0]) + b"\x04" + bytes(range(6)) * 3}
    seeds["font"] = {"square.ttf": truetype()}
    seeds["image"] = dict(make_image_seeds.seeds())
    seeds["tasks"] = {
        "tasks.txt": b"# Name | SrcDir | DestDir | Text | Opacity\nScans | in | out | CONFIDENTIAL | 0.5\n",
        "odd.txt": b"\xef\xbb\xbfa | b | c | d \xe2\x80\x94 %p/%P | 1.0\r\nnot a task\n\tx|y|z|w|.1e1\n",
    }
    for target, files in seeds.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
