"""One fuzz case on forth-sdl, in an X server of the worker's own (Xvfb).

The case's program is a file, evaluated before the keyboard; the probe is
typed into the window with xdotool and its answer read from a screenshot.
"""

import atexit
import ctypes
import os
import signal
import subprocess
import time

import fuzz
import multiprocessing.util

_display = None


def display():
    """This worker's X server, started on first use and ended with it."""
    global _display
    if _display is None:
        r, w = os.pipe()
        # Ended with the worker however it ends (SIGTERM from the parent
        # too), and holding none of its output.
        def with_worker():
            ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG

        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                 "-noreset"], pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=with_worker)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        _display = ":" + number.decode().strip()
        atexit.register(lambda: (xvfb.terminate(), xvfb.wait()))
        multiprocessing.util.Finalize(None, lambda: (xvfb.terminate(), xvfb.wait()), exitpriority=10)
    return _display


def tool(argv, env, timeout=fuzz.PATIENCE):
    try:
        return subprocess.run(argv, env=env, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


class SdlRun(fuzz.Run):
    def __init__(self, args, case, folder):
        super().__init__(args, case, folder)
        case["where"] = "file"
        self.env = dict(os.environ, DISPLAY=display())
        for name in ("SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "LD_LIBRARY_PATH"):
            self.env.pop(name, None)
        if args.library == "compat":
            self.env["LD_LIBRARY_PATH"] = args.compat_dir
        self.window = None

    def started(self):
        return self.window is not None

    def find_window(self):
        deadline = time.monotonic() + fuzz.PATIENCE
        while time.monotonic() < deadline and self.proc.poll() is None:
            found = tool(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)], self.env, 5)
            for wid in (found.stdout.split() if found else []):
                g = tool(["xdotool", "getwindowgeometry", "--shell", wid], self.env, 5)
                if g and b"WIDTH=640\n" in g.stdout and b"HEIGHT=480\n" in g.stdout:
                    self.window = wid.decode()
                    tool(["xdotool", "windowfocus", "--sync", self.window], self.env, 5)
                    return True
            time.sleep(0.03)
        return False

    def type(self, text):
        # Each line end as the Return key: xdotool types "\n" as Linefeed,
        # which the compatibility layer gives no character.
        lines = text.split("\n")
        for i, line in enumerate(lines):
            if line:
                tool(["xdotool", "type", "--delay", "12", "--", line], self.env)
            if i < len(lines) - 1:
                tool(["xdotool", "key", "--delay", "12", "Return"], self.env)

    def answered(self):
        if self.window is None:
            return False
        shot = tool(["import", "-window", self.window, "-depth", "8", "rgb:-"], self.env, 10)
        if shot is None or len(shot.stdout) != 640 * 480 * 3:
            return False
        px = shot.stdout
        # One byte a pixel, 0 where it is black (colour 0, the probe's).
        dark = bytes(map(lambda rgb: rgb[0] | rgb[1] | rgb[2], zip(px[0::3], px[1::3], px[2::3])))
        return fuzz.shows_number(dark, 640, 480, lambda p, i: p[i] == 0, self.answer)

    def await_answer(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            if self.answered():
                return True
            time.sleep(0.05)
        return False

    def verdict(self):
        self.case["stderr"] = "file"
        self.start(self.env)
        if not self.find_window():
            status = self.proc.poll()
            if status is None:
                self.proc.kill()
                self.proc.wait()
                return "hang", "no window"
            return ("killed" if status < 0 else "status"), "before its window: %d" % status
        self.signals()
        self.type(self.probe)
        answered = self.await_answer(self.args.first_look + 2)
        interrupts = 0
        while not answered and self.proc.poll() is None and interrupts < 3:
            interrupts += 1
            os.kill(self.proc.pid, signal.SIGINT)
            self.type(self.probe)
            answered = self.await_answer(fuzz.PATIENCE / 3)
        if self.proc.poll() is None and not answered:
            self.proc.kill()
            self.proc.wait()
            return "hang", "no answer after %d interrupts" % interrupts
        if self.proc.poll() is None:
            self.type("\nbye\n")
        try:
            status = self.proc.wait(timeout=fuzz.PATIENCE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return "hang", "bye did not end it"
        if status < 0:
            return "killed", signal.Signals(-status).name
        if status != 0:
            return "status", "status %d" % status
        if not answered:
            return "damaged", "ended without answering"
        return "ok", "interrupted %d times" % interrupts if interrupts else ""
