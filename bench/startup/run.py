#!/usr/bin/env python3
"""Start-up: a run of an application that does nothing, against sqlite3.

The application (nothing.asm) returns from its main block at once; the peer
is `sqlite3 :memory: 'select 1'`. Both run --runs times, interleaved, as
whole processes; the median and the best wall-clock time of each are given,
with the peak resident size of one run of each.

    python3 bench/startup/run.py [BUILD_DIR] [--runs N]

BUILD_DIR (default: build) must hold bin/marlin and bin/marlin-asm; use a
Release build.
"""
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from runs import arguments, assembled, one_run, peak_resident_kib, runtime_programs  # noqa: E402


def main():
    args = arguments(__doc__, 200)

    marlin, assembler = runtime_programs(args.build)
    sqlite3 = shutil.which("sqlite3")
    if not sqlite3:
        sys.exit("sqlite3 not found: apt-get install sqlite3")

    with tempfile.TemporaryDirectory() as work:
        program = assembled(marlin, assembler, os.path.join(HERE, "nothing.asm"), work, "START")
        env = dict(os.environ, MARLIN_HEADLESS="1")
        commands = {"marlin": ([program], env, work), "sqlite3": ([sqlite3, ":memory:", "select 1"], None, None)}
        times = {name: [] for name in commands}
        for name, (command, run_env, cwd) in commands.items():  # warm the page cache
            one_run(command, run_env, cwd)
        for _ in range(args.runs):
            for name, (command, run_env, cwd) in commands.items():
                times[name].append(one_run(command, run_env, cwd))
        peaks = {name: peak_resident_kib(command, run_env, cwd) for name, (command, run_env, cwd) in commands.items()}

    print(f"Start-up: an application that does nothing, {args.runs} runs each, interleaved")
    for name, samples in times.items():
        print(f"  {name:<8} median {statistics.median(samples) * 1000:6.2f} ms, best {min(samples) * 1000:6.2f} ms,"
              f" peak resident {peaks[name] / 1024:.1f} MiB")
    ratio = statistics.median(times["marlin"]) / statistics.median(times["sqlite3"])
    print(f"  marlin takes {ratio:.2f} x the time of sqlite3 :memory: 'select 1' (median; target: at most 1)")


if __name__ == "__main__":
    main()
