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
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def one_run(command, env=None, cwd=None):
    start = time.perf_counter()
    result = subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed ({result.returncode}): {result.stderr.decode(errors='replace').strip()}")
    return elapsed


def peak_resident_kib(command, env=None, cwd=None):
    """The peak resident size of one run, from GNU time (apt-get install time):
    it forks the program from its own small process, so that the size the
    kernel reports is not the forking Python's."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, env=env, cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(out.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--runs", type=int, default=200)
    args = parser.parse_args()

    marlin = os.path.abspath(os.path.join(args.build, "bin", "marlin"))
    assembler = os.path.abspath(os.path.join(args.build, "bin", "marlin-asm"))
    for program in (marlin, assembler):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} not found: build the project first")
    sqlite3 = shutil.which("sqlite3")
    if not sqlite3:
        sys.exit("sqlite3 not found: apt-get install sqlite3")

    with tempfile.TemporaryDirectory() as work:
        subprocess.run([assembler, "-o", os.path.join(work, "START"), os.path.join(HERE, "nothing.asm")], check=True)
        program = os.path.join(work, "START")
        os.symlink(marlin, program)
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
