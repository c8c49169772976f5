#!/usr/bin/env python3
"""Draws the eight membrane textures into Data/Textures.

A membrane's fan samples its texture on a circle: the cell's centre at the texture's centre, the
rim on the circle of radius 0.5 around it. So each texture is a radial picture, pale and clear
inside and strongest at the rim; the damaged form is darker and torn by holes. Greyscale, since
the membrane's tint gives the colour. Run from the repository's root; needs only Python 3.
"""
import math
import struct
import zlib

SIZE = 128


def png(path, pixels):
    """Writes RGBA rows (lists of 4-tuples of 0..255) as an 8-bit RGBA PNG."""
    raw = b"".join(b"\0" + bytes(channel for pixel in row for channel in pixel) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                  + chunk(b"IEND", b""))


def noise(x, y, seed):
    """A repeatable value in 0..1 for a cell of the texture."""
    value = math.sin(x * 12.9898 + y * 78.233 + seed * 37.719) * 43758.5453
    return value - math.floor(value)


def clamp(value):
    return max(0, min(255, int(round(value * 255))))


def draw(shade, damaged, seed):
    """shade(radius 0..1 at the rim, angle) gives (brightness, alpha)."""
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            u = (x + 0.5) / SIZE - 0.5
            v = (y + 0.5) / SIZE - 0.5
            radius = min(1.0, math.hypot(u, v) * 2.0)
            angle = math.atan2(v, u)
            brightness, alpha = shade(radius, angle)
            if damaged:
                brightness *= 0.55 + 0.25 * noise(x // 4, y // 4, seed)
                if noise(x // 6, y // 6, seed + 1) > 0.8:
                    alpha *= 0.25
            row.append((clamp(brightness), clamp(brightness), clamp(brightness), clamp(alpha)))
        rows.append(row)
    return rows


def fresnel(radius, angle):
    return 0.85 + 0.15 * radius, 0.15 + 0.85 * radius ** 3


def cell_wall(radius, angle):
    band = max(0.0, (radius - 0.7) / 0.3)
    return 0.75 + 0.25 * band, 0.35 + 0.65 * band


def chitin(radius, angle):
    plates = 0.5 + 0.5 * math.cos(angle * 12.0)
    band = max(0.0, (radius - 0.65) / 0.35)
    return 0.6 + 0.3 * band * (0.6 + 0.4 * plates), 0.4 + 0.6 * band


def double_membrane(radius, angle):
    rings = max(math.exp(-((radius - 0.8) / 0.06) ** 2), math.exp(-((radius - 0.97) / 0.05) ** 2))
    return 0.8 + 0.2 * rings, 0.15 + 0.85 * max(rings, radius ** 4)


LOOKS = [
    ("FresnelGradient", fresnel),
    ("CellWallGradient", cell_wall),
    ("ChitinCellWallGradient", chitin),
    ("DoubleCellMembrane", double_membrane),
]

for seed, (name, shade) in enumerate(LOOKS):
    png("Data/Textures/%s.png" % name, draw(shade, False, seed))
    png("Data/Textures/%sDamaged.png" % name, draw(shade, True, seed))
