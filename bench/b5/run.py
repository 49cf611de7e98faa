#!/usr/bin/env python3
"""B5: listings with an equality condition on an indexed INTEGER column of
the 1 000 000-row table of B2, with the runtime (assembled applications
running the row listing command) and with sqlite3 on the same data with an
index on the same column, in the same run; each N times (default 3), the
best time counts.

    python3 bench/b5/run.py [BUILD_DIR] [--runs N] [--rows R] [--listings L]

"one": a whole process that lists the rows of one value of N to a file.
"many": one process that lists, for K = 1 to L (default 10 000), the rows
whose N equals K to a file; sqlite3 runs the same L queries from one script.
The data is B2's (bench/b2/gen.py) in a database of its own whose schema adds
`index T N`, made once into BUILD_DIR/b5 with kdf and exported with
`kdf export --sqlite` (which creates the index T_N).
"""
import os
import shutil
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
runs, rows, listings = 3, 1_000_000, 10_000


def option(name, default):
    if name in args:
        i = args.index(name)
        value = int(args[i + 1])
        del args[i:i + 2]
        return value
    return default


runs = option("--runs", runs)
rows = option("--rows", rows)
listings = option("--listings", listings)
build = os.path.abspath(args[0] if args else os.path.join(here, "..", "..", "build"))
bin_dir = os.path.join(build, "bin")
data = os.path.join(build, "b5")
os.makedirs(data, exist_ok=True)
kdf = os.path.join(bin_dir, "kdf")
sqlite_file = os.path.join(data, "b5.sqlite")

stamp = os.path.join(data, f"rows-{rows}")
if not os.path.exists(stamp):
    subprocess.run([sys.executable, os.path.join(here, "..", "b2", "gen.py"), data, str(rows)], check=True)
    with open(os.path.join(data, "b2.schema")) as f:
        schema = f.read()
    with open(os.path.join(data, "b5.schema"), "w") as f:
        f.write(schema + "index T N\n")
    subprocess.run([kdf, "create", os.path.join(data, "B5"), os.path.join(data, "b5.schema"), "--force"], check=True)
    subprocess.run([kdf, "load", os.path.join(data, "B5"), "T", os.path.join(data, "t.csv")], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([kdf, "export", os.path.join(data, "B5"), "--sqlite", sqlite_file], check=True)
    open(stamp, "w").close()

# The value of the single listing: N of the table's first row.
with open(os.path.join(data, "t.csv")) as f:
    f.readline()
    value = int(f.readline().split(",")[0])

shutil.copyfile(os.path.join(bin_dir, "MARLIN.MSG"), os.path.join(data, "MARLIN.MSG"))
for name, source in (("B5ONE", "one_listing.asm"), ("B5MANY", "many_listings.asm")):
    with open(os.path.join(here, source)) as f:
        text = f.read().replace("@VALUE@", str(value)).replace("@COUNT@", str(listings))
    asm = os.path.join(data, name.lower() + ".asm")
    with open(asm, "w") as f:
        f.write(text)
    subprocess.run([os.path.join(bin_dir, "marlin-asm"), "-o", os.path.join(data, name), asm], check=True)
    shutil.copyfile(os.path.join(data, "MARLIN.MSG"), os.path.join(data, name + ".MSG"))
    link = os.path.join(data, name)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.join(bin_dir, "marlin"), link)

script = os.path.join(data, "many.sql")
with open(script, "w") as f:
    for k in range(1, listings + 1):
        f.write(f"SELECT N, NAME, AMOUNT, DAY FROM T WHERE N = {k};\n")


def best(cmd, output, stdin=None, written=None):
    """Best of the runs. Every run writes a new file: the runtime's output file
    (`written`) and sqlite3's standard output are removed before it, so that
    neither pays for the file system's flush of a file cut to length 0."""
    times = []
    env = dict(os.environ, MARLIN_HEADLESS="1")
    for _ in range(runs):
        for f in (written, output):
            if f and os.path.exists(os.path.join(data, f)):
                os.remove(os.path.join(data, f))
        with open(stdin, "rb") if stdin else open(os.devnull, "rb") as inp, \
                open(os.path.join(data, output), "wb") if output else open(os.devnull, "wb") as out:
            t = time.perf_counter()
            subprocess.run(cmd, check=True, cwd=data, env=env, stdout=out, stdin=inp)
            times.append(time.perf_counter() - t)
    return min(times)


def data_lines(path):
    """Lines of a listing that hold a row: they begin with the number N."""
    n = 0
    with open(path, "rb") as f:
        for line in f:
            if line.lstrip(b" ")[:1].isdigit():
                n += 1
    return n


for label, name, sql, script_file in [
    (f"B5 one (N = {value})", "B5ONE", f"SELECT N, NAME, AMOUNT, DAY FROM T WHERE N = {value};", None),
    (f"B5 many ({listings})", "B5MANY", None, script),
]:
    m_time = best(["./" + name], None, written=name + ".TXT")
    s_cmd = ["sqlite3", sqlite_file] + ([sql] if sql else [])
    s_time = best(s_cmd, name + ".sqlite.txt", script_file)
    m_rows = data_lines(os.path.join(data, name + ".TXT"))
    s_rows = data_lines(os.path.join(data, name + ".sqlite.txt"))
    agree = "same rows" if m_rows == s_rows else f"ROWS DIFFER ({m_rows} / {s_rows})"
    print(f"{label:22}  marlin {m_time:.4f} s  sqlite3 {s_time:.4f} s  "
          f"ratio {m_time / s_time:.2f}  ({agree}: {m_rows})")
