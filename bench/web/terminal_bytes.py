#!/usr/bin/env python3
"""The peer of the page's listing: the same program in a pseudo-terminal of
80 x 25, as on a terminal. Types WORD and Enter at its field and, once the
screen says DONE, "end"; prints every byte the program wrote, start to end.

    terminal_bytes.py DIR PROGRAM WORD DONE   (prints the byte count)
"""
import fcntl, os, pty, struct, sys, termios

directory, program, word, done = sys.argv[1:5]
pid, master = pty.fork()
if pid == 0:
    os.chdir(directory)
    env = dict(os.environ, TERM="xterm-256color")
    for name in ("MARLIN_HEADLESS", "MARLIN_KEYS", "MARLIN_SCREEN"):
        env.pop(name, None)
    os.execve(program, [program], env)
fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))


def read_until(text):
    seen = b""
    while text.encode() not in seen:
        chunk = os.read(master, 65536)
        if not chunk:
            break
        seen += chunk
    return seen


def type_keys(text):
    """One key at a time, each once the program has answered the last, as
    the page types them."""
    n = 0
    for key in text:
        os.write(master, key.encode())
        n += len(os.read(master, 65536))
    return n


total = len(read_until("Word:"))
total += type_keys(word)
os.write(master, b"\r")
total += len(read_until(done))
total += type_keys("end")
os.write(master, b"\r")
try:
    while True:
        chunk = os.read(master, 65536)
        if not chunk:
            break
        total += len(chunk)
except OSError:  # EIO: the program has closed the terminal
    pass
os.waitpid(pid, 0)
print(total)
