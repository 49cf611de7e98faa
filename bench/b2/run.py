#!/usr/bin/env python3
"""B2: count the rows of a 1 000 000-row table that satisfy a condition, with
the engine (b2_scan_bench, the condition compiled from its text, each row
decided by the prepared clause's host form, and for comparison by the
interpreter running the clause's code) and with sqlite3 on the same data, as
whole processes in the same run; each N times (default 3), the best time
counts.

    python3 bench/b2/run.py [BUILD_DIR] [--runs N] [--rows R]

The data is generated once into BUILD_DIR/b2 (gen.py), loaded with kdf, and
exported with `kdf export --sqlite`, so both sides read the same rows.
"""
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
runs, rows = 3, 1_000_000
if "--runs" in args:
    i = args.index("--runs"); runs = int(args[i + 1]); del args[i:i + 2]
if "--rows" in args:
    i = args.index("--rows"); rows = int(args[i + 1]); del args[i:i + 2]
build = os.path.abspath(args[0] if args else os.path.join(here, "..", "..", "build"))
work = os.path.join(build, "b2")
os.makedirs(work, exist_ok=True)
kdf = os.path.join(build, "bin", "kdf")
bench = os.path.join(build, "bin", "b2_scan_bench")
db = os.path.join(work, "B2")
sqlite_file = os.path.join(work, "b2.sqlite")

stamp = os.path.join(work, f"rows-{rows}-city")
if not os.path.exists(stamp):
    subprocess.run([sys.executable, os.path.join(here, "gen.py"), work, str(rows)], check=True)
    subprocess.run([kdf, "create", db, os.path.join(work, "b2.schema"), "--force"], check=True)
    subprocess.run([kdf, "load", db, "T", os.path.join(work, "t.csv")], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([kdf, "export", db, "--sqlite", sqlite_file], check=True)
    open(stamp, "w").close()


def best(cmd):
    times, out = [], None
    for _ in range(runs):
        t = time.perf_counter()
        out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.split()
        times.append(time.perf_counter() - t)
    return min(times), out[0]


def peak_mib(cmd):
    """Peak resident size of one run in MiB, as /usr/bin/time reports it for
    the program alone (the forking Python process does not count)."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + cmd, check=True, capture_output=True)
        return int(report.read().split()[-1]) / 1024


condition = "SELECT count(*) FROM T WHERE N BETWEEN 200000 AND 342856 AND AMOUNT < 500;"
for label, engine_args, sql in [
    ("condition", [], condition),
    ("interpreted", ["--interpreted"], condition),
    ("every row", ["--all"], "SELECT count(*) FROM T;"),
    ("CITY", ["--where", 'CITY = "PARIS"'], "SELECT count(*) FROM T WHERE CITY = 'PARIS';"),
    ("CITY+AMOUNT", ["--where", 'CITY = "PARIS" AND AMOUNT > 99000'],
     "SELECT count(*) FROM T WHERE CITY = 'PARIS' AND AMOUNT > 99000;"),
]:
    m_time, m_count = best([bench, db] + engine_args)
    m_peak = peak_mib([bench, db] + engine_args)
    s_time, s_count = best(["sqlite3", sqlite_file, sql])
    agree = "same count" if m_count == s_count else f"COUNTS DIFFER ({m_count} / {s_count})"
    print(f"{label:11}  marlin {m_time:.3f} s  sqlite3 {s_time:.3f} s  "
          f"ratio {m_time / s_time:.2f}  ({agree}: {m_count})  marlin peak {m_peak:.1f} MiB")
