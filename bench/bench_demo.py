#!/usr/bin/python3
"""The demo, stage by stage, as the loader picks the hot loops' instruction set, and its
reconstruction beside Open3D's Poisson reconstruction."""

import os

os.environ["OMP_NUM_THREADS"] = "1"  # before Open3D starts its threads: both sides use one

import sys

import numpy as np

from harness import (DEMO_GAPS, QUICK, demo_module, demo_stages, poisson, processor, report,
                     runnable_clones, timed)

COUNT = 40_000
NOISE = 0.01  # of the radius, along the normals


def noisy_sphere(count=COUNT, noise=NOISE):
    """Points on the unit sphere, moved along their normals, and those normals."""
    random = np.random.default_rng(0)
    normals = random.normal(size=(count, 3))
    normals /= np.linalg.norm(normals, axis=1, keepdims=True)
    return normals * (1 + noise * random.normal(size=(count, 1))), normals


def radius_errors(points):
    radii = np.linalg.norm(points, axis=1)
    return np.sqrt(np.mean((radii - 1) ** 2)), np.abs(radii - 1).max()


def ours(points):
    """The demo's steps, from bare points to a checked, simplified mesh."""
    demo = demo_module()
    result = demo.reconstruct(demo.Scan(points), demo.Options())
    return result.vertices, result.triangles, result.solution["achievedacc"]


stages = demo_stages()
for name, seconds in stages.items():
    report(name, seconds, "s")
print(f"  (on {processor()[0]}, {runnable_clones()[-1]})")
report("the demo's steps, from its sample's 50,000 points to a checked mesh", sum(stages.values()),
       "s", at_most=10, promise="demo", gap=DEMO_GAPS.get(runnable_clones()[-1]))
if QUICK:
    sys.exit()
stages = demo_stages(points=noisy_sphere(20_000, 0.04)[0])
report("from 20,000 points with 4% noise to a checked mesh", sum(stages.values()), "s",
       at_most=30, promise="demo")

points, normals = noisy_sphere()
our_time, (vertices, tris, accuracy) = timed(ours, points)
rms, worst = radius_errors(vertices)
report(f"our mesh of {COUNT:,} points, 1% noise: fit accurate to", accuracy, "")
report("  its radius off by, rms", rms, "")
report("  at most", worst, "")
try:
    import open3d  # noqa: F401
except ImportError:
    print("  (Open3D is not installed: no comparison)")
    sys.exit()
their_time, (vertices, _) = timed(poisson, points)
rms, worst = radius_errors(vertices)
report("Open3D's Poisson mesh, depth 8, its own normals: radius off by, rms", rms, "")
report("  at most", worst, "")
given_time, _ = timed(poisson, points, normals)
report("our time over Open3D's, from bare points to a mesh", our_time / their_time, "x",
       at_most=1.05, promise="poisson")
report("our time, from bare points, over Poisson's with the exact normals", our_time / given_time)
report("  our time", our_time, "s")
report("  Open3D's, with its own normals", their_time, "s")
report("  Poisson's alone, with the exact normals", given_time, "s")
