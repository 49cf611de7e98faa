#!/usr/bin/env python3
"""An assembled application in a real terminal: tmux gives it a pseudo-terminal,
types keys (function keys with Shift, Ctrl and Alt among them) and shows what
the screen holds. Checks the glyphs and their places, the colours, the key
names the application read, and that the shell's screen and terminal modes are
back as they were once the run is over.

Needs MARLIN_BUILD (the build directory, with bin/marlin and bin/marlin-asm)
and MARLIN_SOURCE; exits with 77 (skipped) when a program it needs is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def fail(message, pane=None):
    print("FAIL:", message)
    if pane is not None:
        print("---- pane ----")
        print(pane)
        print("--------------")
    sys.exit(1)


class Tmux:
    def __init__(self, workdir):
        self.base = ["tmux", "-L", "marlin-e2e-%d" % os.getpid(), "-f", "/dev/null"]
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": workdir, "TERM": "xterm-256color",
               "PS1": "$ ", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        subprocess.run(self.base + ["new-session", "-d", "-s", "e2e", "-x", "100", "-y", "30", "-c", workdir,
                                    "env", "-i"] + ["%s=%s" % kv for kv in env.items()] +
                       ["bash", "--norc", "--noprofile"], check=True)

    def keys(self, *keys):
        subprocess.run(self.base + ["send-keys", "-t", "e2e"] + list(keys), check=True)

    def type_line(self, text):
        subprocess.run(self.base + ["send-keys", "-t", "e2e", "-l", text], check=True)
        self.keys("Enter")

    def pane(self, escapes=False):
        args = ["capture-pane", "-p", "-t", "e2e"] + (["-e"] if escapes else [])
        return subprocess.run(self.base + args, check=True, capture_output=True, text=True).stdout

    def alternate_on(self):
        out = subprocess.run(self.base + ["display-message", "-p", "-t", "e2e", "#{alternate_on}"],
                             check=True, capture_output=True, text=True).stdout
        return out.strip() == "1"

    def wait_for(self, text, seconds=10):
        end = time.time() + seconds
        while time.time() < end:
            pane = self.pane()
            if text in pane:
                return pane
            time.sleep(0.05)
        fail("waited in vain for %r" % text, self.pane())

    def close(self):
        subprocess.run(self.base + ["kill-server"], capture_output=True)


def main():
    build = os.environ.get("MARLIN_BUILD")
    source = os.environ.get("MARLIN_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
    if not build:
        print("MARLIN_BUILD is not set")
        return SKIP
    marlin = os.path.join(build, "bin", "marlin")
    assembler = os.path.join(build, "bin", "marlin-asm")
    for program in (marlin, assembler):
        if not os.access(program, os.X_OK):
            print("not built yet:", program)
            return SKIP
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        return SKIP

    work = tempfile.mkdtemp(prefix="marlin-e2e-")
    try:
        app = os.path.join(work, "KEYS")
        subprocess.run([assembler, "-o", app, os.path.join(source, "tests", "e2e", "terminal_keys.asm")], check=True)
        # The runtime's own messages, as a real application ships them.
        messages = os.path.join(build, "bin", "marlin-msg")
        texts = os.path.join(source, "app", "messages.txt")
        if os.access(messages, os.X_OK) and os.path.exists(texts):
            subprocess.run([messages, "build", texts, "-o", app + ".MSG"], check=True)
        os.symlink(marlin, app)

        tmux = Tmux(work)
        try:
            run(tmux)
        finally:
            tmux.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok")
    return 0


def run(tmux):
    tmux.wait_for("$ ")
    tmux.type_line("stty -g > modes.before; clear; echo SHELL-SCREEN-MARKER")
    tmux.wait_for("SHELL-SCREEN-MARKER")
    tmux.type_line("./KEYS; echo EXIT=$?; stty -g > modes.after")

    pane = tmux.wait_for("Key: ")
    if not tmux.alternate_on():
        fail("the application is not drawn on the alternate screen", pane)
    if "SHELL-SCREEN-MARKER" in pane:
        fail("the shell's screen shows through the application's", pane)
    lines = pane.split("\n")
    # The frame, at row 2 and column 3 counted from 1: box glyphs in place.
    expected = {1: "╔═══════ Keys ═══════╗", 2: "║" + " " * 20 + "║", 3: "╚" + "═" * 20 + "╝"}
    for row, text in expected.items():
        if lines[row][2:2 + len(text)] != text or lines[row][:2] != "  ":
            fail("row %d should show %r at column 3" % (row + 1, text), pane)
    coloured = tmux.pane(escapes=True).split("\n")[1]
    if "\x1b[96m" not in coloured and "38;5;14" not in coloured:
        fail("the frame is not light cyan: %r" % coloured, pane)

    # Keys the way the terminal sends them, and the names the application saw.
    for key, name in (("S-F1", "[Shift][F1]"), ("C-F5", "[Ctrl][F5]"), ("M-F10", "[Alt][F10]"), ("End", "[End]")):
        tmux.keys(key)
        pane = tmux.wait_for(name)
    lines = pane.split("\n")
    for row, name in ((5, "[Shift][F1]"), (6, "[Ctrl][F5]"), (7, "[Alt][F10]"), (8, "[End]")):
        if not lines[row].startswith("    Key: ") or lines[row][19:19 + len(name)] != name:
            fail("row %d should hold the prompt and, at column 20, %r" % (row + 1, name), pane)

    tmux.wait_for("Done: any key ends")
    tmux.keys("q")
    pane = tmux.wait_for("EXIT=0")
    if tmux.alternate_on():
        fail("the terminal was left on the alternate screen", pane)
    if "SHELL-SCREEN-MARKER" not in pane or "Key: " in pane:
        fail("the shell's screen is not back as it was", pane)
    tmux.type_line("cmp modes.before modes.after && echo MODES-SAME")
    tmux.wait_for("MODES-SAME")


if __name__ == "__main__":
    sys.exit(main())
