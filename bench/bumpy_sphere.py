"""The benchmarks' bumpy sphere: a fit of 100,000 centres or fewer, its surface, and simplifying it."""

import time

import Korvane as K
import numpy as np

from harness import best_time

FIT_ATTRIBUTES = dict(
    fittype=K.FIT_DIRECT, reductionthresh=0.0, basicfunc=K.BIHARMONIC, basicfuncparam=(0.0, 0),
    rho=0.0, confidence=1.0, degree=1, allowredundant=0, fitaccfactor=0.01, initial=0)


def fit_bumpy_sphere(num_centres):
    """The solution, and the time that its fit took."""
    n = num_centres // 3
    height = (np.arange(n) + 0.5) * 2 / n - 1
    turn = np.arange(n) * np.pi * (3 - np.sqrt(5))
    ring = np.sqrt(1 - height**2)
    directions = np.column_stack([ring * np.cos(turn), ring * np.sin(turn), height])
    radii = 1 + 0.1 * np.sin(5 * directions).prod(axis=1)
    offsets = np.array([0, 0.02, -0.02])
    points = np.vstack([directions * (radii + offset)[:, None] for offset in offsets])
    start = time.perf_counter()
    solution = K.fit3(None, points, offsets.repeat(n), None, 1e-4, -1, 1, FIT_ATTRIBUTES, None)
    return solution, time.perf_counter() - start


def isosurf(solution, resolution):
    return K.isosurf(solution, None, resolution, 0, 0, 0, K.ISOSURF_OPEN, K.ISOSURF_OPTIMAL,
                     K.ISOSURF_TRI_ONLY, -1, 0, [-1.5] * 3, [1.5] * 3, 7, None, 1, 1, [[0, 0, 1]],
                     None)


def simplify_time(solution, resolution, by_count, repeat):
    """To about a quarter of the faces, whatever the resolution."""
    points, _, tris, _ = isosurf(solution, resolution)
    error_limit, faces_limit = (0, len(tris) // 4) if by_count else (2 * resolution**2, 0)
    return best_time(lambda: K.simplify(points, tris, None, solution, None, error_limit, 0, 10, 0,
                                        faces_limit, 0, -1, 0, None), repeat)
