#!/usr/bin/env python3
"""Runs the benchmark workloads on this system and on its peers and prints
one table. bench/run.sh builds everything first and then calls this script;
see bench/README.md.

Every program reads its workload from standard input, started through
stdin-from, so that all of them pay the same launch cost. Times are medians of
hyperfine runs; instruction counts are callgrind's total Ir (callgrind repeats
exactly, so its runs go in parallel). Per-iteration and per-call figures are
differences of two run lengths, which cancels start-up and compilation.
"""
import argparse
import concurrent.futures
import datetime
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import screen

HERE = os.path.dirname(os.path.abspath(__file__))
# What every workload prints last: "= " and its numbers, then " ;".
RESULT = re.compile(r"= ((?:-?\d+ )+);")
WORKLOADS = os.path.join(HERE, "workloads")


T0 = time.time()


def log(msg):
    print("%4.0fs %s" % (time.time() - T0, msg), file=sys.stderr, flush=True)


# ------------------------------------------------------------------ programs

class System:
    """A program that reads Forth from standard input."""

    def __init__(self, key, label, argv, env=None, dialect=False, startup=None, slow_words=False, window=False):
        self.key = key
        self.label = label
        self.argv = argv
        self.env = env or {}
        self.dialect = dialect
        # machine-code words that assemble themselves at every call: this
        # system without --fast, which needs far shorter runs
        self.slow_words = slow_words
        # start-up to exit: (argv, text of standard input), when it differs
        self.startup = startup
        # forth-sdl, whose keys come from sdl-keys and whose result is read
        # from the picture sdl-keys writes at the end of its input
        self.window = window


class Run:
    """One program on one input."""

    def __init__(self, system, text, argv=None, env=None):
        self.system = system
        self.text = text
        self.argv = argv or system.argv
        self.env = dict(system.env, **(env or {}))
        self.input = None  # path, set by Bench.file()


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = args.build
        self.tools = os.path.join(self.build, "tools")
        self.work = os.path.join(self.build, "work")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.files = {}
        self.stdin_from = os.path.join(self.tools, "stdin-from")
        self.display = None
        self.xvfb = None
        self.random = random.Random(1)
        self.partial_path = os.path.join(self.build, "results-partial.json")
        self.partial = {}
        if args.resume and os.path.exists(self.partial_path):
            with open(self.partial_path) as f:
                self.partial = json.load(f)

    # --- inputs
    def file(self, text):
        if text not in self.files:
            path = os.path.join(self.work, "in%03d.fs" % len(self.files))
            with open(path, "w") as f:
                f.write(text)
            self.files[text] = path
        return self.files[text]

    def command(self, run):
        run.input = self.file(run.text)
        parts = [self.stdin_from, run.input]
        parts += ["%s=%s" % kv for kv in sorted(run.env.items())]
        parts += run.argv
        return " ".join(parts)

    # --- results kept as they come
    def kept(self, key, measure):
        """measure(), or what a run before this one measured under `key` with
        the same commands (--resume). Every result is written to
        results-partial.json at once, so a run that something ends from
        outside loses only the measurement it was in."""
        if self.args.resume and key in self.partial:
            log("  kept  %s" % key.split("\n")[0])
            return self.partial[key]
        value = measure()
        self.partial[key] = value
        tmp = self.partial_path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(self.partial, f)
        os.replace(tmp, self.partial_path)
        return value

    # --- wall time
    def medians(self, runs, rounds, per_round=1, warmup=0, label=""):
        if not runs:
            return []
        key = "time %s\n%d %d\n%s" % (label, rounds, per_round, "\n".join(self.command(r) + "\n" + r.text
                                                                           for r in runs))
        return self.kept(key, lambda: self.measure_medians(runs, rounds, per_round, warmup, label))

    def measure_medians(self, runs, rounds, per_round=1, warmup=0, label=""):
        """Median wall time in seconds of each run. The programs take turns:
        `rounds` hyperfine calls over all of them, each timing every program
        `per_round` times, in an order shuffled anew for every round. So a
        machine that gets busier or quieter during the measurement shifts
        all programs alike, and no program always runs right after the same
        other one (on this kind of virtual machine what ran just before
        changes a short run's time by a third)."""
        if not runs:
            return []
        commands = [self.command(r) for r in runs]
        times = [[] for _ in runs]
        log("  time  %-34s %d programs x %d runs" % (label, len(runs), rounds * per_round))
        for i in range(rounds):
            order = list(range(len(runs)))
            self.random.shuffle(order)
            out = os.path.join(self.work, "hyperfine-%d.json" % int(time.time() * 1e6))
            cmd = ["hyperfine", "-N", "--style", "none", "--runs", str(per_round), "--warmup", str(warmup),
                   "--export-json", out] + [commands[k] for k in order]
            p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            for _ in range(3):
                if p.returncode == 0:
                    break
                # A run that a signal ended (another process's kill, the
                # machine's memory) is made again; a program that fails on
                # its own fails each time, and stops the benchmark.
                last = (p.stderr.decode().strip().splitlines() or ["?"])[-1]
                log("  hyperfine failed (%d), again: %s" % (p.returncode, last))
                p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if p.returncode != 0:
                raise RuntimeError("hyperfine failed:\n" + p.stderr.decode()[-3000:] + self.failing(runs))
            with open(out) as f:
                for k, r in zip(order, json.load(f)["results"]):
                    times[k] += r["times"]
        return [statistics.median(t) for t in times]

    def failing(self, runs):
        """Which of the runs fail on their own, with their status and what
        they said on standard error: hyperfine names neither."""
        lines = []
        for r in runs:
            p = subprocess.run(self.command(r).split(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               timeout=1200)
            if p.returncode != 0:
                said = p.stderr.decode(errors="replace").strip()[-500:]
                lines.append("%s: status %d%s" % (r.system.label, p.returncode, ": " + said if said else ""))
        return "".join("\n  " + line for line in lines)

    # --- instruction counts
    def ir(self, run):
        fd, out = tempfile.mkstemp(prefix="callgrind.", dir=self.work)
        os.close(fd)
        env = dict(os.environ, **run.env)
        cmd = ["valgrind", "--tool=callgrind", "--smc-check=all", "--callgrind-out-file=" + out] + run.argv
        for _ in range(3):
            with open(run.input) as stdin:
                p = subprocess.run(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                                   timeout=1200)
            if p.returncode >= 0 and p.returncode < 128:
                break
            log("  callgrind ended by signal %d, again: %s" % (abs(p.returncode) % 128, " ".join(cmd)))
        if p.returncode != 0:
            raise RuntimeError("callgrind failed (%d): %s\n%s" % (p.returncode, " ".join(cmd),
                                                                  p.stderr.decode()[-2000:]))
        with open(out) as f:
            for line in f:
                m = re.match(r"(?:summary|totals):\s*(\d+)", line)
                if m:
                    return int(m.group(1))
        raise RuntimeError("no total in " + out)

    def irs(self, runs, label=""):
        log("  count %-34s %d programs" % (label, len(runs)))
        for r in runs:  # the input files are made here, before the threads start
            r.input = self.file(r.text)
        key = "count %s\n%s" % (label, "\n".join(" ".join(r.argv) + str(sorted(r.env.items())) + "\n" + r.text
                                                 for r in runs))
        return self.kept(key, lambda: self.measure_irs(runs))

    def measure_irs(self, runs):
        with concurrent.futures.ThreadPoolExecutor(max_workers=self.args.jobs) as pool:
            return list(pool.map(self.ir, runs))

    # --- results
    def result(self, run):
        """What the program prints as its result, "= n ... ;": a peer, a C
        program and this system under --std (which copies what it prints to
        standard output when it draws into memory) on standard output, this
        system's dialect on its screen (forth-svga's
        picture kept in a file, read while it waits for the keyboard after
        the workload, before it is told bye; forth-sdl's window written to a
        file by sdl-keys when the workload, without its bye, has been read
        and the program asks for the next key)."""
        env = dict(os.environ, **run.env)
        text = run.text[:run.text.rindex("bye")] if "bye" in run.text else run.text
        if run.system.window:
            fd, picture = tempfile.mkstemp(prefix="window.", dir=self.work)
            os.close(fd)
            env["SDL_KEYS_PICTURE"] = picture
            p = subprocess.run(run.argv, input=text.encode(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=env, timeout=1200)
            found = RESULT.findall(screen.read(picture) or "") if p.returncode == 0 else []
            return found[-1] if found else None
        if not run.system.dialect:
            p = subprocess.run(run.argv, input=run.text.encode(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=env, timeout=1200)
            found = RESULT.findall(p.stdout.decode(errors="replace"))
            return found[-1] if found else None
        memory = os.path.join(self.work, "screen-%d" % int(time.time() * 1e6))
        env["VGA_MEMORY_FILE"] = memory
        p = subprocess.Popen(run.argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=env)
        p.stdin.write(text.encode())
        p.stdin.flush()
        found = None
        deadline = time.time() + 1200
        while found is None and p.poll() is None and time.time() < deadline:
            shown = screen.read(memory)
            hits = RESULT.findall(shown or "")
            if hits:
                found = hits[-1]
            else:
                time.sleep(0.05)
        try:
            p.stdin.write(b"bye\n")
            p.stdin.close()
        except BrokenPipeError:
            pass
        if p.poll() is None and found is None:
            p.kill()
        p.wait()
        return found

    def check(self, label, runs):
        """Every program's result, which must be the same for all: a
        benchmark of programs that compute different things measures
        nothing. Stops the run at the first mismatch."""
        log("  check %-34s %d programs" % (label, len(runs)))
        with concurrent.futures.ThreadPoolExecutor(max_workers=self.args.jobs) as pool:
            results = list(pool.map(self.result, runs))
        want = results[0]
        if want is None or any(r != want for r in results):
            lines = ["%-22s %s" % (r.system.label, got if got is not None else "(no result)")
                     for r, got in zip(runs, results)]
            raise SystemExit("bench: the systems disagree on %s:\n  %s" % (label, "\n  ".join(lines)))
        return want

    # --- X server for the text-output workloads
    def start_x(self):
        # -noreset: without it the server resets whenever its last client
        # leaves, and a program that connects during the reset fails.
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten",
                                      "tcp", "-noreset"], pass_fds=(w,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        with os.fdopen(r, "rb") as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode()

    def stop_x(self):
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
            self.xvfb = None


# ------------------------------------------------------------------ workloads

def template(name):
    with open(os.path.join(WORKLOADS, name)) as f:
        return f.read()


def fill(text, **values):
    for k, v in values.items():
        text = text.replace("@%s@" % k, str(v))
    return text


def definitions(count, per_line=40):
    names = [": x%d ;" % i for i in range(1, count + 1)]
    return "\n".join(" ".join(names[i:i + per_line]) for i in range(0, count, per_line))


def fib_calls(n):
    a, b = 0, 1
    for _ in range(n + 1):
        a, b = b, a + b
    return 2 * a - 1  # calls of naive fib(n): 2 fib(n+1) - 1


def ge2_table(n):
    return " ".join("0 1," if i < 2 else "1 1," for i in range(n + 1))


# The real programs (workload 7): name, what one unit of work is, and the
# units a long run does on a system whose machine-code words are laid down
# once (the short run does none: start-up and compilation alone).
PROGRAMS = [
    ("sieve", "sieve, primes below 8190, 10 times", 10),
    ("pixels", "640x480 pixels set from their index", 10),
    ("bubble", "bubble sort of 1,000 cells", 10),
    ("fibo", "naive fib(25), written the ordinary way", 10),
    ("mandel", "integer Mandelbrot set, 160x120, drawn", 10),
    ("crc32", "CRC-32 of a 64 KB buffer", 10),
    ("wc", "words counted in a 64 KB text", 10),
    ("queens", "eight queens, all 92 solutions", 10),
    ("matrix", "64x64 matrix product", 10),
    ("rects", "1,000 rectangles filled, up to 200x160", 10),
]
# The programs that have a C version in bench/ (gcc -O2 -m32), with the units
# of its long run.
C_PROGRAMS = {"crc32": 2000, "wc": 2000}
# The commits that goals written against one build name: such a goal is judged
# only when --compare names that build.
WINDOW_BASE = "fd695d9"  # the tree before the window was served while words run
ASSEMBLER_BASE = "f08720f"  # the prelude's words before they assembled faster

# Workload 8: each library word in the counted loop, with the literals it
# needs and the words that undo its stack effect: (body, literals, calls of
# the words measured).
WORD_BODIES = [
    ("dup drop", 0, 2), ("swap swap", 0, 2), ("rot rot rot", 0, 3), ("-rot -rot -rot", 0, 3),
    ("over drop", 0, 2), ("dup nip", 0, 2), ("tuck nip", 0, 2), ("2dup 2drop", 0, 2), ("1 pick drop", 1, 2),
    ("not not", 0, 2), ("neg neg", 0, 2), ("abs", 0, 1), ("1 *", 1, 1), ("1 /", 1, 1), ("2147483647 mod", 1, 1),
    ("1 /mod drop", 1, 2), ("1 1 */", 2, 1), ("1 1 */mod drop", 2, 2), ("0 -", 1, 1),
    ("-1 and", 1, 1), ("0 or", 1, 1), ("0 xor", 1, 1), ("0 max", 1, 1), ("2147483647 min", 1, 1),
    ("dup dup = drop", 0, 3), ("dup dup < drop", 0, 3), ("dup dup > drop", 0, 3), ("dup dup <> drop", 0, 3),
    ("0 pad +!", 1, 2), ("pad ++", 0, 2), ("pad --", 0, 2), ("pad on", 0, 2), ("pad off", 0, 2),
    ("dup cells drop", 0, 3), ("dup cell+ drop", 0, 3), ("dup char+ drop", 0, 3), ("chars", 0, 1),
    ("here drop", 0, 2), ("pad count 2drop", 0, 3), ("pad 1 0 fill", 2, 2), ("2dup tc 2drop", 0, 3),
    (">r r>", 0, 2), (">r r@ r> drop", 0, 4),
]
# A literal in compiled code costs its call and do-lit's six instructions.
LITERAL_IR = 7


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--peers-i386", required=True, help="folder the i386 packages are unpacked into")
    ap.add_argument("--runs", type=int, default=5, help="timed runs of each long workload")
    ap.add_argument("--startup-runs", type=int, default=100)
    ap.add_argument("--jobs", type=int, default=max(2, cores()))
    ap.add_argument("--out", help="also write the table here")
    ap.add_argument("--quick", action="store_true", help="short workloads and single runs, to try the script out")
    ap.add_argument("--compare-build", help="a build of another commit, measured beside this one")
    ap.add_argument("--compare-label", default="before", help="that commit's name in the table")
    ap.add_argument("--resume", action="store_true",
                    help="keep what an interrupted run measured (results-partial.json) and measure the rest")
    args = ap.parse_args()
    q = 100 if args.quick else 1
    if args.quick:
        args.runs, args.startup_runs = 1, 3
    b = Bench(args)
    tools = b.tools
    nofb = os.path.join(b.build, "no-framebuffer")  # never created: forth-svga draws into memory
    keys = os.path.join(tools, "sdl-keys.so")
    i386 = args.peers_i386
    i386_lib = os.path.join(i386, "usr/lib/i386-linux-gnu")
    image = os.path.join(i386_lib, "gforth/0.7.3/gforth.fi")

    svga = System("svga", "forth-svga", [os.path.join(b.build, "forth-svga")], {"FRAMEBUFFER": nofb},
                  dialect=True, slow_words=True)
    sdl = System("sdl", "forth-sdl (dummy)", [os.path.join(b.build, "forth-sdl")],
                 {"LD_PRELOAD": keys, "SDL_VIDEODRIVER": "dummy"}, dialect=True, slow_words=True, window=True)
    svga_fast = System("svga-fast", "--fast", svga.argv + ["--fast"], svga.env, dialect=True)
    sdl_fast = System("sdl-fast", "forth-sdl --fast (dummy)", sdl.argv + ["--fast"], sdl.env, dialect=True,
                      window=True)
    c_empty = System("c", "C", [os.path.join(tools, "empty")])
    i386_env = {"LD_LIBRARY_PATH": i386_lib}
    peers = [
        System("gforth", "gforth", ["/usr/bin/gforth"], startup=(["/usr/bin/gforth", "-e", "bye"], "")),
        System("gforth-fast", "gforth-fast", ["/usr/bin/gforth-fast"],
               startup=(["/usr/bin/gforth-fast", "-e", "bye"], "")),
        System("pforth", "pForth", ["/usr/bin/pforth", "-q"]),
        System("gforth-i386", "gforth i386", [os.path.join(i386, "usr/bin/gforth-0.7.3"), "-i", image], i386_env,
               startup=([os.path.join(i386, "usr/bin/gforth-0.7.3"), "-i", image, "-e", "bye"], "")),
        System("gforth-fast-i386", "gforth-fast i386", [os.path.join(i386, "usr/bin/gforth-fast-0.7.3"), "-i", image],
               i386_env,
               startup=([os.path.join(i386, "usr/bin/gforth-fast-0.7.3"), "-i", image, "-e", "bye"], "")),
        System("pforth-i386", "pForth i386", [os.path.join(i386, "usr/bin/pforth"), "-q"], i386_env),
    ]
    dialect = [svga, svga_fast]
    before = before_sdl = None
    if args.compare_build:
        # The other commit's programs, run exactly as this build's.
        before = System("svga-base", "this system @ " + args.compare_label,
                        [os.path.join(args.compare_build, "forth-svga")], svga.env, dialect=True, slow_words=True)
        before_sdl = System("sdl-base", "forth-sdl @ " + args.compare_label,
                            [os.path.join(args.compare_build, "forth-sdl")], sdl.env, dialect=True, slow_words=True,
                            window=True)
        dialect.append(before)
    # The standard system runs the peers' programs (*.std.fs), as they do.
    standard = [System("svga-std", "--std", svga.argv + ["--std"], svga.env),
                System("svga-std-fast", "--std --fast", svga.argv + ["--std", "--fast"], svga.env)]
    forths = dialect + standard + peers

    def src(system, name, **values):
        return fill(template(name + (".fs" if system.dialect else ".std.fs")), **values)

    rows = []  # (workload, figure, {column key: value}, kind) kind: "time" (lower is better) or "rate"
    started = time.time()
    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")

    # ---------------------------------------------------------------- timing
    log("wall time (hyperfine medians)")

    # 1. start-up to exit
    w1 = [Run(svga, src(svga, "startup")), Run(sdl, src(sdl, "startup")), Run(svga_fast, src(svga, "startup")),
          Run(sdl_fast, src(sdl, "startup")), Run(c_empty, "")]
    if before:
        w1 += [Run(before, src(before, "startup")), Run(before_sdl, src(before_sdl, "startup"))]
    w1 += [Run(s, src(s, "startup")) for s in standard]
    for p in peers:
        if p.startup:
            w1.append(Run(p, p.startup[1], argv=p.startup[0]))
        else:
            w1.append(Run(p, src(p, "startup")))
    t1 = b.medians(w1, args.startup_runs, label="1 start-up")
    start = {r.system.key: t for r, t in zip(w1, t1)}

    # 2. counted loop, 10^8 iterations
    n2 = 10 ** 8 // q
    w2 = [Run(s, src(s, "loop", N=n2)) for s in forths]
    t2 = dict(zip([s.key for s in forths], b.medians(w2, args.runs, label="2 counted loop")))
    loop_s = {k: (t2[k] - start[k]) / n2 for k in t2}  # seconds per iteration

    # 3a. naive fib
    n3 = 22 if args.quick else 32
    w3 = [Run(s, src(s, "fib", N=n3, GE2=ge2_table(n3))) for s in forths]
    t3 = dict(zip([s.key for s in forths], b.medians(w3, args.runs, label="3 fib")))

    # 2 and 3 on forth-sdl (dummy driver) too when a build is compared:
    # what its window's timer costs while code runs, both builds alike.
    sdl_pair = [sdl, before_sdl] if before_sdl else []
    t2sdl = dict(zip([s.key for s in sdl_pair], b.medians([Run(s, src(s, "loop", N=n2)) for s in sdl_pair],
                                                          args.runs, label="2 counted loop, forth-sdl")))
    t3sdl = dict(zip([s.key for s in sdl_pair], b.medians([Run(s, src(s, "fib", N=n3, GE2=ge2_table(n3)))
                                                           for s in sdl_pair], args.runs, label="3 fib, forth-sdl")))

    # 3b. loop calling a one-word colon definition
    n3b = 2 * 10 ** 7 // q
    w3b = [Run(s, src(s, "call", N=n3b)) for s in forths]
    t3b = dict(zip([s.key for s in forths], b.medians(w3b, args.runs, label="3 call loop")))

    # 4. one machine-code word call, by differencing two loop lengths. The
    # definitions go 40 to a line here and 10 to a line for the peers (pForth
    # reads at most 128 characters of a line); pForth gets a dictionary with
    # room for them, saved once with save-forth.
    defs = {True: definitions(10000, 40), False: definitions(10000, 10)}
    w4sys = {}
    for s in forths:
        w4sys[s.key] = s
        if s.key.startswith("pforth"):
            dic = os.path.join(b.work, s.key + "-big.dic")
            text = '1000000 headers-size !\n4000000 code-size !\nc" %s" save-forth\nbye\n' % dic
            subprocess.run(s.argv, input=text.encode(), env=dict(os.environ, **s.env), check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not os.path.exists(dic):
                raise RuntimeError("pForth did not save " + dic)
            w4sys[s.key] = System(s.key, s.label, s.argv + ["-d" + dic], s.env)

    # Every program's result, the same on every system, before any is timed:
    # one unit of work each (fib(20) for workload 3).
    c_programs = {name: System("c-" + name, "C", [os.path.join(tools, name)]) for name in C_PROGRAMS}
    checked = {}
    # forth-sdl too, on the dummy driver here and in its window on Xvfb
    # below: its rows are timed from sessions that sdl-keys types.
    fib20 = {s.key: Run(s, src(s, "fib", N=20, GE2=ge2_table(20))) for s in forths + [sdl, sdl_fast] + sdl_pair}
    checked["fib"] = b.check("3 fib", list(fib20.values()))
    for name, _, _ in PROGRAMS:
        runs = [Run(w4sys[s.key], src(s, name, N=1)) for s in forths]
        if name in c_programs:
            runs.append(Run(c_programs[name], "", argv=c_programs[name].argv + ["1"]))
        checked[name] = b.check("7 " + name, runs)

    def mcode(s, variant, ns, nm):
        return Run(w4sys[s.key], src(s, "mcode", DEFS=defs[s.dialect] if variant == "10k" else "", NS=ns, NM=nm))

    # Keyed by slow_words: the machine-code words that assemble themselves
    # get runs a hundred times shorter.
    short4 = {True: 2000, False: 10 ** 5}
    long4 = {True: 2000 + 100000 // q, False: 10 ** 5 + 2 * 10 ** 7 // q}
    t4 = {}
    # This system's runs are short and its 10k-to-plain ratio is a goal, so
    # they get three times the rounds.
    for group, rounds in ((dialect, 3 * args.runs), (standard + peers, args.runs)):
        runs = []
        for variant in ("plain", "10k"):
            for s in group:
                a, z = short4[s.slow_words], long4[s.slow_words]
                runs += [mcode(s, variant, a, a), mcode(s, variant, z, a), mcode(s, variant, a, z)]
        ts = b.medians(runs, rounds, label="4 machine-code words, " + ("this system" if group is dialect else
                                                                       "--std and peers"))
        for i, (variant, s) in enumerate((v, s) for v in ("plain", "10k") for s in group):
            base, sw, mu = ts[3 * i:3 * i + 3]
            dn = long4[s.slow_words] - short4[s.slow_words]
            t4[(variant, "swap", s.key)] = ((sw - base) / dn - loop_s[s.key]) / 2
            t4[(variant, "*", s.key)] = (mu - base) / dn - loop_s[s.key]

    # 7. real programs: the time of one unit of work, from a long run and a
    # run that does none. The peers get the large dictionary of workload 4,
    # which pForth needs for the arrays.
    t7 = {}
    for name, _, units in PROGRAMS:
        runs, units7 = [], []  # (column, units of work in its long run)
        for s in forths:
            n = 1 if s.slow_words else max(1, units // q)
            if name == "sieve":
                n *= 10  # a unit is ten sieves
            for count in (0, n):
                runs.append(Run(w4sys[s.key], src(s, name, N=count)))
            units7.append((s.key, n // 10 if name == "sieve" else n))
        if name in c_programs:
            c = c_programs[name]
            for count in (0, max(1, C_PROGRAMS[name] // q)):
                runs.append(Run(c, "", argv=c.argv + [str(count)]))
            units7.append(("c", max(1, C_PROGRAMS[name] // q)))
        ts = b.medians(runs, args.runs, label="7 " + name)
        for i, (key, n) in enumerate(units7):
            t7[(name, key)] = (ts[2 * i + 1] - ts[2 * i]) / n

    # 9. a literal against a constant of the same value, in a loop: the
    # time a call of w1 and of w0, start-up out.
    n9 = 10 ** 7 // q
    w9 = [Run(s, src(s, "literal", N=n9, W=w)) for s in dialect for w in ("0", "1")]
    t9 = b.medians(w9, args.runs, label="9 literal and constant")
    lit = {}
    for i, s in enumerate(dialect):
        lit[(s.key, "w0")] = (t9[2 * i] - start[s.key]) / n9
        lit[(s.key, "w1")] = (t9[2 * i + 1] - start[s.key]) / n9

    # 10. compiling a file of 1,000 definitions, start-up out.
    thousand = "\n".join(": c%d %d 1 + dup * drop ;" % (i, i) for i in range(1000)) + "\nbye\n"
    t10 = b.medians([Run(s, thousand) for s in dialect], args.runs, label="10 a 1,000-line file")
    compile_s = {s.key: t - start[s.key] for s, t in zip(dialect, t10)}

    # 5. text output on Xvfb
    b.start_x()
    try:
        x11 = {"SDL_VIDEODRIVER": "x11", "DISPLAY": b.display}
        sdl_x = System("sdl-x", "forth-sdl", sdl.argv, dict(sdl.env, **x11), dialect=True, window=True)
        sdl_x_fast = System("sdl-x-fast", "forth-sdl --fast", sdl_fast.argv, sdl_x.env, dialect=True, window=True)
        # the compared build's window, without --fast (which it may not have)
        base_x = before_sdl and System("sdl-x-base", before_sdl.label, before_sdl.argv,
                                       dict(before_sdl.env, **x11), dialect=True, window=True)
        c_text = os.path.join(tools, "sdl-text")
        b.check("3 fib, forth-sdl on Xvfb", [fib20["svga"]] + [Run(s, fib20["sdl"].text) for s in
                                                               (sdl_x, sdl_x_fast, base_x) if s])
        # forth-sdl and the C program both gather a line's updates into one; a
        # build from before forth-sdl did (a compared one) gets shorter runs.
        rows5 = {"svga": (1, 5001 // q + 1), "c": (1, 5001 // q + 1), "slow": (1, 201 // q + 1)}
        scrolls5 = {"svga": (1, 50001 // q + 1), "c": (1, 1001 // q + 1), "slow": (1, 1001 // q + 1)}
        w5 = [Run(sdl_x, fill(template("emit.fs"), N=n)) for n in rows5["svga"]]
        w5 += [Run(c_empty, "", argv=[c_text, "emit", str(n)], env=x11) for n in rows5["c"]]
        w5 += [Run(sdl_x, fill(template("scroll.fs"), N=n)) for n in scrolls5["svga"]]
        w5 += [Run(c_empty, "", argv=[c_text, "scroll", str(n)], env=x11) for n in scrolls5["c"]]
        w5 += [Run(sdl_x_fast, r.text) for r in w5[0:2] + w5[4:6]]
        if base_x:
            # A build from before the window was gathered updates it for
            # every glyph, as slowly as the C program, and gets the C
            # program's run lengths; one that gathers gets this build's. One
            # short run tells which, so that each takes about a second.
            probe = b.medians([Run(base_x, fill(template("emit.fs"), N=rows5["slow"][1]))], 1,
                              label="5 compared build")
            lengths = "slow" if probe[0] > 0.2 else "svga"
            rows5["svga-base"], scrolls5["svga-base"] = rows5[lengths], scrolls5[lengths]
            w5 += [Run(base_x, fill(template("emit.fs"), N=n)) for n in rows5["svga-base"]]
            w5 += [Run(base_x, fill(template("scroll.fs"), N=n)) for n in scrolls5["svga-base"]]
        t5 = b.medians(w5, max(args.runs, 7) if not args.quick else 1, label="5 text output on Xvfb")
        # The runs come in pairs, a short and a long one of the same program:
        # a long run that takes no longer did not do its work, and a rate
        # from it would be nonsense.
        for i in range(0, len(w5), 2):
            if t5[i + 1] <= t5[i]:
                raise SystemExit("bench: 5 text output on Xvfb: %s took %.4f s for the long run and %.4f s for the"
                                 " short one: it did not do its work" % (w5[i].system.label, t5[i + 1], t5[i]))
        emit_rate = {"svga": 80 * (rows5["svga"][1] - rows5["svga"][0]) / (t5[1] - t5[0]),
                     "c": 80 * (rows5["c"][1] - rows5["c"][0]) / (t5[3] - t5[2]),
                     "svga-fast": 80 * (rows5["svga"][1] - rows5["svga"][0]) / (t5[9] - t5[8])}
        scroll_s = {"svga": (t5[5] - t5[4]) / (scrolls5["svga"][1] - scrolls5["svga"][0]),
                    "c": (t5[7] - t5[6]) / (scrolls5["c"][1] - scrolls5["c"][0]),
                    "svga-fast": (t5[11] - t5[10]) / (scrolls5["svga"][1] - scrolls5["svga"][0])}
        if base_x:
            emit_rate["svga-base"] = 80 * (rows5["svga-base"][1] - rows5["svga-base"][0]) / (t5[13] - t5[12])
            scroll_s["svga-base"] = (t5[15] - t5[14]) / (scrolls5["svga-base"][1] - scrolls5["svga-base"][0])

        # 6. Conway's life on Xvfb, against the same in C on plain SDL.
        gens6 = max(1, 60 // q)
        w6 = [Run(sdl_x, fill(template("life.fs"), N=gens6)),
              Run(c_empty, "", argv=[c_text, "life", str(gens6)], env=x11),
              Run(sdl_x_fast, fill(template("life.fs"), N=gens6))]
        if base_x:
            w6.append(Run(base_x, fill(template("life.fs"), N=gens6)))
        t6 = b.medians(w6, 3 if not args.quick else 1, label="6 life on Xvfb")
        life_s = {"svga": t6[0], "c": t6[1], "svga-fast": t6[2]}
        if base_x:
            life_s["svga-base"] = t6[3]

        # ---------------------------------------------------------- counts
        log("instruction counts (callgrind, %d at a time)" % args.jobs)
        jobs = []  # (tag, run)

        def add(tag, run):
            jobs.append((tag, run))

        for r in w1:
            add(("1", r.system.key), r)
        small = {True: (1000, 101000), False: (1000, 101000)}
        for s in forths:
            for n in small[s.dialect]:
                add(("2", s.key, n), Run(s, src(s, "loop", N=n)))
                add(("3b", s.key, n), Run(s, src(s, "call", N=n)))
            for n in (12, 18):
                add(("3", s.key, n), Run(s, src(s, "fib", N=n, GE2=ge2_table(n))))
        short4c = {True: 100, False: 1000}
        long4c = {True: 1100, False: 101000}
        for variant in ("plain", "10k"):
            for s in forths:
                if variant == "10k" and s.key.startswith("pforth"):
                    continue  # see the note under the table
                a, z = short4c[s.dialect], long4c[s.dialect]  # counts: the same lengths
                add(("4", variant, s.key, "base"), mcode(s, variant, a, a))
                add(("4", variant, s.key, "swap"), mcode(s, variant, z, a))
                add(("4", variant, s.key, "*"), mcode(s, variant, a, z))
        for s in dialect:
            for body, _, _ in WORD_BODIES:
                for n in (100, 1100):
                    add(("8", s.key, body, n), Run(s, fill(template("word.fs"), BODY=body, N=n)))
        # Long enough runs that forth-sdl's timer, which comes due with the
        # (under valgrind much longer) wall time, shows in the counts too.
        loops_sdl, fibs_sdl = (1000, 2001000), (20, 25)
        for s in sdl_pair:
            for n in loops_sdl:
                add(("2sdl", s.key, n), Run(s, src(s, "loop", N=n)))
            for n in fibs_sdl:
                add(("3sdl", s.key, n), Run(s, src(s, "fib", N=n, GE2=ge2_table(n))))
        rows5c = (1, 11)
        scrolls5c = (1, 21)
        for key, system in (("svga", sdl_x), ("svga-fast", sdl_x_fast)) + ((("svga-base", base_x),) if base_x else ()):
            for i in (0, 1):
                add(("5e", key, i), Run(system, fill(template("emit.fs"), N=rows5c[i])))
                add(("5s", key, i), Run(system, fill(template("scroll.fs"), N=scrolls5c[i])))
        add(("5e", "c", 0), Run(c_empty, "", argv=[c_text, "emit", str(rows5c[0])], env=x11))
        add(("5e", "c", 1), Run(c_empty, "", argv=[c_text, "emit", str(rows5c[1])], env=x11))
        add(("5s", "c", 0), Run(c_empty, "", argv=[c_text, "scroll", str(scrolls5c[0])], env=x11))
        add(("5s", "c", 1), Run(c_empty, "", argv=[c_text, "scroll", str(scrolls5c[1])], env=x11))
        # 11. rect of 200 x 200 against 200 x 100: what one costs beyond
        # the bytes it fills.
        for s in dialect:
            for h in (100, 200):
                for n in (100, 200):
                    add(("11", s.key, h, n), Run(s, fill(template("rect.fs"), W=200, H=h, N=n)))
        counts = dict(zip([t for t, _ in jobs], b.irs([r for _, r in jobs], label="all workloads")))
    finally:
        b.stop_x()

    # ---------------------------------------------------------------- figures
    ir1 = {k[1]: v for k, v in counts.items() if k[0] == "1"}
    ir2 = {s.key: (counts[("2", s.key, small[s.dialect][1])] - counts[("2", s.key, small[s.dialect][0])])
           / (small[s.dialect][1] - small[s.dialect][0]) for s in forths}
    ir3b = {s.key: (counts[("3b", s.key, small[s.dialect][1])] - counts[("3b", s.key, small[s.dialect][0])])
            / (small[s.dialect][1] - small[s.dialect][0]) for s in forths}
    ir3 = {s.key: (counts[("3", s.key, 18)] - counts[("3", s.key, 12)]) / (fib_calls(18) - fib_calls(12))
           for s in forths}
    ir2sdl = {s.key: (counts[("2sdl", s.key, loops_sdl[1])] - counts[("2sdl", s.key, loops_sdl[0])])
              / (loops_sdl[1] - loops_sdl[0]) for s in sdl_pair}
    ir3sdl = {s.key: (counts[("3sdl", s.key, fibs_sdl[1])] - counts[("3sdl", s.key, fibs_sdl[0])])
              / (fib_calls(fibs_sdl[1]) - fib_calls(fibs_sdl[0])) for s in sdl_pair}
    ir4 = {}
    for variant in ("plain", "10k"):
        for s in forths:
            if ("4", variant, s.key, "base") not in counts:
                continue
            dn = long4c[s.dialect] - short4c[s.dialect]
            base = counts[("4", variant, s.key, "base")]
            ir4[(variant, "swap", s.key)] = ((counts[("4", variant, s.key, "swap")] - base) / dn - ir2[s.key]) / 2
            ir4[(variant, "*", s.key)] = (counts[("4", variant, s.key, "*")] - base) / dn - ir2[s.key]
    window = ("svga", "svga-fast", "c") + (("svga-base",) if base_x else ())
    ir5e = {k: (counts[("5e", k, 1)] - counts[("5e", k, 0)]) / (80 * (rows5c[1] - rows5c[0])) for k in window}
    ir5s = {k: (counts[("5s", k, 1)] - counts[("5s", k, 0)]) / (scrolls5c[1] - scrolls5c[0]) for k in window}
    # Workload 8: Ir a call of the words measured, the loop and the literals
    # taken away.
    ir8 = {}  # (body, column): Ir a call
    for s in dialect:
        for body, literals, calls in WORD_BODIES:
            per = (counts[("8", s.key, body, 1100)] - counts[("8", s.key, body, 100)]) / 1000
            ir8[(body, s.key)] = (per - ir2[s.key] - literals * LITERAL_IR) / calls

    rect_ir = {}
    for s in dialect:
        per = {h: (counts[("11", s.key, h, 200)] - counts[("11", s.key, h, 100)]) / 100 for h in (100, 200)}
        # the fill grows with the rows, the rest does not: twice the half
        # rectangle less the whole one is what lies beyond the fill
        rect_ir[s.key] = 2 * per[100] - per[200]

    def keyed(d, scale=1.0, keys=None):
        return {k: v * scale for k, v in d.items() if keys is None or k in keys}

    sdl_keys = ("sdl", "sdl-fast", "sdl-base")

    def sdl_row(d, scale=1.0):
        # forth-svga's columns (--std included) are left out: they are not forth-sdl's figures
        r = {k: v * scale for k, v in d.items()
             if k not in ("svga", "svga-fast", "svga-base") + sdl_keys + tuple(s.key for s in standard)}
        for key in sdl_keys:
            if key in d:
                r[key.replace("sdl", "svga")] = d[key] * scale
        return r

    rows.append(("1 start-up to exit (`bye`), forth-svga on memory video", "ms", keyed(
        {k: v for k, v in start.items() if k not in sdl_keys}, 1e3), "time"))
    rows.append(("", "Ir", {k: v for k, v in ir1.items() if k not in sdl_keys}, "time"))
    rows.append(("1 start-up to exit (`bye`), forth-sdl on the dummy driver", "ms", sdl_row(start, 1e3), "time"))
    rows.append(("", "Ir", sdl_row(ir1), "time"))
    rows.append(("2 counted loop, %.0e iterations" % n2, "s", t2, "time"))
    rows.append(("", "Ir / iteration", ir2, "time"))
    rows.append(("3 naive fib(%d)" % n3, "s", t3, "time"))
    rows.append(("", "Ir / call", ir3, "time"))
    if sdl_pair:
        rows.append(("2 counted loop, forth-sdl on the dummy driver", "s", sdl_row(t2sdl), "time"))
        rows.append(("", "Ir / iteration (%d iterations)" % loops_sdl[1], sdl_row(ir2sdl), "time"))
        rows.append(("3 naive fib(%d), forth-sdl on the dummy driver" % n3, "s", sdl_row(t3sdl), "time"))
        rows.append(("", "Ir / call (fib(%d))" % fibs_sdl[1], sdl_row(ir3sdl), "time"))
    rows.append(("3 loop calling a one-word definition, %.0e iterations" % n3b, "s", t3b, "time"))
    rows.append(("", "Ir / iteration", ir3b, "time"))
    for word in ("swap", "*"):
        for variant, label in (("plain", "dictionary after start-up"), ("10k", "10,000 extra definitions")):
            rows.append(("4 `%s`, %s" % (word, label), "ns / call",
                         {s.key: t4[(variant, word, s.key)] * 1e9 for s in forths}, "time"))
            rows.append(("", "Ir / call", {s.key: ir4.get((variant, word, s.key), "n/a") for s in forths}, "time"))
    rows.append(("5 `emit` on Xvfb (C: a line of glyphs under one lock, one update)", "chars / s", emit_rate, "rate"))
    rows.append(("", "Ir / char", ir5e, "time"))
    rows.append(("5 one scroll on Xvfb (C: blit + update, blank line + update)", "us", keyed(scroll_s, 1e6), "time"))
    rows.append(("", "Ir / scroll", ir5s, "time"))
    rows.append(("6 Conway's life, %d generations, on Xvfb (C: a generation under one lock, one update)" % gens6, "s",
                 life_s, "time"))
    for name, label, _ in PROGRAMS:
        rows.append(("7 %s (result: %s)" % (label, checked[name].strip()), "ms",
                     {k[1]: v * 1e3 for k, v in t7.items() if k[0] == name}, "time"))
    for body, _, _ in WORD_BODIES:
        rows.append(("8 `%s` in the counted loop" % body, "Ir / call", {s.key: ir8[(body, s.key)] for s in dialect},
                     "time"))
    for w, text in (("w1", ": w1 5 drop ;"), ("w0", ": w0 k5 drop ;")):
        rows.append(("9 `%s` in the counted loop (`5 constant k5`)" % text, "ns / iteration",
                     {s.key: lit[(s.key, w)] * 1e9 for s in dialect}, "time"))
    rows.append(("10 compiling a file of 1,000 one-line definitions, start-up out", "ms",
                 keyed(compile_s, 1e3), "time"))
    rows.append(("11 `rect` of 200x200, beyond the bytes it fills", "Ir", rect_ir, "time"))

    columns = [("svga", "this system")] + [(s.key, s.label) for s in dialect[1:]] + \
        [(s.key, s.label) for s in standard] + [("c", "C")] + [(p.key, p.label) for p in peers]
    standard_keys = [s.key for s in standard]

    def num(x):
        if x is None:
            return ""
        a = abs(x)
        if a >= 1e7:
            return "%.3gM" % (x / 1e6) if a < 1e9 else "%.4gM" % (x / 1e6)
        if a >= 1000:
            return "{:,.0f}".format(x)
        if a >= 100:
            return "%.0f" % x
        if a >= 10:
            return "%.1f" % x
        return "%.2f" % x

    def ratio(mine, theirs, fast=None):
        if mine is None or theirs is None or theirs == 0:
            return ""
        if fast is None:
            return " (%.2fx)" % (mine / theirs)
        return " (%.2fx, %.2fx)" % (mine / theirs, fast / theirs)

    lines = []
    lines.append("Measured %s on %s, %d cores, commit %s; times are medians of %d runs (start-up: %d), "
                 "Ir is callgrind's count. Every ratio (r) is a ratio of times or counts, this system's over"
                 " that program's: below 1 means this system is faster; without and with --fast; in the"
                 " --fast column, (r) = --fast / without. The --std columns run the standard-Forth versions"
                 " of the programs (*.std.fs), as the peers do: there (r) = that column / --fast on the"
                 " dialect's version.%s"
                 % (stamp, cpu_name(), cores(), commit(), args.runs, args.startup_runs,
                    " In the column %s, (r) = after / before: this build's figure without --fast divided by that"
                    " build's." % before.label if before else ""))
    lines.append("")
    lines.append("| workload | figure | " + " | ".join(label for _, label in columns) + " |")
    lines.append("|---|---|" + "|".join("---:" for _ in columns) + "|")
    for workload, figure, values, kind in rows:
        if kind == "rate":  # the ratios of a rate as of the time it takes: below 1 is faster here too
            values = {k: (1 / v if isinstance(v, float) and v else v) for k, v in values.items()}
            figure = "s / " + figure.split("/")[0].strip()
        mine = values.get("svga")
        fast = values.get("svga-fast")
        cells = []
        for key, _ in columns:
            v = values.get(key)
            if v is None:
                cells.append("")
            elif isinstance(v, str):
                cells.append(v)
            elif key == "svga":
                cells.append(num(v))
            elif key == "svga-fast":
                cells.append(num(v) + ratio(v, mine))
            elif key in standard_keys:
                cells.append(num(v) + ratio(v, fast if isinstance(fast, (int, float)) else None))
            elif key == "svga-base":
                cells.append(num(v) + ("" if mine is None or not v else " (%.3fx)" % (mine / v)))
            else:
                cells.append(num(v) + ratio(mine, v, fast if isinstance(fast, (int, float)) else None))
        lines.append("| %s | %s | %s |" % (workload, figure, " | ".join(cells)))

    # goals. One rule for all: times with start-up taken out (a unit of
    # work, an iteration, a call), and each peer at the better of its 64-bit
    # and i386 builds, that is the larger of the two ratios.
    def worst(mine, table, peer, key=lambda k: k):
        return max(mine / table[key(k)] for k in (peer, peer + "-i386"))

    goals = []  # (text, True met / False missed / None not judged)

    def goal(text, ok):
        goals.append((text, ok))

    compare_rev = args.compare_label if before else None

    def every(figures, fails, shown, word):
        """What a goal that every figure must meet says, and whether it is
        met: "all are", or `word` and each figure that fails, as `shown`
        gives its name and value."""
        over = [shown % (k, v) for k, v in figures.items() if fails(v)]
        return ("%s: %s" % (word, ", ".join(over)) if over else "all are"), not over

    def judged_against(base):
        """A goal written against one build is judged only beside that build."""
        return compare_rev is not None and (compare_rev.startswith(base) or base.startswith(compare_rev))

    # with --fast, the real programs
    fast_ratios = {name: worst(t7[(name, "svga-fast")], t7, "gforth-fast", key=lambda k: (name, k))
                   for name, _, _ in PROGRAMS}
    text, met = every(fast_ratios, lambda r: r >= 1.0, "%s %.2fx", "slower")
    goal("with --fast, every real program faster than gforth-fast (the better of its 64-bit and i386 builds): "
         + text, met)
    med = statistics.median(fast_ratios.values())
    goal("with --fast, the median real program at most 0.5x gforth-fast's time: %.2fx" % med, med <= 0.5)
    # --std --fast compiles the standard-Forth versions; the optimiser
    # should serve them as it serves the dialect's.
    std_ratios = {key: {name: t7[(name, key)] / t7[(name, "svga-fast")] for name, _, _ in PROGRAMS}
                  for key in ("svga-std-fast", "svga-std")}
    text, met = every(std_ratios["svga-std-fast"], lambda r: r > 1.1, "%s %.2fx", "slower")
    goal("with --std --fast, the standard-Forth version of every real program as fast as --fast on the dialect's"
         " (at most 1.1x its time): median %.2fx, %s" % (statistics.median(std_ratios["svga-std-fast"].values()),
                                                        text), met)
    slowest = max(std_ratios["svga-std"].items(), key=lambda kv: kv[1])
    goal("with --std, the standard-Forth versions beside --fast on the dialect's (reported): median %.2fx its time,"
         " the slowest %s %.2fx" % (statistics.median(std_ratios["svga-std"].values()), slowest[0], slowest[1]), None)
    for name in C_PROGRAMS:
        r = t7[(name, "svga-fast")] / t7[(name, "c")]
        goal("with --fast, %s within 3x of the same loop in C (gcc -O2 -m32): %.2fx" % (name, r), r <= 3.0)
    for key, mode in (("svga", "without --fast"), ("svga-fast", "with --fast")):
        r = lit[(key, "w1")] / lit[(key, "w0")]
        goal("`: w1 5 drop ;` within 1.1x of `: w0 k5 drop ;` %s: %.2fx (%.1f against %.1f ns an iteration)"
             % (mode, r, lit[(key, "w1")] * 1e9, lit[(key, "w0")] * 1e9), r <= 1.1)
    for prog, fast_key in (("svga", "svga-fast"), ("sdl", "sdl-fast")):
        r = start[fast_key] / start[prog]
        goal("start-up of forth-%s with --fast at most 1.2x the time without it: %.2fx (%.2fx the Ir)"
             % (prog, r, ir1[fast_key] / ir1[prog]), r <= 1.2)
    goal("compiling a 1,000-line file (reported): %.1f ms, %.1f ms with --fast"
         % (compile_s["svga"] * 1e3, compile_s["svga-fast"] * 1e3), None)
    goal("`rect` of 200x200 under 2,000 instructions beyond its fill: %.0f Ir (%.0f with --fast)"
         % (rect_ir["svga"], rect_ir["svga-fast"]), rect_ir["svga"] < 2000 and rect_ir["svga-fast"] < 2000)
    # the exact default
    g1 = [start["svga"] / start[k] for k in ("pforth", "pforth-i386")]
    goal("start-up of forth-svga on memory video no slower than pForth's: %.2fx pForth, %.2fx pForth i386"
         % (g1[0], g1[1]), max(g1) <= 1.0)
    gi = worst(ir2["svga"], ir2, "gforth-fast")
    gt = worst(loop_s["svga"], loop_s, "gforth-fast")
    goal("counted loop at most gforth-fast's instructions an iteration: %.1f Ir, %.2fx" % (ir2["svga"], gi), gi <= 1.0)
    goal("counted loop faster than gforth-fast's an iteration: %.2fx" % gt, gt < 1.0)
    for word in ("swap", "*"):
        rt = t4[("10k", word, "svga")] / t4[("plain", word, "svga")]
        ri = ir4[("10k", word, "svga")] / ir4[("plain", word, "svga")]
        goal("`%s` with 10,000 extra definitions within 1.1x of the plain dictionary: %.3fx the time, %.4fx the"
             " instructions" % (word, rt, ri), rt <= 1.1 and ri <= 1.1)
    for word, limit in (("swap", 700), ("*", 950)):
        n = ir4[("plain", word, "svga")]
        goal("`%s` at most %d Ir a call: %.0f" % (word, limit, n), n <= limit)
    fib_call = {k: (t3[k] - start[k]) / fib_calls(n3) for k in t3}
    gf = worst(fib_call["svga"], fib_call, "gforth-fast")
    goal("naive fib at most 1.9x gforth-fast's time a call: %.2fx (%.1f ns a call)" % (gf, fib_call["svga"] * 1e9),
         gf <= 1.9)
    text, met = every({body: ir8[(body, "svga-fast")] for body, _, _ in WORD_BODIES}, lambda n: n > 10.05,
                      "`%s` %.1f", "above it")
    goal("with --fast, each library word at most 10 Ir a call: " + text, met)
    re_ = emit_rate["svga"] / emit_rate["c"]
    goal("`emit` throughput at least 0.9x the C program's that draws a line under one lock and updates it once:"
         " %.2fx" % re_, re_ >= 0.9)
    lr = life_s["svga-fast"] / life_s["c"]
    goal("with --fast, life at most the time of the C program that updates once a generation (reported): %.2fx"
         % lr, None)
    # goals written against one build, judged only beside it
    for word in ("swap", "*"):
        if judged_against(ASSEMBLER_BASE):
            rt = t4[("plain", word, "svga")] / t4[("plain", word, "svga-base")]
            goal("`%s` at most 0.6x the time of %s: %.2fx" % (word, ASSEMBLER_BASE, rt), rt <= 0.6)
        else:
            goal("`%s` at most 0.6x the time of %s: not judged (needs --compare %s)"
                 % (word, ASSEMBLER_BASE, ASSEMBLER_BASE), None)
    if judged_against(ASSEMBLER_BASE):
        goal("start-up instructions not above %s's: %s against %s" % (ASSEMBLER_BASE, num(ir1["svga"]),
                                                                      num(ir1["svga-base"])),
             ir1["svga"] <= ir1["svga-base"])
    if judged_against(WINDOW_BASE):
        r = emit_rate["svga"] / emit_rate["svga-base"]
        goal("`emit` on Xvfb at least 10x the rate of %s: %.1fx" % (WINDOW_BASE, r), r >= 10)
        for label, pairs in (("counted loop", ((ir2, "svga"), (ir2sdl, "sdl"))),
                             ("fib", ((ir3, "svga"), (ir3sdl, "sdl")))):
            w = max(d[k] / d[k + "-base"] for d, k in pairs)
            goal("%s within 1 %% of the instruction counts of %s: %.4fx" % (label, WINDOW_BASE, w), w <= 1.01)
    else:
        goal("the window's goals against %s (emit 10x, loop and fib within 1 %%): not judged (needs --compare %s)"
             % (WINDOW_BASE, WINDOW_BASE), None)
    if before and not judged_against(ASSEMBLER_BASE) and not judged_against(WINDOW_BASE):
        # a comparison with any other build: reported, no goal
        for word in ("swap", "*"):
            rt = t4[("plain", word, "svga")] / t4[("plain", word, "svga-base")]
            goal("`%s` beside %s: %.2fx its time (reported)" % (word, before.label, rt), None)

    def verdict(ok):
        return {True: "met", False: "MISSED", None: "-"}[ok]

    summary = ["Goals: %d met, %d missed (%s)." % (sum(1 for _, ok in goals if ok), sum(1 for _, ok in goals
                                                                                        if ok is False), stamp), ""]
    summary += ["- %s: %s" % (verdict(ok), text) for text, ok in goals]
    lines = summary + [""] + lines
    lines.append("")
    lines.append("n/a: pForth's counts with 10,000 extra definitions are not taken. pForth walks its whole dictionary"
                 " for every word it reads, so compiling the definitions alone costs it about 5 x 10^9 instructions,"
                 " over a minute per run under callgrind; its times are shown.")
    lines.append("")
    lines.append("Whole run: %.0f s." % (time.time() - started))
    text = "\n".join(lines)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")
    raw = {"start": start, "t2": t2, "t3": t3, "t3b": t3b, "t4": {"/".join(k): v for k, v in t4.items()},
           "emit_rate": emit_rate, "scroll_s": scroll_s, "life_s": life_s, "counts": {"/".join(map(str, k)): v for k, v in counts.items()}}
    with open(os.path.join(b.build, "results.json"), "w") as f:
        json.dump(raw, f, indent=1)


def commit():
    try:
        out = subprocess.run(["git", "-C", HERE, "describe", "--always", "--dirty"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=True).stdout.decode().strip()
        return out or "?"
    except (OSError, subprocess.CalledProcessError):
        return "?"


def cores():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "?"


if __name__ == "__main__":
    main()
