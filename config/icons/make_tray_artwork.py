#!/usr/bin/env python3
"""Draws the menu-bar artwork: tray-idle.png (the resting glyph, 72x44) and
tray-strip.png (22 animation frames of 72x44 side by side, 1584x44).

Standard library only; run it from anywhere to regenerate both files beside
this script. Shapes are sampled 4x4 per pixel for smooth edges.
"""
import math
import os
import struct
import zlib

FRAME_W, FRAME_H = 72, 44
FRAMES = 22
SUB = 4  # samples per pixel along each axis

# Mid-grey reads on light and on dark panels alike.
GLYPH_GREY = (128, 128, 128)
WHITE = (255, 255, 255)
BLUE = ((37, 99, 235), (14, 165, 233))
VIOLET = ((109, 40, 217), (192, 87, 245))

MARK_X = (20, 28, 36, 44, 52)  # centres of the five marks
MID_Y = 22


def write_png(path, width, height, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def stroke(points, width):
    """Inside test of a polyline drawn with round ends and joints."""
    half = width / 2
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    box = (min(xs) - half, max(xs) + half, min(ys) - half, max(ys) + half)
    segments = list(zip(points, points[1:])) or [(points[0], points[0])]

    def inside(x, y):
        if not (box[0] <= x <= box[1] and box[2] <= y <= box[3]):
            return False
        return any(segment_distance(x, y, a[0], a[1], b[0], b[1]) <= half for a, b in segments)

    return inside


def bar(x, height, width=4.4):
    """An upright bar with round caps, centred on the middle line."""
    top = MID_Y - max(height - width, 0) / 2
    return stroke([(x, top), (x, 2 * MID_Y - top)], width)


def dot(x, radius=2.8):
    return lambda px, py: math.hypot(px - x, py - MID_Y) <= radius


def pill(px, py):
    """The rounded pill filling the frame, 68x36 with round ends."""
    left, right, top, bottom = 2.0, 70.0, 4.0, 40.0
    r = (bottom - top) / 2
    cx = min(max(px, left + r), right - r)
    return math.hypot(px - cx, py - (top + r)) <= r


def gradient(colours, x):
    t = max(0.0, min(1.0, (x - 2) / 68))
    return tuple(a + (b - a) * t for a, b in zip(*colours))


def render(width, height, colour_at):
    """colour_at(x, y) -> (r, g, b) or None; returns RGBA bytes, straight alpha."""
    out = bytearray(width * height * 4)
    step = 1 / SUB
    for y in range(height):
        for x in range(width):
            acc = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    c = colour_at(x + (sx + 0.5) * step, y + (sy + 0.5) * step)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            acc[i] += c[i]
            i = (y * width + x) * 4
            if covered:
                out[i:i + 3] = bytes(round(v / covered) for v in acc)
                out[i + 3] = round(255 * covered / (SUB * SUB))
    return out


def glyph():
    """The wave mark: a tall rounded peak, a smaller wave, a short upright bar."""
    base = 33.0
    wave = []
    for i in range(81):
        x = 9 + i * 0.5
        if x <= 29:
            y = base - 24 * math.sin(math.pi * (x - 9) / 20)
        else:
            y = base - 11 * math.sin(math.pi * (x - 29) / 20)
        wave.append((x, y))
    shapes = [stroke(wave, 5.0), stroke([(59, 23), (59, base)], 5.0)]
    return render(FRAME_W, FRAME_H,
                  lambda x, y: GLYPH_GREY if any(s(x, y) for s in shapes) else None)


def listening_heights(step, phase):
    """Five bar heights, taller and livelier from one loudness step to the next."""
    envelope = (0.55, 0.8, 1.0, 0.8, 0.55)
    wobble = ((0.0, 0.12, -0.08, 0.1, -0.05),
              (0.1, -0.06, 0.06, -0.1, 0.08),
              (-0.08, 0.05, 0.1, 0.04, 0.12))
    tallest = 9 + 5 * step
    # Kept inside the pill's 36 px with a margin.
    return [min(30.0, max(6.0, tallest * e * (1 + 0.5 * step * w))) for e, w in zip(envelope, wobble[phase])]


def busy_heights(position):
    """A wave running across the five bars, one of six positions."""
    return [8 + 14 * (0.5 + 0.5 * math.cos(2 * math.pi * (i / 5 - position / 6))) for i in range(5)]


def frame(k):
    if k <= 2:
        colours, marks = BLUE, [dot(x) for x in MARK_X]
    elif k <= 14:
        step, phase = divmod(k - 3, 3)
        colours = BLUE
        marks = [bar(x, h) for x, h in zip(MARK_X, listening_heights(step + 1, phase))]
    elif k <= 20:
        colours = VIOLET
        marks = [bar(x, h) for x, h in zip(MARK_X, busy_heights(k - 15))]
    else:
        colours, marks = BLUE, [stroke([(25, 22.5), (32.5, 30), (47, 14)], 4.4)]

    def colour_at(x, y):
        if not pill(x, y):
            return None
        if any(m(x, y) for m in marks):
            return WHITE
        return gradient(colours, x)

    return render(FRAME_W, FRAME_H, colour_at)


def strip():
    frames = [frame(k) for k in range(FRAMES)]
    row = FRAME_W * 4
    out = bytearray()
    for y in range(FRAME_H):
        for f in frames:
            out += f[y * row:(y + 1) * row]
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "tray-idle.png"), FRAME_W, FRAME_H, glyph())
    write_png(os.path.join(here, "tray-strip.png"), FRAME_W * FRAMES, FRAME_H, strip())


if __name__ == "__main__":
    main()
