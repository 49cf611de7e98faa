"""What the benchmark runners share: timing whole processes, finding the
programs and the peers, and the peak resident size of one run."""
import argparse
import os
import shutil
import subprocess
import sys
import time


def one_run(command, env=None, cwd=None):
    """Wall-clock seconds of one run; a failed run ends the benchmark."""
    start = time.perf_counter()
    result = subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed ({result.returncode}): {result.stderr.decode(errors='replace').strip()}")
    return elapsed


def best_time(command, runs, env=None, cwd=None):
    return min(one_run(command, env, cwd) for _ in range(runs))


def runtime_programs(build):
    """marlin and marlin-asm of BUILD_DIR, or the end of the benchmark."""
    marlin = os.path.abspath(os.path.join(build, "bin", "marlin"))
    assembler = os.path.abspath(os.path.join(build, "bin", "marlin-asm"))
    for program in (marlin, assembler):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} not found: build the project first")
    return marlin, assembler


def find_lua():
    for name in ("lua5.4", "lua"):
        path = shutil.which(name)
        if path:
            version = subprocess.run([path, "-v"], capture_output=True, text=True)
            if "5.4" in version.stdout + version.stderr:
                return path
    return None


def peak_resident_kib(command, env=None, cwd=None):
    """The peak resident size of one run, from GNU time (apt-get install time):
    it forks the program from its own small process, so that the size the
    kernel reports is not the forking Python's."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, env=env, cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(out.stderr.strip().splitlines()[-1])


def arguments(doc, runs):
    """The runners' command line: BUILD_DIR (default build) and --runs."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--runs", type=int, default=runs)
    return parser.parse_args()


def assembled(marlin, assembler, source, work, name):
    """Assembles SOURCE into WORK as NAME and links NAME to marlin there:
    the path to run."""
    program = os.path.join(work, name)
    subprocess.run([assembler, "-o", program, source], check=True)
    os.symlink(marlin, program)
    return program


def lua_or_exit():
    lua = find_lua()
    if not lua:
        sys.exit("Lua 5.4 not found: apt-get install lua5.4")
    return lua
