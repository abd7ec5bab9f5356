#!/usr/bin/env python3
"""The benchmark's own checks, on forth-sdl as the benchmark runs it (its keys
typed by sdl-keys on SDL's dummy driver) and on a system that does nothing:
a program that did not do its work must stop the run, never be timed.

    harness_test.py --svga FORTH_SVGA --sdl FORTH_SDL --keys SDL_KEYS_SO
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

FAILED = []


def expect(ok, what):
    print("%s: %s" % ("ok" if ok else "FAILED", what), flush=True)
    if not ok:
        FAILED.append(what)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--svga", required=True)
    ap.add_argument("--sdl", required=True)
    ap.add_argument("--keys", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as build:
        b = bench.Bench(argparse.Namespace(build=build, resume=False, jobs=2))
        keys = {"LD_PRELOAD": args.keys, "SDL_VIDEODRIVER": "dummy"}
        svga = bench.System("svga", "forth-svga", [args.svga], {"FRAMEBUFFER": os.path.join(build, "none")},
                            dialect=True)
        sdl = bench.System("sdl", "forth-sdl", [args.sdl], keys, dialect=True, window=True)
        # What the timed rows saw: a program that ends at once, with status
        # 0, having done nothing.
        nothing = bench.System("nothing", "a program that does nothing", ["/bin/true"], dialect=True, window=True)
        fib = bench.fill(bench.template("fib.fs"), N=20, GE2=bench.ge2_table(20))

        # forth-sdl runs the session sdl-keys types and shows what fib(20)
        # shows on forth-svga: its result read back from its window.
        got = b.check("fib", [bench.Run(svga, fib), bench.Run(sdl, fib)])
        expect(got.split() == ["6765"], "forth-sdl and forth-svga agree on fib(20): %r" % got)

        # A system that shows no result stops the run, naming it.
        try:
            b.check("fib", [bench.Run(svga, fib), bench.Run(nothing, fib)])
            expect(False, "a system that does nothing stops the check")
        except SystemExit as e:
            expect("does nothing" in str(e) and "(no result)" in str(e),
                   "a system that does nothing stops the check, named: %s" % str(e).replace("\n", " | "))

        # What a timed run sees: a session run to its bye ends with status
        # 0; one whose input runs out first ends with status 3 and says so,
        # which hyperfine, and so the benchmark, takes as a failure.
        env = dict(os.environ, **keys)
        for session, status, says in ((fib, 0, ""), (fib[:fib.rindex("bye")], 3, "did not run to its bye")):
            p = subprocess.run([args.sdl], input=session.encode(), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env, timeout=120)
            err = p.stderr.decode(errors="replace")
            expect(p.returncode == status and says in err,
                   "a session %s its bye: status %d (want %d), %r" % ("with" if says == "" else "without",
                                                                        p.returncode, status, err.strip()))
    if FAILED:
        sys.exit("%d failed" % len(FAILED))


if __name__ == "__main__":
    main()
