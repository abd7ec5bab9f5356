#!/usr/bin/env python3
"""Convert an 8x8 PSF1 console font into the text form of console/font.txt.

This is a one-off helper: console/font.txt was first produced with

    python3 console/tools/psf2txt.py cp865-8x8.psf.gz > console/font.txt

from Debian's console-data package (fetched with `apt-get download
console-data` and unpacked with `dpkg -x`, not installed), and then edited
by hand: the three glyphs where code page 865 differs from code page 437
were redrawn, and the glyphs that break the spacing rules of the console
were touched up.  font.txt is the source from then on; this script is kept
only to show where the table came from.

Input: a PSF1 file, optionally gzip-compressed (magic bytes 0x36 0x04, a
mode byte, the glyph height in bytes, then the glyph bitmaps, one byte per
row, bit 7 the leftmost pixel).  Only 256-glyph fonts of height 8 are
accepted; a Unicode table after the glyphs, if any, is ignored.

Output (standard output): for each of the 256 glyphs a header line
`0xNN 'c'` (or `0xNN name` for codes without a plain ASCII picture),
followed by 8 lines of 8 characters, `#` for a set pixel and `.` for a
clear one, and a blank line.  The names are those of code page 437, the
order the console's font follows, whatever code page the input font was
drawn for.
"""

import gzip
import sys

PSF1_MAGIC = b"\x36\x04"
PSF1_MODE512 = 0x01

# Short names, in code page 437, for the codes whose character is not
# printable ASCII (and for the space, which has no picture).
LOW_NAMES = [
    "blank", "smiling face", "filled smiling face", "heart", "diamond",
    "club", "spade", "bullet", "inverse bullet", "circle", "inverse circle",
    "male sign", "female sign", "note", "double note", "sun",
    "right pointer", "left pointer", "up-down arrow", "double exclamation",
    "pilcrow", "section sign", "thick bar", "up-down arrow with base",
    "up arrow", "down arrow", "right arrow", "left arrow", "right angle",
    "left-right arrow", "up pointer", "down pointer",
]
HIGH_NAMES = [
    # 0x80
    "C cedilla", "u diaeresis", "e acute", "a circumflex", "a diaeresis",
    "a grave", "a ring", "c cedilla", "e circumflex", "e diaeresis",
    "e grave", "i diaeresis", "i circumflex", "i grave", "A diaeresis",
    "A ring",
    # 0x90
    "E acute", "ae", "AE", "o circumflex", "o diaeresis", "o grave",
    "u circumflex", "u grave", "y diaeresis", "O diaeresis", "U diaeresis",
    "cent sign", "pound sign", "yen sign", "peseta sign", "f hook",
    # 0xA0
    "a acute", "i acute", "o acute", "u acute", "n tilde", "N tilde",
    "feminine ordinal", "masculine ordinal", "inverted question mark",
    "reversed not sign", "not sign", "one half", "one quarter",
    "inverted exclamation mark", "left guillemet", "right guillemet",
    # 0xB0
    "light shade", "medium shade", "dark shade", "box vertical",
    "box vertical and left", "box vertical and double left",
    "box double vertical and left", "box down double and left",
    "box down and double left", "box double vertical and double left",
    "box double vertical", "box double down and double left",
    "box double up and double left", "box up double and left",
    "box up and double left", "box down and left",
    # 0xC0
    "box up and right", "box up and horizontal", "box down and horizontal",
    "box vertical and right", "box horizontal", "box vertical and horizontal",
    "box vertical and double right", "box double vertical and right",
    "box double up and double right", "box double down and double right",
    "box double up and double horizontal",
    "box double down and double horizontal",
    "box double vertical and double right", "box double horizontal",
    "box double vertical and double horizontal",
    "box up and double horizontal",
    # 0xD0
    "box up double and horizontal", "box down and double horizontal",
    "box down double and horizontal", "box up double and right",
    "box up and double right", "box down and double right",
    "box down double and right", "box double vertical and horizontal",
    "box vertical and double horizontal", "box up and left",
    "box down and right", "full block", "lower half block",
    "left half block", "right half block", "upper half block",
    # 0xE0
    "alpha", "sharp s", "Gamma", "pi", "Sigma", "sigma", "mu", "tau", "Phi",
    "Theta", "Omega", "delta", "infinity", "phi", "epsilon", "intersection",
    # 0xF0
    "identical to", "plus-minus", "greater or equal", "less or equal",
    "upper integral", "lower integral", "division sign", "almost equal",
    "degree sign", "bullet operator", "middle dot", "square root",
    "superscript n", "superscript two", "small filled square", "blank",
]
assert len(LOW_NAMES) == 32 and len(HIGH_NAMES) == 128
NAMES = {**dict(enumerate(LOW_NAMES)), 0x20: "space", 0x7F: "house",
         **{0x80 + i: name for i, name in enumerate(HIGH_NAMES)}}


def header(code: int) -> str:
    if code in NAMES:
        return f"0x{code:02X} {NAMES[code]}"
    if 0x21 <= code <= 0x7E:
        return f"0x{code:02X} '{chr(code)}'"
    return f"0x{code:02X}"


def read_psf1(path: str) -> bytes:
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    if data[:2] != PSF1_MAGIC:
        sys.exit(f"{path}: not a PSF1 font")
    mode, height = data[2], data[3]
    if mode & PSF1_MODE512:
        sys.exit(f"{path}: 512-glyph fonts are not supported")
    if height != 8:
        sys.exit(f"{path}: glyph height is {height}, expected 8")
    glyphs = data[4:4 + 256 * 8]
    if len(glyphs) != 256 * 8:
        sys.exit(f"{path}: file is truncated")
    return glyphs


def main() -> None:
    if len(sys.argv) != 2:
        sys.exit("usage: psf2txt.py FONT.psf[.gz] > font.txt")
    glyphs = read_psf1(sys.argv[1])
    out = []
    for code in range(256):
        out.append(header(code))
        for row in glyphs[8 * code:8 * code + 8]:
            out.append("".join("#" if row & (0x80 >> bit) else "." for bit in range(8)))
        out.append("")
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
