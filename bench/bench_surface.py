#!/usr/bin/python3
"""Marching cubes, isosurfacing and simplification."""

import sys

import Korvane as K
import numpy as np
from skimage.measure import marching_cubes

from bumpy_sphere import fit_bumpy_sphere, isosurf, simplify_time
from harness import QUICK, best_time, demo_stages, report


def compare_marching_cubes(name, values):
    grid = {"value": values, "min": [0] * 3, "max": [255] * 3, "spacing": [1] * 3}
    singles = values.astype(np.float32)  # what scikit-image works in
    ours = best_time(lambda: K.mcubes(grid, 0, 0, 0, 0, None))
    report(f"mcubes / scikit-image: 256 cubed, {name}",
           ours / best_time(lambda: marching_cubes(singles, 0)), at_most=0.5,
           promise="marching cubes")


z, y, x = np.ogrid[-1:1:256j, -1:1:256j, -1:1:256j]
compare_marching_cubes("a sphere", x**2 + y**2 + z**2 - 0.8)
if not QUICK:
    compare_marching_cubes("waves", np.sin(15 * x) + np.sin(13 * y) + np.sin(11 * z))

fitted, fit_time = fit_bumpy_sphere(100_000)
surface_time = best_time(lambda: isosurf(fitted, 0.0108), repeat=2)
report(f"isosurf into {len(isosurf(fitted, 0.0108)[2]):,} triangles / the fit of 100,000 centres",
       surface_time / fit_time, at_most=1, promise="surfaces")
report("isosurf of that fit", surface_time, "s")
if QUICK:
    sys.exit()  # the short run: marching cubes and the isosurface of a fit
report("isosurf: half the resolution / the whole",
       best_time(lambda: isosurf(fitted, 0.0054), repeat=1) / surface_time, at_most=5,
       promise="in step")
bumpy_simplify_time = simplify_time(fitted, 0.0108, True, 1)
report("simplify of that mesh to a quarter", bumpy_simplify_time, "s")
report("simplify of that mesh to a quarter / the fit", bumpy_simplify_time / fit_time, at_most=1,
       promise="surfaces")

simplified = []
demo_times = demo_stages(simplified=simplified)
(demo_simplify_time, demo_triangles), = simplified
report(f"simplify / fit: the demo's {demo_triangles:,} triangles",
       demo_simplify_time / demo_times["fit"], at_most=1, promise="surfaces")

# One centre costs next to nothing to evaluate, which leaves the simplifier's own cache misses.
small_fit, _ = fit_bumpy_sphere(900)
one_centre = small_fit | dict(centres=np.zeros((1, 3)), coeffs=[1, -1], indices=None, degree=0)
for name, solution in [("900 centres", small_fit), ("1 centre", one_centre)]:
    for by_count in (False, True):
        large = simplify_time(solution, 0.00475, by_count, 1)
        what = f"simplify, {name}, by {'count' if by_count else 'error'}: 1,000,000 faces"
        report(f"{what} / 100,000", large / simplify_time(solution, 0.015, by_count, 2), at_most=18,
               promise="in step")
        report(what, large, "s")
