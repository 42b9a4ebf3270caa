"""Timing and reporting for the benchmarks.

Every figure is a ratio of two measurements made in one run, or is only reported, so that it
means the same on a fast machine and on a slow one.
"""

import math
import pathlib
import subprocess
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def best_time(action, repeat=3):
    """The shortest of `repeat` runs of `action()`, in seconds."""
    best = math.inf
    for _ in range(repeat):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def run_program(name, *args):
    """Runs a C++ benchmark of this folder; its `key value` output lines come back as a dict."""
    program = ROOT / "build" / "release" / "bench" / name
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
