#!/usr/bin/python3
"""The key figures for each instruction set of the hot loops that this processor runs, side by side.

`make bench` builds the modules once for each set (build/clone-NAME, see CLONES in harness.py), and
each is measured here in a process of its own: a figure of one set cannot hide another's. Run as
`bench_clones.py NAME`, this measures that build alone and prints its figures as JSON. The builds
may lie elsewhere, in BENCH_CLONES/clone-NAME, to compare another compiler's. The short run
measures the direct sum and the biharmonic's values and gradients alone.
"""

import json
import os
import subprocess
import sys

import numpy as np

from harness import (DEMO_GAPS, QUICK, ROOT, best_time, demo_stages, gradients_limit, processor,
                     report, run_program, runnable_clones)

BUILDS = os.environ.get("BENCH_CLONES", "build")
N = 100_000
# The fast evaluators that give gradients, as (name, basic function, its parameters).
FAST_GRADIENTS = [("biharmonic", "BIHARMONIC", (0.0, 0)), ("triharmonic", "TRIHARMONIC", (0.0, 0)),
                  ("multiquadric, k = 1", "MULTIQUADRIC", (0.02, 1))][:1 if QUICK else None]


def evaluation_times(K, oracle, kind, param):
    """Values, and values with gradients, at 100,000 points of 100,000 centres, to 1e-4 of the
    range, each checked on a sample."""
    rng = np.random.default_rng(0)
    coeffs = np.r_[rng.normal(size=N), np.zeros(10)]
    solution = oracle.make_solution(rng.random((N, 3)), coeffs, kind, param, degree=2)
    points = rng.random((N, 3))
    exact = oracle.evaluate(solution, points[:200])
    accuracy = 1e-4 * np.ptp(exact)

    def evaluate(gradient):
        values, _ = K.pointeval3(solution, None, points, accuracy, 0, gradient, None)
        assert np.abs(values[:200] - exact).max() <= accuracy

    # In turns, so that a spell of other work on the machine slows both alike.
    values = gradients = float("inf")
    for _ in range(3):
        values = min(values, best_time(lambda: evaluate(0), 1))
        gradients = min(gradients, best_time(lambda: evaluate(1), 1))
    return values, gradients


def measure(clone):
    """The figures of the build `clone`, which this process imports."""
    import Korvane as K

    sys.path.append(str(ROOT / "tests"))
    from toolkit import oracle

    pair = run_program("direct_sum", build=f"{BUILDS}/clone-{clone}")["pair"]
    figures = {"direct sum, per pair (ns)": pair * 1e9}
    for name, kind, param in FAST_GRADIENTS:
        values, gradients = evaluation_times(K, oracle, getattr(K, kind), param)
        figures[f"{name}: values (s)"] = values
        figures[f"{name}: with gradients (s)"] = gradients
    if QUICK:
        return figures
    from bumpy_sphere import fit_bumpy_sphere, simplify_time

    fitted, fit_time = fit_bumpy_sphere(N)
    figures["bumpy sphere: fitting (s)"] = fit_time
    figures["bumpy sphere: simplifying a quarter (s)"] = simplify_time(fitted, 0.0108, True, 1)
    simplified = []
    stages = demo_stages(simplified=simplified)
    figures["demo: fitting (s)"] = stages["fit"]
    figures["demo: simplifying (s)"] = sum(seconds for seconds, _ in simplified)
    figures["demo, to a checked mesh (s)"] = sum(stages.values())
    return figures


def figures_of(clone):
    """Measures the build `clone` in a process of its own."""
    environment = os.environ | {"PYTHONPATH": str(ROOT / BUILDS / f"clone-{clone}" / "python")}
    output = subprocess.run([sys.executable, __file__, clone], env=environment, check=True,
                            stdout=subprocess.PIPE, text=True).stdout
    return json.loads(output)


def main():
    clones = [clone for clone in runnable_clones()
              if (ROOT / BUILDS / f"clone-{clone}" / "python").is_dir()]
    if not clones:
        print("  no build of a single instruction set: `make bench` makes them")
        return
    table = {clone: figures_of(clone) for clone in clones}
    print(f"  on {processor()[0]}, one column an instruction set:")
    print(f"  {'':<44}" + "".join(f"{clone:>10}" for clone in clones))
    for what in table[clones[0]]:
        print(f"  {what:<44}" + "".join(f"{table[clone][what]:>10.3g}" for clone in clones))
    for clone, figures in table.items():
        for name, _, _ in FAST_GRADIENTS:
            report(f"{clone}: {name}, values with gradients / values",
                   figures[f"{name}: with gradients (s)"] / figures[f"{name}: values (s)"],
                   at_most=gradients_limit(clone), promise="gradients")
        if QUICK:
            continue
        # These promises are for processors with AVX2 at least; plain x86-64 is only reported.
        limit = None if clone == "default" else 1
        report(f"{clone}: simplify / fit on the bumpy sphere",
               figures["bumpy sphere: simplifying a quarter (s)"]
               / figures["bumpy sphere: fitting (s)"], at_most=limit, promise="surfaces")
        report(f"{clone}: simplify / fit on the demo's surface",
               figures["demo: simplifying (s)"] / figures["demo: fitting (s)"], at_most=limit,
               promise="surfaces")
        report(f"{clone}: the demo, from its sample's file to a checked mesh",
               figures["demo, to a checked mesh (s)"], "s", at_most=limit and 10, promise="demo",
               gap=DEMO_GAPS.get(clone))


if __name__ == "__main__":
    if len(sys.argv) > 1:
        print(json.dumps(measure(sys.argv[1])))
    else:
        main()
