#!/usr/bin/python3
"""When a direct fit stops, on a table of cases judged by a dense solve.

For each case (2-D and 3-D, every basic function, noise from 0 to 1e-2, an accuracy that a dense
solve in double precision reaches and one that it does not) the dense solve of the bordered system
says whether the accuracy can be had, and the fitter of each build named on the command line is
run in a process of its own:

    bench_fit_stopping.py [--points N] [--quick] [--wide | --all] [--timeout S] BUILD...
    bench_fit_stopping.py --check-cost

where each BUILD is a folder holding the modules (for example build/python of another worktree).
A row gives the case, the largest residual of the dense solution and, for each build, the time and
"ok" or the reason of the failure. The fitter must fit what the dense solve fits, fail fast on what
it cannot, and publish an `achievedacc` that bounds the largest residual found by an independent
sum in extended precision, compensated; "UNBOUNDED" marks a fit whose `achievedacc` lies below
the largest residual.

`--wide` runs, instead of that table, one of harder cases: multiquadrics several spacings wide,
clustered points, a slab, a signed distance, a flat noisy fit of 10,000 points, and centre-reduced
and error-bar fits; `--all` runs both. Each fit runs in a process of its own, stopped after
`--timeout` seconds (600 unless given), and a row says "TIMEOUT" for one that it stopped.

With no builds named, it first gives the share of a fit of 2,000 points that the sums confirming it
at every point take (the C++ program fit_check of this folder), then the table for build/python.
"""

import json
import os
import subprocess
import sys
import time
import warnings

import tempfile

import numpy as np
import scipy.linalg
import scipy.spatial

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

# Basic function as in Korvane's constants: 0 biharmonic, 1 triharmonic, 2 multiquadric,
# 3 approximately spherical; then its parameters and the polynomial degree.
FUNCTIONS = {
    2: [(0, (0.0, 1), 1), (1, (0.0, 1), 2), (2, (0.03162, 3), 1), (2, (0.04743, 1), 0),
        (2, (0.1, 1), 1), (3, (0.2, -3), 0)],
    3: [(0, (0.0, 1), 1), (1, (0.0, 1), 2), (2, (0.05, 1), 0), (2, (0.05, -1), -1),
        (3, (0.2, -3), 0)],
}
NOISES = [0.0, 1e-3, 1e-2]
ACCURACIES = [1e-4, 1e-6]
# The three fits of 4,000 points that a stall rule once refused.
REFUSED = [(22, 1e-3, (0.03162, 3), 1), (38, 3e-3, (0.03162, 3), 1), (56, 1e-2, (0.04743, 1), 0)]


def report_check_cost():
    """A 2-D multiquadric fit of 2,000 points, whose coefficients are large enough to want the
    sums in extended precision."""
    from harness import processor, report, run_program

    points = np.random.default_rng(1).random((2000, 2))
    values = np.sin(3 * points[:, 0]) * np.cos(2 * points[:, 1])
    with tempfile.NamedTemporaryFile() as file:
        np.r_[points.ravel(), values].tofile(file.name)
        figures = run_program("fit_check", file.name, 2, 2, 0.1, 1, 1, 1e-6)
    name, flags = processor()
    widest = "AVX-512" if "avx512f" in flags else "AVX2" if "avx2" in flags else "no AVX2"
    print(f"  on {name} ({widest}):")
    report("2-D multiquadric, 2,000 points: fit", figures["fit"], "s")
    report("the sums that confirm it at every point / the fit",
           (figures["double"] + figures["extended"]) / figures["fit"], at_most=0.1,
           promise="check cost")
    report("  of which in extended precision / the fit", figures["extended"] / figures["fit"])


# The harder cases: (dim, kind, param, degree, function, geometry, noise, accuracy, n, fit type).
WIDE = [
    *[(2, 2, (c, k), 1, "franke", "cube", 0.0, accuracy, 2000, 0)
      for c in (0.15, 0.3) for k in (1, -1) for accuracy in (1e-6, 1e-2)],
    (3, 2, (0.5, 1), 1, "sine", "cube", 0.0, 1e-4, 2000, 0),
    (3, 2, (0.05, 1), 0, "sine", "clusters", 0.0, 1e-6, 3000, 0),
    (3, 2, (0.3, 1), 0, "distance", "cube", 0.0, 1e-4, 5000, 0),
    (3, 2, (0.3, 1), 0, "distance", "cube", 0.0, 1e-4, 5000, 1),
    (3, 2, (0.3, 1), 1, "sine", "cube", 0.0, 1e-4, 3000, 0),
    (3, 2, (0.3, 1), 1, "sine", "cube", 0.0, 1e-4, 3000, 2),
    (2, 2, (0.05, 1), 1, "sine", "cube", 3e-2, 1e-3, 10000, 0),
    (2, 2, (0.05, 1), 1, "sine", "cube", 3e-2, 0.3, 10000, 0),
    (3, 0, (0.0, 1), 1, "sine", "slab", 0.0, 1e-3, 5000, 1),
    (3, 0, (0.0, 1), 2, "sine", "slab", 0.0, 1e-6, 2000, 0),
    (3, 0, (0.0, 1), 1, "franke", "cube", 1e-3, 1e-4, 5000, 1),
    (2, 0, (0.0, 1), 1, "franke", "cube", 0.0, 1e-5, 5000, 1),
]


def wide_cases():
    keys = ("dim", "kind", "param", "degree", "function", "geometry", "noise", "accuracy", "n",
            "fittype")
    return [dict(zip(keys, row), seed=11) for row in WIDE]


def cases(n, quick):
    rows = [{"dim": 2, "kind": 2, "param": param, "degree": degree, "noise": noise, "seed": seed,
             "accuracy": 1e-4, "n": 4000} for seed, noise, param, degree in REFUSED]
    for dim, functions in FUNCTIONS.items():
        for kind, param, degree in functions:
            for noise in NOISES[::2] if quick else NOISES:
                for accuracy in ACCURACIES:
                    rows.append({"dim": dim, "kind": kind, "param": param, "degree": degree,
                                 "noise": noise, "seed": 7, "accuracy": accuracy, "n": n})
    return rows


def franke(x, y):
    return (0.75 * np.exp(-((9 * x - 2) ** 2 + (9 * y - 2) ** 2) / 4)
            + 0.75 * np.exp(-((9 * x + 1) ** 2) / 49 - (9 * y + 1) / 10)
            + 0.5 * np.exp(-((9 * x - 7) ** 2 + (9 * y - 3) ** 2) / 4)
            - 0.2 * np.exp(-(9 * x - 4) ** 2 - (9 * y - 7) ** 2))


def data(case):
    rng = np.random.default_rng(case["seed"])
    n, dim = case["n"], case["dim"]
    geometry = case.get("geometry", "cube")
    if geometry == "clusters":
        middles = rng.random((30, dim))
        points = np.clip(middles[rng.integers(0, 30, n)] + 0.02 * rng.standard_normal((n, dim)),
                         0, 1)
    else:
        points = rng.random((n, dim))
    if geometry == "slab":
        points[:, -1] *= 1e-4
    function = case.get("function", "sine")
    if function == "franke":
        values = franke(points[:, 0], points[:, 1])
    elif function == "distance":
        values = np.linalg.norm(points - 0.5, axis=1) - 0.3
    else:
        values = np.sin(6 * points[:, 0]) * np.cos(4 * points[:, 1])
    if dim == 3 and function != "distance":
        values = values + points[:, 2] ** 2
    return points, values + case["noise"] * rng.standard_normal(n)


def dense_miss(case):
    """The largest residual of the dense double-precision solution, summed in extended precision."""
    from toolkit import oracle

    points, values = data(case)
    solution = oracle.make_solution(points, None, case["kind"], tuple(case["param"]),
                                    case["degree"])
    border = oracle.monomials(points - solution["polybase"], case["degree"])
    n, terms = border.shape
    r = scipy.spatial.distance.cdist(points, points)
    kernel = oracle.phi(r, case["dim"], case["kind"], tuple(case["param"]))
    system = np.block([[kernel, border], [border.T, np.zeros((terms, terms))]])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", scipy.linalg.LinAlgWarning)
        coeffs = scipy.linalg.solve(system, np.r_[values, np.zeros(terms)], assume_a="sym")
    solution["coeffs"] = coeffs
    sums, _ = oracle.evaluate_compensated(solution, points)
    return float(np.abs(sums - values).max())


def run_fits(rows):
    """In the child: fit each case with the modules on the path."""
    import Korvane as K
    from toolkit import oracle

    for case in rows:
        points, values = data(case)
        attributes = {
            "fittype": case.get("fittype", K.FIT_DIRECT), "reductionthresh": 0.5,
            "basicfunc": case["kind"],
            "basicfuncparam": tuple(case["param"]), "rho": 0.0, "confidence": 1.0,
            "degree": case["degree"], "allowredundant": 1, "fitaccfactor": 0.1, "initial": 0}
        function = K.fit3 if case["dim"] == 3 else K.fit2
        start = time.perf_counter()
        try:
            solution = function(None, points, values, None, case["accuracy"], 1000, 1, attributes,
                                K.Feedback(K.LEVEL_ERROR, None), None)
        except Exception as error:  # noqa: BLE001 - every failure is a row of the table
            result = {"ok": False, "why": str(error).split(":")[-1].strip()[:60]}
        else:
            seconds = time.perf_counter() - start
            sums, rounding = oracle.evaluate_compensated(solution, points)
            # As little as the truth can be, by the oracle's own bound on its rounding.
            miss = np.max(np.abs(sums - values) - rounding)
            result = {"ok": True, "achieved": solution["achievedacc"], "miss": float(miss)}
        result["seconds"] = seconds if result["ok"] else time.perf_counter() - start
        print(json.dumps(result), flush=True)


def fit_in_child(build, case, timeout):
    environment = dict(os.environ, PYTHONPATH=os.path.abspath(build))
    try:
        child = subprocess.run([sys.executable, __file__, "--child"], input=json.dumps([case]),
                               capture_output=True, text=True, env=environment, check=True,
                               timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"ok": False, "why": "TIMEOUT", "seconds": timeout}
    return json.loads(child.stdout.splitlines()[-1])


FIT_TYPES = {0: "direct", 1: "reduce", 2: "bars"}


def main():
    args = sys.argv[1:]
    if args == ["--check-cost"] or not args and os.environ.get("BENCH_QUICK") == "1":
        report_check_cost()  # all that the short run of `make bench` takes
        return
    if args and args[0] == "--child":
        run_fits(json.loads(sys.stdin.read()))
        return
    n, quick, table, timeout = 2000, False, "first", 600
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--points":
            n = int(args.pop(0))
        elif option == "--quick":
            quick = True
        elif option in ("--wide", "--all"):
            table = option[2:]
        elif option == "--timeout":
            timeout = float(args.pop(0))
    if not args:
        report_check_cost()
    builds = args or ["build/python"]
    rows = ([] if table == "wide" else cases(n, quick)) + (wide_cases() if table != "first" else [])
    results = [[fit_in_child(build, case, timeout) for case in rows] for build in builds]
    os.environ["PYTHONPATH"] = os.path.abspath(builds[0])
    sys.path.insert(0, os.path.abspath(builds[0]))

    print(f"{'dim kind param deg noise acc n (data, fit)':<58} {'dense':>8}  " +
          "  ".join(f"{os.path.abspath(b)[-28:]:<28}" for b in builds))
    for k, case in enumerate(rows):
        dense = dense_miss(case)
        label = (f"{case['dim']}  {case['kind']}  {tuple(case['param'])!s:<14} {case['degree']:>2} "
                 f"{case['noise']:<6g} {case['accuracy']:<6g} {case['n']}")
        if "function" in case:
            label += (f" ({case['function']}, {case['geometry']}, "
                      f"{FIT_TYPES[case['fittype']]})")
        cells = []
        for result in results:
            fitted = result[k]
            if fitted["ok"]:
                bounded = fitted["miss"] <= fitted["achieved"] < case["accuracy"]
                text = f"ok {'bound' if bounded else 'UNBOUNDED'}"
            else:
                text = ("REFUSED " if dense < case["accuracy"] else "fails ") + fitted["why"][:12]
            cells.append(f"{fitted['seconds']:6.1f}s {text:<20}")
        print(f"{label:<58} {dense:8.1e}  " + "  ".join(cells), flush=True)


if __name__ == "__main__":
    main()
