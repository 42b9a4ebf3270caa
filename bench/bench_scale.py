"""The demo's steps at the sizes of real scans, beside Open3D's screened Poisson reconstruction.

A torus, whose distance is a closed form, is sampled evenly with its true normals at 25,000,
100,000 and 300,000 points, and at 300,000 again with noise along the normals; `--million` adds
the 1,000,000-point row, a longer run. Each side runs in a process of its own, so that its peak
resident memory (the process's own high-water mark, with the scan made and the modules loaded) is
its own: not the peak that getrusage gives, which a process takes over from the one that started it.
Poisson runs on one thread at depth 8 up to 50,000 points, 9 up to 500,000 and 10 above, with the
true normals and untrimmed; the components of each mesh are counted beside the figures.

Both meshes are held against the truth both ways: from the mesh, sampled by area, to the torus,
and from the torus, sampled by area, to the mesh; the mean and the 99th percentile of each, in %
of the box diagonal. `--sizes 25000,100000` runs only those sizes (clean).
"""

import os

os.environ["OMP_NUM_THREADS"] = "1"  # before Open3D starts its threads: both sides use one

import json
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

import known_scans as known
from harness import QUICK, demo_module, poisson, processor, report, resident_mb, runnable_clones

TORUS = (1.0, 0.35)
SIZES = (25_000, 100_000, 300_000)
NOISY = (300_000, 0.005)  # points, and noise in half diagonals
MILLION = 1_000_000
SAMPLES = 200_000  # on each surface, for the distances
SEED = 3


def depth(count):
    """Poisson's octree depth for a scan of this many points."""
    return 8 if count <= 50_000 else 9 if count <= 500_000 else 10


def scan(count, noise):
    return known.make_scan("", known.Torus(*TORUS), count, noise=noise, normals="right",
                           seed=SEED)


def run_one(side, count, noise, path):
    """In a process of its own: one side's mesh of the scan, saved to `path`; its seconds, the
    process's peak memory and the demo's step times and check are printed as JSON."""
    made = scan(count, noise)
    extra = {}
    if side == "ours":
        demo = demo_module()
        start = time.perf_counter()
        result = demo.reconstruct(demo.Scan(made.points, None, made.normals), demo.Options())
        seconds = time.perf_counter() - start
        vertices, triangles = result.vertices, result.triangles
        extra = {"steps": result.timings, "ok": bool(result.report.get("ok", True)),
                 "closed": bool(result.closed)}
    else:
        start = time.perf_counter()
        vertices, triangles = poisson(made.points, made.normals, depth(count))
        seconds = time.perf_counter() - start
    np.savez(path, vertices=np.asarray(vertices, float), triangles=np.asarray(triangles))
    peak = resident_mb() * 2**20
    print(json.dumps({"seconds": seconds, "peak": peak} | extra))


def in_process(side, count, noise, folder):
    """Runs one side in a fresh interpreter; its figures, and its mesh."""
    path = pathlib.Path(folder) / f"{side}.npz"
    output = subprocess.run([sys.executable, __file__, "--one", side, str(count), str(noise),
                             str(path)], check=True, capture_output=True, text=True)
    figures = json.loads(output.stdout.strip().splitlines()[-1])
    with np.load(path) as mesh:
        return figures, mesh["vertices"], mesh["triangles"]


def distances(vertices, triangles, truth, diagonal):
    """From the mesh to the truth and from the truth to the mesh, in fractions of `diagonal`:
    the mean and the 99th percentile of each."""
    random = np.random.default_rng(SEED + 1)
    on_mesh, _, _ = known.sample_triangles(vertices, triangles, SAMPLES, random)
    to_truth = truth.distance(on_mesh) / diagonal
    on_truth, _ = truth.sample(SAMPLES, random)
    to_mesh = known.MeshDistance(vertices, triangles)(on_truth) / diagonal
    return [float(f(d)) for d in (to_truth, to_mesh) for f in (np.mean, lambda d:
                                                                  np.percentile(d, 99))]


WIDTHS = (26, 14, 18, 22, 22, 22, 22, 12)
HEADS = ("scan", "time, s", "peak memory, MB", "mesh-truth mean", "mesh-truth p99",
         "truth-mesh mean", "truth-mesh p99", "")


def line(cells):
    name, *rest = cells
    print((f"{name:<{WIDTHS[0]}}" + "".join(f"{cell:>{width}}" for cell, width in
                                            zip(rest, WIDTHS[1:]))).rstrip(), flush=True)


def row(count, noise, folder):
    """Runs both sides on one scan and prints its row; the ratios of ours to Poisson's time and
    memory."""
    truth, made = known.Torus(*TORUS), scan(count, noise)
    diagonal = np.linalg.norm(np.ptp(made.points, axis=0))
    figures = {}
    for side in ("ours", "poisson"):
        result, vertices, triangles = in_process(side, count, noise, folder)
        figures[side] = (result, distances(vertices, triangles, truth, diagonal),
                         known.component_count(vertices, triangles))
    (ours, our_d, our_c), (theirs, their_d, their_c) = figures["ours"], figures["poisson"]
    name = f"torus, {count:,}" + (f", {noise:.1%} noise" if noise else "")
    note = f"{our_c}/{their_c} comp." + ("" if ours["ok"] else ", our check: not ok")
    line((name, f"{ours['seconds']:.1f} / {theirs['seconds']:.1f}",
          f"{ours['peak'] / 2**20:,.0f} / {theirs['peak'] / 2**20:,.0f}",
          *(f"{100 * a:.3g} / {100 * b:.3g}" for a, b in zip(our_d, their_d)), note))
    steps = ", ".join(f"{name} {seconds:.1f}" for name, seconds in ours["steps"].items())
    print(f"{'':<{WIDTHS[0]}}ours by step, s: {steps}", flush=True)
    return ours["seconds"] / theirs["seconds"], ours["peak"] / theirs["peak"]


def main(arguments):
    if arguments[:1] == ["--one"]:
        side, count, noise, path = arguments[1:5]
        run_one(side, int(count), float(noise), path)
        return
    try:
        import open3d  # noqa: F401
    except ImportError:
        print("  (Open3D is not installed: no comparison; install python3-open3d)")
        return
    if "--sizes" in arguments:
        listed = arguments[arguments.index("--sizes") + 1]
        cases = [(int(size), 0.0) for size in listed.split(",")]
    elif QUICK:  # the short run: the smallest size alone
        cases = [(SIZES[0], 0.0)]
    else:
        cases = [(size, 0.0) for size in SIZES] + [NOISY]
    if "--million" in arguments:
        cases.append((MILLION, 0.0))
    name, _ = processor()
    print(f"  on {name}, {runnable_clones()[-1]}; a torus of radii {TORUS[0]:g} and "
          f"{TORUS[1]:g} with its true normals; Poisson on one thread, depth by size")
    print("  Each cell is ours / Poisson's; distances in % of the box diagonal; memory is each "
          "process's peak")
    line(HEADS)
    with tempfile.TemporaryDirectory() as folder:
        for count, noise in cases:
            times, memory = row(count, noise, folder)
            label = f"{count:,}" + (" noisy" if noise else "")
            report(f"our time over Poisson's, {label} points", times)
            report(f"our peak memory over Poisson's, {label} points", memory)


if __name__ == "__main__":
    main(sys.argv[1:])
