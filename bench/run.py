"""Runs the benchmarks: all of them, or those named (`run.py fit` runs bench_fit.py).

Each runs in a process of its own, so that none inherits another's heap.
"""

import pathlib
import subprocess
import sys


def main(names):
    folder = pathlib.Path(__file__).parent
    scripts = [folder / f"bench_{name}.py" for name in names] or sorted(folder.glob("bench_*.py"))
    failed = False
    for script in scripts:
        print(script.stem.removeprefix("bench_"), flush=True)
        failed |= subprocess.run([sys.executable, script]).returncode != 0
    return int(failed)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
