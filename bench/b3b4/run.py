#!/usr/bin/env python3
"""B3 and B4: listings of the 1 000 000-row table of B2 to an output file,
with the runtime (an assembled application running the row listing command)
and with sqlite3 on the same data, as whole processes in the same run; each
N times (default 3), the best time counts.

    python3 bench/b3b4/run.py [BUILD_DIR] [--runs N] [--rows R]

B3 lists the rows whose N is below 100 000 (about 100 000 rows), and in two
more variants the rows with CITY = "PARIS" (a TEXT 12 column, about 100 000
rows) and with CITY = "PARIS" AND AMOUNT > 99000; B4 every row sorted on NAME
(TEXT 12). The data is B2's (bench/b2/gen.py), made once into
BUILD_DIR/b2 with kdf and exported with `kdf export --sqlite`.
"""
import os
import shutil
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
bin_dir = os.path.join(build, "bin")
data = os.path.join(build, "b2")
work = os.path.join(build, "b3b4")
os.makedirs(data, exist_ok=True)
os.makedirs(work, exist_ok=True)
kdf = os.path.join(bin_dir, "kdf")
sqlite_file = os.path.join(data, "b2.sqlite")

stamp = os.path.join(data, f"rows-{rows}-city")
if not os.path.exists(stamp):
    subprocess.run([sys.executable, os.path.join(here, "..", "b2", "gen.py"), data, str(rows)], check=True)
    subprocess.run([kdf, "create", os.path.join(data, "B2"), os.path.join(data, "b2.schema"), "--force"], check=True)
    subprocess.run([kdf, "load", os.path.join(data, "B2"), "T", os.path.join(data, "t.csv")], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([kdf, "export", os.path.join(data, "B2"), "--sqlite", sqlite_file], check=True)
    open(stamp, "w").close()

# The database beside the applications (its temporary files go there too).
for k in (1, 2, 3):
    src = os.path.join(data, f"B2{k}.kdf")
    dst = os.path.join(work, f"B2{k}.kdf")
    if not os.path.exists(dst) or os.path.getmtime(dst) < os.path.getmtime(src):
        shutil.copyfile(src, dst)
shutil.copyfile(os.path.join(bin_dir, "MARLIN.MSG"), os.path.join(work, "MARLIN.MSG"))
# The TEXT-condition variants of B3 are list_matching.asm with another
# condition and output file.
variants = {"B3C": 'CITY = \\"PARIS\\"', "B3CA": 'CITY = \\"PARIS\\" AND AMOUNT > 99000'}
with open(os.path.join(here, "list_matching.asm")) as f:
    matching = f.read()
for name, condition in variants.items():
    with open(os.path.join(work, name.lower() + ".asm"), "w") as f:
        f.write(matching.replace('.where "N < 100000"', f'.where "{condition}"').replace("B3.TXT", name + ".TXT"))
sources = {"B3": os.path.join(here, "list_matching.asm"), "B3C": os.path.join(work, "b3c.asm"),
           "B3CA": os.path.join(work, "b3ca.asm"), "B4": os.path.join(here, "list_sorted.asm")}
for name, source in sources.items():
    subprocess.run([os.path.join(bin_dir, "marlin-asm"), "-o", os.path.join(work, name), source], check=True)
    shutil.copyfile(os.path.join(work, "MARLIN.MSG"), os.path.join(work, name + ".MSG"))
    link = os.path.join(work, name)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.join(bin_dir, "marlin"), link)


def best(cmd, output):
    times = []
    env = dict(os.environ, MARLIN_HEADLESS="1")
    for _ in range(runs):
        t = time.perf_counter()
        with open(os.path.join(work, output), "wb") if output else open(os.devnull, "wb") as out:
            subprocess.run(cmd, check=True, cwd=work, env=env, stdout=out, stdin=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return min(times)


def peak_mib(cmd):
    """Peak resident size of one run in MiB, as /usr/bin/time reports it for
    the program alone (the forking Python process does not count)."""
    env = dict(os.environ, MARLIN_HEADLESS="1")
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + cmd, check=True, cwd=work, env=env,
                       stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        return int(report.read().split()[-1]) / 1024


def data_lines(path):
    """Lines of a listing that hold a row: they begin with the number N (the
    headings, dashes and notices do not)."""
    n = 0
    with open(path, "rb") as f:
        for line in f:
            s = line.lstrip(b" ")
            if s[:1].isdigit():
                n += 1
    return n


columns = "N, NAME, AMOUNT, DAY, CITY"
only = [a for a in args[1:] if a in sources]
for label, name, sql in [
    ("B3 N < 100000", "B3", f"SELECT {columns} FROM T WHERE N < 100000;"),
    ("B3 CITY", "B3C", f"SELECT {columns} FROM T WHERE CITY = 'PARIS';"),
    ("B3 CITY+AMOUNT", "B3CA", f"SELECT {columns} FROM T WHERE CITY = 'PARIS' AND AMOUNT > 99000;"),
    ("B4 by NAME", "B4", f"SELECT {columns} FROM T ORDER BY NAME;"),
]:
    if only and name not in only:
        continue
    m_time = best(["./" + name], None)
    m_peak = peak_mib(["./" + name])
    s_time = best(["sqlite3", sqlite_file, sql], name + ".sqlite.txt")
    m_rows = data_lines(os.path.join(work, name + ".TXT"))
    s_rows = data_lines(os.path.join(work, name + ".sqlite.txt"))
    agree = "same rows" if m_rows == s_rows else f"ROWS DIFFER ({m_rows} / {s_rows})"
    print(f"{label:14}  marlin {m_time:.3f} s  sqlite3 {s_time:.3f} s  "
          f"ratio {m_time / s_time:.2f}  ({agree}: {m_rows})  marlin peak {m_peak:.1f} MiB")
