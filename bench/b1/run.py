#!/usr/bin/env python3
"""B1: a counting loop of ten million turns, timed as whole processes.

The assembled loop (loop.asm) runs on marlin; the same loop runs on Lua 5.4
(loop.lua) and Python 3 (loop.py) in the same run. Each program is run
--runs times and its best wall-clock time is kept. Prints the times and the
ratios.

    python3 bench/b1/run.py [BUILD_DIR] [--runs N]

BUILD_DIR (default: build) must hold bin/marlin and bin/marlin-asm; use a
Release build for figures worth comparing. Lua comes from the system's
packages (apt-get install lua5.4).
"""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from runs import arguments, assembled, best_time, lua_or_exit, runtime_programs  # noqa: E402


def main():
    args = arguments(__doc__, 3)

    marlin, assembler = runtime_programs(args.build)
    lua = lua_or_exit()

    with tempfile.TemporaryDirectory() as work:
        program = assembled(marlin, assembler, os.path.join(HERE, "loop.asm"), work, "B1")
        env = dict(os.environ, MARLIN_HEADLESS="1")
        times = {
            "marlin": best_time([program], args.runs, env=env, cwd=work),
            "Lua 5.4": best_time([lua, os.path.join(HERE, "loop.lua")], args.runs),
            "Python 3": best_time([sys.executable, os.path.join(HERE, "loop.py")], args.runs),
        }

    print(f"B1: 10 000 000 loop turns, best of {args.runs} runs")
    for name, seconds in times.items():
        print(f"  {name:<9} {seconds:7.3f} s")
    faster_than_python = times["Python 3"] / times["marlin"]
    slower_than_lua = times["marlin"] / times["Lua 5.4"]
    print(f"  marlin is {faster_than_python:.2f} x as fast as Python 3 (target: at least 3)")
    print(f"  marlin takes {slower_than_lua:.2f} x the time of Lua 5.4 (target: at most 3)")


if __name__ == "__main__":
    main()
