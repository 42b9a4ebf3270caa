"""The demo's reconstruction beside Open3D's screened Poisson reconstruction, on scans whose true
surface is known.

Each scan is made here (closed forms and meshes of `known_scans`), reconstructed by the demo's
steps and by Poisson's (depth 8, one thread), and both meshes are measured against the points and
against the truth. The goal for each scan: at least as close to the truth as Poisson, with no
more surface far from the points; over all scans, no more time.

Poisson is given the scan's normals where it has them, and where it has none, the normals that
Open3D estimates and orients itself. Its mesh is trimmed as a user would: the vertices of the
lowest TRIM of its densities are dropped.
"""

import os

os.environ["OMP_NUM_THREADS"] = "1"  # before Open3D starts its threads: both sides use one

import sys
import tempfile
import time

import numpy as np

import known_scans as known
from harness import demo_module, poisson, processor, report, runnable_clones, timed

TRIM = 0.02  # the share of Poisson's vertices, of the lowest densities, that is dropped
DEPTH = 8
FAR_SLACK = 0.001  # of the area: two shares of far surface closer than this are the same


def scans():
    """The scans of the benchmark, each with its truth; the OBJ file's is read from a file."""
    torus, animal = known.Torus(1.0, 0.35), known.animal()
    # Open3D's orientation of normals is slow on flat faces (minutes for 20,000 points on the
    # plate), so these two are smaller; the plate is still only 2.5 spacings thick.
    plate, cube = known.Box((0.6, 0.4, 0.02)), known.Box((0.5, 0.5, 0.5))
    yield known.make_scan("torus, 20k clean, no normals", torus, 20_000)
    yield known.make_scan("torus, 20k clean, normals right", torus, 20_000, normals="right")
    yield known.make_scan("thin plate, 8k, no normals", plate, 8_000)
    yield known.make_scan("thin plate, 8k, half flipped", plate, 8_000, normals="half flipped")
    yield known.make_scan("legs and ears, 20k, no normals", animal, 20_000)
    yield known.make_scan("cube, sharp edges, 10k, no normals", cube, 10_000)
    yield known.make_scan("terrain from above (open), 20k", known.terrain(), 20_000, closed=False)
    yield known.make_scan("torus, sparse 1,000, no normals", torus, 1_000)
    yield known.make_scan("legs and ears, 100k, 1% noise", animal, 100_000, noise=0.01)
    yield "legs and ears, OBJ, vn in its own order"


def obj_scan(folder):
    """An OBJ file of a coarse animal, its normals listed in an order of their own; the scan is
    its vertices, the truth its faces."""
    shape = known.animal(48)
    path = f"{folder}/figure.obj"
    known.write_obj(path, shape.vertices, shape.triangles, shape.vertex_normals(),
                    np.random.default_rng(5))
    return path, shape


def ours(demo, scan, closed):
    """The demo's mesh of the scan, and what its figures should be read with."""
    result = demo.reconstruct(scan, demo.Options())
    notes = [] if result.report.get("ok", True) else ["our check: not ok"]
    if result.closed != closed:
        notes.append(f"ours took it for {'closed' if result.closed else 'open'}")
    return result.vertices, result.triangles, notes


def percent(value):
    return f"{100 * value:.3g}" if np.isfinite(value) else "-"


def pair(ours, theirs, form=percent):
    return f"{form(ours)} / {form(theirs)}"


WIDTHS = (40, 19, 19, 19, 19, 15, 12, 15)
HEADS = ("scan", "to points, mean", "to points, p95", "to truth, mean", "to truth, p95",
         "far area", "components", "time, s")


def line(cells, goal=""):
    name, *rest = cells
    text = f"{name:<{WIDTHS[0]}}" + "".join(f"{cell:>{width}}" for cell, width in
                                           zip(rest, WIDTHS[1:]))
    print(f"{text}  {goal}".rstrip(), flush=True)


def row(name, our, their, our_time, their_time, notes):
    """Prints one scan's figures beside the goal; whether the goal is met."""
    closer = our.to_truth_mean <= their.to_truth_mean
    less_far = our.far_share <= their.far_share + FAR_SLACK
    goal = "met" if closer and less_far else "MISSED: " + ", ".join(
        what for what, ok in (("truth", closer), ("far area", less_far)) if not ok)
    line((name, pair(our.to_points_mean, their.to_points_mean),
          pair(our.to_points_p95, their.to_points_p95),
          pair(our.to_truth_mean, their.to_truth_mean), pair(our.to_truth_p95, their.to_truth_p95),
          pair(our.far_share, their.far_share),
          pair(our.components, their.components, str),
          pair(our_time, their_time, lambda t: f"{t:.2f}")),
         goal + "".join(f" ({note})" for note in notes))
    return closer and less_far


FAILED = known.Figures(np.inf, np.inf, np.inf, np.inf, 1.0, 0, 0)


def main(words):
    """Runs the scans whose names hold one of `words`, or all."""
    words = words or [""]
    try:
        import open3d  # noqa: F401
    except ImportError:
        print("  (Open3D is not installed: no comparison)")
        return
    demo = demo_module()
    name, _ = processor()
    print(f"  on {name}, {runnable_clones()[-1]}; Poisson at depth {DEPTH}, one thread, the "
          f"lowest {TRIM:.0%} of its densities trimmed; far: over {known.FAR:.0%} of the box "
          "diagonal from every point")
    print("  Each cell is ours / Poisson's. Distances from the points to the mesh and from the "
          "mesh to the true\n  surface are in % of the box diagonal; the far area is the share "
          "of the mesh's area, in %.")
    line(HEADS, "goal")
    totals, met, count = [0.0, 0.0], 0, 0
    with tempfile.TemporaryDirectory() as folder:
        for scan in scans():
            if not any(word in getattr(scan, "name", scan) for word in words):
                continue
            if isinstance(scan, str):  # the OBJ file: both sides read it
                name, closed, (path, truth) = scan, True, obj_scan(folder)
                start = time.perf_counter()
                our_scan = demo.read(path)
                their_time, (points, normals) = timed(known.read_obj_normals, path)
            else:
                name, truth, points, normals = scan.name, scan.truth, scan.points, scan.normals
                closed, start, their_time = scan.closed, time.perf_counter(), 0.0
                our_scan = demo.Scan(points, None, normals)
            try:
                vertices, triangles, notes = ours(demo, our_scan, closed)
                our_time = time.perf_counter() - start
                our = known.measure(vertices, triangles, points, truth)
            except (demo.ScanError, demo.K.Error, RuntimeError, ValueError) as error:
                our_time = time.perf_counter() - start
                our, notes = FAILED, [f"ours failed: {error}"]
            seconds, (vertices, triangles) = timed(poisson, points, normals, DEPTH, TRIM)
            their_time += seconds
            their = known.measure(vertices, triangles, points, truth)
            met += row(name, our, their, our_time, their_time, notes)
            count += 1
            totals[0] += our_time
            totals[1] += their_time
    line(("all scans", "", "", "", "", "", "", pair(*totals, lambda t: f"{t:.1f}")),
         "met" if totals[0] <= totals[1] else "MISSED: time")
    report("scans on which ours is as close to the truth, with no more far area", met, "",
           at_least=count)
    report("our time over Poisson's, all scans", totals[0] / totals[1], at_most=1)


if __name__ == "__main__":
    main(sys.argv[1:])
