"""forth-svga on a real Linux console: boots Debian's kernel under QEMU on one
framebuffer, starts forth-svga from a shell on tty1 and checks it as a user
meets it: keys through QEMU's keyboard, the screen through screendump, read
with the project's own glyph font; the machine's own view (the device's
settings, the console's mode, the processes, the text consoles) through its
agent.

usage: console_test.py --framebuffer NAME --guest DIR --forth PROGRAM
                       --probe PROGRAM --work DIR [--accel tcg|kvm]
Prints one line a check and then 'N passed, N failed'; the exit status is 0
when every check passed.  Screendumps and the serial log stay in the work
folder.
"""

import argparse
import os
import shutil
import sys
import time
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from machine import Machine, modules_in_load_order, write_initramfs  # noqa: E402
from screen import (BLACK, ConsoleFont, ConsoleText, Picture, load_font, same_colour,  # noqa: E402
                    shows_console_text, vga_colour)

SOURCE = os.path.dirname(os.path.dirname(HERE))
MODE_SIZES = {5: (320, 200), 10: (640, 480), 12: (1024, 768)}
# Seconds that a sign of readiness may take to show, on a busy machine.
WAIT = 30


@dataclass
class Framebuffer:
    vga: str  # QEMU's display adapter
    modules: list  # driver modules to load
    driver: str = None  # the device's name as its driver gives it (/sys/class/graphics/fb0/name)
    command_line: str = ""
    # The uncompressed kernel starts about 3 s sooner (QEMU enters it at its
    # PVH entry), but only the packaged one boots through the real-mode set-up
    # that sets a VESA mode.
    kernel: str = "vmlinux"
    # Where the library draws into the device itself: the modes the device
    # really switches to.
    direct_modes: list = field(default_factory=list)
    # Whether the machine has a framebuffer device at all.
    device: bool = True
    # The firmware QEMU starts instead of its own BIOS.
    firmware: str = None
    # QEMU's arguments for a display adapter of its own, in place of -vga's.
    devices: list = field(default_factory=list)
    # How many times the 640 x 480 picture is shown larger: each pixel a
    # square block of that size.
    scale: int = 1
    # The parameters a driver module is loaded with, by the module's name.
    module_parameters: dict = field(default_factory=dict)


FRAMEBUFFERS = {
    # bochs DRM driver: 32-bit true colour, the converted path.
    "bochs": Framebuffer("std", ["bochs"], "bochs-drmdrmfb"),
    # vesafb in 640x480, 8-bit pseudocolour: the direct path in mode 10.
    "vesa": Framebuffer("std", [], "VESA VGA", "vga=0x301", kernel="vmlinuz", direct_modes=[10]),
    # cirrusfb, 8-bit pseudocolour, switching between the modes' sizes;
    # drawing the console's text itself.  Accelerated, it hands a string's
    # glyphs to the blitter by memcpy into the video memory, and the blitter
    # takes them in the order they are written; Linux 6.12's memcpy, on a CPU
    # without fast short REP MOVSB (QEMU's emulated ones), copies from the end
    # back when the source lies at some addresses, and the screen then shows
    # a line of the console's text scrambled, for good, whatever forth-svga
    # does.
    "cirrusfb": Framebuffer("cirrus", ["cirrusfb"], "CL Picasso4", direct_modes=[5, 10, 12],
                            module_parameters={"cirrusfb": "noaccel=1"}),
    # cirrus DRM driver: 16-bit RGB565, converted.
    "cirrusdrm": Framebuffer("cirrus", ["cirrus"], "cirrusdrmfb"),
    # efifb: the framebuffer UEFI's firmware (OVMF) set up before the kernel
    # started, 32-bit true colour in one mode, converted; the kernel is
    # started by the firmware through its EFI stub.
    "efifb": Framebuffer("std", [], "EFI VGA", kernel="vmlinuz", firmware="/usr/share/ovmf/OVMF.fd"),
    # No framebuffer: the console in the VGA text mode the BIOS left, as on a
    # PC started in legacy text mode or with nomodeset.
    "textmode": Framebuffer("std", [], kernel="vmlinuz", device=False),
    # bochs DRM driver on a 1920 x 1080 screen: converted, twice as large.
    "bochs1080": Framebuffer("none", ["bochs"], "bochs-drmdrmfb", devices=["-device", "VGA,xres=1920,yres=1080"], scale=2),
}

# A definition that draws all 256 palette indexes as a 16 x 16 grid of
# squares, GRID_STEP pixels apart, from (GRID_LEFT, GRID_TOP) of the 640 x 480
# picture; the line that runs it puts the text cursor back above the grid
# (row 40).
GRID_LEFT, GRID_TOP, GRID_STEP, GRID_SIZE = 128, 80, 24, 20
GRID_DEFINITION = (f": sw dup 256 = if drop ;; then dup color ! dup 16 / {GRID_STEP} * {GRID_TOP} + "
                   f"over 16 mod {GRID_STEP} * {GRID_LEFT} + at {GRID_SIZE} {GRID_SIZE} rect 1 + sw ;")
GRID_RUN = "0 sw 0 color ! 40 0 at"


class Checks:
    def __init__(self, name):
        self.name, self.passed, self.failed = name, 0, 0

    def __call__(self, what, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        print(f"{'PASS' if ok else 'FAIL'} {self.name}: {what}{f' ({detail})' if detail and not ok else ''}",
              flush=True)
        return ok


class Abandon(Exception):
    """A step whose failure leaves nothing sensible to check after it."""


def until(condition, timeout, interval=0.05):
    """Polls `condition` until it gives something true; that, or None after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            return None
        time.sleep(interval)


def first(produce, condition, timeout=WAIT):
    """The first thing `produce` gives that meets `condition` within `timeout` seconds, else None."""

    def meets():
        thing = produce()
        return thing if condition(thing) else None

    return until(meets, timeout)


class Console:
    """The machine seen as its user and its administrator see it."""

    def __init__(self, machine, font):
        self.machine, self.font = machine, font
        self.mode = 10
        self.dumps = 0
        self.fonts = {}
        self.framebuffer = True  # the console is drawn on a framebuffer device

    # The machine's view.

    def state(self):
        line = self.machine.output("console-probe state")[0]
        return dict(item.split("=", 1) for item in line.split())

    @staticmethod
    def device_settings(state):
        return {k: v for k, v in state.items() if k not in ("kd", "switching", "active")}

    def colour_bits(self):
        s = self.state()
        if s["visual"] in ("pseudocolor", "staticpseudocolor"):
            return (6, 6, 6)  # the VGA DAC
        return tuple(int(part.split("/")[1]) for part in s["rgb"].split(","))

    def learn_colours(self):
        """The colour each palette index is to show in: its own, or where the
        device's colour map is fixed, the nearest colour the map has (the
        lowest index of equals), as the device shows that entry. (vesafb on
        Linux 6.12 cannot load QEMU's palette: the hardware keeps what the
        BIOS put there, 6-bit levels that QEMU's 8-bit DAC shows at a quarter
        of their brightness, and so does the text console's own grey.)"""
        self.colours = [vga_colour(i) for i in range(256)]
        if self.state()["visual"] != "staticpseudocolor":
            return
        fixed = [tuple(int(c) for c in line.split()) for line in self.machine.output("console-probe colours")]
        rgb = self.machine.screendump("text-console").rgb
        seen = set(rgb[i:i + 3] for i in range(0, len(rgb), 3))
        text_grey = bytes(fixed[7])
        quarter = bytes(c >> 2 for c in fixed[7]) in seen and text_grey not in seen
        shown = (lambda c: tuple(v >> 2 for v in c)) if quarter else (lambda c: c)
        self.colours = [shown(min(fixed, key=lambda c: sum((a - b) ** 2 for a, b in zip(c, vga_colour(i)))))
                        for i in range(256)]

    def text(self, tty):
        """What virtual terminal `tty` shows, one string a row, blank rows dropped."""
        return [line for line in self.machine.output(f"console-probe text {tty}") if line]

    def forth_process(self):
        """forth-svga's state letter (S waiting, R running, T stopped), or None when it is not running."""
        status, lines = self.machine.run("pid=$(pidof forth-svga) && cat /proc/$pid/stat")
        fields = lines[0].rsplit(")", 1)[-1].split() if status == 0 and lines else []
        return fields[0] if fields else None

    def shell_ready(self, tty, timeout=WAIT):
        """Whether tty's shell shows its prompt, waiting for a command.  What
        the terminal echoes while a program shows graphics fills the text
        console's rows, past the last one without scrolling them, and the
        prompt may then come on a row with some of it: the shell is asked
        (Ctrl-L) to show its prompt on a cleared screen."""
        prompt = f"tty{tty}#"
        lines = []

        def shows_prompt():
            lines[:] = self.text(tty)
            return bool(lines) and lines[-1].startswith(prompt)

        if not until(shows_prompt, timeout):
            return None
        if lines[-1] != prompt:
            self.machine.key("ctrl-l")
            if not until(lambda: self.text(tty)[-1:] == [prompt], timeout):
                return None
        # The console holds its text before the screen shows it.
        shown = self.framebuffer and self.machine.output("cat /sys/class/tty/tty0/active") == [f"tty{tty}"]
        return not shown or self.await_text_shown(tty, timeout) is not None

    def shell_answer(self, tty, command, timeout=WAIT):
        """Types a command into tty's shell once it shows its prompt; the lines it printed."""
        if not self.shell_ready(tty):
            return []
        prompt = f"tty{tty}# {command}"
        self.machine.type(command + "\n")

        def answered():
            lines = self.text(tty)
            if prompt in lines and lines[-1] == f"tty{tty}#":
                at = len(lines) - 1 - lines[::-1].index(prompt)
                return lines[at + 1:-1] or [""]
            return None

        return until(answered, timeout) or []

    # The user's view.

    def await_state(self, condition, timeout=WAIT):
        """The first state that meets `condition`, else None."""
        return first(self.state, condition, timeout)

    def picture(self):
        self.dumps += 1
        width, height = MODE_SIZES[self.mode]
        return Picture(self.machine.screendump(f"dump-{self.dumps % 2}"), width, height, self.font)

    def console_font(self, tty):
        if tty not in self.fonts:
            self.fonts[tty] = ConsoleFont(self.machine.output(f"console-probe font {tty}"))
        return self.fonts[tty]

    def await_text_shown(self, tty, timeout=WAIT):
        """The first picture of the screen that shows exactly the text that
        virtual terminal `tty` holds (read just before it), in the console's
        own font, else None: the console draws its text some time after it
        takes it in, and redraws all of it some time after a switch."""
        font = self.console_font(tty)

        def shows():
            text = ConsoleText(self.machine.output(f"console-probe screen {tty}"))
            p = self.picture()
            return p if shows_console_text(p.dump, text, font) else None

        return until(shows, timeout)

    def keep(self, picture, name):
        """Keeps the screendump behind `picture` in the work folder as NAME.ppm, to look at."""
        if picture is not None:
            shutil.copyfile(picture.dump.path, os.path.join(self.machine.work_dir, name + ".ppm"))

    def await_picture(self, condition, timeout=WAIT):
        """The first picture of the current mode that meets `condition`, else None."""
        return first(self.picture, condition, timeout)

    def await_rows(self, rows, timeout=WAIT):
        """The first picture whose text rows (y: text) read as given; else the last one seen."""
        last = []

        def reads():
            p = self.picture()
            last[:] = [p]
            return p if all(p.text_row(y) == text for y, text in rows.items()) else None

        return until(reads, timeout) or last[0]

    def keys_reached_the_terminal(self, text, timeout=WAIT):
        """Whether the last line of tty1's text ends with `text`: the tty echoes
        what it has taken in even while the console shows graphics."""
        return first(lambda: self.text(1), lambda lines: bool(lines) and lines[-1].endswith(text), timeout)


def tty2_untouched(console, reference):
    """Whether tty2's screen, which showed its text as `reference` (a picture
    or None) before forth-svga drew while away, shows that still, and shows
    exactly its text once its shell has drawn a line more: what forth-svga
    wrote into the device by then would be on the screen by then too.
    (whether, why not)."""
    if reference is None:
        return False, "tty2's screen never showed its text"
    now = console.await_text_shown(2)
    console.keep(now, "away-on-tty2")
    if now is None or now.dump.rgb != reference.dump.rgb:
        return False, "tty2's screen changed"
    answer = console.shell_answer(2, "echo drawn")
    if answer != ["drawn"]:
        return False, f"tty2's shell said {answer}"
    return console.await_text_shown(2) is not None, "tty2's screen does not show its text after a line more"


def is_first_screen(console, p):
    return p.visible_width == min(640, p.dump.width) and p.is_filled(console.colours[15])


def same_picture(a, b):
    return (a.dump.width, a.dump.height) == (b.dump.width, b.dump.height) and a.rows() == b.rows()


def rows_read(p, *ys):
    return ", ".join(repr(p.text_row(y)) for y in ys)


def start_forth(console):
    """Types forth-svga's name into tty1's shell; its first screen, or None."""
    console.mode = 10
    if not console.shell_ready(1):
        return None
    console.machine.type("forth-svga\n")
    return console.await_picture(lambda p: is_first_screen(console, p), timeout=60)


@dataclass
class Key:
    """A key pressed, by QEMU's name for it (ctrl-c, say)."""
    name: str


@dataclass
class Stage:
    """Keys given to forth-svga and what the screen then shows: `rows` (y:
    text) once they have been taken in, or, with `taken`, once taken(console)
    tells that they have been (where the rows would show as soon as they are
    typed). The check is made where `check` names it; a stage without one is
    a way to the next stage's check."""
    keys: list
    rows: dict
    check: str = None
    taken: object = None


@dataclass
class Step:
    """Stages from a blank screen (the known screen every step starts
    from), one after another."""
    stages: list


def shows_and_runs(rows):
    """Whether the screen shows the rows (the line's echo, drawn as the line
    is read) and forth-svga then runs on, in what the line started."""
    return lambda console: (console.forth_process() == "R" and
                            all(console.picture().text_row(y) == text for y, text in rows.items()))


def reached(text):
    return lambda console: console.keys_reached_the_terminal(text)


# What the keyboard does, each from a blank screen with the cursor on the
# first text row (8).  The echo of a line follows the output before it on
# its row; a report starts a line of its own after the line that faulted.
# Ctrl-C makes the tty send SIGINT, and it throws away what it has not yet
# handed over, so it is pressed only once forth-svga has taken everything
# before it.
KEYBOARD_STEPS = [
    Step([Stage(["2 3 + .\n"], {8: "2 3 + .", 16: "5"}, "a typed line is echoed and run after Return")]),
    Step([Stage(["4 5"], {8: "", 16: ""}, "a line not ended shows nothing", taken=reached("4 5")),
          Stage(["\b\b\b6 7 * .\n"], {8: "6 7 * .", 16: "42"},
                "the terminal's line editing (Backspace) hands over the edited line")]),
    Step([Stage(["0 @\n2 2 + .\n"], {8: "0 @", 16: "", 24: "INVALID ADDRESS 2 2 + .", 32: "4"},
                "a fault is reported and the session goes on")]),
    Step([Stage([": r r ; r\n"], {8: ": r r ; r"}, taken=shows_and_runs({8: ": r r ; r"})),
          Stage([Key("ctrl-c")], {24: "INTERRUPTED"}),
          Stage(["1 2 + .\n"], {8: ": r r ; r", 16: "", 24: "INTERRUPTED 1 2 + .", 32: "3"},
                "Ctrl-C interrupts a word that never ends, and the session goes on")]),
    Step([Stage(["1 2"], {}, taken=reached("1 2")),
          Stage([Key("ctrl-c")], {16: "INTERRUPTED"}),
          Stage(["depth .\n"], {8: "", 16: "INTERRUPTED depth .", 24: "0"}, "Ctrl-C abandons the line being typed")]),
]


def blank_screen(console):
    """Clears forth-svga's screen unless it is blank already, and waits until
    it is, with every key typed taken in; whether it came."""
    white = console.colours[15]
    if not console.picture().is_filled(white):
        console.machine.type("clear\n")

    def blank():
        return (console.picture().is_filled(white) and console.forth_process() == "S" and
                console.machine.output("console-probe pending 1") == ["0"])

    return until(blank, WAIT)


def run_step(console, check, step):
    if not blank_screen(console):
        raise Abandon("no blank screen to start from")
    for stage in step.stages:
        for key in stage.keys:
            if isinstance(key, Key):
                console.machine.key(key.name)
            else:
                console.machine.type(key)
        if stage.taken is not None:
            taken = until(lambda: stage.taken(console), WAIT)
            p = console.picture()
        else:
            taken = True
            p = console.await_rows(stage.rows)
        if stage.check is not None:
            check(stage.check, taken and all(p.text_row(y) == text for y, text in stage.rows.items()),
                  rows_read(p, *stage.rows) if taken else "the keys were never taken in")


def check_session(console, check, framebuffer, before):
    machine = console.machine

    # The first screen.
    t0 = machine.seconds()
    opening = start_forth(console)
    if not check("the first screen is cleared to colour 15", opening is not None,
                 "no white 640 x 480 picture within 60 s"):
        raise Abandon
    console.keep(opening, "first-screen")
    print(f"     {check.name}: first screen {machine.seconds():.1f} s after QEMU's start, "
          f"{machine.seconds() - t0:.1f} s after typing; device {before['fb']} {before['bpp']} bpp "
          f"{before['visual']}", flush=True)
    check("the picture is centred and the rest of the screen is black", opening.surroundings_are(BLACK))
    check(f"every pixel of the picture is a square block of {framebuffer.scale} x {framebuffer.scale}",
          opening.scale == framebuffer.scale and opening.blocks_are_whole(),
          f"{opening.dump.width} x {opening.dump.height} screen, blocks of {opening.scale}")
    state = console.state()
    check("the console is in graphics mode and switches under the program's control",
          (state["kd"], state["switching"]) == ("graphics", "process"), f"{state['kd']}, {state['switching']}")

    for step in KEYBOARD_STEPS:
        run_step(console, check, step)

    # Modes.  Each mode change clears the screen and starts the text on row
    # 16: the known screen of the palette's grid, which the switches then
    # keep.
    for mode in (5, 12, 10):
        width, height = MODE_SIZES[mode]
        console.mode = mode
        machine.type(f"{mode} setmode\n")
        report = f"{width} x {height}"

        def reported(p):
            white = console.colours[15]
            return (p.text_row(8) == report and p.is_filled(white, 0, 8) and p.is_filled(white, 16) and
                    p.surroundings_are(BLACK))

        p = console.await_picture(reported)
        state = console.state()
        device = f"{width}x{height}" if mode in framebuffer.direct_modes else before["fb"]
        check(f"{mode} setmode shows {report} on a cleared {report} picture", p is not None and state["fb"] == device,
              f"device {state['fb']}, expected {device}" if p else f"row 8 {console.picture().text_row(8)!r}")

    # The palette.
    machine.type(GRID_DEFINITION + "\n" + GRID_RUN + "\n")
    bits = console.colour_bits()
    shown = console.colours

    def grid_drawn(p):
        last = (GRID_LEFT + 15 * GRID_STEP + GRID_SIZE // 2, GRID_TOP + 15 * GRID_STEP + GRID_SIZE // 2)
        return p.text_row(32) == GRID_RUN and same_colour(p.pixel(*last), shown[255], bits)

    p = console.await_picture(grid_drawn, timeout=WAIT)
    console.keep(p, "palette")
    wrong = []
    for i in range(256):
        x = GRID_LEFT + (i % 16) * GRID_STEP + GRID_SIZE // 2
        y = GRID_TOP + (i // 16) * GRID_STEP + GRID_SIZE // 2
        if p is None or not same_colour(p.pixel(x, y), shown[i], bits):
            wrong.append(i)
    fixed = console.state()["visual"] == "staticpseudocolor"
    check("all 256 palette indexes show in " +
          ("the nearest colours of the device's fixed colour map" if fixed else "the VGA default colours"), not wrong,
          f"indexes {wrong[:8]}{'...' if len(wrong) > 8 else ''} differ: "
          f"{[p.pixel(GRID_LEFT + (i % 16) * GRID_STEP + 10, GRID_TOP + (i // 16) * GRID_STEP + 10) for i in wrong[:4]] if p else ''}"
          f" against {[shown[i] for i in wrong[:4]]}")

    check_switching(console, check, before)
    check_job_control(console, check, before)
    check_switch_while_drawing(console, check)

    # bye.
    machine.type("bye\n")
    gone = until(lambda: console.forth_process() is None, WAIT)
    state = console.state()
    check("bye ends forth-svga and gives the console back its text mode and switching",
          gone and (state["kd"], state["switching"]) == ("text", "auto"), f"{state['kd']}, {state['switching']}")
    check("the device's settings are as before", console.device_settings(state) == console.device_settings(before),
          f"{console.device_settings(state)} against {console.device_settings(before)}")
    answer = console.shell_answer(1, "echo $?")
    check("bye's exit status is 0", answer == ["0"], f"the shell said {answer}; tty1 shows {console.text(1)[-8:]}")
    said = [line for line in console.text(1) if line.startswith("forth-svga:")]
    check("forth-svga, which showed its picture, said nothing on standard error", not said, f"it said {said}")


def check_switching(console, check, before):
    """Alt+Fn and chvt while forth-svga shows its picture, drawing while away."""
    machine = console.machine
    # A line that waits for one more byte of input before it draws a bar in
    # colour 12 over the top text row (and puts the cursor back on row 48):
    # the byte comes while the console is away.  (Colour 12 is one of the
    # text console's own, so on tty2 the bar would show.)
    line = "key drop 12 color ! 0 0 at 640 8 rect 0 color ! 48 0 at"
    machine.type(line + "\n")
    shown = console.await_rows({40: line})
    machine.key("alt-f2")
    away = console.await_state(lambda s: s["active"] == "2")
    if not check("Alt+F2 switches to tty2", away is not None, "tty1 stays on the screen"):
        raise Abandon
    check("while away, tty1 is in text mode and the device has its settings as before",
          away["kd"] == "text" and console.device_settings(away) == console.device_settings(before),
          f"{away['kd']}, {console.device_settings(away)}")
    on_tty2 = console.shell_answer(2, "echo on tty2")
    check("tty2's shell takes the keys", on_tty2 == ["on tty2"], f"it said {on_tty2}")
    machine.type("7 7 * .\n")  # for tty2's shell, not for forth-svga
    # Its prompt, and the screen showing tty2's text and nothing else.
    console.shell_ready(2)
    tty2 = console.await_text_shown(2)
    console.keep(tty2, "tty2")
    console.machine.output("console-probe type 1 '\\n'")  # the byte forth-svga waits for
    drew = until(lambda: console.machine.output("console-probe pending 1") == ["0"] and
                 console.forth_process() == "S", WAIT)
    untouched, why = tty2_untouched(console, tty2)
    check("forth-svga draws on while away, and nothing of it reaches tty2's screen", drew and untouched,
          "forth-svga did not take the byte" if not drew else why)

    answer = console.shell_answer(2, "chvt 1")
    back = console.await_state(lambda s: s["active"] == "1" and s["kd"] == "graphics")
    check("chvt 1 switches back and forth-svga takes graphics mode again", back is not None,
          f"tty2's shell said {answer}")
    if back is None:
        raise Abandon

    bits = console.colour_bits()

    def as_before_with_bar(p):
        rows, old = p.rows(), shown.rows()
        bar = p.pixel(0, 0)
        return (same_colour(bar, console.colours[12], bits) and p.is_filled(bar, 0, 8) and rows[8:] == old[8:] and
                (p.dump.width, p.dump.height) == (shown.dump.width, shown.dump.height))

    p = console.await_picture(as_before_with_bar, timeout=WAIT)
    console.keep(p, "back-on-tty1")
    check("the picture is back as it was, with what was drawn while away, and none of tty2's keys",
          p is not None and p.surroundings_are(BLACK))

    machine.key("alt-f2")
    there = console.await_state(lambda s: s["active"] == "2") and console.await_text_shown(2)
    machine.key("alt-f1")
    again = console.await_state(lambda s: s["active"] == "1" and s["kd"] == "graphics")
    now = console.await_picture(lambda q: p is not None and same_picture(q, p), timeout=WAIT)
    check("Alt+F2 and Alt+F1 switch away and back with the picture as it was", there and again and now)
    machine.type("3 4 + .\n")
    p = console.await_rows({48: "3 4 + .", 56: "7"})
    check("keys reach forth-svga again after the switches", p.text_row(56) == "7", rows_read(p, 48, 56))


def check_job_control(console, check, before):
    """Ctrl-Z shows the shell; fg brings the picture back."""
    machine = console.machine
    shown = console.picture()
    machine.key("ctrl-z")
    stopped = until(lambda: console.forth_process() == "T", WAIT)
    state = console.state()
    check("Ctrl-Z stops forth-svga with tty1 in text mode, its own switching and the device as before",
          stopped and (state["kd"], state["switching"]) == ("text", "auto") and
          console.device_settings(state) == console.device_settings(before),
          f"process {console.forth_process()}, {state['kd']}, {state['switching']}")
    text = first(lambda: console.text(1), lambda lines: lines[-1:] == ["tty1#"]) or []
    check("the shell's Stopped report and its prompt are on the screen",
          len(text) >= 2 and "Stopped" in text[-2] and "forth-svga" in text[-2], f"tty1 shows {text[-2:]}")
    text_console = console.await_text_shown(1)
    console.keep(text_console, "stopped-at-the-shell")
    check("the screen shows tty1's text, not the picture", text_console is not None)
    machine.key("alt-f2")
    there = console.await_state(lambda s: s["active"] == "2") and console.await_text_shown(2)
    machine.key("alt-f1")
    back = console.await_state(lambda s: s["active"] == "1") and console.await_text_shown(1)
    check("consoles switch while forth-svga is stopped, each screen showing its terminal's text", there and back,
          "tty2 was not shown" if not there else "tty1 was not shown again")

    machine.type("fg\n")
    resumed = console.await_picture(lambda p: same_picture(p, shown), timeout=WAIT)
    state = console.state()
    check("fg takes graphics mode back with the picture as it was",
          resumed is not None and (state["kd"], state["switching"]) == ("graphics", "process"),
          f"{state['kd']}, {state['switching']}")
    machine.type("5 5 * .\n")
    p = console.await_rows({56: "7 5 5 * .", 64: "25"})
    check("the session goes on after fg", p.text_row(64) == "25", rows_read(p, 56, 64))


# A drawing loop of a few seconds on TCG: full-screen fills in colours 1 to
# 15, the last (n = 1) in colour 2.  The text console's own colours are
# 0 to 15, so on a pseudocolour device a fill that reached it would show.
FILLS = ": fill 1 - dup 0 = if drop ;; then dup 15 mod 1 + color ! 0 0 at 640 480 rect fill ;\n"
FILL_COUNT = 2000
LAST_FILL = 2


def check_switch_while_drawing(console, check):
    """A switch in the middle of drawing leaves the whole picture behind."""
    machine = console.machine
    machine.type(FILLS)
    machine.type(f"{FILL_COUNT} fill\n")
    running = until(lambda: console.forth_process() == "R", WAIT, interval=0.01)
    machine.key("alt-f2")
    away = console.await_state(lambda s: s["active"] == "2")
    check("Alt+F2 switches away in the middle of a drawing loop", running and away and console.forth_process() == "R")
    tty2 = console.await_text_shown(2)
    done = until(lambda: console.forth_process() == "S", 4 * WAIT)
    untouched, why = tty2_untouched(console, tty2)
    check("the loop ends while away, and none of it shows on tty2", done and untouched,
          "the loop did not end" if not done else why)
    machine.key("alt-f1")
    bits = console.colour_bits()
    last = console.await_picture(lambda p: all(same_colour(p.pixel(x, y), console.colours[LAST_FILL], bits)
                                               for y in range(0, p.visible_height, 3)
                                               for x in range(0, p.visible_width, 3)))
    console.keep(last, "after-the-loop")
    check("back on tty1 the picture is the loop's last fill, whole", last is not None and
          last.is_filled(last.pixel(0, 0)))


def check_file_mistakes(console, check):
    """A program in a file that holds a mistake: standard error on the console
    that shows the picture gets nothing (it would lie under the picture and
    show when text mode comes back); redirected to a file, it gets the file's
    name and the line."""
    machine = console.machine
    machine.output("mkdir -p /tmp && printf '1 .\\n5 sqq . 2 .\\n' > /tmp/bad.fs")
    for redirect in ("", " 2>/tmp/errors"):
        where = "a file" if redirect else "the console"
        console.mode = 10
        if not console.shell_ready(1):
            raise Abandon
        machine.type(f"forth-svga /tmp/bad.fs{redirect}\n")
        # A line typed once the file has run is drawn after all it drew:
        # its echo follows the file's output on row 8, its answer below.
        p = console.await_rows({8: "1"}, timeout=60)
        machine.type("3 .\n")
        p = console.await_rows({8: "1 3 .", 16: "3"})
        check(f"with standard error on {where}, the picture shows the file's output alone",
              (p.text_row(8), p.text_row(16), p.text_row(24)) == ("1 3 .", "3", ""), rows_read(p, 8, 16, 24))
        machine.type("bye\n")
        gone = until(lambda: console.forth_process() is None, WAIT)
        if not check(f"with standard error on {where}, bye ends forth-svga", gone):
            raise Abandon
        if redirect:
            told = machine.output("cat /tmp/errors")
            check("standard error redirected to a file gets the mistake by file and line",
                  told == ["/tmp/bad.fs:2: sqq?"], f"it holds {told}")
        else:
            console.shell_ready(1)
            text = console.text(1)
            check("nothing was written on the console under the picture", not any("sqq" in line for line in text),
                  f"tty1 shows {text[-3:]}")


def terminal_restored(console):
    """Whether tty1 edits and echoes lines itself again, as before the
    program: as a command of tty1's shell sees it (the shell's own line
    editing has other settings while it waits at its prompt)."""
    console.shell_answer(1, "stty -a >/tmp/stty")
    flags = " ".join(console.machine.output("cat /tmp/stty")).replace(";", " ").split()
    return "icanon" in flags and "echo" in flags


def start_standard(console, redirect=""):
    console.mode = 10
    if not console.shell_ready(1):
        raise Abandon
    console.machine.type(f"forth-svga --std{redirect}\n")
    if console.await_picture(lambda p: is_first_screen(console, p), timeout=60) is None:
        raise Abandon("no first screen of forth-svga --std")


def check_standard(console, check):
    """Under --std, forth-svga takes each key from the console as it is
    pressed: the picture shows the line as it is typed and edited, and Up
    recalls the line before at once.  What is printed goes to standard
    output only where that is not the console that shows the picture (there
    it would lie under the picture and show when text mode comes back).  The
    terminal gets its own settings back whenever the program ends or stops."""
    machine = console.machine
    machine.output("rm -f /tmp/out")
    for redirect in ("", " >/tmp/out"):
        where = "a file" if redirect else "the console"
        start_standard(console, redirect)
        machine.type("6007 7 *")
        p = console.await_rows({8: "6007 7 *"})
        check(f"with standard output on {where}, --std shows each key as it is typed", p.text_row(8) == "6007 7 *",
              rows_read(p, 8))
        machine.key("backspace")
        p = console.await_rows({8: "6007 7"})
        check(f"with standard output on {where}, Backspace takes the last character back on the picture",
              p.text_row(8) == "6007 7", rows_read(p, 8))
        machine.type("* .\n")
        p = console.await_rows({8: "6007 7 * . 42049  ok"})
        check(f"with standard output on {where}, the line is answered on the line typed",
              p.text_row(8) == "6007 7 * . 42049  ok", rows_read(p, 8))
        machine.key("up")
        p = console.await_rows({16: "6007 7 * ."})
        check(f"with standard output on {where}, Up recalls the line before at once",
              p.text_row(16) == "6007 7 * .", rows_read(p, 16))
        machine.type("\n")
        p = console.await_rows({16: "6007 7 * . 42049  ok"})
        check(f"with standard output on {where}, the recalled line runs", p.text_row(16) == "6007 7 * . 42049  ok",
              rows_read(p, 16))
        machine.key("ctrl-d")
        gone = until(lambda: console.forth_process() is None, WAIT)
        if not check(f"with standard output on {where}, Ctrl-D on an empty line ends forth-svga --std", gone):
            raise Abandon
        check(f"with standard output on {where}, the terminal has its own settings back after Ctrl-D",
              terminal_restored(console))
        if redirect:
            # The picture showed the lines as they were typed: their echo is
            # not copied, and each line's answer is a line of its own.
            told = machine.output("cat /tmp/out; echo '|'")
            check("standard output redirected to a file gets what was printed",
                  told == ["42049  ok", "42049  ok", "|"], f"it holds {told}")
        else:
            console.shell_ready(1)
            text = console.text(1)
            check("nothing was written on the console under the picture", not any("42049" in line for line in text),
                  f"tty1 shows {text[-3:]}")

    # Stopped, and ended by a signal.
    start_standard(console)
    machine.key("ctrl-z")
    stopped = until(lambda: console.forth_process() == "T", WAIT)
    check("Ctrl-Z stops forth-svga --std with the terminal's own settings back", stopped and terminal_restored(console))
    if not (stopped and console.shell_ready(1)):
        raise Abandon
    shown = console.picture()
    machine.type("fg\n")
    console.await_picture(lambda p: is_first_screen(console, p), timeout=WAIT)
    machine.type("77")
    p = console.await_rows({8: "77"})
    check("after fg, forth-svga --std takes each key as it is pressed again", p.text_row(8) == "77",
          rows_read(p, 8) + f"; before the stop {rows_read(shown, 8)}")
    machine.output("kill -TERM $(pidof forth-svga)")
    gone = until(lambda: console.forth_process() is None, WAIT)
    check("SIGTERM ends forth-svga --std with the terminal's own settings back", gone and terminal_restored(console))


# Ways a session ends other than bye: how it is ended, and the exit status
# the shell reports.
ENDINGS = [
    ("SIGTERM", lambda console: console.machine.output("kill -TERM $(pidof forth-svga)"), 128 + 15),
    ("SIGHUP", lambda console: console.machine.output("kill -HUP $(pidof forth-svga)"), 128 + 1),
    ("SIGQUIT", lambda console: console.machine.output("kill -QUIT $(pidof forth-svga)"), 128 + 3),
]


def check_endings(console, check, before):
    for name, end, status in ENDINGS:
        if not check(f"forth-svga starts again for {name}", start_forth(console) is not None):
            raise Abandon
        end(console)
        gone = until(lambda: console.forth_process() is None, WAIT)
        state = console.state()
        check(f"{name} ends forth-svga with the console in text mode and the device as before",
              gone and (state["kd"], state["switching"]) == ("text", "auto") and
              console.device_settings(state) == console.device_settings(before),
              f"{state['kd']}, {state['switching']}")
        answer = console.shell_answer(1, "echo $?")
        check(f"{name}: the shell reports status {status}", answer == [str(status)], f"it said {answer}")


def check_not_on_a_console(console, check):
    """Started where it cannot show graphics (the agent's serial line), with
    the framebuffer there, forth-svga says so on standard error and runs on."""
    status, lines = console.machine.run("echo '2 3 + . bye' | forth-svga 2>&1 >/dev/null")
    expected = "forth-svga: /dev/fb0: cannot show graphics: the program is not on a virtual terminal"
    check("off a virtual terminal, forth-svga says on standard error why it shows nothing, and runs on",
          status == 0 and lines.count(expected) == 1, f"status {status}, it said {lines}")


def check_no_framebuffer(console, check):
    """On a machine with no framebuffer device, forth-svga typed at a virtual
    terminal says so on standard error, one line, and runs on; with its
    input from anything else it says nothing."""
    machine = console.machine
    check("the machine has no framebuffer device", machine.run("ls /dev/fb*")[0] != 0,
          f"it has {machine.run('ls /dev/fb*')[1]}")
    status, lines = machine.run("echo '2 3 + . bye' | forth-svga 2>&1")
    check("with its input from a pipe, forth-svga says nothing and ends as bye does", (status, lines) == (0, []),
          f"status {status}, it said {lines}")
    answer = console.shell_answer(1, "forth-svga </dev/null; echo status $?")
    check("typed at tty1 with its input from a file, forth-svga says nothing and ends at its end",
          answer == ["status 0"], f"tty1 shows {answer}")

    expected = "forth-svga: no framebuffer device: /dev/fb0: No such file or directory"
    if not console.shell_ready(1):
        raise Abandon("no prompt on tty1")
    machine.type("forth-svga\n")
    said = first(lambda: console.text(1), lambda lines: expected in lines and console.forth_process() == "S")
    check("typed at tty1, forth-svga says on standard error that there is no framebuffer device, one line",
          said is not None and said.count(expected) == 1 and
          [line for line in said if line.startswith("forth-svga:")] == [expected],
          f"tty1 shows {console.text(1)[-4:]}")
    machine.type("bye\n")
    gone = until(lambda: console.forth_process() is None, WAIT)
    answer = console.shell_answer(1, "echo $?")
    check("it runs on unseen: bye ends it with status 0", gone and answer == ["0"], f"the shell said {answer}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--framebuffer", required=True, choices=sorted(FRAMEBUFFERS))
    parser.add_argument("--guest", required=True, help="the folder scripts/fetch-vm-guest.sh filled")
    parser.add_argument("--forth", required=True, help="the statically linked forth-svga")
    parser.add_argument("--probe", required=True, help="the statically linked console-probe")
    parser.add_argument("--work", required=True)
    parser.add_argument("--accel", default=os.environ.get("FORTH_VM_ACCEL", "tcg"))
    args = parser.parse_args()

    framebuffer = FRAMEBUFFERS[args.framebuffer]
    os.makedirs(args.work, exist_ok=True)
    module_dir = os.path.join(args.guest, "modules")
    initramfs = os.path.join(args.work, "initramfs.cpio")
    write_initramfs(initramfs, {"init": os.path.join(HERE, "init"), "bin/busybox": os.path.join(args.guest, "busybox"),
                                "bin/forth-svga": args.forth, "bin/console-probe": args.probe},
                    modules_in_load_order(module_dir, framebuffer.modules), module_dir,
                    framebuffer.module_parameters)

    check = Checks(args.framebuffer)
    started = time.monotonic()
    machine = Machine(args.work, os.path.join(args.guest, framebuffer.kernel), initramfs,
                      f"console=ttyS0 quiet consoleblank=0 {framebuffer.command_line}".strip(), framebuffer.vga,
                      args.accel, framebuffer.firmware, framebuffer.devices)
    try:
        machine.wait_for_agent(120)
        console = Console(machine, load_font(os.path.join(SOURCE, "console", "font.txt")))
        console.framebuffer = framebuffer.device
        console.shell_ready(1, 30)
        if framebuffer.device:
            name = machine.run("cat /sys/class/graphics/fb0/name")[1]
            check(f"the framebuffer device is {framebuffer.driver}'s", name == [framebuffer.driver], f"it is {name}")
            before = console.state()
            console.learn_colours()
            check_not_on_a_console(console, check)
            check_session(console, check, framebuffer, before)
            check_file_mistakes(console, check)
            check_standard(console, check)
            check_endings(console, check, before)
        else:
            check_no_framebuffer(console, check)
    except (Abandon, TimeoutError, EOFError, RuntimeError) as e:
        check("the remaining checks could run", False, str(e) or "abandoned after the failure above")
    finally:
        machine.stop()
        if check.failed:
            print(machine.serial_log()[-3000:])
    print(f"     {args.framebuffer}: {time.monotonic() - started:.0f} s")
    print(f"{check.passed} passed, {check.failed} failed")
    return 0 if check.failed == 0 and check.passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
