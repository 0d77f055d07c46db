#!/usr/bin/env python3
"""Draws the archive browser's two row images, a folder and a file, at 16, 24 and 32 pixels,
each size on its own pixel grid (one-pixel outlines at every size, not a small picture
enlarged), and writes them as folder.ico and file.ico beside this script (32-bit images with
alpha, and their masks). Run it after changing a drawing; the .ico files are kept in the
repository so that a build needs no Python."""
import os
import struct

SIZES = (16, 24, 32)

FOLDER_OUTLINE = (120, 88, 16)
FOLDER_LIGHT = (255, 236, 160)
FOLDER = (250, 200, 70)
FOLDER_SHADE = (214, 158, 40)
SHEET_OUTLINE = (96, 104, 120)
SHEET = (255, 255, 255)
CORNER = (208, 212, 220)
TEXT = (110, 140, 190)


class Canvas:
    def __init__(self, size):
        self.size = size
        self.pixels = [[None] * size for _ in range(size)]

    def fill(self, left, top, right, bottom, colour):
        """Fills the pixels left <= x < right, top <= y < bottom."""
        for y in range(max(top, 0), min(bottom, self.size)):
            for x in range(max(left, 0), min(right, self.size)):
                self.pixels[y][x] = colour

    def frame(self, left, top, right, bottom, colour):
        self.fill(left, top, right, top + 1, colour)
        self.fill(left, bottom - 1, right, bottom, colour)
        self.fill(left, top, left + 1, bottom, colour)
        self.fill(right - 1, top, right, bottom, colour)


def folder(size):
    c = Canvas(size)
    u = size / 16
    top = round(2 * u)
    tab_right = round(7 * u)
    body_top = top + max(2, round(2 * u))
    bottom = size - round(2 * u)
    # The tab, then the body over it.
    c.fill(0, top, tab_right + 1, body_top + 1, FOLDER_OUTLINE)
    c.fill(1, top + 1, tab_right, body_top + 1, FOLDER_LIGHT)
    c.fill(0, body_top, size, bottom, FOLDER)
    c.frame(0, body_top, size, bottom, FOLDER_OUTLINE)
    c.fill(1, body_top + 1, size - 1, body_top + 2, FOLDER_LIGHT)
    c.fill(1, body_top + 1, 2, bottom - 1, FOLDER_LIGHT)
    shade = max(1, round(u))
    c.fill(1, bottom - 1 - shade, size - 1, bottom - 1, FOLDER_SHADE)
    return c


def sheet(size):
    c = Canvas(size)
    u = size / 16
    left, right = round(2 * u), size - round(2 * u)
    top, bottom = 0, size - max(1, round(u))
    fold = max(4, round(4 * u))
    c.fill(left, top, right, bottom, SHEET)
    c.frame(left, top, right, bottom, SHEET_OUTLINE)
    # The folded corner: cut away above the diagonal, the fold below it.
    for i in range(fold):
        c.fill(right - fold + i + 1, top + i, right, top + i + 1, None)
        c.fill(right - fold + i, top + i, right - fold + i + 1, top + i + 1, SHEET_OUTLINE)
        c.fill(right - fold, top + i, right - fold + i, top + i + 1, CORNER)
    c.fill(right - fold, top + fold, right, top + fold + 1, SHEET_OUTLINE)
    c.fill(right - fold, top, right - fold + 1, top + fold, SHEET_OUTLINE)
    # Lines of text, every other pair of rows (of three pixels apart from 24 pixels on).
    step = max(2, round(2 * u))
    y = top + fold + step
    widths = (1.0, 0.85, 1.0, 0.55)
    n = 0
    while y + 1 < bottom - step // 2:
        inner = right - left - 2 * max(2, round(2 * u))
        w = max(2, round(inner * widths[n % len(widths)]))
        x0 = left + max(2, round(2 * u))
        c.fill(x0, y, x0 + w, y + max(1, round(u * 0.75)), TEXT)
        y += step
        n += 1
    return c


def dib(canvas):
    """The image of one size in an .ico: a BITMAPINFOHEADER, BGRA rows bottom-up, the AND mask."""
    size = canvas.size
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = bytearray()
    for row in reversed(canvas.pixels):
        for p in row:
            colours += bytes((p[2], p[1], p[0], 255)) if p else b"\0\0\0\0"
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(canvas.pixels):
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colours) + bytes(mask)


def write_ico(path, canvases):
    images = [dib(c) for c in canvases]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for c, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.size, c.size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(path, "wb") as f:
        f.write(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_ico(os.path.join(here, "folder.ico"), [folder(s) for s in SIZES])
    write_ico(os.path.join(here, "file.ico"), [sheet(s) for s in SIZES])


if __name__ == "__main__":
    main()
