#!/usr/bin/env python3
"""B6: a loop body of ordinary statements, one million turns, as whole processes.

Each turn takes a piece of a text with SGET and compares it, raises a counter
under an IF, adds a CURRENCY amount, runs a procedure with one argument and
counts and tests the loop (program.asm); the same program runs on Lua 5.4
(program.lua) and Python 3 (program.py) on global variables in the same run.
The same loop with its compared text and its added amount in Variables
instead of constants (variables.asm, .lua, .py) runs beside it, and marlin
runs each also with its compiled forms off (MARLIN_INTERPRET_ONLY=1).
Each program is run --runs times and its best wall-clock time is kept; the
peak resident size of marlin's best run is given too. marlin's results (the
counter, the total and the procedure's last argument) are checked on the
screen it leaves.

    python3 bench/b6/run.py [BUILD_DIR] [--runs N]

BUILD_DIR (default: build) must hold bin/marlin and bin/marlin-asm; use a
Release build for figures worth comparing.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from runs import arguments, assembled, best_time, lua_or_exit, peak_resident_kib, runtime_programs  # noqa: E402

EXPECTED_SCREEN = ["1000000", "$12,340,000.00", "999999"]


def check_results(program, env, cwd):
    screen = os.path.join(cwd, "screen.txt")
    subprocess.run([program], env=dict(env, MARLIN_SCREEN=screen), cwd=cwd, stdout=subprocess.DEVNULL, check=True)
    with open(screen, encoding="utf-8") as f:
        lines = [line.rstrip() for line in f.read().split("\n")]
    shown = [line for line in lines if line.strip()][:3]
    if [s.strip() for s in shown] != [e.strip() for e in EXPECTED_SCREEN]:
        sys.exit(f"marlin's results are wrong: {shown!r}, expected {EXPECTED_SCREEN!r}")


# Each loop of the benchmark: its marlin, Lua and Python programs.
LOOPS = [
    ("constants", "program"),
    ("operands in Variables", "variables"),
]


def main():
    args = arguments(__doc__, 3)

    marlin, assembler = runtime_programs(args.build)
    lua = lua_or_exit()

    print(f"B6: 1 000 000 turns of an ordinary loop body, best of {args.runs} runs")
    for title, stem in LOOPS:
        with tempfile.TemporaryDirectory() as work:
            program = assembled(marlin, assembler, os.path.join(HERE, stem + ".asm"), work, "B6")
            env = dict(os.environ, MARLIN_HEADLESS="1")
            interpret_only = dict(env, MARLIN_INTERPRET_ONLY="1")
            check_results(program, env, work)
            times = {
                "marlin": best_time([program], args.runs, env=env, cwd=work),
                "marlin, compiled forms off": best_time([program], args.runs, env=interpret_only, cwd=work),
                "Lua 5.4": best_time([lua, os.path.join(HERE, stem + ".lua")], args.runs),
                "Python 3": best_time([sys.executable, os.path.join(HERE, stem + ".py")], args.runs),
            }
            peak = peak_resident_kib([program], env, work)

        print(f"{title}:")
        for name, seconds in times.items():
            print(f"  {name:<27} {seconds:7.3f} s")
        for name in ("marlin", "marlin, compiled forms off"):
            print(f"  {name} takes {times[name] / times['Lua 5.4']:.2f} x the time of Lua 5.4 (target: at most 3)"
                  f" and {times[name] / times['Python 3']:.2f} x that of Python 3 (target: below 1)")
        print(f"  marlin's peak resident size: {peak / 1024:.1f} MiB (target: below 16)")


if __name__ == "__main__":
    main()
