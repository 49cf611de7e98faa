#!/usr/bin/env python3
"""Field input end to end: an assembled application asks for values with the
input command, the keys come from a MARLIN_KEYS script, and the captured
screen shows what was typed, the refusal of a date that does not exist, and
each stored value read back. A second run has lost its code file and is given
another name for it, typed (and corrected) in the field editor of start-up.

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


# An application that shows the start-up lines above what it asks itself.
LATE_APP = """
.section "MAIN"
.block "MAIN"
        CONST name
        CONST prompt
        INT8 6
        INT8 1
        INPUT 0x02
        EOS
        END
name:   .text "V"
prompt: .text "Started: "
.end
"""


class Run:
    def __init__(self, programs, work):
        self.programs = programs
        self.work = work

    def assemble(self, name, source_file):
        app = os.path.join(self.work, name)
        subprocess.run([self.programs["marlin-asm"], "-o", app, source_file], check=True)
        os.symlink(self.programs["marlin"], app)
        return app

    def screen(self, app, keys):
        """Runs the application with the keys; returns (exit code, standard error, screen rows)."""
        keys_file = os.path.join(self.work, "keys")
        with open(keys_file, "w") as f:
            f.write(keys)
        screen = os.path.join(self.work, "screen")
        if os.path.exists(screen):
            os.remove(screen)
        env = dict(os.environ, MARLIN_HEADLESS="1", MARLIN_KEYS=keys_file, MARLIN_SCREEN=screen)
        run = subprocess.run([app], cwd=self.work, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=60)
        rows = open(screen, encoding="utf-8").read().split("\n") if os.path.exists(screen) else []
        return run.returncode, run.stderr, rows


def check(what, code, errors, rows, expected):
    """Prints what is wrong; True when the run ended well and every expected row is there."""
    ok = True
    if code != 0:
        print("FAIL: %s: exit code %d, standard error: %s" % (what, code, errors.strip()))
        if "fatal error 0" in errors:
            print("(the runtime has no input command: install_input_command was not called)")
        ok = False
    for r, want in expected.items():
        got = rows[r] if r < len(rows) else None
        if got != want:
            print("FAIL: %s: row %d is %r, expected %r" % (what, r, got, want))
            ok = False
    if not ok:
        print("---- screen ----")
        print("\n".join(rows))
    return ok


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
        runner = Run(programs, work)
        app = runner.assemble("ASK", os.path.join(source, "tests", "e2e", "field_input.asm"))
        subprocess.run([programs["marlin-msg"], "build", os.path.join(source, "app", "messages.txt"),
                        "-o", app + ".MSG"], check=True)
        ok = check("input", *runner.screen(app, KEYS), EXPECTED)

        late_source = os.path.join(work, "late.asm")
        with open(late_source, "w") as f:
            f.write(LATE_APP)
        late = runner.assemble("LATE", late_source)
        os.rename(late + ".OVL", os.path.join(work, "MOVED.OVL"))
        code, errors, rows = runner.screen(late, "MOVRR[Bksp][Bksp]ED.OVL[Enter]yes[Enter]")
        ok = check("file spec", code, errors, rows, {
            1: "Enter new file spec:MOVED.OVL",
            5: "Started: yes",
        }) and ok
        first = rows[0] if rows else ""
        if not (first.startswith("Cannot find overlay file : ") and first.endswith("LATE.OVL")):
            print("FAIL: file spec: row 0 is %r" % first)
            ok = False
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if not ok:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
