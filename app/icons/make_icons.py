#!/usr/bin/env python3
"""Draws Tamzel's icons and writes them beside this script.

icon107-32.png and icon107-16.png are the large icon, icon108-16.png the small
one: 16-colour indexed PNGs on the classic 16-colour palette. tamzel.svg is the
32 x 32 art as scalable pixels. The pictures are a white eighth note over a
waveform, on a navy tile. Run it again after changing the art:

    python3 app/icons/make_icons.py
"""

import math
import os
import struct
import zlib

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, TEAL, SILVER, GREY, YELLOW, AQUA, WHITE = 0, 4, 6, 7, 8, 11, 14, 15


class Canvas:
    def __init__(self, size, fill):
        self.size = size
        self.pixels = [[fill] * size for _ in range(size)]

    def set(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, colour)

    def line(self, x0, y0, x1, y1, colour):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, colour)
            if (x0, y0) == (x1, y1):
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def ellipse(self, cx, cy, rx, ry, tilt, colour):
        # A note head: an ellipse tilted upwards to the right.
        c, s = math.cos(tilt), math.sin(tilt)
        for y in range(self.size):
            for x in range(self.size):
                u, v = x + 0.5 - cx, y + 0.5 - cy
                a, b = u * c + v * s, -u * s + v * c
                if (a / rx) ** 2 + (b / ry) ** 2 <= 1.0:
                    self.set(x, y, colour)


def tile(size):
    canvas = Canvas(size, NAVY)
    last = size - 1
    canvas.rect(0, 0, last, 0, BLACK)
    canvas.rect(0, last, last, last, BLACK)
    canvas.rect(0, 0, 0, last, BLACK)
    canvas.rect(last, 0, last, last, BLACK)
    return canvas


def waveform(canvas, top, height, colour):
    # One and a half periods of a sine across the tile, inside the border.
    size = canvas.size
    points = []
    for x in range(1, size - 1):
        phase = (x - 1) / (size - 3) * 3 * math.pi
        points.append((x, round(top + height / 2 - math.sin(phase) * (height / 2))))
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        canvas.line(x0, y0, x1, y1, colour)


def large():
    c = tile(32)
    waveform(c, 19, 9, AQUA)
    c.ellipse(11.5, 22.5, 4.6, 3.2, -0.45, WHITE)
    c.rect(15, 5, 16, 22, WHITE)                 # stem
    for i in range(6):                          # flag
        c.line(17, 5 + i, 21 + (i // 2), 9 + i, YELLOW)
    c.rect(15, 5, 16, 5, YELLOW)
    c.line(2, 2, 29, 2, TEAL)                   # a lit edge
    return c


def small():
    c = tile(16)
    waveform(c, 9, 5, AQUA)
    c.ellipse(5.5, 11.5, 2.6, 1.8, -0.45, WHITE)
    c.rect(7, 2, 7, 11, WHITE)
    c.line(8, 2, 10, 5, YELLOW)
    c.line(8, 3, 10, 6, YELLOW)
    return c


def small_108():
    # The small icon: the same picture with a silver edge, as title bars show it.
    c = small()
    c.line(1, 1, 14, 1, SILVER)
    return c


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, canvas):
    size = canvas.size
    rows = b""
    for row in canvas.pixels:
        packed = bytes((row[i] << 4) | row[i + 1] for i in range(0, size, 2))
        rows += b"\x00" + packed
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0))
    png += chunk(b"PLTE", bytes(v for rgb in PALETTE for v in rgb))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_svg(path, canvas):
    size = canvas.size
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
           f'viewBox="0 0 {size} {size}" shape-rendering="crispEdges">']
    for y, row in enumerate(canvas.pixels):
        x = 0
        while x < size:
            end = x
            while end < size and row[end] == row[x]:
                end += 1
            r, g, b = PALETTE[row[x]]
            out.append(f'<rect x="{x}" y="{y}" width="{end - x}" height="1" fill="#{r:02x}{g:02x}{b:02x}"/>')
            x = end
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "icon107-32.png"), large())
    write_png(os.path.join(here, "icon107-16.png"), small())
    write_png(os.path.join(here, "icon108-16.png"), small_108())
    write_svg(os.path.join(here, "tamzel.svg"), large())


if __name__ == "__main__":
    main()
