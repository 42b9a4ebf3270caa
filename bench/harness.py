"""Timing and reporting for the benchmarks.

Every figure is a ratio of two measurements made in one run, or is only reported, so that it
means the same on a fast machine and on a slow one.
"""

import math
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The instruction sets that a build can limit its hot loops to, best last, and the processor's flags
# that each needs beyond the one before it.
CLONES = {
    "default": set(),
    "v3": {"cx16", "lahf_lm", "popcnt", "sse4_1", "sse4_2", "ssse3",  # and those of x86-64-v2
           "avx", "avx2", "bmi1", "bmi2", "f16c", "fma", "abm", "movbe", "xsave"},
    "v4": {"avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl"},
}


def best_time(action, repeat=3):
    """The shortest of `repeat` runs of `action()`, in seconds."""
    best = math.inf
    for _ in range(repeat):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def run_program(name, *args, build="build/release"):
    """Runs a C++ benchmark of this folder, built in `build`; its `key value` output lines come back
    as a dict."""
    program = ROOT / build / "bench" / name
    output = subprocess.run([program, *map(str, args)], check=True, capture_output=True, text=True)
    return {key: float(value) for key, value in map(str.split, output.stdout.splitlines())}


def report(what, value, unit="x", *, at_most=None, at_least=None):
    """Prints one figure, beside its target if it has one."""
    target = ""
    if at_most is not None:
        target = f"at most {at_most:g}" + ("" if value <= at_most else "  MISSED")
    elif at_least is not None:
        target = f"at least {at_least:g}" + ("" if value >= at_least else "  MISSED")
    figure = f"{value:.3g}" if abs(value) < 1000 else f"{value:.0f}"
    print(f"  {what:<70} {figure:>8} {unit:<4} {target}".rstrip(), flush=True)


def processor():
    """The processor's name, and its flags."""
    text = pathlib.Path("/proc/cpuinfo").read_text()
    name = re.search(r"^model name\s*: (.*)$", text, re.M)
    flags = re.search(r"^flags\s*: (.*)$", text, re.M)
    return (name.group(1) if name else "an unknown processor",
            set(flags.group(1).split()) if flags else set())


def runnable_clones():
    """The instruction sets of `CLONES` that this processor runs, best last."""
    _, flags = processor()
    runnable, needed = [], set()
    for clone, more in CLONES.items():
        needed |= more
        if not needed <= flags:
            break
        runnable.append(clone)
    return runnable


def demo_stages(environment=None, points=None):
    """Runs the demo, on its sample or on these points; the seconds of each of its stages come
    back as a dict."""
    with tempfile.TemporaryDirectory() as folder:
        command = [sys.executable, ROOT / "examples" / "scan_to_surface.py", "--output", folder]
        if points is not None:
            np.savetxt(f"{folder}/scan.txt", points, fmt="%.6f")
            command.append(f"{folder}/scan.txt")
        output = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True,
                                env=environment).stdout
    return {name: float(time) for name, time in re.findall(r"^(.+?) +([\d.]+) s$", output, re.M)}
