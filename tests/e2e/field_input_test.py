#!/usr/bin/env python3
"""Field input end to end: an assembled application asks for values with the
input command, the keys come from a MARLIN_KEYS script, and the captured
screen shows what was typed, the refusal of a date that does not exist, and
each stored value read back.

Needs MARLIN_BUILD (with bin/marlin, bin/marlin-asm and bin/marlin-msg) and
MARLIN_SOURCE; exits with 77 (skipped) when a program it needs is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

KEYS = ("42[Enter]"                     # a new variable: INTEGER
        "31/31/88[Enter]"               # a DATE variable: refused
        "2/29/88[Enter]"                # ... and accepted
        "9[Enter]"                      # a TIME variable: an hour alone
        "[Alt][F3]"                     # one keystroke, by name
        "abcdefg[Left][Left][Enter]"    # width 5, cut at the cursor
        + "[Enter]" * 5)                # the five read-back fields

EXPECTED = {
    1: "Quantity: 42",
    2: "Due date: 31/31/88",
    3: "The value typed does not fit the variable's type",
    4: "Due date: 2/29/88",
    5: "Hour: 9",
    6: "Press a key:",
    7: "Word: abc",
    9: "42",
    10: "02/29/88",
    11: " 9:00:00",
    12: "[Alt][F3]",
    13: "abc",
}


def main():
    build = os.environ.get("MARLIN_BUILD")
    source = os.environ.get("MARLIN_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
    if not build:
        print("MARLIN_BUILD is not set")
        return SKIP
    programs = {name: os.path.join(build, "bin", name) for name in ("marlin", "marlin-asm", "marlin-msg")}
    for program in programs.values():
        if not os.access(program, os.X_OK):
            print("not built yet:", program)
            return SKIP

    work = tempfile.mkdtemp(prefix="marlin-input-")
    try:
        app = os.path.join(work, "ASK")
        subprocess.run([programs["marlin-asm"], "-o", app, os.path.join(source, "tests", "e2e", "field_input.asm")],
                       check=True)
        subprocess.run([programs["marlin-msg"], "build", os.path.join(source, "app", "messages.txt"),
                        "-o", app + ".MSG"], check=True)
        os.symlink(programs["marlin"], app)
        keys = os.path.join(work, "keys")
        with open(keys, "w") as f:
            f.write(KEYS)
        screen = os.path.join(work, "screen")
        env = dict(os.environ, MARLIN_HEADLESS="1", MARLIN_KEYS=keys, MARLIN_SCREEN=screen)
        run = subprocess.run([app], cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=60)
        rows = open(screen, encoding="utf-8").read().split("\n") if os.path.exists(screen) else []
        if run.returncode != 0:
            print("FAIL: exit code %d, standard error: %s" % (run.returncode, run.stderr.strip()))
            if "fatal error 0" in run.stderr:
                print("(the runtime has no input command: install_input_command was not called)")
            print("\n".join(rows))
            return 1
        wrong = [(r, text, rows[r] if r < len(rows) else None) for r, text in EXPECTED.items()
                 if r >= len(rows) or rows[r] != text]
        if wrong:
            for r, want, got in wrong:
                print("FAIL: row %d is %r, expected %r" % (r, got, want))
            print("---- screen ----")
            print("\n".join(rows))
            return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
