"""Runs the benchmarks: all of them, or those named (`run.py fit` runs bench_fit.py).

Each runs in a process of its own, so that none inherits another's heap. Then the rows of the
README's speed table that the run measured are printed again, each beside the README's figure for
this processor's instruction set as its target.
"""

import pathlib
import re
import subprocess
import sys

from harness import ROOT, processor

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


def run(script):
    """Runs one benchmark, passing its output on; its figures in seconds come back by name."""
    figures = {}
    with subprocess.Popen([sys.executable, script], stdout=subprocess.PIPE, text=True) as child:
        for line in child.stdout:
            print(line, end="", flush=True)
            if match := FIGURE.match(line):
                figures[match.group(1)] = float(match.group(2))
    return child.returncode, figures


def readme_column():
    """The column of the README's speed table for this processor, or None."""
    _, flags = processor()
    if "avx512f" in flags:
        return "AVX-512"
    return "AVX2" if {"avx2", "fma"} <= flags else None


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
    column = readme_column()
    table = readme_table()
    print(f"the README's speed table, on {processor()[0]}"
          + (f" (its {column} column)" if column else " (no column: only reported)"))
    for job, names in README_ROWS.items():
        measured = [value for name, value in figures.items()
                    if any(name.startswith(wanted) for wanted in names)]
        if not measured:
            continue
        value = max(measured)
        bound = upper_end(table.get(job, {}).get(column, "")) if column else None
        target = "" if bound is None else f"at most {bound:g}" + ("" if value <= bound else
                                                                 "  MISSED")
        print(f"  {job:<70} {value:>8.3g} s    {target}".rstrip(), flush=True)


def main(names):
    folder = pathlib.Path(__file__).parent
    scripts = [folder / f"bench_{name}.py" for name in names] or sorted(folder.glob("bench_*.py"))
    failed = False
    figures = {}
    for script in scripts:
        print(script.stem.removeprefix("bench_"), flush=True)
        returncode, found = run(script)
        failed |= returncode != 0
        figures |= found
    report_readme_rows(figures)
    return int(failed)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
