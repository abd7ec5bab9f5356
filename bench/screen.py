"""Reads the text on this system's screen back from a picture: forth-svga
with VGA_MEMORY_FILE keeps its framebuffer in a file (one byte a pixel),
and every character is an 8x8 glyph of console/font.txt drawn in one
colour over whatever lies below. The benchmark learns a workload's result
from it, as from a peer's standard output."""
import os
import re

FONT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "console", "font.txt")


def glyphs():
    """{8 row bytes: character}, from the font's "0xNN name" blocks."""
    table = {}
    with open(FONT) as f:
        lines = f.read().splitlines()
    i = 0
    while i < len(lines):
        m = re.match(r"0x([0-9a-fA-F]{2})\b", lines[i])
        if m and i + 8 < len(lines) + 1:
            rows = lines[i + 1:i + 9]
            key = bytes(int("".join("1" if c == "#" else "0" for c in r[:8]), 2) for r in rows)
            code = int(m.group(1), 16)
            if 32 < code < 127 and key not in table:
                table[key] = chr(code)
            i += 9
        else:
            i += 1
    return table


GLYPHS = None


def text(pixels, width, height):
    """The screen's text, a line per row of cells: each cell whose set pixels
    (those not of the background's colour, the commonest one) form a glyph
    of the font is that character, any other cell a space."""
    global GLYPHS
    if GLYPHS is None:
        GLYPHS = glyphs()
    counts = [0] * 256
    for v in pixels[::97]:
        counts[v] += 1
    bg = counts.index(max(counts))
    out = []
    for cy in range(height // 8):
        row = []
        for cx in range(width // 8):
            key = bytes(sum(0x80 >> x for x in range(8) if pixels[(cy * 8 + y) * width + cx * 8 + x] != bg)
                        for y in range(8))
            row.append(GLYPHS.get(key, " "))
        out.append("".join(row).rstrip())
    return "\n".join(out)


def read(path, width=640, height=480):
    """The text of the picture in `path`, or None while it is not that size."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if len(data) != width * height:
        return None
    return text(data, width, height)
