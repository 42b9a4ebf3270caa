#!/usr/bin/python3
"""Fitting: against SciPy's dense solver, as the points grow, and under a memory limit.

`bench_fit.py million` makes only the fit of 1,000,000 points, which takes minutes and 4 GB. The
short run fits 10,000 points, counts the iterations of 100,000 and sets the first beside SciPy.
"""

import multiprocessing
import sys
import tempfile
import time

import Korvane as K
import numpy as np
from scipy.interpolate import RBFInterpolator
from scipy.spatial.distance import cdist
from scipy.special import xlogy

from harness import QUICK, best_time, by_column, report, resident_mb, run_program

ACCURACY = 1e-4
AMPLE_MB = 4000


def smooth_values(points):
    return np.sin(5 * points[:, 0]) * np.cos(3 * points[:, 1]) + points[:, -1] ** 2


def cube(n, dim=3):
    points = np.random.default_rng(1).random((n, dim))
    return points, smooth_values(points)


def square(n):
    return cube(n, 2)


def sphere(n):
    """Half the points are on the surface, and each has one just inside or outside."""
    normals = np.random.default_rng(1).normal(size=(n // 2, 3))
    normals /= np.linalg.norm(normals, axis=1)[:, None]
    offsets = np.resize([-0.01, 0.01], n // 2)
    return np.r_[0.5 * normals, (0.5 + offsets[:, None]) * normals], np.r_[0 * offsets, offsets]


def check(solution, points, values, accuracy):
    centres, coeffs = solution["centres"], solution["coeffs"]
    dim = centres.shape[1]
    for i in range(0, len(points), len(points) // 300):
        r = cdist(points[i:i + 1], centres)[0]
        row = np.r_[r if dim == 3 else xlogy(r**2, r), 1, points[i] - solution["polybase"]]
        assert abs(row @ coeffs - values[i]) < 1.02 * accuracy, "the fit misses its accuracy"


def fit(data, n, megabytes=AMPLE_MB, fittype=K.FIT_DIRECT, accuracy=ACCURACY):
    """The seconds that a checked fit takes, and its number of centres."""
    points, values = data(n)
    attributes = {
        "fittype": fittype, "reductionthresh": 0.5, "basicfunc": K.BIHARMONIC,
        "basicfuncparam": (0.0, 1), "rho": 0.0, "confidence": 1.0, "degree": 1,
        "allowredundant": 1, "fitaccfactor": 0.1, "initial": 0,
    }
    function = K.fit3 if points.shape[1] == 3 else K.fit2
    start = time.perf_counter()
    solution = function(None, points, values, None, accuracy, megabytes, 1, attributes, None)
    seconds = time.perf_counter() - start
    check(solution, points, values, accuracy)
    return seconds, len(solution["centres"])


def fit_time(data, n):
    return min(fit(data, n)[0] for _ in range(5))


def fit_and_peak(*arguments):
    return fit(*arguments)[0], resident_mb()


def fit_alone(*arguments):
    """The seconds and the peak resident megabytes of a fit in a process of its own."""
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        return pool.apply(fit_and_peak, arguments)


def iterations(data, n):
    points, values = data(n)
    with tempfile.NamedTemporaryFile() as file:
        np.r_[points.ravel(), values].tofile(file.name)
        return run_program("fit_iterations", file.name, ACCURACY, AMPLE_MB)["iterations"]


def report_scaling(data):
    name = data.__name__
    small, large = fit_time(data, 10_000), fit_time(data, 100_000)
    report(f"{name}: 10,000 points", small, "s")
    report(f"{name}: 100,000 points", large, "s")
    report(f"{name}: 100,000 points / 10,000", large / small, at_most=18, promise="in step")
    report(f"{name}: 100,000 points, iterations", iterations(data, 100_000), "", at_most=12,
           promise="fits")
    report(f"{name}: 100,000 points, resident", fit_alone(data, 100_000)[1], "MB", at_most=1500,
           promise="memory")
    seconds, resident = fit_alone(data, 100_000, 200)
    report(f"{name}: 100,000 points within 200 MB", seconds, "s")
    report(f"{name}: 100,000 points within 200 MB, resident", resident, "MB", at_most=400,
           promise="memory")


def report_repeats():
    runs = [(fit(sphere, 20_000)[0], resident_mb("VmRSS")) for _ in range(12)]
    seconds, resident = zip(*runs)
    report("the same fit again: best of 10th to 12th / 1st to 3rd",
           min(seconds[9:]) / min(seconds[:3]), at_most=1.1, promise="fits")
    report("the same fit again: resident growth", resident[-1] - resident[0], "MB", at_most=10,
           promise="fits")


def report_other_fits():
    for name, fittype in ("centre reduction", K.FIT_REDUCE), ("error bars", K.FIT_ERROR_BAR):
        for data in sphere, cube:
            seconds, centres = fit(data, 100_000, AMPLE_MB, fittype, 1e-3)
            report(f"{data.__name__}: 100,000 points to 1e-3, {name} ({centres} centres)",
                   seconds, "s")
    report("square: 100,000 points", fit_time(square, 100_000), "s")


# The sizes at which fits are held against SciPy's dense solve, and how many times as fast they are.
PEER_SIZES = ((10_000, by_column(AVX512=60, AVX2=50)), (20_000, by_column(AVX512=200, AVX2=150)))


def report_peer(sizes=PEER_SIZES, shapes=(sphere, cube)):
    """The dense solver's time does not depend on the data, so it is taken once per size."""
    for n, target in sizes:
        peer = best_time(lambda: RBFInterpolator(*cube(n), kernel="linear", degree=1), repeat=1)
        for data in shapes:
            report(f"{data.__name__}: RBFInterpolator / fit3, {n:,} points",
                   peer / fit_time(data, n), at_least=target, promise="fit speed")


def main(arguments):
    if arguments == ["million"]:
        seconds, resident = fit_alone(sphere, 1_000_000)
        report("sphere: 1,000,000 points", seconds, "s")
        report("sphere: 1,000,000 points, resident", resident, "MB")
        return
    if QUICK:
        report("sphere: 10,000 points", fit_time(sphere, 10_000), "s")
        report("sphere: 100,000 points, iterations", iterations(sphere, 100_000), "", at_most=12,
               promise="fits")
        report_peer(PEER_SIZES[:1], (sphere,))
        return
    report_repeats()
    report_scaling(sphere)
    report_scaling(cube)
    report_other_fits()
    report_peer()


if __name__ == "__main__":
    main(sys.argv[1:])
