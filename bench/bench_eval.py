#!/usr/bin/python3
"""Direct and fast evaluation, against SciPy's RBFInterpolator and our own direct sum."""

import sys

import Korvane as K
import numpy as np
from scipy.interpolate import RBFInterpolator

from harness import (QUICK, ROOT, best_time, by_column, gradients_limit, report, run_program,
                     runnable_clones)

sys.path.append(str(ROOT / "tests"))
from toolkit import oracle  # noqa: E402

N = 100_000
POINTEVAL = {2: K.pointeval2, 3: K.pointeval3}
rng = np.random.default_rng(0)


def random_solution(n, dim, kind=K.BIHARMONIC, param=(0.0, 0)):
    terms = 6 if dim == 2 else 10
    coeffs = np.r_[rng.normal(size=n), np.zeros(terms)]
    return oracle.make_solution(rng.random((n, dim)), coeffs, kind, param, degree=2)


def fast_time(solution, gradients=0):
    """At as many points as centres, to 1e-4 of the range of the values, and checked on a sample."""
    n, dim = solution["centres"].shape
    points = rng.random((n, dim))
    exact = oracle.evaluate(solution, points[:200])
    accuracy = 1e-4 * np.ptp(exact)

    def evaluate():
        values, _ = POINTEVAL[dim](solution, None, points, accuracy, 0, gradients, None)
        assert np.abs(values[:200] - exact).max() <= accuracy

    return best_time(evaluate)


def direct_time_per_pair(kind=K.BIHARMONIC, param=(0.0, 0), n=500):
    """From Python, on a problem small enough to be summed directly."""
    solution = random_solution(n, 3, kind, param)
    points = rng.random((n, 3))
    return best_time(lambda: K.pointeval3(solution, None, points, 1, 0, 0, None), 20) / n**2


def peer_time_per_pair(dim, n=2000):
    kernel = "linear" if dim == 3 else "thin_plate_spline"
    peer = RBFInterpolator(rng.random((n, dim)), rng.random(n), kernel=kernel, degree=1)
    points = rng.random((n, dim))
    return best_time(lambda: peer(points), 5) / n**2


peer_pair = peer_time_per_pair(3)
report("direct 3-D biharmonic: SciPy / ours", peer_pair / direct_time_per_pair(n=2000), at_least=3,
       promise="direct sum")

biharmonic = random_solution(N, 3)
large = fast_time(biharmonic)
with_gradients = fast_time(biharmonic, gradients=1)
report("3-D biharmonic, 100,000 centres and points", large, "s")
report("3-D biharmonic with gradients, 100,000 centres and points", with_gradients, "s")
GRADIENTS_LIMIT = gradients_limit(runnable_clones()[-1])
report("  values with gradients / values", with_gradients / large, at_most=GRADIENTS_LIMIT,
       promise="gradients")
report("  SciPy / ours", peer_pair * N**2 / large, at_least=by_column(AVX512=200, AVX2=170),
       promise="evaluation speed")
if QUICK:
    sys.exit()  # the short run: the direct sum and the biharmonic's values and gradients
report("  100,000 / 25,000", large / fast_time(random_solution(N // 4, 3)), at_most=6,
       promise="in step")

planar = fast_time(random_solution(N, 2))
report("2-D biharmonic, 100,000 centres and points", planar, "s")
report("  SciPy / ours", peer_time_per_pair(2) * N**2 / planar, at_least=100,
       promise="direct sum")

for name, kind, param in [
    ("triharmonic", K.TRIHARMONIC, (0.0, 0)),
    ("multiquadric, k = 1", K.MULTIQUADRIC, (0.02, 1)),
    ("approximate spherical, k = -3", K.APPROXSPHERICAL, (0.02, -3)),
]:
    solution = random_solution(N, 3, kind, param)
    fast = fast_time(solution)
    report(f"{name}, 100,000: our direct sum / fast", direct_time_per_pair(kind, param) * N**2 / fast,
           at_least=1, promise="direct sum")
    report("  values with gradients / values", fast_time(solution, gradients=1) / fast,
           at_most=GRADIENTS_LIMIT,
           promise="gradients")

for n in (10_000, N):
    times = run_program("warm_evaluation", n)
    report(f"one point with a warm workspace, {n:,} centres", times["point"] * 1e6, "us")
    report("  prepared once / a call of its own", times["prepared_point"] / times["point"])
    report(f"product on a warm tree, {n:,} centres", times["product"], "s")
