"""What the virtual machine's display shows: QEMU's screendumps (PPM), the
mode's picture inside them, its text read back with the project's glyph font,
and the colours of the standard VGA default palette."""

import os

BLACK = (0, 0, 0)

# The standard VGA default palette, as 6-bit DAC levels.  0-15: the EGA
# colours; 16-31: a grey ramp; 32-247: nine rings of 24 hues (three
# brightnesses, three saturations each), from blue through magenta, red,
# yellow, green and cyan back towards blue; 248-255: black.
_EGA = [(0, 0, 0), (0, 0, 42), (0, 42, 0), (0, 42, 42), (42, 0, 0), (42, 0, 42), (42, 21, 0), (42, 42, 42),
        (21, 21, 21), (21, 21, 63), (21, 63, 21), (21, 63, 63), (63, 21, 21), (63, 21, 63), (63, 63, 21),
        (63, 63, 63)]
_GREYS = [0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63]
# Each ring's five levels, lowest to highest, and each hue's red, green and
# blue as indexes into them.
_RINGS = [(0, 16, 31, 47, 63), (31, 39, 47, 55, 63), (45, 49, 54, 58, 63),
          (0, 7, 14, 21, 28), (14, 17, 21, 24, 28), (20, 22, 24, 26, 28),
          (0, 4, 8, 12, 16), (8, 10, 12, 14, 16), (11, 12, 13, 15, 16)]
_HUE_RED = [0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0]
_HUE_GREEN = [0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 2, 1]
_HUE_BLUE = [4, 4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4]

VGA_DAC = (_EGA + [(g, g, g) for g in _GREYS] +
           [(ring[_HUE_RED[h]], ring[_HUE_GREEN[h]], ring[_HUE_BLUE[h]]) for ring in _RINGS for h in range(24)] +
           [(0, 0, 0)] * 8)
assert len(VGA_DAC) == 256


def vga_colour(index):
    """Palette entry `index` at 8 bits a component (the DAC's top bits repeated below)."""
    return tuple((c << 2) | (c >> 4) for c in VGA_DAC[index])


def same_colour(seen, expected, bits):
    """Whether two 8-bit colours agree in the top `bits` = (r, g, b) bits a component."""
    return all((s >> (8 - b)) == (e >> (8 - b)) for s, e, b in zip(seen, expected, bits))


def load_font(path):
    """The glyph font of console/font.txt: 8 row bytes -> character code."""
    glyphs, code, rows = {}, None, []
    for line in open(path):
        line = line.rstrip("\n")
        if line.startswith("0x"):
            code, rows = int(line.split()[0], 16), []
        elif code is not None and len(line) == 8 and set(line) <= {".", "#"}:
            rows.append(sum(0x80 >> i for i, ch in enumerate(line) if ch == "#"))
            if len(rows) == 8:
                glyphs.setdefault(tuple(rows), code)
                code = None
    return glyphs


class Dump:
    """One screendump: width, height and RGB bytes."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            data = f.read()
        fields, i = [], 0
        while len(fields) < 4:
            while data[i:i + 1].isspace():
                i += 1
            if data[i:i + 1] == b"#":
                i = data.index(b"\n", i)
                continue
            j = i
            while not data[j:j + 1].isspace():
                j += 1
            fields.append(data[i:j])
            i = j
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError(f"{path}: not an 8-bit PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.rgb = data[i + 1:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def row_bytes(self, y, x0, x1):
        return self.rgb[(y * self.width + x0) * 3:(y * self.width + x1) * 3]


class Picture:
    """A mode's width x height picture inside a dump: centred when the screen
    is larger, each pixel a square block of the largest whole size that fits
    (`scale`), its top left part when the screen is smaller. Coordinates and
    rows are the picture's own, one pixel a block."""

    def __init__(self, dump, width, height, font):
        self.dump, self.font = dump, font
        self.width, self.height = width, height
        self.scale = max(1, min(dump.width // width, dump.height // height))
        self.left = max(0, (dump.width - width * self.scale) // 2)
        self.top = max(0, (dump.height - height * self.scale) // 2)
        self.visible_width, self.visible_height = min(width, dump.width), min(height, dump.height)
        self.shown_width, self.shown_height = self.visible_width * self.scale, self.visible_height * self.scale

    def pixel(self, x, y):
        return self.dump.pixel(self.left + x * self.scale, self.top + y * self.scale)

    def rows(self):
        """The picture's visible pixel rows, as bytes."""
        s = self.scale
        rows = []
        for y in range(self.visible_height):
            row = self.dump.row_bytes(self.top + y * s, self.left, self.left + self.shown_width)
            rows.append(row if s == 1 else b"".join(row[3 * s * x:3 * s * x + 3] for x in range(self.visible_width)))
        return rows

    def blocks_are_whole(self):
        """Whether every pixel of the picture is shown as a uniform block of
        scale x scale."""
        s = self.scale
        for y in range(self.visible_height):
            first = self.dump.row_bytes(self.top + y * s, self.left, self.left + self.shown_width)
            if any(first[3 * x:3 * x + 3] != first[3 * s * (x // s):3 * s * (x // s) + 3]
                   for x in range(self.shown_width)):
                return False
            if any(self.dump.row_bytes(self.top + y * s + j, self.left, self.left + self.shown_width) != first
                   for j in range(1, s)):
                return False
        return True

    def is_filled(self, rgb, y0=0, y1=None):
        """Whether pixel rows y0 to y1 of the visible picture are all `rgb`."""
        line = bytes(rgb) * self.visible_width
        return all(r == line for r in self.rows()[y0:y1])

    def surroundings_are(self, rgb):
        """Whether everything of the screen outside the picture is `rgb`."""
        d = self.dump
        full, colour = bytes(rgb) * d.width, bytes(rgb)
        for y in range(d.height):
            row = d.row_bytes(y, 0, d.width)
            if y < self.top or y >= self.top + self.shown_height:
                if row != full:
                    return False
            elif (row[:self.left * 3] != colour * self.left or
                  row[(self.left + self.shown_width) * 3:] != colour * (d.width - self.left - self.shown_width)):
                return False
        return True

    def text_row(self, y):
        """The characters drawn in the 8-pixel band at picture row y: glyph
        pixels are black; blank cells read ' ', unknown ones '?'."""
        text = ""
        for column in range(self.visible_width // 8):
            rows = []
            for r in range(8):
                bits = 0
                for c in range(8):
                    if self.pixel(column * 8 + c, y + r) == BLACK:
                        bits |= 0x80 >> c
                rows.append(bits)
            text += " " if not any(rows) else chr(self.font.get(tuple(rows), ord("?")))
        return text.rstrip()


def font_path(source_dir):
    return os.path.join(source_dir, "console", "font.txt")


class ConsoleFont:
    """The font a virtual terminal draws in, as `console-probe font` gives
    it: each glyph's pixel rows as integers, the leftmost pixel the top bit."""

    def __init__(self, lines):
        self.width, self.height, count = (int(v) for v in lines[0].split())
        row_bytes = (self.width + 7) // 8
        self.glyphs = []
        for line in lines[1:1 + count]:
            data = bytes.fromhex(line)
            self.glyphs.append([int.from_bytes(data[r * row_bytes:(r + 1) * row_bytes], "big") >> (8 * row_bytes - self.width)
                                for r in range(self.height)])
        self._drawn = {}

    def drawn_rows(self, fg, bg):
        """Each glyph's pixel rows drawn in colours fg and bg (RGB bytes)."""
        if (fg, bg) not in self._drawn:
            self._drawn[fg, bg] = [[b"".join(fg if bits >> (self.width - 1 - x) & 1 else bg for x in range(self.width))
                                    for bits in glyph] for glyph in self.glyphs]
        return self._drawn[fg, bg]


class ConsoleText:
    """What a virtual terminal holds, as `console-probe screen` gives it: its
    rows of character codes and the cursor's cell."""

    def __init__(self, lines):
        self.rows, self.columns, self.cursor_x, self.cursor_y = (int(v) for v in lines[0].split())
        self.cells = [bytes.fromhex(line) for line in lines[1:1 + self.rows]]


def shows_console_text(dump, text, font):
    """Whether the dump shows exactly the terminal's text in its font from the
    top left corner, in one colour on black (the console's default colours;
    the colour is the first one not black), with nothing else anywhere: each
    row of cells as the glyphs draw it, the cursor's cell with its cursor
    (some bottom rows of the cell inverted or filled) or without, the rest of
    the screen black."""
    w, h = font.width, font.height
    if dump.width < text.columns * w or dump.height < text.rows * h:
        return False
    bg = bytes(BLACK)
    first_lit = (len(dump.rgb) - len(dump.rgb.lstrip(b"\0"))) // 3 * 3
    fg = dump.rgb[first_lit:first_lit + 3] or bytes((255, 255, 255))
    drawn = font.drawn_rows(fg, bg)
    margin = bg * (dump.width - text.columns * w)
    cursor = text.cursor_x < text.columns and text.cursor_y < text.rows
    x0, x1 = text.cursor_x * w * 3, (text.cursor_x + 1) * w * 3
    cursor_cell = []
    for row in range(text.rows):
        glyphs = [drawn[c] for c in text.cells[row]]
        for r in range(h):
            y = row * h + r
            expected = b"".join(g[r] for g in glyphs) + margin
            seen = dump.row_bytes(y, 0, dump.width)
            if cursor and row == text.cursor_y:
                if seen[:x0] != expected[:x0] or seen[x1:] != expected[x1:]:
                    return False
                cursor_cell.append(seen[x0:x1])
            elif seen != expected:
                return False
    blank = bg * dump.width
    if any(dump.row_bytes(y, 0, dump.width) != blank for y in range(text.rows * h, dump.height)):
        return False
    if not cursor:
        return True
    # The cursor's cell: pixels in the two colours only, the glyph's rows
    # above the cursor, and its bottom rows as glyph, inverted or filled.
    bits = []
    for pixels in cursor_cell:
        row = 0
        for x in range(w):
            p = pixels[x * 3:x * 3 + 3]
            if p not in (fg, bg):
                return False
            row = row << 1 | (p == fg)
        bits.append(row)
    glyph = font.glyphs[text.cells[text.cursor_y][text.cursor_x]]
    full = (1 << w) - 1
    if bits == glyph:
        return True
    for k in range(1, h + 1):
        top, bottom = bits[:h - k] == glyph[:h - k], list(zip(bits[h - k:], glyph[h - k:]))
        if top and (all(b == g ^ full for b, g in bottom) or all(b == full for b, _ in bottom)):
            return True
    return False
