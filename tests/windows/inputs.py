#!/usr/bin/python3
"""Writes the files both programs must mark alike into the folder given.

Pictures in every form the decoders take (PNG colour types and depths, JPEG
sampling, progressive, grey and CMYK, TIFF and WebP content under a picture
name), at sizes with odd edges so that every vector kernel meets its tails,
and PDFs in the forms found in the wild: plain, object streams, linearized,
saved again incrementally, and encrypted with RC4 and AES.
Needs python3-pil, python3-numpy, python3-reportlab and qpdf.
"""
import io
import os
import subprocess
import sys

import numpy
from PIL import Image
from reportlab.lib.pagesizes import A4, landscape
from reportlab.lib.utils import ImageReader
from reportlab.pdfgen import canvas


def noise(width, height, channels, seed, depth=8):
    rng = numpy.random.default_rng(seed)
    # Smooth gradients with noise on top, like a photo, not pure noise.
    y, x = numpy.mgrid[0:height, 0:width]
    top = (1 << depth) - 1
    base = (x * 3 + y * 5) % (top + 1)
    shape = (height, width, channels) if channels > 1 else (height, width)
    values = rng.integers(0, top // 8 + 1, size=shape)
    if channels > 1:
        base = base[..., None] + numpy.arange(channels) * (top // 4)
    return ((base + values) % (top + 1)).astype(numpy.uint16 if depth == 16 else numpy.uint8)


def pictures(out):
    sizes = [(333, 217), (97, 33)]  # the second smaller than the marker box
    for w, h in sizes:
        tag = f"{w}x{h}"
        Image.fromarray(noise(w, h, 3, 1)).save(f"{out}/rgb-{tag}.png")
        Image.fromarray(noise(w, h, 4, 2), "RGBA").save(f"{out}/rgba-{tag}.png")
        Image.fromarray(noise(w, h, 1, 3)).save(f"{out}/grey-{tag}.png")
        Image.fromarray(noise(w, h, 2, 4)[..., 0]).convert("LA").save(f"{out}/grey-alpha-{tag}.png")
        Image.fromarray(noise(w, h, 3, 5)).save(f"{out}/rgb-{tag}.jpg", quality=90)
    w, h = 333, 217
    Image.fromarray(noise(w, h, 1, 6, 16)).save(f"{out}/grey16.png")
    palette = Image.fromarray(noise(w, h, 3, 7)).quantize(64)
    palette.save(f"{out}/palette.png", transparency=3)
    photo = Image.fromarray(noise(w, h, 3, 8))
    photo.save(f"{out}/progressive.jpeg", quality=85, progressive=True)
    photo.save(f"{out}/sampled-444.jpg", quality=95, subsampling=0)
    photo.save(f"{out}/sampled-422.JPG", quality=75, subsampling=1)
    photo.convert("L").save(f"{out}/grey.jpg", quality=80)
    photo.convert("CMYK").save(f"{out}/cmyk.jpg", quality=80)
    # The format comes from the content, never the name.
    photo.save(f"{out}/tiff-lzw.jpg", format="TIFF", compression="tiff_lzw")
    photo.save(f"{out}/webp.png", format="WEBP", lossless=True)
    photo.save(f"{out}/png-named.jpg", format="PNG")


def document(path):
    c = canvas.Canvas(path, pagesize=A4, invariant=1)
    buffer = io.BytesIO()
    Image.fromarray(noise(120, 80, 3, 9)).save(buffer, format="JPEG", quality=80)
    photo = ImageReader(buffer)
    for page in range(1, 6):
        if page == 4:
            c.setPageSize(landscape(A4))
        c.setFont("Helvetica", 14)
        for line in range(30):
            c.drawString(60, 780 - line * 22, f"Page {page}, line {line + 1}: the quick brown fox")
        if page % 2:
            c.drawImage(photo, 300, 300, 200, 133)
        if page == 3:
            c.setPageRotation(90)
        c.showPage()
    c.save()


def pdfs(out):
    plain = f"{out}/plain.pdf"
    document(plain)

    def qpdf(name, *args):
        subprocess.run(["qpdf", *args, plain, f"{out}/{name}"], check=True)

    qpdf("object-streams.pdf", "--object-streams=generate")
    qpdf("linearized.pdf", "--linearize")
    qpdf("rc4.pdf", "--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--")
    qpdf("aes-128.pdf", "--encrypt", "", "owner", "128", "--use-aes=y", "--")
    qpdf("aes-256.pdf", "--encrypt", "", "owner", "256", "--")
    # Saved again: a second revision appended after the first.
    with open(plain, "rb") as f:
        first = f.read()
    start = int(first.rsplit(b"startxref", 1)[1].split()[0])
    size = int(first.split(b"/Size", 1)[1].split()[0].strip(b"/>"))
    body = b"<< /Title (Saved twice) /Producer (an editor) >>"
    update = b"\n%d 0 obj\n%s\nendobj\n" % (size, body)
    offset = len(first) + 1
    table = b"xref\n%d 1\n%010d 00000 n \n" % (size, offset)
    root = first.split(b"/Root", 1)[1].split(b"R", 1)[0] + b"R"
    trailer = b"trailer\n<< /Size %d /Root%s /Info %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        size + 1, root, size, start, len(first) + len(update))
    with open(f"{out}/incremental.pdf", "wb") as f:
        f.write(first + update + table + trailer)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures(out)
    pdfs(out)


if __name__ == "__main__":
    main()
