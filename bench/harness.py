"""Timing and reporting for the benchmarks.

Every figure is a ratio of two measurements made in one run, or is only reported, so that it
means the same on a fast machine and on a slow one.
"""

import contextlib
import math
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The instruction sets that a build can limit its hot loops to, best last, and the processor's flags
# that each needs beyond the one before it.
CLONES = {
    "default": set(),
    "v3": {"cx16", "lahf_lm", "popcnt", "sse4_1", "sse4_2", "ssse3",  # and those of x86-64-v2
           "avx", "avx2", "bmi1", "bmi2", "f16c", "fma", "abm", "movbe", "xsave"},
    "v4": {"avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl"},
}


def resident_mb(key="VmHWM"):
    """This process's resident memory in MB, from its status: by default its peak. Unlike the
    peak that getrusage gives, which a program started by another takes over from it, this peak
    is the program's own."""
    status = pathlib.Path("/proc/self/status").read_text()
    return int(status.split(key + ":")[1].split()[0]) / 1024


def best_time(action, repeat=3):
    """The shortest of `repeat` runs of `action()`, in seconds."""
    best = math.inf
    for _ in range(repeat):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def run_program(name, *args, build="build/release"):
    """Runs a C++ benchmark of this folder, built in `build`; its `key value` output lines come back
    as a dict."""
    program = ROOT / build / "bench" / name
    output = subprocess.run([program, *map(str, args)], check=True, capture_output=True, text=True)
    return {key: float(value) for key, value in map(str.split, output.stdout.splitlines())}


def timed(action, *arguments):
    """The seconds that `action(*arguments)` took, and what it returned."""
    start = time.perf_counter()
    result = action(*arguments)
    return time.perf_counter() - start, result


def poisson(points, normals=None, depth=8, trim=0.0):
    """Open3D's screened Poisson reconstruction on one thread (the caller sets OMP_NUM_THREADS
    to 1 before Open3D is imported), as vertices and triangles.

    Without normals, those that Open3D estimates and orients itself. The vertices of the lowest
    `trim` share of the densities are dropped, as a user trims the surface that no point holds.
    """
    import open3d

    open3d.utility.set_verbosity_level(open3d.utility.VerbosityLevel.Error)
    cloud = open3d.geometry.PointCloud(open3d.utility.Vector3dVector(points))
    if normals is None:
        cloud.estimate_normals(open3d.geometry.KDTreeSearchParamKNN(30))
        cloud.orient_normals_consistent_tangent_plane(15)
    else:
        cloud.normals = open3d.utility.Vector3dVector(normals)
    mesh, densities = open3d.geometry.TriangleMesh.create_from_point_cloud_poisson(
        cloud, depth=depth, n_threads=1)
    if trim:
        densities = np.asarray(densities)
        mesh.remove_vertices_by_mask(densities < np.quantile(densities, trim))
    return np.asarray(mesh.vertices), np.asarray(mesh.triangles)


# What a limit holds a figure to: each is a promise of the README or of the docs, and a miss names
# the one that it breaks.
PROMISES = {
    "in step": "the README and docs/architecture.md: time grows about in step with the input",
    "memory": "docs/fitting.md, the memory limit: 1,200 MB for 100,000 centres, less in a limit",
    "fits": "docs/architecture.md: a fit takes a few iterations, and again no longer nor more room",
    "gradients": "docs/architecture.md: values with gradients at most 3 times values alone",
    "direct sum": "docs/architecture.md: the direct sum near a bare loop, the fast methods beat it",
    "surfaces": "docs/architecture.md: meshing and simplifying a fit take less time than the fit",
    "text points": "docs/architecture.md: text points as fast as NumPy's",
    "viewer": "docs/architecture.md: the viewer's frames, redraws and tiles",
    "check cost": "docs/architecture.md: confirming a fit costs a tenth of the fit",
    "radial": "docs/architecture.md: radial slices faster than NumPy's finding what to slice",
    "searches": "docs/architecture.md: trim3 within twice the time of SciPy's cKDTree",
    "demo": "docs/architecture.md: the demo within 10 s on its sample, 30 s on 20,000 noisy points",
    "fit speed": "the README's speed table: fits against SciPy's RBFInterpolator",
    "evaluation speed": "the README's speed table: evaluation against SciPy",
    "marching cubes": "the README's speed table: marching cubes against scikit-image",
    "distances": "the README's speed table: distances against SciPy's cKDTree",
    "mesh files": "the README's speed table: mesh files against meshio",
    "drawing": "the README's speed table: drawing a mesh against a bare glDrawElements",
    "poisson": "the README's speed table: the demo's steps against Open3D's Poisson reconstruction",
    "scans": "the README and docs/architecture.md: each scan as close as Poisson's with no more far "
             "area, and all in no more time",
}
MISSED = "MISSED, against"
# A promise that this build is known to fall short of on this processor: the figure is held to what
# the build meets now instead, and beyond that is missed.
KNOWN_GAP = "KNOWN GAP, short of"
# The short run (`make bench`): each benchmark its key figures at a modest size; `make bench-full`
# runs them all.
QUICK = os.environ.get("BENCH_QUICK") == "1"


def gradients_limit(clone):
    """How many times the time of values alone values with gradients may take, on the code of
    `clone`: plain x86-64 spills the tree code's series with gradients to the stack."""
    return 5 if clone == "default" else 3


# The demo's seconds on its sample, on the code of each instruction set where this build is known
# to take over the 10 s of its promise.
DEMO_GAPS = {"v3": 14}


def readme_column():
    """The column of the README's speed table for this processor, or None."""
    _, flags = processor()
    if "avx512f" in flags:
        return "AVX-512"
    return "AVX2" if {"avx2", "fma"} <= flags else None


def by_column(**limits):
    """The limit for the README's column of this processor (`AVX512=`, `AVX2=`), or None."""
    return limits.get((readme_column() or "").replace("-", ""))


def report(what, value, unit="x", *, at_most=None, at_least=None, promise=None, gap=None):
    """Prints one figure, beside its limit if it has one; a miss names the promise that it breaks,
    one of `PROMISES`.

    `gap` is, where this build is known to fall short of the promise on this processor, the limit
    that it meets instead, in the same sense: a figure between the two is a known gap, not a miss.
    """
    target = ""
    if at_most is not None or at_least is not None:
        sense, limit, sign = (("at most", at_most, 1) if at_most is not None else
                              ("at least", at_least, -1))
        meets = lambda bound: sign * value <= sign * bound  # noqa: E731
        target = f"{sense} {limit:g}"
        promised = PROMISES.get(promise, "no promise named")
        if gap is not None:
            target += f" (this build {gap:g})"
        if not meets(limit):
            word = KNOWN_GAP if gap is not None and meets(gap) else MISSED
            target += f"  {word} {promised}"
    figure = f"{value:.3g}" if abs(value) < 1000 else f"{value:.0f}"
    print(f"  {what:<70} {figure:>8} {unit:<4} {target}".rstrip(), flush=True)


def report_known_gap(what, promise):
    """Prints a shortfall that this build is known to have, one of `PROMISES` that it falls short
    of, which does not fail the run."""
    print(f"  {what:<70} {KNOWN_GAP} {PROMISES.get(promise, 'no promise named')}", flush=True)


def processor():
    """The processor's name, and its flags."""
    text = pathlib.Path("/proc/cpuinfo").read_text()
    name = re.search(r"^model name\s*: (.*)$", text, re.M)
    flags = re.search(r"^flags\s*: (.*)$", text, re.M)
    return (name.group(1) if name else "an unknown processor",
            set(flags.group(1).split()) if flags else set())


def runnable_clones():
    """The instruction sets of `CLONES` that this processor runs, best last."""
    _, flags = processor()
    runnable, needed = [], set()
    for clone, more in CLONES.items():
        needed |= more
        if not needed <= flags:
            break
        runnable.append(clone)
    return runnable


def demo_module():
    """The demo, whose named steps the benchmarks call."""
    if str(ROOT / "examples") not in sys.path:
        sys.path.insert(0, str(ROOT / "examples"))
    import scan_to_surface

    return scan_to_surface


def demo_sample():
    """The demo's own sample scan, written and read as the demo does, and the seconds that
    reading it took."""
    demo = demo_module()
    import sample_limb

    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "sample.pto"
        sample_limb.write_scan(path)
        start = time.perf_counter()
        return demo.read(path), time.perf_counter() - start


def demo_stages(points=None, simplified=None):
    """Runs the demo's steps, on its sample or on these points, from the scan to a checked mesh;
    the seconds of each step come back as a dict (reading too, for the sample).

    With a list `simplified`, each simplification that the steps make is timed within them, and
    its seconds and the number of triangles it started from are appended to the list."""
    demo = demo_module()
    if points is None:
        scan, seconds = demo_sample()
        stages = {"read": seconds}
    else:
        scan, stages = demo.Scan(np.asarray(points, float)), {}
    with timing(demo.K, "simplify") as calls:
        result = demo.reconstruct(scan, demo.Options())
    if simplified is not None:
        simplified += [(seconds, len(arguments[1])) for seconds, arguments in calls]
    return stages | result.timings


@contextlib.contextmanager
def timing(module, name):
    """Times each call of `module.name` within the block, into the list that it yields: the
    seconds and the arguments of each."""
    calls, original = [], getattr(module, name)

    def timed_call(*arguments, **keywords):
        start = time.perf_counter()
        result = original(*arguments, **keywords)
        calls.append((time.perf_counter() - start, arguments))
        return result

    setattr(module, name, timed_call)
    try:
        yield calls
    finally:
        setattr(module, name, original)
