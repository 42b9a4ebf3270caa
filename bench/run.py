#!/usr/bin/python3
"""Runs the benchmarks: all of them, or those named (`run.py fit` runs bench_fit.py); with
`--quick` first, only the key figures of each at a modest size, in a few minutes.

Each runs in a process of its own, so that none inherits another's heap, with NumPy and SciPy on
the single-threaded OpenBLAS where it is installed. Then the rows of the README's speed table that
the run measured are printed again, each beside the README's figure for this processor's
instruction set as its target. Every limit is a promise of the README or the docs: the run ends
with the list of those missed, and fails if there are any, and with the list of the known gaps,
promises that this build is known to fall short of on this processor, which do not fail it.
"""

import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import time

from harness import KNOWN_GAP, MISSED, ROOT, processor, readme_column

# Each row of the README's speed table that the benchmarks measure, and the figures that give it:
# the largest of them is held against the README's (the upper end of its range).
README_ROWS = {
    "Fit 10,000 points in 3-D to 1e-4": ["sphere: 10,000 points", "cube: 10,000 points"],
    "Fit 100,000 points": ["sphere: 100,000 points", "cube: 100,000 points"],
    "Fit 1,000,000 points": ["sphere: 1,000,000 points"],
    "Evaluate 100,000 centres at 100,000 points": ["3-D biharmonic, 100,000 centres and points"],
    "The same with gradients": ["3-D biharmonic with gradients, 100,000 centres and points"],
    "Mesh such a fit into 195,000 triangles": ["isosurf of that fit"],
    "200 radial slices of 1,000,000 triangles": ["200 slices of 1,000,000 triangles"],
    "The demo's steps on its sample, to a checked mesh":
        ["the demo's steps, from its sample's 50,000 points to a checked mesh"],
}
FIGURE = re.compile(r"^  (\S.*?)\s+(-?[\d.]+(?:e[-+]?\d+)?)\s+s\b")
# A missed figure's line, up to the promise that it breaks, and that promise: a figure indented
# under another too.
MISS = re.compile(r"^ +(\S.*?)\s+" + re.escape(MISSED) + " (.*)$")
# The same for a known gap.
GAP = re.compile(r"^ +(\S.*?)\s+" + re.escape(KNOWN_GAP) + " (.*)$")
# Debian's OpenBLAS without threads: the alternatives may point NumPy at the threaded one.
SERIAL_BLAS = pathlib.Path("/usr/lib", sysconfig.get_config_var("MULTIARCH") or "",
                           "openblas-serial")


def environment():
    """The benchmarks' environment: the single-threaded OpenBLAS first on the library path."""
    if not SERIAL_BLAS.is_dir():
        return os.environ
    path = os.environ.get("LD_LIBRARY_PATH")
    return os.environ | {"LD_LIBRARY_PATH": f"{SERIAL_BLAS}:{path}" if path else str(SERIAL_BLAS)}


def run(script, quick=False):
    """Runs one benchmark, passing its output on, in full or (`quick`) the short run; its figures in
    seconds come back by name, its misses as (figure, promise), and its known gaps as those."""
    figures, misses, gaps = {}, [], []
    env = environment() | {"BENCH_QUICK": "1" if quick else "0"}
    with subprocess.Popen([sys.executable, script], stdout=subprocess.PIPE, text=True,
                          env=env) as child:
        for line in child.stdout:
            print(line, end="", flush=True)
            if match := FIGURE.match(line):
                figures[match.group(1)] = float(match.group(2))
            for pattern, found in (MISS, misses), (GAP, gaps):
                if match := pattern.match(line.rstrip("\n")):
                    found.append((" ".join(match.group(1).split()), match.group(2)))
    return child.returncode, figures, misses, gaps


def readme_table():
    """The README's speed table, as {job: {column: cell}}."""
    text = (ROOT / "README.md").read_text()
    rows = [line.strip("|").split("|") for line in text.split("## Speed")[1].splitlines()
            if line.startswith("| ")]
    header = [cell.strip() for cell in rows[0]]
    return {cells[0].strip(): dict(zip(header, map(str.strip, cells))) for cells in rows[1:]}


def upper_end(cell):
    """The largest number in the seconds of a cell ("4.6 to 5.4 s in 1.3 GB" gives 5.4), or None."""
    seconds = re.match(r"([\d.]+)(?: to ([\d.]+))? s", cell)
    return float(seconds.group(2) or seconds.group(1)) if seconds else None


def report_readme_rows(figures):
    """Prints the README's rows that the run measured, each beside its figure for this processor;
    the misses come back as (row, promise)."""
    column = readme_column()
    table = readme_table()
    print(f"the README's speed table, on {processor()[0]}"
          + (f" (its {column} column)" if column else " (no column: only reported)"))
    misses = []
    for job, names in README_ROWS.items():
        measured = [figures[name] for name in names if name in figures]
        if not measured:
            continue
        value = max(measured)
        bound = upper_end(table.get(job, {}).get(column, "")) if column else None
        target = "" if bound is None else f"at most {bound:g}"
        if bound is not None and value > bound:
            promise = f"the README's speed table: {job}, {column} column"
            target += f"  {MISSED} {promise}"
            misses.append((job, promise))
        print(f"  {job:<70} {value:>8.3g} s    {target}".rstrip(), flush=True)
    return misses


def report_misses(misses, failed, gaps=()):
    """Lists each known gap, each promise missed, and each benchmark that failed; whether the run
    passed, which known gaps do not decide."""
    if gaps:
        print(f"{len(gaps)} known gaps, which this build is known to fall short of here "
              "(they do not fail the run):")
        for what, promise in gaps:
            print(f"  {what}: {promise}")
    for script in failed:
        print(f"{script} failed")
    if misses:
        print(f"{len(misses)} promises missed:")
        for what, promise in misses:
            print(f"  {what}: {promise}")
    return not misses and not failed


def main(arguments):
    quick = arguments[:1] == ["--quick"]
    names = arguments[1:] if quick else arguments
    folder = pathlib.Path(__file__).parent
    scripts = [folder / f"bench_{name}.py" for name in names] or sorted(folder.glob("bench_*.py"))
    print(f"the {'short' if quick else 'full'} run, on {processor()[0]}", flush=True)
    failed, figures, misses, gaps = [], {}, [], []
    for script in scripts:
        name = script.stem.removeprefix("bench_")
        print(name, flush=True)
        start = time.perf_counter()
        returncode, found, missed, short = run(script, quick)
        print(f"{name} took {time.perf_counter() - start:.0f} s", flush=True)
        if returncode != 0:
            failed.append(name)
        figures |= found
        misses += missed
        gaps += short
    misses += report_readme_rows(figures)
    return 0 if report_misses(misses, failed, gaps) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
