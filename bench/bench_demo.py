"""The demo, stage by stage, as the loader picks the hot loops' instruction set, and its
reconstruction beside Open3D's Poisson reconstruction."""

import os

os.environ["OMP_NUM_THREADS"] = "1"  # before Open3D starts its threads: both sides use one

import sys
import time
import types

import numpy as np

from harness import ROOT, demo_stages, processor, report, runnable_clones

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
    """The demo's steps, from bare points to a closed, simplified mesh."""
    sys.path.insert(0, str(ROOT / "examples"))
    import scan_to_surface as demo

    size = np.linalg.norm(np.ptp(points, axis=0))
    kept, spacing = demo.clean(points, size)
    points = points[kept]
    outward = demo.rough_outward(points, spacing)
    choices = demo.choose(points, outward, spacing, size,
                          types.SimpleNamespace(accuracy=None, resolution=None))
    normals = demo.estimate_normals(points, None, choices)
    solution = demo.fit(*demo.add_density(points, normals, choices), choices)
    fine = demo.surface(solution, points[::40], size, choices)
    vertices, tris = demo.simplify(*fine, solution, choices)
    return vertices, tris, solution["achievedacc"]


def poisson(points, normals=None):
    """Open3D's reconstruction at depth 8, with its own oriented normals unless given some."""
    import open3d

    cloud = open3d.geometry.PointCloud(open3d.utility.Vector3dVector(points))
    if normals is None:
        cloud.estimate_normals(open3d.geometry.KDTreeSearchParamKNN(30))
        cloud.orient_normals_consistent_tangent_plane(15)
    else:
        cloud.normals = open3d.utility.Vector3dVector(normals)
    mesh, _ = open3d.geometry.TriangleMesh.create_from_point_cloud_poisson(cloud, depth=8,
                                                                           n_threads=1)
    return np.asarray(mesh.vertices), np.asarray(mesh.triangles)


def timed(action, *arguments):
    start = time.perf_counter()
    result = action(*arguments)
    return time.perf_counter() - start, result


stages = demo_stages()
for name, seconds in stages.items():
    report(name, seconds, "s")
report(f"from a scan of 50,000 points to files and a picture, on {processor()[0]}, "
       f"{runnable_clones()[-1]}", sum(stages.values()), "s", at_most=10)
stages = demo_stages(points=noisy_sphere(20_000, 0.04)[0])
report("from 20,000 points with 4% noise to files and a picture", sum(stages.values()), "s",
       at_most=30)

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
       at_most=1)
report("our time, from bare points, over Poisson's with the exact normals", our_time / given_time)
report("  our time", our_time, "s")
report("  Open3D's, with its own normals", their_time, "s")
report("  Poisson's alone, with the exact normals", given_time, "s")
