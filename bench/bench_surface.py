"""Marching cubes, isosurfacing and simplification."""

import time

import Korvane as K
import numpy as np
from skimage.measure import marching_cubes

from harness import best_time, demo_stages, report

FIT_ATTRIBUTES = dict(
    fittype=K.FIT_DIRECT, reductionthresh=0.0, basicfunc=K.BIHARMONIC, basicfuncparam=(0.0, 0),
    rho=0.0, confidence=1.0, degree=1, allowredundant=0, fitaccfactor=0.01, initial=0)


def compare_marching_cubes(name, values):
    grid = {"value": values, "min": [0] * 3, "max": [255] * 3, "spacing": [1] * 3}
    singles = values.astype(np.float32)  # what scikit-image works in
    ours = best_time(lambda: K.mcubes(grid, 0, 0, 0, 0, None))
    report(f"mcubes / scikit-image: 256 cubed, {name}",
           ours / best_time(lambda: marching_cubes(singles, 0)), at_most=1)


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


z, y, x = np.ogrid[-1:1:256j, -1:1:256j, -1:1:256j]
compare_marching_cubes("a sphere", x**2 + y**2 + z**2 - 0.8)
compare_marching_cubes("waves", np.sin(15 * x) + np.sin(13 * y) + np.sin(11 * z))

fitted, fit_time = fit_bumpy_sphere(100_000)
surface_time = best_time(lambda: isosurf(fitted, 0.0108), repeat=2)
report(f"isosurf into {len(isosurf(fitted, 0.0108)[2]):,} triangles / the fit of 100,000 centres",
       surface_time / fit_time, at_most=1)
report("isosurf of that fit", surface_time, "s")
report("isosurf: half the resolution / the whole",
       best_time(lambda: isosurf(fitted, 0.0054), repeat=1) / surface_time, at_most=5)
report("simplify of that mesh to a quarter", simplify_time(fitted, 0.0108, True, 1), "s")

simplified = []
demo_times = demo_stages(simplified=simplified)
(demo_simplify_time, demo_triangles), = simplified
report(f"simplify / fit: the demo's {demo_triangles:,} triangles",
       demo_simplify_time / demo_times["fit"], at_most=1)

# One centre costs next to nothing to evaluate, which leaves the simplifier's own cache misses.
small_fit, _ = fit_bumpy_sphere(900)
one_centre = small_fit | dict(centres=np.zeros((1, 3)), coeffs=[1, -1], indices=None, degree=0)
for name, solution in [("900 centres", small_fit), ("1 centre", one_centre)]:
    for by_count in (False, True):
        large = simplify_time(solution, 0.00475, by_count, 1)
        what = f"simplify, {name}, by {'count' if by_count else 'error'}: 1,000,000 faces"
        report(f"{what} / 100,000", large / simplify_time(solution, 0.015, by_count, 2), at_most=15)
        report(what, large, "s")
