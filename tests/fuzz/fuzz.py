#!/usr/bin/env python3
"""Random programs against forth-svga and forth-sdl, each run ended by a probe.

Every case is made from its seed alone, so that a failure can be run again:
a word soup (the program's own words, the macros, numbers and defining
forms), raw bytes, or a soup with signals, resource limits or broken standard
streams around it. After it, a probe line must still be answered on the
screen; then the end of the input must end the program with status 0 (or, where
a resource ran out, status 1 with a message). A run that is not answered is
interrupted with SIGINT and probed again.

Verdicts: ok, killed (by a signal), status (an unexpected exit status), hang
(no answer even after SIGINT), damaged (a wrong answer, or the console not
left in text mode). A soup is "tame" when it stores through no computed
address and runs no machine code but a few known-good byte lists; "wild"
soups do anything, and what they do to the system's own memory is their own
business: their deaths are counted apart.

    tests/fuzz/fuzz.py --program build/forth-svga --cases 10000 --jobs 4
    tests/fuzz/fuzz.py --program build/forth-svga --flags=--fast --cases 10000
    tests/fuzz/fuzz.py --program build/forth-sdl --library classic --cases 1000
    tests/fuzz/fuzz.py --program build/forth-svga --seed 1234 --cases 1 --show
"""

import argparse
import collections
import ctypes
import fcntl
import json
import multiprocessing
import os
import random
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# How long a run may go without an answer before it is interrupted, and how
# long an interrupted one has to answer before it counts as a hang. Only
# the second is a verdict: an early SIGINT merely abandons a long soup.
FIRST_LOOK = 1.0
PATIENCE = 30.0
PPOLL = 309  # the system call of the wait for a key, on IA-32

# ------------------------------------------------------------------ the screen


def read_font(path):
    """The glyph font: each character's 8 rows of 8 bits, as bytes."""
    glyphs = {}
    code, rows = None, []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            m = re.match(r"0x([0-9A-Fa-f]{2})\b", line)
            if m:
                code, rows = int(m.group(1), 16), []
            elif code is not None and re.fullmatch(r"[.#]{8}", line):
                rows.append(int(line.replace(".", "0").replace("#", "1"), 2))
                if len(rows) == 8:
                    glyphs[bytes(rows)] = chr(code)
                    code = None
    return glyphs


FONT = read_font(os.path.join(ROOT, "console", "font.txt"))


def screen_rows(pixels, width, height, is_fg):
    """The text of every 8-pixel band, by pixel row: blanks ' ', unknown '?'."""
    rows = {}
    for y in range(0, height - 7, 8):
        text = []
        for col in range(width // 8):
            cell = bytes(
                sum(0x80 >> c for c in range(8) if is_fg(pixels, (y + r) * width + col * 8 + c))
                for r in range(8))
            text.append(" " if cell == bytes(8) else FONT.get(cell, "?"))
        line = "".join(text).rstrip()
        if line:
            rows[y] = line
    return rows


def shows_number(pixels, width, height, is_fg, number):
    """Whether a text row holds exactly `number` and nothing else (but the
    ` ok` that --std shows after a keyboard line)."""
    target = str(number)
    # A cheap look first: only rows whose first glyph is the number's.
    first = next(k for k, v in FONT.items() if v == target[0])
    for y in range(0, height - 7, 8):
        cell = bytes(sum(0x80 >> c for c in range(8) if is_fg(pixels, (y + r) * width + c)) for r in range(8))
        if cell != first:
            continue
        line = screen_rows(pixels[y * width:(y + 8) * width], width, 8, is_fg).get(0, "")
        if line == target or re.fullmatch(re.escape(target) + r" +ok", line):
            return True
    return False


# ------------------------------------------------------------------ the words

# Words that store, lay down or run machine code, move the system's
# pointers or read keys: a tame soup uses them only in forms that stay clear
# of computed addresses.
UNTAME = set("""
! c! cmove +! ++ -- on off , 1, 2, 3, x, allot fill place copy$ push pop db, bytes code[ ]code call, execute
code, code: code-fits? code-failed cell-word setres blit rect at bye s key word find source frame h d offset asmbase
stack: array create
variable constant string: : ] does> ' " ( >r r> r@ setmode
""".split())
# Parsing and defining words, never used bare in a tame soup (they would
# take the next random word as a name).
DEFINING = set(": create variable constant string: code: cell-word code-failed stack: array ' \" ( word s".split())
MACROS = ["; ", ";; ", "[ ", "does> ", "if ", "then "]


def glossary_words():
    words = []
    with open(os.path.join(ROOT, "docs", "glossary.md")) as f:
        for line in f:
            m = re.match(r"\| `([^`]+)` \|", line)
            if m:
                words.append(m.group(1))
    return words


# ------------------------------------------------------------------ the cases


def number(rng, tame):
    kind = rng.random()
    if kind < 0.5:
        return str(rng.randint(-5, 300))
    if kind < 0.65:
        return str(rng.choice([2**31 - 1, -2**31, 2**32 - 1, 2**31, -1, 0, 65536, 10**9, -10**9]))
    if kind < 0.75:
        return "$%x" % rng.randint(0, 2**32 - 1)
    if kind < 0.8:
        return "-%d" % rng.randint(0, 2**31)
    if kind < 0.9:
        return rng.choice(["here", "h @", "sp@", "d @", "frame @", "pad", "'a", "%101", "&17"])
    return str(rng.randint(0, 20))


class Soup:
    """One program of lines, made from the seed; `names` are its own words."""

    def __init__(self, rng, words, tame, fast):
        self.rng, self.tame, self.fast = rng, tame, fast
        self.words = [w for w in words if not (tame and w in UNTAME) and w != "bye"]
        self.all = [w for w in words if w != "bye"]
        self.names, self.variables, self.makers = [], [], []
        self.lines = [self.line() for _ in range(rng.randint(1, 12))]

    def fresh(self):
        name = "w%d" % len(self.names)
        self.names.append(name)
        return name

    def item(self, depth=0):
        rng = self.rng
        r = rng.random()
        if r < 0.45:
            return rng.choice(self.words)
        if r < 0.7:
            return number(rng, self.tame)
        if r < 0.78 and self.names:
            return rng.choice(self.names)
        if r < 0.79 and self.makers:
            return "%s %s" % (rng.choice(self.makers), self.fresh())
        if r < 0.83 and self.variables:
            v = rng.choice(self.variables)
            return rng.choice(["%s @" % v, "%s %s !" % (number(rng, True), v), "%s ++" % v, "%s +!" % v][:3 if self.tame else 4])
        if r < 0.86:
            return rng.choice(["10 setmode", "5 setmode", "11 setmode", "12 setmode", "%s setmode" % number(rng, True)])
        if r < 0.88:
            return rng.choice(MACROS)  # outside a definition: unknown, or compiled
        if not self.tame and r < 0.96:
            return rng.choice(self.all)
        return " ".join(rng.choice(self.words) for _ in range(rng.randint(1, 4)))

    def body(self):
        return " ".join(self.item() for _ in range(self.rng.randint(0, 6)))

    def form(self):
        rng = self.rng
        k = rng.randrange(11)
        if k == 0:
            return ": %s %s ;" % (self.fresh(), self.body())
        if k == 1:
            return ": %s %s if %s then %s ;" % (self.fresh(), self.body(), self.body(), self.body())
        if k == 2:
            name = self.fresh()
            self.variables.append(name)
            return "%s variable %s" % (number(rng, True), name)
        if k == 3:
            return "%s constant %s" % (number(rng, True), self.fresh())
        if k == 4:
            return "create %s %s , %s , %d allot" % (self.fresh(), number(rng, True), number(rng, True),
                                                     rng.randint(0, 64))
        if k == 5:
            # A defining word of the soup's own, used at once: like every
            # defining word, only ever followed by a fresh name.
            maker = "m%d" % len(self.makers)
            self.makers.append(maker)
            return ": %s create %s , does> @ %s ; %s %s %s" % (maker, number(rng, True), self.body(), number(rng, True),
                                                               maker, self.fresh())
        if k == 6:
            return "\" %s\" string: %s" % ("".join(rng.choice("abc xyz019") for _ in range(rng.randint(0, 20))),
                                           self.fresh())
        if k == 7 and self.fast:
            return rng.choice(["$06 $87 2 code: %s", "$90 1 code: %s"]) % self.fresh()
        if k == 7:
            return "code[ $06 $87 2 bytes ]code"
        if k == 8:
            # Tail recursion: endless until interrupted.
            name = self.fresh()
            return ": %s %s %s ;" % (name, self.body(), name) if rng.random() < 0.2 else ": %s %s ;" % (name, self.body())
        if k == 9:
            return "%d stack: %s %s %s push" % (rng.randint(1, 12), self.fresh(), number(rng, True), self.names[-1])
        return "%d array %s" % (rng.randint(1, 12), self.fresh())

    def wild_item(self):
        rng = self.rng
        return rng.choice([
            "%s %s !" % (number(rng, False), number(rng, False)),
            "%s here %d + !" % (number(rng, False), rng.randint(-4096, 4096)),
            "%s %s c!" % (number(rng, False), number(rng, False)),
            "%s execute" % number(rng, False),
            "%s allot" % number(rng, False),
            "%s %s %s cmove" % (number(rng, False), number(rng, False), rng.randint(0, 5000)),
            "%s %s setres" % (number(rng, False), number(rng, False)),
            "%s %s %s %s blit" % tuple(number(rng, False) for _ in range(4)),
            "%s %s at %s %s rect" % tuple(number(rng, False) for _ in range(4)),
            " ".join("$%x" % rng.randint(0, 255) for _ in range(rng.randint(1, 6))) + " %d bytes" % rng.randint(0, 6),
        ])

    def line(self):
        rng = self.rng
        parts = []
        for _ in range(rng.randint(1, 6)):
            r = rng.random()
            if r < 0.3:
                parts.append(self.form())
            elif not self.tame and r < 0.4:
                parts.append(self.wild_item())
            else:
                parts.append(self.item())
        return " ".join(parts)


# Under --std: the words that store, lay down, run or read keys, change the
# input or are the library's own parts; and the parsing and defining words,
# which a tame soup uses only in its forms (each with a fresh name).
STD_UNTAME = UNTAME | set("""
2! c, store, erase blank move cmove> to is defer! restore-input evaluate catch compile, key? accept refill
include included require required end-structure (marker) (abort") does-part a-2value 2value-does quit
""".split())
STD_PARSING = set("""
: :noname create variable 2variable constant 2constant value 2value defer buffer: field: cfield: +field
begin-structure marker ' ['] postpone char [char] see [defined] [undefined] [if] [else] [then] word parse
parse-name ( \\ .( ." s" s\\" c" abort" [compile] to is action-of string: stack: array code: cell-word
code-failed " s
""".split())
STD_MACROS = ["; ", "[ ", "] ", "does> ", "if ", "else ", "then ", "begin ", "until ", "do ", "loop ", "leave ",
              "exit ", "recurse ", "i ", "j "]


def std_number(rng):
    kind = rng.random()
    if kind < 0.85:
        return number(rng, True).replace("'a", "'a'").replace("&17", "#17").replace("h @", "here")
    return rng.choice(["%d." % rng.randint(-99999, 99999), "'z'", "#-12", "$-1f", "%%%s" % bin(rng.randrange(256))[2:]])


class StdSoup(Soup):
    """A soup of the standard words: the standard's defining forms, control
    structures of any nesting, catch and throw."""

    def __init__(self, rng, words, tame, fast):
        self.rng, self.tame, self.fast = rng, tame, fast
        self.words = [w for w in words if w not in STD_PARSING and w not in STD_MACROS and w != "bye"
                      and not (tame and w in STD_UNTAME)]
        self.all = [w for w in words if w not in STD_PARSING and w != "bye"]
        self.names, self.variables, self.makers, self.values = [], [], [], []
        self.lines = [self.line() for _ in range(rng.randint(1, 12))]

    def item(self, depth=0):
        rng = self.rng
        r = rng.random()
        if r < 0.42:
            return rng.choice(self.words)
        if r < 0.64:
            return std_number(rng)
        if r < 0.72 and self.names:
            return rng.choice(self.names)
        if r < 0.73 and self.makers:
            return "%s %s" % (rng.choice(self.makers), self.fresh())
        if r < 0.77 and self.variables:
            v = rng.choice(self.variables)
            return rng.choice(["%s @" % v, "%s %s !" % (std_number(rng), v), "%s %s +!" % (std_number(rng), v),
                               "%s ?" % v, "%s %s erase" % (v, rng.randint(0, 4))]
                              + (["%s %s !" % (std_number(rng), std_number(rng))] if not self.tame else []))
        if r < 0.79 and self.values:
            return "%s to %s" % (std_number(rng), rng.choice(self.values))
        if r < 0.81 and self.names:
            return rng.choice(["['] %s catch", "' %s catch", "['] %s catch drop", "' %s execute"]) % rng.choice(self.names)
        if r < 0.83:
            return "%s throw" % rng.choice(["0", "-1", "-2", "-4", "-9", "-13", "1", std_number(rng)])
        if r < 0.85:
            return rng.choice(["10 setmode", "5 setmode", "11 setmode", "%s setmode" % std_number(rng)])
        if r < 0.87:
            return rng.choice(STD_MACROS)  # outside a definition: compile-only
        if r < 0.89:
            return rng.choice(['s" %s" type', '." %s"', "char %s emit", "[char] %s", "( %s )", "\\ %s"]) % \
                "".join(rng.choice("abc xyz019") for _ in range(rng.randint(0, 12))).strip()
        if not self.tame and r < 0.96:
            return rng.choice(self.all)
        return " ".join(rng.choice(self.words) for _ in range(rng.randint(1, 4)))

    def body(self, depth=0):
        rng = self.rng
        parts = []
        for _ in range(rng.randint(0, 6)):
            k = rng.random()
            if depth < 4 and k < 0.08:
                parts.append("if %s then" % self.body(depth + 1))
            elif depth < 4 and k < 0.14:
                parts.append("if %s else %s then" % (self.body(depth + 1), self.body(depth + 1)))
            elif depth < 4 and k < 0.18:
                parts.append("%d 0 ?do %s loop" % (rng.choice([0, 1, 3, 10, 1000, 10**6]), self.body(depth + 1)))
            elif depth < 4 and k < 0.21:
                parts.append("%d 0 do i %s %s +loop" % (rng.randint(1, 50), self.body(depth + 1),
                                                        rng.choice(["1", "2", "-1", "i"])))
            elif depth < 4 and k < 0.24:
                parts.append("begin %s %s until" % (self.body(depth + 1), rng.choice(["dup", "true", "0=", "1"])))
            elif depth < 4 and k < 0.26:
                parts.append("begin %s while %s repeat" % (self.body(depth + 1), self.body(depth + 1)))
            elif depth < 4 and k < 0.28:
                parts.append("case %s of %s endof %s endcase" % (std_number(rng), self.body(depth + 1),
                                                                 self.body(depth + 1)))
            elif k < 0.30:
                parts.append(rng.choice(["exit", "recurse", "leave", "i", "j", "unloop", ">r", "r>", "r@"]))
            elif k < 0.32:
                parts.append(rng.choice(['s" ab c" type', '." x y"', "[char] q emit", "( n -- n )"]))
            elif k < 0.34 and self.names:
                parts.append("['] %s catch" % rng.choice(self.names))
            else:
                parts.append(self.item())
        return " ".join(parts)

    def form(self):
        rng = self.rng
        k = rng.randrange(14)
        if k == 0:
            return ": %s %s ;" % (self.fresh(), self.body())
        if k == 1:
            return ": %s %s if %s else %s then %s ;" % (self.fresh(), self.body(), self.body(1), self.body(1),
                                                         self.body())
        if k == 2:
            name = self.fresh()
            self.variables.append(name)
            return "variable %s %s %s !" % (name, std_number(rng), name)
        if k == 3:
            return "%s constant %s" % (std_number(rng), self.fresh())
        if k == 4:
            return "create %s %s , %s , %d allot" % (self.fresh(), std_number(rng), std_number(rng),
                                                     rng.randint(0, 64))
        if k == 5:
            maker = "m%d" % len(self.makers)
            self.makers.append(maker)
            return ": %s create %s , does> @ %s ; %s %s" % (maker, std_number(rng), self.body(1), maker,
                                                             self.fresh())
        if k == 6:
            name = self.fresh()
            self.values.append(name)
            return "%s value %s" % (std_number(rng), name)
        if k == 7 and self.fast:
            return rng.choice(["$06 $87 2 code: %s", "$90 1 code: %s"]) % self.fresh()
        if k == 7:
            return "code[ $06 $87 2 bytes ]code"
        if k == 8:
            # Recursion: endless, or to the return stack's end.
            name = self.fresh()
            return ": %s %s %s ;" % (name, self.body(), rng.choice([name, "recurse"]))
        if k == 9:
            return ": %s begin %s %s until ;" % (self.fresh(), self.body(1), rng.choice(["true", "dup", "0="]))
        if k == 10:
            return ": %s %d 0 do %s loop ;" % (self.fresh(), rng.choice([0, 1, 5, 100]), self.body(1))
        if k == 11 and self.names:
            target = rng.choice(self.names)
            return ": %s ['] %s catch %s ;" % (self.fresh(), target, rng.choice(["throw", "drop", "."]))
        if k == 11:
            return ": %s %s throw ;" % (self.fresh(), std_number(rng))
        if k == 12 and self.names:
            name = self.fresh()
            return "defer %s ' %s is %s" % (name, rng.choice(self.names[:-1] or ["dup"]), name)
        if k == 12:
            return "%d buffer: %s" % (rng.randint(0, 100), self.fresh())
        return "%s 2constant %s" % ("%s %s" % (std_number(rng), std_number(rng)), self.fresh())

    def wild_item(self):
        rng = self.rng
        return rng.choice([
            "%s %s !" % (std_number(rng), std_number(rng)),
            "%s here %d + !" % (std_number(rng), rng.randint(-4096, 4096)),
            "%s %s c!" % (std_number(rng), std_number(rng)),
            "%s execute" % std_number(rng),
            "%s catch" % std_number(rng),
            "%s allot" % std_number(rng),
            "%s %s %s move" % (std_number(rng), std_number(rng), rng.randint(0, 5000)),
            "%s %s evaluate" % (std_number(rng), rng.randint(0, 100)),
            "%s %s %s fill" % (std_number(rng), std_number(rng), std_number(rng)),
            "%s %s setres" % (std_number(rng), std_number(rng)),
        ])



def make_case(seed, words, fast, kinds, std=False):
    """The case of this seed: its kind and what it is made of."""
    rng = random.Random(seed)
    kind = rng.choice(kinds)
    case = {"seed": seed, "kind": kind, "tame": kind != "wild", "where": "keys", "signals": [], "limits": [],
            "stderr": "file", "stdout": "null"}
    if kind == "bytes":
        data = bytes(rng.randrange(256) for _ in range(rng.randint(1, 2000)))
        case["lines"] = [data.decode("latin-1")]
        case["where"] = rng.choice(["keys", "file"])
        if std and case["where"] == "keys":
            # Ctrl-D on an empty line ends a standard session as the end of
            # the input does, as `bye` would: no byte a soup may leave out.
            case["lines"] = [case["lines"][0].replace("\x04", "")]
        return case
    soup = (StdSoup if std else Soup)(rng, words, kind != "wild", fast)
    case["lines"] = soup.lines
    if kind == "signals":
        case["signals"] = [(rng.uniform(0, 0.3), rng.choice(["SIGINT"] * 6 + ["SIGWINCH", "SIGUSR1", "SIGUSR2",
                                                                           "SIGCHLD", "SIGURG", "SIGSTOP"]))
                           for _ in range(rng.randint(1, 40))]
    elif kind == "limits":
        name = rng.choice(["AS", "STACK", "NOFILE", "SIGPENDING", "FSIZE"])
        value = {"AS": rng.choice([8, 12, 16, 20, 24, 32, 48, 64, 96]) * 2**20,
                 "STACK": rng.choice([16, 64, 128, 256, 1024, 8192]) * 1024,
                 "NOFILE": rng.choice([0, 1, 2, 3, 4, 5, 8, 16]),
                 "SIGPENDING": rng.choice([0, 1, 2, 8]),
                 "FSIZE": rng.choice([0, 100, 2000, 4096, 65536, 300000])}[name]
        case["limits"] = [(name, value)]
        case["where"] = rng.choice(["keys", "file"])
    elif kind == "streams":
        case["where"] = "file"
        case["stderr"] = rng.choice(["closed", "broken", "full", "null"])
        case["stdout"] = rng.choice(["closed", "broken", "full", "null"])
    return case


# ------------------------------------------------------------------ one run


class Run:
    """The program on one case; verdict() tells how it went."""

    def __init__(self, args, case, folder):
        self.args, self.case, self.folder = args, case, folder
        rng = random.Random(case["seed"] * 7 + 1)
        a, b = rng.randint(1000, 9999), rng.randint(1000, 9999)
        self.answer = a * b
        # The state a soup may have left: a definition open, another base,
        # colours, another mode. Each line alone, since a mistake drops the
        # rest of its line. forth-sdl has no modes, but `setres` may have
        # left the console a size in which the answer wraps or is off the
        # window: the window's own size again.
        setup = "640 480 setres" if args.sdl else "10 setmode"
        # Under --std, `[` leaves a compiling state that no definition holds,
        # and `[then]` ends a skip of `[if]` that would take the probe's lines.
        more = "[\n[then]\n" if "--std" in args.flags else ""
        self.probe = "\n;\n%s$a base !\n0 color ! 15 bgColor !\n%s %d %d * .\n" % (more, setup, a, b)

    def soup_text(self):
        return "\n".join(self.case["lines"]) + "\n"

    def limits(self):
        for name, value in self.case["limits"]:
            which = getattr(resource, "RLIMIT_" + name)
            resource.setrlimit(which, (value, value))

    def stream(self, how, pipes):
        if how == "null":
            return subprocess.DEVNULL
        if how == "file":
            return open(os.path.join(self.folder, "errors"), "wb")
        if how == "closed":
            return None
        r, w = os.pipe()
        pipes.append(r if how == "full" else None)
        if how == "broken":
            os.close(r)
        else:
            # Full already: nobody will read it.
            os.set_blocking(w, False)
            try:
                while True:
                    os.write(w, b"x" * 65536)
            except BlockingIOError:
                pass
            os.set_blocking(w, True)
        return w

    def start(self, extra_env=None):
        case = self.case
        argv = [self.args.program] + self.args.flags
        if case["where"] == "file":
            path = os.path.join(self.folder, "soup.fs")
            with open(path, "wb") as f:
                f.write(self.soup_text().encode("latin-1"))
            argv.append(path)
        env = dict(os.environ)
        env.pop("FRAMEBUFFER", None)
        self.screen_file = os.path.join(self.folder, "screen")
        env["VGA_MEMORY_FILE"] = self.screen_file
        if extra_env:
            env.update(extra_env)
        self.held = []
        out = self.stream(case["stdout"], self.held)
        err = self.stream(case["stderr"], self.held)
        closed = [fd for fd, how in ((1, case["stdout"]), (2, case["stderr"])) if how == "closed"]

        def child():
            # Ended with the worker, should the fuzzer itself be stopped.
            ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
            # A process group of its own: the kernel hangs up (SIGHUP) an
            # orphaned group that holds a stopped process when one of the
            # group's other processes ends, and a case's SIGSTOP must not
            # make the program's end depend on what else runs beside it.
            os.setpgid(0, 0)
            for fd in closed:
                os.close(fd)
            self.limits()

        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=out if out is not None else subprocess.DEVNULL,
                                     stderr=err if err is not None else subprocess.DEVNULL, env=env,
                                     preexec_fn=child, pass_fds=(), close_fds=True)
        for s in (out, err):
            if isinstance(s, int) and s > 2:
                os.close(s)
            elif hasattr(s, "close"):
                s.close()

    def send(self, text):
        try:
            self.proc.stdin.write(text.encode("latin-1"))
            self.proc.stdin.flush()
            return True
        except (BrokenPipeError, OSError):
            return False

    def answered(self):
        try:
            with open(self.screen_file, "rb") as f:
                pixels = f.read()
        except OSError:
            return False
        if len(pixels) != 640 * 480:
            return False
        return shows_number(pixels, 640, 480, lambda p, i: p[i] == 0, self.answer)

    def idle(self):
        """Whether the program waits for a key with nothing left to read: it
        has done all it was given."""
        try:
            with open("/proc/%d/syscall" % self.proc.pid) as f:
                call = f.read().split()
            unread = struct.unpack("i", fcntl.ioctl(self.proc.stdin.fileno(), termios.FIONREAD, b"\0" * 4))[0]
        except (OSError, ValueError):
            return False
        return bool(call) and call[0] == str(PPOLL) and unread == 0

    def await_answer(self, seconds):
        """True once the answer shows; False when the time is up, or the
        program waits for keys with none left and has not answered."""
        deadline = time.monotonic() + seconds
        looks = 0
        while time.monotonic() < deadline:
            if self.proc.poll() is not None or self.idle():
                return self.answered()
            # The screen is read less often than the process is looked at:
            # most runs are idle, all done, within milliseconds.
            looks += 1
            if looks % 10 == 0 and self.answered():
                return True
            time.sleep(0.002)
        return self.answered()

    def started(self):
        """Whether the display has started: before it, SIGINT ends the
        program, as the manual says."""
        return os.path.exists(self.screen_file)

    def signals(self):
        if not self.case["signals"]:
            return
        deadline = time.monotonic() + PATIENCE
        while not self.started() and self.proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.001)
        start = time.monotonic()
        for at, name in sorted(self.case["signals"]):
            time.sleep(max(0.0, start + at - time.monotonic()))
            if self.proc.poll() is not None:
                return
            os.kill(self.proc.pid, getattr(signal, name))
            if name == "SIGSTOP":
                time.sleep(0.01)
                os.kill(self.proc.pid, signal.SIGCONT)

    def verdict(self):
        """ok, killed, status, hang or damaged, with what was seen."""
        case = self.case
        self.start()
        if case["where"] == "keys":
            self.send(self.soup_text())
        self.signals()
        limited = bool(case["limits"])
        self.send(self.probe)
        answered = self.await_answer(self.args.first_look)
        interrupts = 0
        while not answered and self.proc.poll() is None and interrupts < 3:
            interrupts += 1
            os.kill(self.proc.pid, signal.SIGINT)
            self.send(self.probe)
            answered = self.await_answer(PATIENCE / 3 if not limited else 2.0)
        if self.proc.poll() is None and not answered and not limited:
            idle = self.idle()
            self.proc.kill()
            self.proc.wait()
            if idle:
                return "damaged", "waits for keys, the probe unanswered"
            return "hang", "no answer after %d interrupts" % interrupts
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            status = self.proc.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return "hang", "did not end at the end of its input"
        errors = ""
        if os.path.exists(os.path.join(self.folder, "errors")):
            with open(os.path.join(self.folder, "errors"), "rb") as f:
                errors = f.read()[-300:].decode("latin-1")
        if status < 0:
            return "killed", "%s; %s" % (signal.Signals(-status).name, errors.strip()[-200:])
        if limited:
            # Where a resource ran out, a message and status 1 are as good
            # as an answer.
            # A file that cannot be opened is status 2, as the manual says.
            if status == 0 or (status in (1, 2) and errors.strip()):
                return "ok", "status %d%s" % (status, "" if answered else ", unseen")
            return "status", "status %d; %s" % (status, errors.strip()[-200:])
        if status != 0:
            return "status", "status %d; %s" % (status, errors.strip()[-200:])
        if not answered:
            return "damaged", "ended without answering"
        size = os.path.getsize(self.screen_file) if os.path.exists(self.screen_file) else -1
        if size != 80 * 25:
            return "damaged", "the memory file is %d bytes at the end" % size
        return "ok", "interrupted %d times" % interrupts if interrupts else ""


def run_case(args, case):
    folder = tempfile.mkdtemp(prefix="forth-fuzz-")
    try:
        if args.sdl:
            from sdl_run import SdlRun  # noqa: the window's runs, only where asked for
            return SdlRun(args, case, folder).verdict()
        return Run(args, case, folder).verdict()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# ------------------------------------------------------------------ minimising


def minimise(args, case, verdict):
    """The smallest case, by lines and then by words, with the same verdict."""
    def fails(lines):
        trial = dict(case, lines=lines)
        return run_case(args, trial)[0] == verdict

    lines = list(case["lines"])
    if case["kind"] == "bytes":
        data = lines[0]
        chunk = len(data) // 2
        while chunk >= 1:
            i = 0
            while i < len(data):
                shorter = data[:i] + data[i + chunk:]
                if shorter and fails([shorter]):
                    data = shorter
                else:
                    i += chunk
            chunk //= 2
        return [data]
    for unit in ("line", "word"):
        changed = True
        while changed:
            changed = False
            for i in range(len(lines)):
                if unit == "line":
                    trial = lines[:i] + lines[i + 1:]
                    if trial and fails(trial):
                        lines, changed = trial, True
                        break
                else:
                    words = lines[i].split(" ")
                    for j in range(len(words)):
                        # A name the soup defines stays, so that no defining
                        # word takes the word after it (one of the system's)
                        # as its name instead.
                        if re.fullmatch(r"[wm]\d+", words[j]):
                            continue
                        trial_line = " ".join(words[:j] + words[j + 1:])
                        trial = lines[:i] + [trial_line] + lines[i + 1:]
                        if fails(trial):
                            lines, changed = trial, True
                            break
                    if changed:
                        break
    return lines


# ------------------------------------------------------------------ the whole run


def program_words(args):
    """The program's own words, from the glossary's tables (which the tests
    hold to what `words` lists) and the macros; under --std, what its own
    `words` lists."""
    if "--std" in args.flags:
        env = dict(os.environ, VGA_MEMORY_FILE=os.path.join(tempfile.gettempdir(), "forth-fuzz-words-%d" % os.getpid()))
        env.pop("FRAMEBUFFER", None)
        argv = [args.program] + args.flags
        listing = None
        if args.sdl:
            # forth-sdl reads its keys from the window alone, and copies
            # printed text to standard output only when asked: the words are
            # listed by a file of its own, and its window needs no look.
            env["SDL_VIDEODRIVER"] = "dummy"
            fd, listing = tempfile.mkstemp(prefix="forth-fuzz-words-", suffix=".fs")
            os.write(fd, b"words\nbye\n")
            os.close(fd)
            argv += ["--stdout", listing]
        out = subprocess.run(argv, input=b"words\n", stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, env=env, timeout=60).stdout.decode("latin-1")
        for path in (env["VGA_MEMORY_FILE"], listing):
            try:
                if path:
                    os.unlink(path)
            except OSError:
                pass
        listed = out.split()
        words = sorted(set(listed[1:]) - {"ok"}) if listed[:1] == ["words"] else sorted(set(listed) - {"ok"})
        if not words:
            sys.exit("%s listed no words" % args.program)
        if args.sdl:
            words = [w for w in words if w != "setmode"]
        return words
    words = [w for w in glossary_words() if w not in MACROS]
    if args.sdl:
        words = [w for w in words if w != "setmode"]
    if "--fast" not in args.flags:
        words = [w for w in words if w not in ("code:", "code,", "code-fits?", "code-failed", "cell-bytes",
                                               "cell-word")]
    return words


def worker(job):
    args, case = job
    verdict, detail = run_case(args, case)
    return case, verdict, detail


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--flags", default="", help="the mode's options, e.g. --fast (space-separated)")
    parser.add_argument("--cases", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--kinds", default="tame,tame,tame,wild,bytes,signals,limits,streams")
    parser.add_argument("--library", choices=["classic", "compat"], default="classic")
    parser.add_argument("--compat-dir", default="", help="the folder holding sdl12-compat's libSDL-1.2.so.0")
    parser.add_argument("--out", default="", help="where failing cases are kept (JSON, one a file)")
    parser.add_argument("--no-minimise", action="store_true")
    parser.add_argument("--first-look", type=float, default=FIRST_LOOK,
                        help="seconds without an answer before the first SIGINT")
    parser.add_argument("--show", action="store_true", help="print each case and its verdict")
    args = parser.parse_args()
    args.flags = args.flags.split()
    args.program = os.path.abspath(args.program)
    args.sdl = os.path.basename(args.program).startswith("forth-sdl")
    if args.sdl and args.library == "compat" and not args.compat_dir:
        # Where the test suite unpacks it, beside the program.
        for folder, _, files in os.walk(os.path.join(os.path.dirname(args.program), "sdl12-compat")):
            if "libSDL-1.2.so.0" in files:
                args.compat_dir = folder
        if not args.compat_dir:
            parser.error("no sdl12-compat found: give --compat-dir")
    sys.path.insert(0, HERE)
    words = program_words(args)
    kinds = args.kinds.split(",")
    if args.sdl:
        kinds = [k for k in kinds if k not in ("limits", "streams")] or ["tame"]
    cases = [make_case(args.seed + i, words, "--fast" in args.flags, kinds, "--std" in args.flags)
             for i in range(args.cases)]
    counts = collections.Counter()
    failures = []
    started = time.monotonic()
    # Closed and joined, not terminated: each worker ends its own X server.
    pool = multiprocessing.Pool(args.jobs)
    try:
        for n, (case, verdict, detail) in enumerate(pool.imap_unordered(worker, [(args, c) for c in cases]), 1):
            tame = "tame" if case["tame"] else "wild"
            counts[(case["kind"], tame, verdict)] += 1
            if args.show:
                print(json.dumps({"seed": case["seed"], "kind": case["kind"], "verdict": verdict, "detail": detail,
                                  "lines": case["lines"] if case["kind"] != "bytes" else "(bytes)"}))
            if verdict != "ok":
                failures.append((case, verdict, detail))
                print("seed %d (%s, %s): %s: %s" % (case["seed"], case["kind"], tame, verdict, detail), flush=True)
            if n % 500 == 0:
                print("%d cases, %.0f s" % (n, time.monotonic() - started), flush=True)
    finally:
        pool.close()
        pool.join()
    for case, verdict, detail in failures:
        if not args.no_minimise and case["tame"]:
            case["minimised"] = minimise(args, case, verdict)
        if args.out:
            os.makedirs(args.out, exist_ok=True)
            with open(os.path.join(args.out, "seed-%d.json" % case["seed"]), "w") as f:
                json.dump(dict(case, verdict=verdict, detail=detail, program=args.program, flags=args.flags), f,
                          indent=1)
    by_verdict = collections.Counter()
    for (kind, tame, verdict), n in sorted(counts.items()):
        by_verdict[(tame, verdict)] += n
        print("%-8s %-5s %-8s %6d" % (kind, tame, verdict, n))
    total = sum(counts.values())
    tame_bad = sum(n for (tame, verdict), n in by_verdict.items() if tame == "tame" and verdict != "ok")
    print("%s %s: %d cases in %.0f s; tame failures %d; wild failures %d" % (
        os.path.basename(args.program), " ".join(args.flags) or "(default)", total, time.monotonic() - started,
        tame_bad, sum(n for (tame, verdict), n in by_verdict.items() if tame == "wild" and verdict != "ok")))
    return 1 if tame_bad else 0


if __name__ == "__main__":
    sys.exit(main())
