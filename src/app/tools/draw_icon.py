#!/usr/bin/env python3
"""Draws Korvane's window icon, a 256 x 256 RGBA PNG: a dark rounded tile with the
USB trident in the product's green above a logic-analyzer trace of three packets.
Every shape is a signed distance field, so its edges are anti-aliased by their
distance to the pixel centre; no image library is needed. Run from src/app:
    python3 tools/draw_icon.py assets/korvane-icon.png
"""
import math
import struct
import sys
import zlib

SIZE = 256


def hex_rgb(text):
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (1, 3, 5))


TILE_TOP = hex_rgb("#1E2731")
TILE_BOTTOM = hex_rgb("#0B0E12")
TILE_EDGE = hex_rgb("#34404D")
GREEN = hex_rgb("#3EE09A")
GREEN_DEEP = hex_rgb("#189A60")
TRACE = hex_rgb("#EDF1F6")
GRID = hex_rgb("#2A323D")

# ---- distance fields (negative inside, in pixels) ----------------------------------


def round_box(px, py, cx, cy, hw, hh, r):
    qx = abs(px - cx) - hw + r
    qy = abs(py - cy) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def circle(px, py, cx, cy, r):
    return math.hypot(px - cx, py - cy) - r


def segment(px, py, ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - ax - t * dx, py - ay - t * dy) - width / 2.0


def polyline(px, py, points, width):
    return min(
        segment(px, py, *points[i], *points[i + 1], width) for i in range(len(points) - 1))


def polygon(px, py, points):
    d = (px - points[0][0])**2 + (py - points[0][1])**2
    sign = 1.0
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[i - 1]
        ex, ey = bx - ax, by - ay
        wx, wy = px - ax, py - ay
        t = min(max((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0), 1.0)
        d = min(d, (wx - ex * t)**2 + (wy - ey * t)**2)
        c1 = py >= ay
        c2 = py < by
        c3 = ex * wy > ey * wx
        if (c1 and c2 and c3) or (not c1 and not c2 and not c3):
            sign = -sign
    return sign * math.sqrt(d)


def coverage(distance):
    return min(max(0.5 - distance, 0.0), 1.0)


# ---- the mark -----------------------------------------------------------------------

TILE = (128.0, 128.0, 116.0, 116.0, 52.0)  # centre, half sizes, corner radius

# The trident: shaft, arrow head, round base, a left arm ending in a ball and a
# right arm ending in a square.
SHAFT_X = 128.0
STROKE = 12.0
HEAD = [(128.0, 30.0), (150.0, 68.0), (106.0, 68.0)]
SHAFT = [(SHAFT_X, 62.0), (SHAFT_X, 150.0)]
BASE = (SHAFT_X, 154.0, 15.0)
LEFT_ARM = [(SHAFT_X, 132.0), (86.0, 110.0), (86.0, 92.0)]
LEFT_BALL = (86.0, 86.0, 12.5)
RIGHT_ARM = [(SHAFT_X, 116.0), (170.0, 94.0), (170.0, 80.0)]
RIGHT_BOX = (170.0, 74.0, 11.5, 11.5, 2.5)

# The trace: idle low level with three packets of different lengths.
LOW, HIGH = 212.0, 190.0
TRACE_POINTS = [(40.0, LOW), (62.0, LOW), (62.0, HIGH), (78.0, HIGH), (78.0, LOW), (96.0, LOW),
                (96.0, HIGH), (146.0, HIGH), (146.0, LOW), (164.0, LOW), (164.0, HIGH),
                (190.0, HIGH), (190.0, LOW), (216.0, LOW)]
TRACE_WIDTH = 8.0


def over(dst, color, alpha):
    """Source-over of a straight colour with `alpha` onto a premultiplied pixel."""
    if alpha <= 0.0:
        return dst
    r, g, b, a = dst
    k = 1.0 - alpha
    return (color[0] * alpha + r * k, color[1] * alpha + g * k, color[2] * alpha + b * k,
            alpha + a * k)


def shade(px, py):
    tile_d = round_box(px, py, *TILE)
    tile = coverage(tile_d)
    if tile <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    t = (py - (TILE[1] - TILE[3])) / (2.0 * TILE[3])
    t = min(max(t, 0.0), 1.0)
    base = tuple(TILE_TOP[i] * (1.0 - t) + TILE_BOTTOM[i] * t for i in range(3))
    pixel = (0.0, 0.0, 0.0, 0.0)
    pixel = over(pixel, base, 1.0)
    # A hairline edge just inside the tile's outline.
    edge = coverage(abs(tile_d + 1.5) - 1.0)
    pixel = over(pixel, TILE_EDGE, 0.9 * edge)
    # Faint grid behind the trace, as on an analyzer's screen.
    for gx in (72.0, 128.0, 184.0):
        pixel = over(pixel, GRID, 0.8 * coverage(segment(px, py, gx, 180.0, gx, 222.0, 2.0)))

    trident = min(
        polygon(px, py, HEAD),
        polyline(px, py, SHAFT, STROKE),
        circle(px, py, *BASE),
        polyline(px, py, LEFT_ARM, STROKE),
        circle(px, py, *LEFT_BALL),
        polyline(px, py, RIGHT_ARM, STROKE),
        round_box(px, py, *RIGHT_BOX),
    )
    # A soft green glow under the mark, then the mark itself with a light top.
    glow = max(0.0, 1.0 - max(trident, 0.0) / 14.0)
    pixel = over(pixel, GREEN_DEEP, 0.22 * glow * glow)
    mark_t = min(max((py - 30.0) / 140.0, 0.0), 1.0)
    mark = tuple(GREEN[i] * (1.0 - 0.25 * mark_t) + GREEN_DEEP[i] * 0.25 * mark_t
                 for i in range(3))
    pixel = over(pixel, mark, coverage(trident))

    trace = polyline(px, py, TRACE_POINTS, TRACE_WIDTH)
    pixel = over(pixel, TRACE, coverage(trace))

    # Clip everything to the tile.
    r, g, b, a = pixel
    return (r * tile, g * tile, b * tile, a * tile)


def to_byte(v):
    return max(0, min(255, int(round(v * 255.0))))


def render():
    rows = []
    for y in range(SIZE):
        row = bytearray([0])  # filter type: none
        for x in range(SIZE):
            r, g, b, a = shade(x + 0.5, y + 0.5)
            if a > 0.0:
                r, g, b = r / a, g / a, b / a  # straight alpha in the file
            row += bytes((to_byte(r), to_byte(g), to_byte(b), to_byte(a)))
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: draw_icon.py <out.png>")
    with open(sys.argv[1], "wb") as out:
        out.write(png(render()))


if __name__ == "__main__":
    main()
