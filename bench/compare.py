#!/usr/bin/env python3
"""forth-sdl's window side by side with a build from before a change, in one
run: text output and Conway's life on Xvfb (with the plain SDL programs and
forth-svga on memory video beside them), and the instruction counts of the
counted loop and fib on both programs. bench/compare.sh builds everything
first and then calls this script.

Times are medians of hyperfine runs, the programs taking turns in shuffled
order (see bench.py); instruction counts are callgrind's. Per-character,
per-scroll and per-iteration figures are differences of two run lengths.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
from bench import Run, System, fill, template, fib_calls, ge2_table, log  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--before", required=True, help="build folder of the programs before the change")
    ap.add_argument("--after", required=True, help="build folder of the programs after it (with tools/)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--life-runs", type=int, default=3)
    ap.add_argument("--generations", type=int, default=60)
    ap.add_argument("--jobs", type=int, default=max(2, bench.cores()))
    ap.add_argument("--out", help="also write the table here")
    args = ap.parse_args()
    args.build = args.after
    b = bench.Bench(args)
    tools = b.tools
    keys = os.path.join(tools, "sdl-keys.so")
    c_text = os.path.join(tools, "sdl-text")
    nofb = os.path.join(b.build, "no-framebuffer")
    builds = (("before", args.before), ("after", args.after))

    def sdl(which, env):
        folder = dict(builds)[which]
        return System("sdl-" + which, "forth-sdl " + which, [os.path.join(folder, "forth-sdl")],
                      dict({"LD_PRELOAD": keys}, **env), dialect=True)

    def svga(which):
        folder = dict(builds)[which]
        return System("svga-" + which, "forth-svga " + which, [os.path.join(folder, "forth-svga")],
                      {"FRAMEBUFFER": nofb}, dialect=True)

    c = System("c", "C", [c_text])
    started = time.time()
    b.start_x()
    try:
        x11 = {"SDL_VIDEODRIVER": "x11", "DISPLAY": b.display}
        dummy = {"SDL_VIDEODRIVER": "dummy"}
        # Run lengths (rows of 80 characters, scrolls) that take each program
        # about a second more than the shortest: the fast one gets more.
        rows = {"before": (1, 201), "after": (1, 5001), "c": (1, 201)}
        scrolls = {"before": (1, 1001), "after": (1, 50001), "c": (1, 1001)}
        gens = args.generations
        log("wall time")
        text_runs = []
        for which, _ in builds:
            s = sdl(which, x11)
            text_runs += [Run(s, fill(template("emit.fs"), N=n)) for n in rows[which]]
            text_runs += [Run(s, fill(template("scroll.fs"), N=n)) for n in scrolls[which]]
        text_runs += [Run(c, "", argv=[c_text, "emit", str(n)], env=x11) for n in rows["c"]]
        text_runs += [Run(c, "", argv=[c_text, "scroll", str(n)], env=x11) for n in scrolls["c"]]
        t = b.medians(text_runs, args.runs, label="emit and scroll on Xvfb")
        emit_rate, scroll_us = {}, {}
        for k, key in enumerate(["before", "after", "c"]):
            e0, e1, s0, s1 = t[4 * k:4 * k + 4]
            emit_rate[key] = 80 * (rows[key][1] - rows[key][0]) / (e1 - e0)
            scroll_us[key] = (s1 - s0) / (scrolls[key][1] - scrolls[key][0]) * 1e6

        # The counted loop and fib natively, where the window's timer costs
        # what it really does.
        n_loop, n_fib = 10 ** 8, 32
        native = []
        for which, _ in builds:
            for prog in (sdl(which, dummy), svga(which)):
                native.append((("loop", prog.key), Run(prog, fill(template("loop.fs"), N=n_loop))))
                native.append((("fib", prog.key), Run(prog, fill(template("fib.fs"), N=n_fib, GE2=ge2_table(n_fib)))))
        wall = dict(zip([k for k, _ in native], b.medians([r for _, r in native], args.runs,
                                                          label="counted loop and fib")))

        life = fill(template("life.fs"), N=gens)
        life_runs = [Run(sdl("before", x11), life), Run(sdl("after", x11), life), Run(svga("after"), life),
                     Run(c, "", argv=[c_text, "life", str(gens)], env=x11)]
        tl = b.medians(life_runs, args.life_runs, label="life, %d generations" % gens)
        life_s = dict(zip(["before", "after", "svga", "c"], tl))

        # Long enough runs that the window's timer, which comes due with the
        # (under valgrind much longer) wall time, shows in the counts too.
        log("instruction counts")
        loops, fibs = (1000, 2001000), (20, 25)
        jobs = []
        for which, _ in builds:
            for prog in (sdl(which, dummy), svga(which)):
                for n in loops:
                    jobs.append((("loop", prog.key, n), Run(prog, fill(template("loop.fs"), N=n))))
                for n in fibs:
                    jobs.append((("fib", prog.key, n), Run(prog, fill(template("fib.fs"), N=n, GE2=ge2_table(n)))))
            s = sdl(which, x11)
            for n in (1, 11):
                jobs.append((("emit", s.key, n), Run(s, fill(template("emit.fs"), N=n))))
        counts = dict(zip([k for k, _ in jobs], b.irs([r for _, r in jobs], label="loop, fib, emit")))
    finally:
        b.stop_x()

    def per(kind, key, lo, hi, units):
        return (counts[(kind, key, hi)] - counts[(kind, key, lo)]) / units

    lines = ["Measured %s on %s, %d cores; times are medians of %d runs (life: %d), Ir is callgrind's count."
             % (time.strftime("%Y-%m-%d %H:%M"), bench.cpu_name(), bench.cores(), args.runs, args.life_runs), "",
             "| workload | figure | before | after | after / before | C (plain SDL) | forth-svga, memory video |",
             "|---|---|---:|---:|---:|---:|---:|"]

    def row(workload, figure, before, after, c_value="", svga_value=""):
        num = bench_num
        lines.append("| %s | %s | %s | %s | %.3fx | %s | %s |" % (workload, figure, num(before), num(after),
                                                                 after / before, c_value and num(c_value),
                                                                 svga_value and num(svga_value)))

    def bench_num(x):
        if x == "":
            return ""
        if abs(x) >= 1000:
            return "{:,.0f}".format(x)
        if abs(x) >= 10:
            return "%.1f" % x
        return "%.3f" % x

    row("`emit` on Xvfb", "chars / s", emit_rate["before"], emit_rate["after"], emit_rate["c"])
    row("one scroll on Xvfb", "us", scroll_us["before"], scroll_us["after"], scroll_us["c"])
    row("Conway's life, %d generations, on Xvfb" % gens, "s", life_s["before"], life_s["after"], life_s["c"],
        life_s["svga"])
    ir = {}
    for which, _ in builds:
        for prog in ("sdl-" + which, "svga-" + which):
            ir[("loop", prog)] = per("loop", prog, loops[0], loops[1], loops[1] - loops[0])
            ir[("fib", prog)] = per("fib", prog, fibs[0], fibs[1], fib_calls(fibs[1]) - fib_calls(fibs[0]))
        ir[("emit", which)] = per("emit", "sdl-" + which, 1, 11, 800)
    for kind, label, unit in (("loop", "counted loop", "Ir / iteration"), ("fib", "naive fib", "Ir / call")):
        for prog, name in (("sdl", "forth-sdl, dummy driver"), ("svga", "forth-svga")):
            row("%s, %s" % (label, name), unit, ir[(kind, prog + "-before")], ir[(kind, prog + "-after")])
            size = "10^8 iterations" if kind == "loop" else "fib(%d)" % n_fib
            row("", "s, " + size, wall[(kind, prog + "-before")], wall[(kind, prog + "-after")])
    row("`emit` on Xvfb", "Ir / char", ir[("emit", "before")], ir[("emit", "after")])

    def verdict(ok):
        return "met" if ok else "MISSED"

    goals = []
    r = emit_rate["after"] / emit_rate["before"]
    goals.append("- `emit` on Xvfb at least 10x the rate before: %.1fx -> %s" % (r, verdict(r >= 10)))
    for kind, label in (("loop", "counted loop"), ("fib", "fib")):
        worst = max(ir[(kind, p + "-after")] / ir[(kind, p + "-before")] for p in ("sdl", "svga"))
        times = ", ".join("%s %.3fx" % (p, wall[(kind, p + "-after")] / wall[(kind, p + "-before")])
                          for p in ("sdl", "svga"))
        goals.append("- %s within 1 %% of the instruction counts before: at most %.4fx -> %s (wall time: %s)"
                     % (label, worst, verdict(worst <= 1.01), times))
    lines += ["", "Goals:", ""] + goals + ["", "Whole run: %.0f s." % (time.time() - started)]
    text = "\n".join(lines)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
