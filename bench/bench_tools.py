#!/usr/bin/python3
"""The mesh and point tools: growth with the size of the input, and searches against SciPy's."""

import gc

import Korvane as K
import numpy as np
from scipy.spatial import cKDTree

from harness import QUICK, best_time, report

generator = np.random.default_rng(0)


def sphere(n):
    """Points in no order, with noise of a twentieth of their spacing, and their normals."""
    normals = generator.normal(size=(n, 3))
    normals /= np.linalg.norm(normals, axis=1, keepdims=True)
    spacing = np.sqrt(4 * np.pi / n)
    return normals * generator.normal(1, spacing / 20, (n, 1)), normals, spacing


def sheet(faces):
    side = round(np.sqrt(faces / 2)) + 1
    index = np.arange(side * side, dtype=np.int32).reshape(side, side)
    quads = np.stack([index[:-1, :-1], index[1:, :-1], index[1:, 1:], index[:-1, 1:]], axis=-1)
    points = np.column_stack([*np.divmod(index.ravel(), side), np.zeros(side * side)]) / side
    return points, quads[..., [0, 1, 2, 0, 2, 3]].reshape(-1, 3)


def soup(faces):
    return generator.random((3 * faces, 3)), np.arange(3 * faces, dtype=np.int32).reshape(-1, 3)


def report_growth(tools, make, size, unit):
    small, large = make(size // 10), make(size)
    for name, tool in tools.items():
        base = best_time(lambda: tool(*small), repeat=5)
        time = best_time(lambda: tool(*large))
        report(f"{name}: {size:,} {unit} / {size // 10:,}", time / base, at_most=18,
               promise="in step")
        report(f"{name}: {size:,} {unit}", time, "s")


def report_all_growth():
    report_growth(POINT_TOOLS, sphere, 200_000, "points")
    gc.disable()  # as `timeit` does: the collector's passes over a million results are not ours
    mesh_tools = dict(MESH_TOOLS)
    report_growth(mesh_tools, soup, 1_000_000, "separate faces")
    mesh_tools["trimmeshedges"] = lambda p, t: K.trimmeshedges(p, t, None, p[:len(p) // 2], 1e-4,
                                                               None)
    report_growth(mesh_tools, sheet, 1_000_000, "faces")
    gc.enable()


POINT_TOOLS = {
    "normals_from_points": lambda p, n, h: K.normals_from_points(p, None, 0, 2, 0, 0, None),
    "normals_from_signs": lambda p, n, h: K.normals_from_signs(p, n, 0, 2, 0, 0, None),
    "density_from_normals":
        lambda p, n, h: K.density_from_normals(p, n, h / 10, 2 * h, 0, 0, 2, 20, 0, 0.1, None),
    "density_from_normals, values":
        lambda p, n, h: K.density_from_normals(p, n, 0, 2 * h, 0, 1, 2, 20, 0, 0.1, None),
    "remove_outliers": lambda p, n, h: K.remove_outliers(p, 8, 3, None),
    "trim3": lambda p, n, h: K.trim3(n, p, h / 20, None),
    "disttopoints3": lambda p, n, h: K.disttopoints3(n, p, None),
}
MESH_TOOLS = {
    "check_mesh": lambda p, t: K.check_mesh(p, t, None, 1, None),
    "extract_mesh_parts":
        lambda p, t: K.extract_mesh_parts(p, None, t, None, K.NON_MANIFOLD_JOIN, None, None, None),
}
if not QUICK:  # the short run: the searches alone
    report_all_growth()

points, trim = generator.random((2, 1_000_000, 3))
report("disttopoints3 / cKDTree, 1,000,000 points",
       best_time(lambda: K.disttopoints3(points, trim, None))
       / best_time(lambda: cKDTree(trim).query(points)), at_most=1 / 4.5, promise="distances")
report("trim3 / cKDTree, 1,000,000 points",
       best_time(lambda: K.trim3(points, trim, 0.005, None))
       / best_time(lambda: cKDTree(trim).query(points, distance_upper_bound=0.005)), at_most=2,
       promise="searches")
