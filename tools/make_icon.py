#!/usr/bin/env python3
"""Draws the 64 x 64 window icon: a gold ring on the setup screen's dark blue
disc with a diagonal tail, written as raw RGBA bytes (256 bytes a row).
Usage: make_icon.py OUTPUT"""
import math
import sys

SIZE = 64
SAMPLES = 4  # per axis, for smooth edges
DARK = (0x0F, 0x11, 0x1A)
GOLD = (0xF2, 0xB4, 0x3C)
RIM = (0x3A, 0x6E, 0xD8)


def colour_at(x, y):
    """The colour and coverage of one sample point, centre at (32, 32)."""
    dx, dy = x - 32.0, y - 32.0
    r = math.hypot(dx, dy)
    # The tail: a bar from the ring's lower right outward.
    along = (dx + dy) / math.sqrt(2)
    across = abs(dx - dy) / math.sqrt(2)
    if 12.0 <= along <= 29.0 and across <= 3.2:
        return GOLD
    if r > 30.0:
        return None
    if 13.0 <= r <= 20.0:
        return GOLD
    if r >= 27.5:
        return RIM
    return DARK


def main():
    out = bytearray()
    for py in range(SIZE):
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if c is None:
                        continue
                    hits += 1
                    for k in range(3):
                        acc[k] += c[k]
            if hits == 0:
                out += bytes(4)
            else:
                out += bytes(int(round(a / hits)) for a in acc)
                out.append(int(round(255 * hits / (SAMPLES * SAMPLES))))
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
