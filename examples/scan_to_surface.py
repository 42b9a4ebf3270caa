"""From a scan to a measured mesh, checked against the scan.

Takes a PTO, PTX or OBJ file, or text with "x y z" or "x y z nx ny nz" on each line, or else makes
a sample scan of a known shape and checks the result against it.

Strays are dropped first; the point spacing and the noise are measured on what is left, and every
other length follows from them: the fit's accuracy and smoothing, how far the off-surface points
lie, the mesh's edges and the simplifier's tolerance. Whether the scan surrounds a solid or shows
a surface from one side is decided from the data as well. Each choice is printed with its reason,
and the options override them. At the end the mesh is held against the points and the noise; one
that does not match them is made again, finer, where finer choices could mend it, and if it still
does not, the run ends with a failure.
"""

import argparse
import atexit
import dataclasses
import importlib.util
import os
import pathlib
import re
import resource
import signal
import sys
import time
import threading
from decimal import Decimal

import Korvane as K
import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import breadth_first_order, connected_components, minimum_spanning_tree
from scipy.spatial import cKDTree

import sample_limb
from radial_slices import measure_rings
from scan_files import (LEAST_POINTS, Scan, ScanError, feedback, read,  # noqa: F401 (Scan too)
                        reason, unit_vectors)

# Noise: the spread about a second-order surface fitted to each neighbourhood of a bounded sample.
NOISE_SAMPLE = 2000
NEIGHBOURHOODS = (12, 40, 120)  # points in one; wider ones for noisier scans
GROWTH = 8  # how much a shape's spread about a quadric grows from one neighbourhood to twice it
# The least it grows: across a crease, where what a quadric misses grows only with the radius.
# Noise's spread stays, give or take a tenth over the sample; where it grows as much as this, the
# noise that was measured may all be shape.
CREASE_GROWTH = 2
CURVE_NEIGHBOURHOODS = (40, 120)
CURVE = 0.3  # a neighbourhood's second spread over its first, below which it follows a curve
WIDE_ENOUGH = 4  # a neighbourhood's radius, in noise levels, for its plane to be sure
CURVED = 0.95  # the share of neighbourhoods whose curvature the mesh's edges must follow

# A point is a stray when its neighbours lie this many times farther from it than from theirs.
STRAY = 4
STRAY_NEIGHBOURS = 8
STRAY_SCAN = 12  # times the scan's median distance to as many neighbours

# The nearest neighbour of a point lies at about the distance that the scan's density implies
# (`implied_spacing`): for points spread at random over a surface, the median over the scan is
# 0.85 times it; for evenly spread ones, 1.4 to 1.8 times; for points along curves, 0.4 to 0.6
# times. A scan registered twice over itself, its copy moved by 1/64 to 1/10 of the spacing, puts
# each point's twin nearest, at 0.02 to 0.12 times. Where the median is under TWIN times, the
# spacing is measured from each point's nearest neighbour at least TWIN times as far.
TWIN = 0.25

# A scan whose thinnest extent is below this fraction of its longest one encloses nothing.
FLAT = 1e-3
# Noise that does not grow with the neighbourhood (see CREASE_GROWTH), above this fraction of the
# size, is smoothed: a fit through the points would follow it.
SMOOTHED_NOISE = 1 / 10_000
# Noise of any kind above this fraction of the size and this share of the spacing is smoothed too.
QUIET = 1 / 1000
NOISY_SPACING = 0.25
# The size that the noise is weighed against is at most SCANNED times the square root of the area
# that the points span (`spanned_area`): on each scan of the benchmark, made or public, the
# scan's size is 0.6 to 1.8 times that root (a cylinder a hundred times as long as it is wide
# would be 4 times); where objects lie far apart, the scan's box holds far more room than they do
# (two unit spheres a thousand radii apart, 200 times), and their noise would seem slight.
SCANNED = 10
# A noisy scan is smoothed (the fit misses each value by SMOOTHING * noise times its coefficient),
# and solved to half the noise; a quiet one is reduced to few centres, to three times its noise.
SMOOTHING = 64
LESS = 4  # the step to less smoothing, where a smoothed fit leaves more than the noise
SMOOTHING_STEPS = 3
# From LARGE_FIT points on (with those off the surface), a reduced fit that would keep more than
# REDUCED_SHARE of them as centres takes longer, in its many passes, than one fit with all of
# them, which meets the accuracy at every point too (on 75,000 points of a cube, 9 s against 3 s;
# on 30,000 of a torus, as long). That holds while the factors of the fit of all, about
# WHOLE_FIT_BYTES a point, fit in FIT_MEMORY; else they are made again at each step. Elsewhere
# the toolkit's usual share holds.
LARGE_FIT = 50_000
REDUCED_SHARE = 0.3
USUAL_SHARE = 0.5
WHOLE_FIT_BYTES = 11_000
FIT_MEMORY = 2000  # megabytes
ALL_CENTRES = "Significant centre reduction unlikely"  # the fitter's warning when it takes them all
# The fitter's warning that it undid a step that made its error larger: a turn of its own course,
# which the fit's outcome already tells, and nothing that a user can act on.
UNDONE_STEP = re.compile(r"Iteration \d+ discarded")
# The correlation of a point's residual with its neighbours' mean, above which they are not noise:
# for noise it is zero, give or take about 1 / sqrt(SHARED_NEIGHBOURS * RESIDUAL_SAMPLE), 0.004.
SHARED = 0.01
PLAINLY_SHARED = 0.1  # above it, shape is missed however thick the noise
SHARED_NEIGHBOURS = 12
OUTLYING = 4  # spreads: residuals beyond it are clipped there
TELLS = 0.5  # of the spacing: the noise below which neighbours' residuals tell shape from noise
FOLLOWS = 0.9  # times the noise: a fit that leaves less at the points follows the noise
RESIDUAL_SAMPLE = 5000
MEDIAN_TO_DEVIATION = 1.4826  # a normal variable's deviation over its median absolute deviation
NOISY_ACCURACY = 0.5
QUIET_ACCURACY = 3
CLOSE_FIT = 1 / 50  # of the spacing: the least accuracy of a quiet scan, which it interpolates
NORMAL_LENGTH = 4  # noise levels beyond the surface, and at least OFFSET_SPACINGS
OFFSET_SPACINGS = 1  # spacings: off-surface points no nearer, and no farther on a thin part

# Normals: the neighbours that vote on a normal's side, and the share of points that may disagree
# with them before a file's sides are taken for unreliable.
SIDE_NEIGHBOURS = 10
PLANE_NEIGHBOURS = 60  # at most, for the planes that give the normals their lines
NEAREST_PLANE = 6  # the fewest neighbours that a plane is put through
# A plane through a neighbourhood spreads across by at most TILTED times its spread along, on one
# smooth surface a few spacings round; where it spreads more and its nearer half is FLATTER times
# flatter, it reaches another layer or round a sharp edge, and the nearer half gives the plane.
TILTED = 0.15
FLATTER = 4
DISAGREEING = 0.1
FACING = 0.5  # the least cosine between a component's first normal and the viewing side
# Two neighbours lie on two layers (the faces of a thin part, or two sheets one over the other),
# which face away from each other, where the step between them runs along their normals (the
# cosine over LAYERED, as the normals' is) by more than a spacing and LAYER_NOISE noise levels.
# Under LAYERED, the normals' cosine, they lie round a sharp edge.
LAYERED = 0.7
LAYER_NOISE = 4

EDGES = (0.5, 2.5)  # the shortest and longest edges of the mesh, in spacings
# Spacings: the edges of a smoothed fit's mesh, which follow what the noise lets it keep; finer
# ones cost time and change nothing, even where the smoothing is stepped down.
SMOOTHED_EDGES = 1.25
# The mesher makes about this many triangles per point at edges of one spacing, and simplifying
# takes most of the time on dense scans: their shortest edges keep the fine mesh about this size.
TRIANGLES_PER_POINT = 6.4
FINE_TRIANGLES = 64_000
SIMPLIFY_NOISY = 0.5  # of the accuracy: the simplifier's tolerance on a noisy scan
QUIET_TOLERANCE = 0.5  # of the noise, on a quiet one, but at least half the accuracy

# The mesher makes about sqrt(3) triangles per resolution squared of the surface's area, and
# meshing, simplifying and checking hold about MESH_BYTES for each triangle of the fine mesh at
# their peak (on the unit sphere, 880 MB at 1.4 million triangles, 3.2 GB at 5.4 million). A run
# whose mesh over the area that the points span would need more than the machine's memory is
# refused before the work.
TRIANGLES_PER_AREA = np.sqrt(3)
MESH_BYTES = 600

FAR = 4  # spacings: a part of the mesh farther than this from every point is not supported
# The area that points cover is their count times the spacing squared, and a mesh round them
# spans up to about 13 times as much (a sheet closed round its box), in up to about 7 faces a
# point. Points that scatter by more than their spacing, under a zero level that spans over
# SUPPORTED times as much in over FACES_A_POINT faces a point, outline no surface, and are refused
# before the fine mesh: a coarse mesh of about COARSE_FACES faces over the region measures it.
SUPPORTED = 100
FACES_A_POINT = 100
COARSE_FACES = 5000
FAR_SIZE = 0.05  # of the size: the most that FAR spacings may be
# Spacings: points spread at random over a surface leave all but 0.7% of it within this of one of
# them, so that FAR_SIZE cuts no reach shorter on a sparse scan, whose surface it would cut
# into islands between its points.
COVERING_SPACINGS = 2.5
# An open mesh ends where its points end: a vertex farther than RIM spacings (and 3 x noise) from
# every point is past their rim when the SPACED points nearest to it lie to one side of a line
# through it in its tangent plane; when the nearest one
# lies along its normal (the cosine over ALONG), under or over it, as under a bulge or a sheet
# between two others; or when the mesh there turns across the fit's surface at that point (the
# cosine of their normals under TURNED), as a wall joining two sheets does.
RIM = 1
# Lattice planes: the mesher passes over a seed within two planes of its region's faces, after
# snapping it to a node half a plane away at most; a seed on the surface is hardly pulled onto it.
# A quarter of a plane more keeps a flat scan's plane, in the middle, off the lattice's nodes
# (along x they lie every half plane), where its faces would have no area. The planes lie an edge
# apart along y and z, and sqrt(2) edges along x.
SEED_ROOM = 3.25
PLANES = np.array([np.sqrt(2), 1, 1])  # edges between planes, along each axis
SCRAP = 4  # points: the least that a component of an open mesh is made of
THINLY_HELD = 1 / 16  # see `thinly_held`
BUBBLE_POINTS = 50  # the most points that a bubble round outliers holds
ALONG = 0.7
TURNED = 0.7
SPACED = 16  # neighbours whose distance measures how sparse a part of the scan is
UNEVEN = 1.5  # times the scan's median distance to as many, beyond which a part is sparser
OPEN_SHARE = 0.25  # the share of a closed mesh's area that may be far from the points
# and the share that may turn across the points' surface past their rim (see RIM): a closed mesh
# with more closes a gap that they leave open, as walls that join two sheets into a slab do.
WALLS = 0.02
FAR_POINTS = 0.05  # the share of the points that may lie far from the mesh
# For points spread at random over a surface, the disc round each out to its k-th neighbour, over
# k, is on average the area per point, for any k. Few neighbours keep the discs of a small scan
# within its rim, past which they count up to 2.7 times its area on 20 points (1.4 times on 100,
# 1.1 on 1000; evenly spread points 0.8 times). A mesh whose area is under COVERED of it leaves
# most of the points' surface uncovered, as islands round them do.
COVERING = 4
COVERED = 0.25
MATCH = 3  # times the larger of the noise, the accuracy and the tolerance: the points' mean
# distance from a mesh that follows them
CHECK_SAMPLE = 20_000  # points whose distance from the mesh the check measures
ROUNDING = np.finfo(float).eps  # of a coordinate, relative to the scan's size
OUTPUTS = ("surface.obj", "surface.stl", "solution.morva", "radii.txt", "surface.png")
STL_ROUNDING = 0.1  # of the finest length that the mesh is held to: the most that STL may round
RETRIES = 1  # finer tries after a check that fails
PROGRESS_EVERY = 0.2  # seconds: how often a step's progress is shown, and Ctrl-C looked for
FINEST = 0.5  # spacings: the shortest edges that a retry goes to

@dataclasses.dataclass
class Options:
    """The choices that the command line can make; None or "auto" leaves them to the data."""
    accuracy: float | None = None
    resolution: float | None = None
    normals: str = "auto"  # or "keep", "orient", "estimate"
    smoothing: str | float = "auto"  # or "none", or a length
    open: bool | None = None  # None: decided from the data


@dataclasses.dataclass
class Choices:
    size: float
    spacing: float
    noise: float
    neighbours: int  # points in the neighbourhoods that measured the noise
    flat: bool  # the scan lies in a plane
    noisy: bool
    accuracy: float
    smoothing: float
    smoothing_chosen: bool  # from the data, not asked for
    normal_length: float
    resolution: float
    resolution_chosen: bool  # from the data, not asked for
    tolerance: float
    far: float  # the largest distance from a point at which it still holds the mesh
    reach: np.ndarray  # that distance for each point
    tree: cKDTree  # over the points
    spanned: float  # the area that the points span (`spanned_area`)
    reasons: list
    unit: float = 1.0  # the file's length of one unit of the points, in which lengths are shown


@dataclasses.dataclass
class Mesh:
    vertices: np.ndarray
    triangles: np.ndarray
    closed: bool  # the choice between a closed surface and an open one
    fine: tuple  # the mesh before simplifying, and before trimming


@dataclasses.dataclass
class Result:
    vertices: np.ndarray
    triangles: np.ndarray
    solution: dict
    closed: bool
    timings: dict  # seconds per step
    report: dict  # the check's figures
    reasons: list  # every choice, with its reason
    points: np.ndarray  # those that the cleaning kept
    fine: tuple
    frame: "Frame | None" = None  # where the steps ran, for those that follow them there


class Interrupted(Exception):
    """Ctrl-C, during the step that it names."""


def stage(name, function, *arguments, points=None):
    """Runs one step on a thread of its own, shows its progress, and aborts it on Ctrl-C. A step
    that runs out of memory ends the run with a ScanError that says which, on how many points.

    The toolkit's calls stop at the abort; NumPy's and SciPy's cannot be stopped, so the thread
    is left to the process's end (a daemon), and the run ends at once all the same."""
    start = time.perf_counter()
    outcome = {}

    def work():
        try:
            outcome["result"] = function(*arguments)
        except BaseException as error:  # raised again on the main thread
            outcome["error"] = error

    worker = threading.Thread(target=work, name=name, daemon=True)
    try:
        worker.start()
        while worker.is_alive():
            worker.join(PROGRESS_EVERY)
            if worker.is_alive() and sys.stdout.isatty() and feedback.runningfunc != "Complete":
                print(f"{name:<22}{feedback.progress or 0:6.0%}", end="\r", flush=True)
    except KeyboardInterrupt:
        feedback.abort = True
        raise Interrupted(name) from None
    print(f"{name:<22}{time.perf_counter() - start:6.2f} s", flush=True)
    if isinstance(outcome.get("error"), MemoryError):
        raise ScanError(out_of_memory(name, points)) from None
    if "error" in outcome:
        raise outcome["error"]
    return outcome["result"]


def out_of_memory(name, points):
    """Which step ran out of memory, within how much, and what would help."""
    limit = resource.getrlimit(resource.RLIMIT_AS)[0]
    if limit != resource.RLIM_INFINITY:
        within = f"the {limit / 2**20:,.0f} MB that the demo may use (ulimit -v): raise that, or "
    else:
        memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
        within = f"this machine's {memory / 2**20:,.0f} MB: "
    on = f" on {points:,} points" if points else ""
    return (f"{name}{on} ran out of memory within {within}give it fewer points (a thinned scan), "
            "or a coarser --accuracy or --resolution")


def scan_size(points):
    """The diagonal of the box round all but the outermost points."""
    return float(np.linalg.norm(np.ptp(np.percentile(points, [0.5, 99.5], axis=0), axis=0)))


def clean(scan):
    """The scan without repeated points and strays, and the mean spacing of what is left.

    Strays go first, so that no length measured later depends on them."""
    kept = kept_points(scan)
    return picked(scan, kept), mean_spacing(scan.points[kept])


def kept_points(scan):
    """The indices of the points that are neither repeats nor strays."""
    points = scan.points
    kept = np.arange(len(points))
    size = scan_size(points)
    if (keep := K.unique3(points, size * 1e-6, 0, feedback)) is not None:
        kept = kept[keep != 0]
    if len(kept) < LEAST_POINTS:
        raise ScanError(f"only {len(kept):,} of the {len(points):,} points lie farther apart than "
                        f"{size * 1e-6 * scan.unit:.3g}, a millionth of the scan's size "
                        f"({size * scan.unit:.3g}), and the others are taken for their repeats: "
                        "too few for a surface")
    kept = kept[~apart(points[kept])]
    if len(kept) < LEAST_POINTS:
        raise ScanError(f"only {len(kept):,} points are neither repeats nor strays, too few for a "
                        "surface")
    return kept


def picked(scan, kept):
    """The scan of these points alone."""
    take = (lambda array: None if array is None else array[kept])
    return dataclasses.replace(scan, points=scan.points[kept], outward=take(scan.outward),
                               normals=take(scan.normals))


def mean_spacing(points):
    """The mean distance from a point to its nearest neighbour along the surface: the nearest
    point, or where the scan is registered twice over itself, the nearest beyond the point's
    twins (see TWIN)."""
    tree = cKDTree(points)
    if not twinned(points, tree):
        return float(np.mean(tree.query(points, 2)[0][:, 1]))
    distances = tree.query(points, min(SPACED + 1, len(points)))[0]
    beyond = distances[:, 1:] >= TWIN * implied_spacing(distances)[:, None]
    return float(np.mean(distances[np.arange(len(points)), 1 + np.argmax(beyond, axis=1)]))


def twinned(points, tree):
    """Whether the scan is registered twice over itself: most points' nearest neighbour, their
    twin, lies far nearer than the density implies (see TWIN)."""
    chosen = points[sample(len(points), NOISE_SAMPLE)]
    distances = tree.query(chosen, min(SPACED + 1, len(points)))[0]
    return bool(np.median(distances[:, 1] / implied_spacing(distances)) < TWIN)


def implied_spacing(distances):
    """The distance that the density of points round each one, from its distances to its
    nearest neighbours (itself first), gives between neighbours: the last distance over the
    square root of the neighbours' count."""
    return distances[:, -1] / np.sqrt(distances.shape[1] - 1)


def apart(points):
    """Which points are strays: those whose neighbours lie STRAY times farther from them than from
    their own neighbours, and those, alone or in a small cluster, whose neighbours lie farther
    than the widest gaps of the scan allow. Both measures hold where the strays are many, which a
    mean and a deviation over the scan do not, and the first is local, so that the sparse part of
    an unevenly sampled scan is not taken for strays."""
    count = min(STRAY_NEIGHBOURS + 1, len(points))
    distances, near = cKDTree(points).query(points, count)
    # A neighbour whose squared distance overflows is not found: the distance is infinite, and the
    # point itself stands in for it.
    near = np.where(near < len(points), near, np.arange(len(points))[:, None])
    reach = distances[:, -1]
    around = np.median(reach[near[:, 1:]], axis=1)
    # Strays that lie among other strays have them for neighbours; those stand out from the scan
    # as a whole, by more than the widest gaps of its sparsest parts.
    return (reach > STRAY * np.maximum(around, 1e-300)) | (reach > STRAY_SCAN * np.median(reach))


def sample(count, limit):
    """At most `limit` indices spread over `count`, the same on every run."""
    if count <= limit:
        return np.arange(count)
    return np.sort(np.random.default_rng(0).choice(count, limit, replace=False))


def local_frames(neighbourhoods):
    """The centroids, and the axes of least to most spread (normal last in the columns' order)."""
    centres = neighbourhoods.mean(axis=1)
    offsets = neighbourhoods - centres[:, None]
    _, axes = np.linalg.eigh(np.einsum("nki,nkj->nij", offsets, offsets))
    return centres, axes  # axes[:, :, 0] is the normal


def quadric_spread(neighbourhoods):
    """Each neighbourhood's spread about the height field z = a x² + b xy + c y² + d x + e y + f
    that fits it best in its own frame, and the largest principal curvature of that field."""
    centres, axes = local_frames(neighbourhoods)
    local = np.einsum("nki,nij->nkj", neighbourhoods - centres[:, None], axes)
    height, x, y = local[..., 0], local[..., 1], local[..., 2]
    scale = np.sqrt((x**2 + y**2).mean(axis=1))[:, None] + 1e-300
    x, y = x / scale, y / scale
    design = np.stack([x * x, x * y, y * y, x, y, np.ones_like(x)], axis=-1)
    normal = np.einsum("nki,nkj->nij", design, design) + 1e-12 * np.eye(6)
    coefficients = np.linalg.solve(normal, np.einsum("nki,nk->ni", design, height))
    residuals = height - np.einsum("nki,ni->nk", design, coefficients)
    freedom = neighbourhoods.shape[1] - 6
    variance = (residuals**2).sum(axis=1) / freedom
    a, b, c = (coefficients[:, :3] / scale**2).T
    # The size of the Hessian's largest eigenvalue.
    curvature = np.abs(a + c) + np.sqrt((a - c) ** 2 + b**2)
    return variance, curvature, freedom


def measure_noise(points, tree):
    """The noise, how much the spread grows from the neighbourhood that measured it to one twice
    as large, that neighbourhood's size and radius, and the curvature that the mesh must follow;
    all from a bounded sample of neighbourhoods.

    A quadric through a neighbourhood leaves the noise and the shape that it cannot follow. The
    noise's spread is the same in a neighbourhood twice as large; the shape's grows with the cube
    of the points' count (the square of the next, third-order term's reach), so the spreads in the
    two tell them apart: v(k) = noise² + shape² (k / k₁)³ at k₁ and 2 k₁ points. Where the shape
    is creased, or detailed at the scale of the spacing, what a quadric misses grows more slowly,
    down to once the count across a crease, and what is measured as noise is partly shape: the
    growth v(2 k₁) / v(k₁), about 1 for noise, says how much may be."""
    chosen = points[sample(len(points), NOISE_SAMPLE)]
    for count in NEIGHBOURHOODS:
        count = min(count, len(points) // 2)
        distances, near = tree.query(chosen, 2 * count)
        spreads = []
        for size in (count, 2 * count):
            variance, curvature, freedom = quadric_spread(points[near[:, :size]])
            # The median of a chi-square variable over its degrees of freedom is about this.
            median_share = (1 - 2 / (9 * freedom)) ** 3
            spreads.append(np.median(variance) / median_share)
            if size == count:
                bends = curvature
        noise = float(np.sqrt(max(0.0, (GROWTH * spreads[0] - spreads[1]) / (GROWTH - 1))))
        radius = float(np.median(distances[:, count - 1]))
        if radius >= WIDE_ENOUGH * noise or 2 * count >= len(points) // 2:
            break
    growth = float(spreads[1] / spreads[0]) if spreads[0] > 0 else 1.0
    return noise, growth, count, radius, float(np.quantile(bends, CURVED))


def along_curves(points, tree):
    """Whether the points trace curves rather than span a surface: their neighbourhoods spread
    along one direction only, across the noise, at the two widths tried."""
    chosen = points[sample(len(points), NOISE_SAMPLE)]
    thinnest = 1.0
    for count in CURVE_NEIGHBOURHOODS:
        near = tree.query(chosen, min(count, len(points)))[1]
        offsets = points[near] - points[near].mean(axis=1)[:, None]
        spread = np.sqrt(np.maximum(np.linalg.eigvalsh(np.einsum("nki,nkj->nij", offsets, offsets)),
                                0))
        thinnest = min(thinnest, float(np.median(spread[:, 1] / (spread[:, 2] + 1e-300))))
    return thinnest < CURVE


def extents(points):
    """The spreads of the points along their principal axes, largest first."""
    chosen = points[sample(len(points), 20_000)]
    return np.linalg.svd(chosen - chosen.mean(axis=0), compute_uv=False) / np.sqrt(len(chosen))


def choose_smoothing(noise, size, noisy, options, growth=1.0):
    if options.smoothing == "auto":
        stays = growth < CREASE_GROWTH
        if noisy:
            return (SMOOTHING * noise,
                    f"{SMOOTHING} x noise: the noise is {noise / size:.2%} of the size" +
                    (f", and its spread grows only {growth:.2g} times from one neighbourhood to "
                     "twice it, as noise's does" if stays else ""))
        if not stays and noise > SMOOTHED_NOISE * size:
            return 0.0, (f"none: the noise is {noise / size:.3%} of the size, but its spread grows "
                         f"{growth:.2g} times from one neighbourhood to twice it, as a shape's "
                         "does, so that it may be shape")
        return 0.0, (f"none: the noise is {noise / size:.3%} of the size, which the fit can "
                     "follow")
    if options.smoothing == "none":
        return 0.0, "none, as asked (--smoothing)"
    return float(options.smoothing), "as asked (--smoothing)"


def choose_accuracy(noise, spacing, smoothing, options, growth=1.0):
    """The larger of what the noise and the spacing allow, unless one is asked for: never the
    size, which holds the gaps between separate objects too.

    A quiet fit misses the points by up to QUIET_ACCURACY times the noise; but where the spread
    about quadrics grows with the neighbourhood (`growth`, from `measure_noise`) at least as
    across a crease, the noise may be shape that the quadrics missed, and the fit follows it:
    then it misses them by no more than the noise."""
    if options.accuracy:
        return options.accuracy, "as asked (--accuracy)"
    if smoothing > 0:
        candidates = [(NOISY_ACCURACY * noise, f"{NOISY_ACCURACY} x noise, as the smoothing does "
                                               "the rest")]
    elif growth >= CREASE_GROWTH:
        candidates = [(noise, f"1 x noise, as its spread grows {growth:.2g} times from one "
                              "neighbourhood to twice it, as a shape's does, and may be shape")]
    else:
        candidates = [(QUIET_ACCURACY * noise, f"{QUIET_ACCURACY} x noise")]
    candidates += [(CLOSE_FIT * spacing, f"1/{1 / CLOSE_FIT:.0f} of the spacing, which the noise "
                                         "is below")]
    return max(candidates, key=lambda candidate: candidate[0])


def choose_tolerance(accuracy, noise, spacing, smoothing):
    """The simplifier's tolerance, the depth that the mesh's edges may cut into curves, and why."""
    if smoothing > 0:
        tolerance = SIMPLIFY_NOISY * accuracy
        return tolerance, tolerance, f"{SIMPLIFY_NOISY} x the accuracy"
    # The fit runs within its accuracy of the points; the edges' chords and the simplifier each
    # add up to half of it again, so that the points stay within about the accuracy of the mesh.
    chord = accuracy / 2
    tolerance = max(QUIET_TOLERANCE * noise, accuracy / 2)
    return tolerance, chord, f"{QUIET_TOLERANCE} x noise, and at least half the accuracy"


def shortest_edges(count):
    """The shortest edges that the mesh of a scan of `count` points gets, in spacings: EDGES[0],
    or longer where that would make more than FINE_TRIANGLES before simplifying."""
    return float(np.clip(np.sqrt(TRIANGLES_PER_POINT * count / FINE_TRIANGLES), EDGES[0],
                         EDGES[1]))


def choose_resolution(spacing, curvature, chord, smoothing, count, options, unit=1.0):
    if options.resolution:
        return options.resolution, "as asked (--resolution)"
    least = shortest_edges(count)
    shortest, longest = least * spacing, EDGES[1] * spacing
    if smoothing > 0:
        edges = max(SMOOTHED_EDGES, least)
        return edges * spacing, f"{edges:.3g} spacings, as the smoothing keeps no finer detail"
    # A chord of length e cuts e² / 8r inside a curve of radius r, and the mesher's edges are up
    # to about 1.5 times its resolution.
    bend = 1 / max(curvature, 1e-300)
    resolution = float(np.clip(np.sqrt(8 * chord * bend) / 1.5, shortest, longest))
    return resolution, (f"{resolution / spacing:.2g} spacings, so that edges cut no deeper than "
                        f"{chord * unit:.3g} into curves of radius {bend * unit:.3g} "
                        f"({CURVED:.0%} of the surface curves less), and between {least:.2g} and "
                        f"{EDGES[1]} spacings")


def measure(scan, spacing, options=None):
    """Every length that the later steps need, from the spacing and the noise, with the reasons."""
    options = options or Options()
    points = scan.points
    spread = extents(points)
    if spread[1] < FLAT * spread[0]:
        raise ScanError("the points lie on a line, so no surface can be made from them")
    flat = bool(spread[2] < FLAT * spread[0])
    if flat and options.open is False:
        raise ScanError("the points lie in a plane, too thin to enclose anything, so no closed "
                        "mesh can be made (leave out --closed for an open sheet)")
    size = scan_size(points)
    tree = cKDTree(points)
    if along_curves(points, tree):
        raise ScanError("the points lie along curves, not over a surface, so no surface can be "
                        "made from them")
    noise, growth, neighbours, radius, curvature = measure_noise(points, tree)
    spanned = spanned_area(tree)
    # The noise is weighed against the size of what was scanned, not of the room between objects.
    scanned = min(size, SCANNED * np.sqrt(spanned))
    noisy = ((noise > SMOOTHED_NOISE * scanned and growth < CREASE_GROWTH) or
             (noise > QUIET * scanned and noise > NOISY_SPACING * spacing))
    smoothing, why_smoothing = choose_smoothing(noise, scanned, noisy, options, growth)
    if scanned < size and options.smoothing == "auto":
        why_smoothing += (f" ({scanned * scan.unit:.3g}, {SCANNED} times the square root of the "
                          "area that the points span: the scan's box holds the room between "
                          "objects far apart)")
    accuracy, why_accuracy = choose_accuracy(noise, spacing, smoothing, options, growth)
    normal_length = min(max(NORMAL_LENGTH * noise, OFFSET_SPACINGS * spacing), size / 10)
    tolerance, chord, why_tolerance = choose_tolerance(accuracy, noise, spacing, smoothing)
    resolution, why_resolution = choose_resolution(spacing, curvature, chord, smoothing,
                                                   len(points), options, scan.unit)
    unit = scan.unit
    reasons = list(scan.notes) + [
        f"spacing    {spacing * unit:.4g}: the mean distance to the nearest point" +
        (", past its twins: most points have one far nearer than the others, as where the "
         "scan is registered twice" if twinned(points, tree) else ""),
        f"noise      {noise * unit:.4g}: the spread about second-order surfaces that stays from "
        f"{neighbours} to {2 * neighbours} neighbours ({radius / spacing:.1f} spacings)",
        f"smoothing  {smoothing * unit:.4g}: {why_smoothing}",
        f"accuracy   {accuracy * unit:.4g}: {why_accuracy}",
        f"offsets    {normal_length * unit:.4g}: for the off-surface points, beyond the noise band "
        f"({NORMAL_LENGTH} x noise) and {OFFSET_SPACINGS} spacing",
        f"resolution {resolution * unit:.4g}: {why_resolution}",
        f"simplify   to within {tolerance * unit:.4g}: {why_tolerance}"]
    reach = far_reach(points, tree, spacing, noise, size)
    choices = Choices(size, spacing, noise, neighbours, flat, noisy, accuracy, smoothing,
                      options.smoothing == "auto", normal_length, resolution,
                      not options.resolution, tolerance, float(reach.max()), reach, tree,
                      spanned, reasons, unit)
    refuse_too_large(choices)
    return choices


def spanned_area(tree):
    """The area that the points span: each covers the disc round it out to its COVERING-th
    nearest neighbour, over that count."""
    distances = tree.query(tree.data, min(COVERING + 1, tree.n))[0]
    return float(np.sum(np.pi * distances[:, -1] ** 2 / (distances.shape[1] - 1)))


def machine_memory():
    """The bytes of memory that this process can have: the machine's, or its control group's
    limit where that is lower."""
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    try:
        limit = pathlib.Path("/sys/fs/cgroup/memory.max").read_text().strip()
    except OSError:
        return memory
    return min(memory, int(limit)) if limit.isdigit() else memory


def refuse_too_large(choices):
    """A ScanError where the mesh at the choices' edges, over the area that the points span,
    would need more memory than the machine has (see MESH_BYTES)."""
    triangles = TRIANGLES_PER_AREA * choices.spanned / choices.resolution**2
    needed, memory = triangles * MESH_BYTES, machine_memory()
    if needed > memory:
        raise ScanError(
            f"the mesh at edges of {choices.resolution * choices.unit:.3g} over the area that "
            f"the points span, {choices.spanned * choices.unit**2:.3g}, would have about "
            f"{triangles:,.3g} triangles and need about {needed / 2**30:,.3g} GB of memory, more "
            f"than this machine's {memory / 2**30:.3g} GB: ask for longer edges (--resolution)")


def far_reach(points, tree, spacing, noise, size):
    """How far from each point the mesh may run and still be held by it: FAR of the spacings
    round it, but at most FAR_SIZE of the size, so that a sparse scan's gaps do not hide a mesh
    off its points, unless that is under COVERING_SPACINGS of them; and three noise levels.

    The spacing round a point is the scan's mean spacing, unless the distances to the nearest
    SPACED points round it are over UNEVEN times the scan's median: then its part of the scan is
    sampled more sparsely, and the mean spacing scaled by that ratio holds there."""
    count = min(SPACED + 1, len(points))
    distances, near = tree.query(points, count)
    reach = distances[:, -1]
    local = np.median(reach[near], axis=1) / max(float(np.median(reach)), 1e-300)
    spacings = spacing * np.maximum(1.0, local / UNEVEN)
    return (np.minimum(FAR * spacings, np.maximum(FAR_SIZE * size, COVERING_SPACINGS * spacings))
            + 3 * noise)


def normal_lines(points, tree, count, which=None):
    """The normal of the plane through the `count` nearest neighbours of each point (or of those
    that `which` picks), either way; and the nearest SIDE_NEIGHBOURS + 1 of those neighbours,
    nearest first, which the sides are chosen from."""
    chosen = points if which is None else points[which]
    lines = np.empty_like(chosen)
    count = min(count, len(points))
    nearest = np.empty((len(chosen), min(SIDE_NEIGHBOURS + 1, count)), np.intp)
    block = max(1, 2_000_000 // count)
    for start in range(0, len(chosen), block):
        near = tree.query(chosen[start:start + block], count)[1]
        lines[start:start + block] = flattest_planes(points[near])
        nearest[start:start + block] = near[:, :nearest.shape[1]]
    return lines, nearest


def flattest_planes(neighbourhoods):
    """The normal of the plane through each neighbourhood, or through its nearer half where
    that is far flatter, relative to its width: a neighbourhood that reaches another layer (the
    other face of a thin part, another sheet) lies about a tilted plane, which its nearer half,
    on one layer, does not."""
    normals, flatness = [], []
    half = max(NEAREST_PLANE, neighbourhoods.shape[1] // 2)
    for part in (neighbourhoods, neighbourhoods[:, :half]):
        offsets = part - part.mean(axis=1)[:, None]
        spreads, axes = np.linalg.eigh(np.einsum("nki,nkj->nij", offsets, offsets))
        normals.append(axes[:, :, 0])
        flatness.append(spreads[:, 0] / np.maximum(spreads[:, 1], 1e-300))
    tilted = (flatness[0] > TILTED) & (FLATTER * flatness[1] < flatness[0])
    return np.where(tilted[:, None], normals[1], normals[0])


def neighbour_pairs(points, tree, lines, near=None):
    """The k-nearest-neighbour graph's edges (i, j), and how far each is from running along the
    surface: 0 for two neighbours on one tangent plane with one normal, towards 2 for two across a
    thin part, where the normals agree as lines but the step between the points runs along them.
    `near` may hold each point's SIDE_NEIGHBOURS + 1 nearest points (itself first), if known."""
    if near is None or near.shape[1] < min(SIDE_NEIGHBOURS + 1, len(points)):
        near = tree.query(points, min(SIDE_NEIGHBOURS + 1, len(points)))[1]
    near = near[:, 1:]
    first = np.repeat(np.arange(len(points)), near.shape[1])
    second = near.ravel()
    keep = second < len(points)  # a point with fewer neighbours than asked
    first, second = first[keep], second[keep]
    step = points[second] - points[first]
    step /= np.linalg.norm(step, axis=1, keepdims=True) + 1e-300
    across = (np.abs(np.einsum("ij,ij->i", step, lines[first])) +
              np.abs(np.einsum("ij,ij->i", step, lines[second]))) / 2
    bend = 1 - np.abs(np.einsum("ij,ij->i", lines[first], lines[second]))
    return first, second, bend + across


def outermost_sides(points, lines, members):
    """The index of one point of `members` that surely faces out, and its side (+1 or -1):
    of the outermost points along the axes, the one whose normal lies most along its axis."""
    best = None
    for axis in range(3):
        for sign in (1, -1):
            index = members[np.argmax(sign * points[members, axis])]
            along = sign * lines[index, axis]
            if best is None or abs(along) > abs(best[1]):
                best = index, along
    return best[0], 1.0 if best[1] > 0 else -1.0


def viewing_side(points):
    """The direction from which a scan seen from one side is seen: along its thinnest axis,
    towards that axis's larger coordinate (up, for a scan of the ground seen from above)."""
    chosen = points[sample(len(points), 20_000)]
    axis = np.linalg.svd(chosen - chosen.mean(axis=0), full_matrices=False)[2][-1]
    return axis if axis[np.argmax(np.abs(axis))] > 0 else -axis


def spanning_tree_sides(points, lines, pairs, spacing=np.inf, band=np.inf):
    """Sides for the lines, consistent over the scan: spread along a minimum spanning tree of the
    neighbour graph weighted by the pairs' disagreement, from an outermost point of each
    component, so that the spreading runs along the surface and round the sharpest bends last.
    Where they can, the outermost points are those towards one side for all components. Round
    sharp edges and from one layer to another, the sides follow from where the points lie
    (`turns`, with the scan's `spacing` and noise `band`)."""
    count = len(points)
    first, second, weight = pairs
    graph = coo_matrix((weight + 1e-9, (first, second)), shape=(count, count)).tocsr()
    tree = minimum_spanning_tree(graph)
    components, labels = connected_components(tree, directed=False)
    order = np.argsort(labels, kind="stable")
    bounds = np.searchsorted(labels[order], np.arange(components + 1))
    view = viewing_side(points)
    roots, signs = [], []
    for component in range(components):
        members = order[bounds[component]:bounds[component + 1]]
        # The point farthest towards the scan's one viewing side faces it, if its normal is
        # near that side's; so every component of a scan seen from one side faces that side.
        root = members[np.argmax(points[members] @ view)]
        along = float(lines[root] @ view)
        if abs(along) >= FACING:
            sign = 1.0 if along > 0 else -1.0
        else:
            root, sign = outermost_sides(points, lines, members)
        roots.append(root)
        signs.append(sign)
    # One walk from an extra node joined to every root, so that all components go at once.
    tree = tree.tocoo()
    extra = np.full(components, count)
    joined = coo_matrix((np.concatenate([tree.data, np.ones(components)]),
                         (np.concatenate([tree.row, extra]), np.concatenate([tree.col, roots]))),
                        shape=(count + 1, count + 1)).tocsr()
    walk, parents = breadth_first_order(joined, count, directed=False, return_predecessors=True)
    side = np.zeros(count + 1)
    side[count] = 1
    side[roots] = signs
    agree = np.ones(count + 1)
    inner = walk[1:][~np.isin(walk[1:], roots)]
    agree[inner], told = turns(points, lines, inner, parents[inner], spacing, band)
    side_list, agree_list, parent_list = side.tolist(), agree.tolist(), parents.tolist()
    root_set = set(roots)
    for node in walk[1:].tolist():
        if node not in root_set:
            side_list[node] = side_list[parent_list[node]] * agree_list[node]
    sides = np.asarray(side_list[:count])
    # Patches: joined by the tree's steps along a smooth surface, not round an edge or across.
    bent = np.abs(np.einsum("ij,ij->i", lines[inner], lines[parents[inner]])) < LAYERED
    smooth = inner[~(told | bent)]
    patches = connected_components(
        coo_matrix((np.ones(len(smooth)), (smooth, parents[smooth])), shape=(count, count)),
        directed=False)[1]
    sides = voted_sides(points, lines, pairs, sides, patches, roots, spacing, band)
    return lines * sides[:, None], components


def voted_sides(points, lines, pairs, sides, patches, roots, spacing, band):
    """The sides with each patch (points joined along the surface in the spanning tree) turned
    over to agree with the neighbours across its edges whose sides `turns` can tell: the one step
    of the tree into a patch may run along a sharp edge, which tells nothing. The patches are
    taken from the roots' on, each from the one it shares the most such neighbours with."""
    first, second, _ = pairs
    across = patches[first] != patches[second]
    first, second = first[across], second[across]
    turn, told = turns(points, lines, first, second, spacing, band)
    first, second = first[told], second[told]
    if not len(first):
        return sides
    count = patches.max() + 1
    votes = coo_matrix((sides[first] * sides[second] * turn[told],
                        (patches[first], patches[second])), shape=(count + 1, count + 1)).tocsr()
    votes = (votes + votes.T).tocoo()
    # The strongest links first: a tree of the patches by the count of their votes, from one
    # node joined to the roots' patches.
    fixed = np.unique(patches[roots])
    strength = np.concatenate([1 / (1 + np.abs(votes.data)), np.full(len(fixed), 1e-9)])
    rows = np.concatenate([votes.row, np.full(len(fixed), count)])
    columns = np.concatenate([votes.col, fixed])
    keep = np.concatenate([votes.data != 0, np.ones(len(fixed), bool)])
    tree = minimum_spanning_tree(coo_matrix((strength[keep], (rows[keep], columns[keep])),
                                            shape=(count + 1, count + 1)))
    walk, parents = breadth_first_order(tree, count, directed=False, return_predecessors=True)
    votes = votes.tocsr()
    flips = np.ones(count + 1)
    for patch in walk[1:].tolist():
        parent = parents[patch]
        if parent != count:
            flips[patch] = flips[parent] * (1 if votes[parent, patch] >= 0 else -1)
    return sides * flips[patches]


def turns(points, lines, first, second, spacing, band):
    """For each pair of neighbours, whether the second's side carries over to the first's line (1)
    or turns over (-1); and whether that was told from where the points lie.

    Along a surface, the two lines are near one line, and the side carries over to the one that
    points its way. Across a sharp edge (the lines apart by over 45 degrees) or from one layer to
    another (see LAYERED), where the step between the points runs across their lines by more than
    the noise `band` (and a tenth of the step round an edge, a spacing between layers), the side
    follows from where each point lies from the other's tangent
    plane: both behind it round a convex edge, both in front round a concave one, and on two
    layers each behind the other."""
    step = points[first] - points[second]
    length = np.linalg.norm(step, axis=1)
    cosine = np.einsum("ij,ij->i", lines[first], lines[second])
    ahead = np.einsum("ij,ij->i", lines[second], step)  # of the first, from the second's plane
    behind = -np.einsum("ij,ij->i", lines[first], step)  # of the second, from the first's
    least = np.minimum(np.abs(ahead), np.abs(behind))
    edge = (np.abs(cosine) < LAYERED) & (least > np.maximum(length / 10, band))
    layered = ((np.abs(cosine) > LAYERED) & (least > max(spacing, band)) &
               (least > LAYERED * length))
    told = edge | layered
    return np.where(told, np.sign(ahead) * np.sign(behind), np.where(cosine < 0, -1, 1)), told


def sides_from_neighbours(lines, which, pairs):
    """The lines of the points in `which` turned to agree with most of their other neighbours."""
    first, second, weight = pairs
    voting = which[first] & ~which[second] & (weight < 0.5)
    votes = np.einsum("ij,ij->i", lines[first[voting]], lines[second[voting]])
    total = np.bincount(first[voting], votes, minlength=len(lines))
    return np.where((total[which] < 0)[:, None], -lines[which], lines[which])


def disagreement(normals, pairs):
    """The share of the points whose normal faces against most of their neighbours' along the
    surface (those across a thin part left out)."""
    first, second, weight = pairs
    along = weight < 0.5
    votes = np.sign(np.einsum("ij,ij->i", normals[first[along]], normals[second[along]]))
    total = np.bincount(first[along], votes, minlength=len(normals))
    return float(np.mean(total < 0))


def orient(scan, choices, options=None):
    """A unit normal for every point, facing out of the solid, or towards the scanner."""
    options = options or Options()
    points, tree = scan.points, choices.tree
    given = None
    if scan.normals is not None and options.normals != "estimate":
        units = unit_vectors(scan.normals)  # of any finite length
        if units.any():
            given = units
    neighbours = max(NEIGHBOURHOODS[0], min(choices.neighbours, PLANE_NEIGHBOURS))
    near = None
    if given is None:
        lines, near = normal_lines(points, tree, neighbours)
        where = f"planes through {neighbours} neighbours"
    else:
        lines = given.copy()
        if (missing := ~given.any(axis=1)).any():
            lines[missing] = normal_lines(points, tree, neighbours, missing)[0]
        where = "the file" + (f" ({missing.sum():,} estimated)" if missing.any() else "")

    if scan.outward is not None and options.normals != "orient":
        facing = np.einsum("ij,ij->i", lines, scan.outward) < 0
        choices.reasons.append(f"normals    from {where}, facing the scanners")
        return np.where(facing[:, None], -lines, lines)

    pairs = neighbour_pairs(points, tree, lines, near)
    if given is not None and missing.any():
        lines[missing] = sides_from_neighbours(lines, missing, pairs)
    if given is not None and options.normals != "orient":
        share = disagreement(lines, pairs)
        if options.normals == "keep" or share <= DISAGREEING:
            choices.reasons.append(f"normals    from {where}, as they stand: {share:.1%} of the "
                                   "points face against most of their neighbours")
            return lines
        why = (f"their sides, as {share:.0%} of the points face against most of their "
               "neighbours, ")
    elif given is not None:
        why = "their sides, as asked (--normals orient), "
    else:
        why = ""
    spacing, band = choices.spacing, LAYER_NOISE * choices.noise
    if given is None:
        normals, components = spanning_tree_sides(points, lines, pairs, spacing, band)
    else:
        # Across a sharp edge, exact normals meet at right angles and their signs say nothing of
        # each other's; planes through neighbours bend round it. Sides spread along the planes,
        # and each normal takes the side of its point's plane.
        planes, near = normal_lines(points, tree, neighbours)
        sided, components = spanning_tree_sides(
            points, planes, neighbour_pairs(points, tree, planes, near), spacing, band)
        normals = np.where((np.einsum("ij,ij->i", lines, sided) < 0)[:, None], -lines, lines)
        why += "from planes through their neighbours, "
    choices.reasons.append(f"normals    from {where}; {why}spread along the surface from the "
                           f"outermost point of each of {components:,} component(s)")
    return normals


def add_density(points, normals, choices):
    """Adds points off the surface, and gives all their signed distance from it."""
    longest = choices.normal_length
    return K.density_from_normals(points, normals, longest / 10, longest, 0, 0, 0.5, 20, 0, 0.1,
                                  feedback)[:2]


def fit_once(data, values, choices):
    """One fit at the choices' accuracy and smoothing. An unsmoothed fit keeps as centres only the
    points that it needs, unless it finds that it would keep more than its share of them
    (REDUCED_SHARE on a large fit, USUAL_SHARE elsewhere): all the points are then centres, and
    the fitter's warning that says so becomes a reason."""
    whole_fit_pays = LARGE_FIT <= len(data) and len(data) * WHOLE_FIT_BYTES <= FIT_MEMORY << 20
    share = REDUCED_SHARE if whole_fit_pays else USUAL_SHARE

    def note(level, text):
        if UNDONE_STEP.fullmatch(text):
            return None
        if ALL_CENTRES not in text:
            return level > 0 and print("  warning:", text)
        reason = (f"centres    all {len(data):,} points, as a reduced fit would keep more than "
                  f"{share:.0%} of them, in more time than one fit of all takes")
        if reason not in choices.reasons:
            choices.reasons.append(reason)

    attributes = dict(fittype=K.FIT_DIRECT if choices.smoothing > 0 else K.FIT_REDUCE,
                      basicfunc=K.BIHARMONIC, basicfuncparam=(0, 0), degree=1,
                      rho=choices.smoothing, initial=0, reductionthresh=share, confidence=1,
                      allowredundant=1, fitaccfactor=0.1)
    # The steps' own feedback, so that the fit's progress is shown and Ctrl-C aborts it; its
    # messages go through `note` meanwhile.
    handler, feedback.msghandler = feedback.msghandler, note
    try:
        return K.fit3(None, data, values, None, choices.accuracy, FIT_MEMORY, 1, attributes,
                      feedback)
    except K.Error as error:
        raise ScanError(f"no function could be fitted to the points ({error})") from error
    finally:
        feedback.msghandler = handler


def residuals(solution, points, choices):
    """The distances of a sample of the points from the fit's zero level, signed, as its values
    over its gradients give them; their spread (robust to outliers); and how much of them
    neighbouring points share: the correlation of each point's distance with the mean of its
    SHARED_NEIGHBOURS nearest sampled neighbours' along the zero level. Noise is not shared, and
    averages away over the neighbours; shape that the fit missed is shared, and stays."""
    chosen = points[sample(len(points), RESIDUAL_SAMPLE)]
    values, gradients = K.pointeval3(solution, None, chosen, choices.accuracy / 10, 0, 1,
                                     feedback)
    slopes = np.maximum(np.linalg.norm(gradients, axis=1), 1e-300)
    distances = values / slopes
    middle = np.median(distances)
    spread = float(MEDIAN_TO_DEVIATION * np.median(np.abs(distances - middle)))
    # Neighbours on the zero level, where the points' offsets from it do not bring them together.
    feet = chosen - (distances / slopes)[:, None] * gradients
    count = min(SHARED_NEIGHBOURS + 1, len(chosen))
    nearest = cKDTree(feet).query(feet, count)[1][:, 1:]
    # Outliers clipped to a few spreads, so that one does not decide the correlation.
    centred = np.clip(distances - middle, -OUTLYING * spread, OUTLYING * spread)
    shared = float(np.mean(centred * centred[nearest].mean(axis=1)) /
                   max(np.mean(centred**2), 1e-300))
    return spread, shared


def too_smooth(spread, shared, choices):
    """Whether what a smoothed fit leaves at the points is more than noise: plainly shared by
    neighbours; or shared beyond chance, and not yet so much less than the measured noise that
    the fit follows it. Only where the noise is well below the spacing does a little sharing tell
    missed shape apart: in a thicker cloud a fit smoothed less follows the noise across
    neighbours, which then share some of it too."""
    if shared > PLAINLY_SHARED:
        return True
    return (choices.noise < TELLS * choices.spacing and shared > SHARED and
            spread > FOLLOWS * choices.noise)


def fit(points, normals, choices):
    """The function whose zero level runs through the points, positive outside.

    A smoothed fit starts from SMOOTHING times the noise and is smoothed less, a step of LESS at
    a time, while what it leaves at the points is shared by neighbours, as the shape that the
    smoothing takes away is (`too_smooth`)."""
    data, values = add_density(points, normals, choices)
    solution = fit_once(data, values, choices)
    if choices.smoothing > 0 and choices.smoothing_chosen:
        for _ in range(SMOOTHING_STEPS):
            spread, shared = residuals(solution, points, choices)
            if not too_smooth(spread, shared, choices):
                break
            choices.smoothing /= LESS
            choices.reasons.append(
                f"smoothing  {choices.smoothing * choices.unit:.4g}: "
                f"{spread / choices.noise:.2g} x noise was left at the points, {shared:.0%} "
                "shared by neighbours")
            solution = fit_once(data, values, choices)
    return solution


def areas(vertices, triangles):
    corners = vertices[triangles]
    return np.linalg.norm(np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0]),
                          axis=1) / 2


def far_from_points(places, choices):
    """Which places lie farther from their nearest point than that point's reach."""
    distances, nearest = choices.tree.query(places, distance_upper_bound=choices.far)
    found = nearest < len(choices.reach)
    far = ~found
    far[found] = distances[found] > choices.reach[nearest[found]]
    return far


def far_faces(vertices, triangles, choices):
    """Which faces have their centre farther from the points than they reach."""
    return far_from_points(vertices[triangles].mean(axis=1), choices)


def far_corners(vertices, triangles, choices):
    """Which faces have a corner farther from the points than they reach."""
    return far_from_points(vertices, choices)[triangles].any(axis=1)


def without(vertices, triangles, drop):
    """The mesh without the faces in `drop`, and without the vertices that no face uses then."""
    triangles = triangles[~drop]
    used = np.zeros(len(vertices), bool)
    used[triangles] = True
    number = np.cumsum(used) - 1
    return vertices[used], number[triangles].astype(np.int32)


def zero_level(solution, points, choices, resolution, workspace):
    """The fit's zero level as a triangle mesh with edges of about `resolution`, closed at the
    faces of the region round the data, from seeds among the points; `workspace` keeps the
    evaluator between calls."""
    low, high = np.asarray(solution["datamin"]), np.asarray(solution["datamax"])
    # A twentieth of the size round the data, and along a thin side of a flat scan's box enough
    # for its seeds, all in its middle, to lie SEED_ROOM planes inside the region.
    margin = np.maximum(choices.size / 20, SEED_ROOM * PLANES * resolution - (high - low) / 2)
    seeds = points[:: max(1, len(points) // 1000)]
    return K.isosurf(
        solution, evalws=workspace, resolution=resolution, threshold=0, normals=0, invert=0,
        cap=K.ISOSURF_CLOSE_PLUS, mesh=K.ISOSURF_OPTIMAL, face=K.ISOSURF_TRI_ONLY,
        accuracy=choices.accuracy / 10, smooth=0, min=low - margin, max=high + margin,
        fit=K.ISOSURF_FIT_NONE, orient=None, transformbbox=0, seedlimit=0, seeds=seeds,
        feedback=feedback)


def refuse_unsupported(solution, points, choices, workspace):
    """A ScanError, before the fine mesh, where the points scatter by more than their spacing and a
    coarse mesh finds the zero level far larger than the area that they cover, in many faces a
    point: such a fit follows no surface of theirs, and its mesh grows with the region's area over
    the resolution squared."""
    sides = (solution["datamax"] - solution["datamin"]) + choices.size / 10
    region = 2 * (sides[0] * sides[1] + sides[1] * sides[2] + sides[2] * sides[0])
    coarse = np.sqrt(region / COARSE_FACES)
    if choices.noise <= choices.spacing or coarse < 2 * choices.resolution:
        return
    try:
        vertices, _, triangles, _ = zero_level(solution, points, choices, coarse, workspace)
    except K.Error:  # too coarse to find it: the fine mesh says
        return
    if triangles is None:
        return
    area, count = areas(vertices, triangles).sum(), len(points)
    share = area / (count * choices.spacing**2)
    faces = area / (np.sqrt(3) / 4 * choices.resolution**2)  # of about equal sides
    if share > SUPPORTED and faces > FACES_A_POINT * count:
        raise ScanError(
            f"the points outline no surface: the fit's surface spans {share:,.0f} times the area "
            f"that they cover, in about {faces:,.0f} triangles, as they scatter by "
            f"{choices.noise * choices.unit:.3g} about any surface through them, "
            f"{choices.noise / choices.spacing:.2g} times their spacing")


def face_components(vertices, triangles):
    """The component of each face: faces that share a corner are in one."""
    count = len(vertices)
    corners = np.concatenate([triangles[:, [0, 1]], triangles[:, [1, 2]]])
    graph = coo_matrix((np.ones(len(corners)), (corners[:, 0], corners[:, 1])),
                       shape=(count, count))
    labels = connected_components(graph, directed=False)[1]
    return labels[triangles[:, 0]]


def unsupported_sheets(vertices, triangles, far):
    """Which faces belong to components of the level set that no point holds: sheets that the
    function makes away from the data, which are not part of the scanned surface at all."""
    labels = face_components(vertices, triangles)
    held = np.bincount(labels, ~far, minlength=labels.max() + 1) > 0
    return ~held[labels]


def local_spacings(choices):
    """The spacing round each point, as far as FAR_SIZE lets it grow (see `far_reach`)."""
    return (choices.reach - 3 * choices.noise) / FAR


def widest_gap(offsets, normals):
    """The widest angle round each normal between the directions of its offsets, seen along the
    normal: over pi where they all lie to one side of a line through it."""
    helper = np.where(np.abs(normals[:, :1]) < 0.9, [[1.0, 0, 0]], [[0.0, 1, 0]])
    first = np.cross(normals, helper)
    first /= np.linalg.norm(first, axis=1, keepdims=True)
    second = np.cross(normals, first)
    angles = np.sort(np.arctan2(np.einsum("nkj,nj->nk", offsets, second),
                                np.einsum("nkj,nj->nk", offsets, first)), axis=1)
    gaps = np.diff(angles, axis=1, append=angles[:, :1] + 2 * np.pi)
    return gaps.max(axis=1)


def past_rim(vertices, triangles, choices):
    """Which vertices of an open mesh lie past the points' rim, or over or under them off their
    surface: see RIM."""
    points = choices.tree.data
    count = min(SPACED, len(points))
    distances, near = choices.tree.query(vertices, count)
    distances, near = distances.reshape(len(vertices), -1), near.reshape(len(vertices), -1)
    normals = K.normals_from_mesh(vertices, triangles, None, feedback)
    apart = distances[:, 0] > RIM * local_spacings(choices)[near[:, 0]] + 3 * choices.noise
    one_sided = widest_gap(points[near] - vertices[:, None], normals) > np.pi
    to_nearest = points[near[:, 0]] - vertices
    along = (np.abs(np.einsum("ij,ij->i", to_nearest, normals)) >
             ALONG * np.maximum(distances[:, 0], 1e-300))
    turned = np.zeros(len(vertices), bool)
    if (which := np.flatnonzero(apart)).size:
        nearest, inverse = np.unique(near[which, 0], return_inverse=True)
        lines = normal_lines(points, choices.tree, NEIGHBOURHOODS[0], nearest)[0][inverse]
        turned[which] = np.abs(np.einsum("ij,ij->i", lines, normals[which])) < TURNED
    return apart & (one_sided | along | turned), apart & turned


def past_faces(vertices, triangles, choices):
    """Which faces of an open mesh lie past the points' rim: those with all their corners past it
    (`past_rim`), and those with two whose centre is farther than RIM spacings from every point,
    so that a face that holds a point near its rim stays."""
    corners = past_rim(vertices, triangles, choices)[0][triangles].sum(axis=1)
    past = corners == 3
    if (two := np.flatnonzero(corners == 2)).size:
        centres = vertices[triangles[two]].mean(axis=1)
        distances, nearest = choices.tree.query(centres)
        past[two] = distances > RIM * local_spacings(choices)[nearest] + 3 * choices.noise
    return past


def from_rim(triangles, past):
    """Of the faces in `past`, those that reach the mesh's rim through one another, or that lie
    in a component without a rim: the trimming cuts the mesh back from its rim, and does not
    open holes inside it where the points are sparse."""
    count = len(triangles)
    edges = np.sort(triangles[:, [0, 1, 1, 2, 2, 0]].reshape(-1, 2), axis=1)
    faces = np.repeat(np.arange(count), 3)
    _, edge, uses = np.unique(edges, axis=0, return_inverse=True, return_counts=True)
    edge = edge.ravel()
    on_rim = np.zeros(count, bool)
    on_rim[faces[uses[edge] == 1]] = True
    # Faces joined by their shared edges: all of them, and the past ones among themselves.
    order = np.argsort(edge, kind="stable")
    shared = uses[edge[order]] == 2
    pairs = order[shared].reshape(-1, 2) if shared.sum() % 2 == 0 else np.empty((0, 2), int)
    first, second = faces[pairs[:, 0]], faces[pairs[:, 1]]
    whole = connected_components(coo_matrix((np.ones(len(first)), (first, second)),
                                            shape=(count, count)), directed=False)[1]
    rimmed = np.bincount(whole, on_rim, minlength=whole.max() + 1) > 0
    both = past[first] & past[second]
    labels = connected_components(coo_matrix((np.ones(both.sum()), (first[both], second[both])),
                                             shape=(count, count)), directed=False)[1]
    reach = np.bincount(labels, past & on_rim, minlength=labels.max() + 1) > 0
    return past & (reach[labels] | ~rimmed[whole])


def scraps_of(vertices, triangles, choices):
    """Which faces belong to components of an open mesh that cover less than SCRAP points do:
    what the trimming left of walls and bulges past the rim, not parts of the scan."""
    labels = face_components(vertices, triangles)
    covered = np.bincount(labels, areas(vertices, triangles))
    # Points spaced s apart on average each cover about (2 s)^2.
    return (covered < SCRAP * (2 * choices.spacing) ** 2)[labels]


def thinly_held(vertices, triangles, points, choices):
    """Which faces belong to components of the level set that hold far fewer points for their
    area than the one that holds the most (under THINLY_HELD times as many), and few points (at
    most BUBBLE_POINTS): bubbles round a few outliers off the surface. A point holds the component
    of its nearest vertex, within its far reach; a part sampled more sparsely than the rest, even
    13 times, holds more than that, and a separate object more points."""
    labels = face_components(vertices, triangles)
    if labels.max() == 0:
        return np.zeros(len(triangles), bool)
    owner = np.zeros(len(vertices), int)
    owner[triangles.ravel()] = np.repeat(labels, 3)
    distances, nearest = cKDTree(vertices).query(points)
    near = distances <= choices.reach
    held = np.bincount(owner[nearest[near]], minlength=labels.max() + 1)
    density = held / np.maximum(np.bincount(labels, areas(vertices, triangles)), 1e-300)
    return ((density < THINLY_HELD * density[held.argmax()]) & (held <= BUBBLE_POINTS))[labels]


def mesh(solution, points, choices, options=None):
    """The zero level of the fit as a triangle mesh, closed, or open and cut back to the points,
    then simplified to within the tolerance."""
    options = options or Options()
    refuse_too_large(choices)  # at edges made finer after a check that failed, too
    workspace = K.EvalWS()
    refuse_unsupported(solution, points, choices, workspace)
    try:
        made = zero_level(solution, points, choices, choices.resolution, workspace)
    except K.Error as error:
        raise ScanError(f"no surface could be meshed at edges of "
                        f"{choices.resolution * choices.unit:.3g} ({error}): the fit's surface is "
                        "thinner than the edges, or far from the points") from error
    vertices, triangles = made[0], made[2]
    if len(triangles) == 0:
        raise ScanError("the fit has no surface near the points")
    far = far_faces(vertices, triangles, choices)
    if (sheets := unsupported_sheets(vertices, triangles, far)).any():
        vertices, triangles = without(vertices, triangles, sheets)
        far = far[~sheets]
        choices.reasons.append(f"dropped    {sheets.sum():,} faces of the level set that no point "
                               "is near")
    if len(triangles) and (bubbles := thinly_held(vertices, triangles, points, choices)).any():
        vertices, triangles = without(vertices, triangles, bubbles)
        far = far[~bubbles]
        choices.reasons.append(f"dropped    {bubbles.sum():,} faces of the level set that hold "
                               f"under {THINLY_HELD:.3g} times the points for their area that "
                               f"its main component does, and at most {BUBBLE_POINTS}: bubbles "
                               "round outliers")
    if len(triangles) == 0:
        raise ScanError("no part of the surface lies near the points")
    fine = (vertices, triangles)
    area = areas(vertices, triangles)
    share = float(area[far].sum() / area.sum())
    far_why = (f"{share:.0%} of the closed surface lies farther from every point than {FAR} "
               f"spacings round it and 3 x noise ({'at most' if share <= OPEN_SHARE else 'over'} "
               f"{OPEN_SHARE:.0%})")
    if options.open is not None:
        closed = not options.open
        why = "as asked (--open)" if options.open else "as asked (--closed)"
    elif choices.flat:
        closed, why = False, "the points lie in a plane"
    elif share > OPEN_SHARE:
        closed, why = False, far_why
    elif (walls := float(area[past_rim(vertices, triangles, choices)[1][triangles].all(axis=1)]
                         .sum() / area.sum())) > WALLS:
        closed = False
        why = (f"{walls:.1%} of the closed surface turns across the surface of the points "
               f"nearest to it, over {RIM} spacing from them (over {WALLS:.0%}): it closes a gap "
               "that they leave open")
    else:
        closed, why = True, far_why
    choices.reasons.append(f"surface    {'closed' if closed else 'open'}: {why}")
    if not closed:
        far = far_corners(vertices, triangles, choices)
        if far.all():
            raise ScanError("no part of the surface lies near the points")
        vertices, triangles = without(vertices, triangles, far)
        past = from_rim(triangles, past_faces(vertices, triangles, choices))
        if not past.all():
            vertices, triangles = without(vertices, triangles, past)
            if (scraps := scraps_of(vertices, triangles, choices)).any() and not scraps.all():
                vertices, triangles = without(vertices, triangles, scraps)
        choices.reasons.append(f"trimmed    to within {FAR} spacings and 3 x noise of the points "
                               f"(at most {choices.far * choices.unit:.3g}), and to {RIM} "
                               "spacing past their rim")
    if choices.flat:
        # The simplifier keeps a rim in place only off the mesh's own box, and a flat sheet lies
        # in that box's faces, along which its rim would slide away from the points.
        choices.reasons.append("simplify   not: the sheet is flat")
        return Mesh(vertices, triangles, closed, fine)
    # The fit is evaluated as closely as the tolerance that the simplifier holds the faces to:
    # finer evaluations cost time and leave the mesh where it is.
    simpler = K.simplify(vertices, triangles, None, solution, None, choices.tolerance, 0, 10, 0, 0,
                         0, choices.tolerance, 0, feedback)
    return Mesh(simpler[0], simpler[2], closed, fine)


def triangle_distances(points, corners):
    """The distance from each point to the triangle of the same index, exactly."""
    a, b, c = corners[:, 0], corners[:, 1], corners[:, 2]
    ab, ac, ap = b - a, c - a, points - a
    dot = lambda u, v: np.einsum("ij,ij->i", u, v)
    normal = np.cross(ab, ac)
    area2 = dot(normal, normal)
    proper = area2 > 1e-24 * (dot(ab, ab) + dot(ac, ac)) ** 2  # not a sliver or a point
    area2 = np.where(proper, area2, 1.0)
    # Barycentric coordinates of the projection; inside, the plane's distance is the answer.
    v = dot(np.cross(ap, ac), normal) / area2
    w = dot(np.cross(ab, ap), normal) / area2
    inside = proper & (v >= 0) & (w >= 0) & (v + w <= 1)
    best = np.where(inside, np.abs(dot(ap, normal)) / np.sqrt(area2), np.inf)
    for start, end in ((a, b), (b, c), (c, a)):
        edge = end - start
        t = np.clip(dot(points - start, edge) / np.maximum(dot(edge, edge), 1e-300), 0, 1)
        best = np.minimum(best, np.linalg.norm(points - start - t[:, None] * edge, axis=1))
    return best


def distances_to_mesh(points, vertices, triangles, candidates=16):
    """Each point's distance from the mesh: the least over the triangles whose centres are nearest
    and those round its nearest vertex, which holds where large faces meet small ones."""
    centres = vertices[triangles].mean(axis=1)
    near = cKDTree(centres).query(points, min(candidates, len(triangles)))[1]
    near = near.reshape(len(points), -1)
    order = np.argsort(triangles.ravel(), kind="stable")
    starts = np.searchsorted(triangles.ravel()[order], np.arange(len(vertices) + 1))
    corner = cKDTree(vertices).query(points)[1]
    first, valence = starts[corner], starts[corner + 1] - starts[corner]
    best = np.full(len(points), np.inf)
    for column in near.T:
        best = np.minimum(best, triangle_distances(points, vertices[triangles[column]]))
    for k in range(min(candidates, valence.max())):
        # Only the points whose nearest vertex has more than k faces have a k-th one to try.
        which = np.flatnonzero(k < valence)
        faces = triangles[order[first[which] + k] // 3]
        best[which] = np.minimum(best[which], triangle_distances(points[which], vertices[faces]))
    return best


def expected_distance(choices):
    """The mean distance from the points to a mesh that follows them: about the noise on a noisy
    scan, the accuracy on a quiet one, and what the edges and the simplifier may add."""
    return MATCH * max(choices.noise, choices.accuracy, choices.tolerance)


def check(vertices, triangles, points, choices, options=None):
    """How far the points lie from the mesh, and how much of the mesh lies far from the points;
    `ok` is False where the mesh plainly does not match them."""
    options = options or Options()
    if triangles is None or len(triangles) == 0:
        return dict(mean=np.inf, p95=np.inf, far_share=1.0, far_points=1.0, covered=0.0, parts=0,
                    closed=False, far=choices.far, expected=expected_distance(choices), ok=False,
                    why="the mesh has no faces")
    chosen = sample(len(points), CHECK_SAMPLE)
    distances = distances_to_mesh(points[chosen], vertices, triangles)
    area = areas(vertices, triangles)
    far_share = float(area[far_faces(vertices, triangles, choices)].sum() / area.sum())
    far_points = float(np.mean(distances > choices.reach[chosen]))
    found = K.check_mesh(vertices, triangles, None, 0, feedback)
    mean = float(distances.mean())
    covered = float(area.sum() / choices.spanned)
    report = dict(mean=mean, median=float(np.median(distances)),
                  p95=float(np.quantile(distances, 0.95)), far_share=far_share,
                  far_points=far_points, covered=covered, parts=int(found["numparts"]),
                  closed=bool(found["properties"] & K.MESH_CLOSED), far=choices.far,
                  expected=expected_distance(choices), ok=True, why="")
    problems = []
    if far_share > OPEN_SHARE and options.open is not False:
        problems.append(f"{far_share:.0%} of its area lies farther from every point than they "
                        "reach")
    if far_points > FAR_POINTS:
        problems.append(f"{far_points:.0%} of the points lie farther from it than they reach")
    if covered < COVERED:
        problems.append(f"it covers {covered:.0%} of the area that the points span "
                        f"({choices.spanned * choices.unit**2:.3g})")
    if mean > report["expected"]:
        problems.append(f"the points lie {mean * choices.unit:.3g} from it on average, where the "
                        f"noise and the accuracy allow {report['expected'] * choices.unit:.3g}")
    if problems:
        report.update(ok=False, why=" and ".join(problems))
    return report


class Steps:
    """Runs each step, through `run(name, step, *arguments)` if given, and times it."""

    def __init__(self, run=None):
        self.run, self.timings = run, {}

    def __call__(self, name, function, *arguments):
        start = time.perf_counter()
        result = self.run(name, function, *arguments) if self.run else function(*arguments)
        self.timings[name] = time.perf_counter() - start
        return result


def run_steps(scan, options, step):
    """Runs the steps from a cleaned scan to a checked mesh: measure, orient, fit, mesh, check."""
    spacing = mean_spacing(scan.points)
    choices = step("measure", measure, scan, spacing, options)
    normals = step("orient", orient, scan, choices, options)
    solution = step("fit", fit, scan.points, normals, choices)
    made = step("mesh", mesh, solution, scan.points, choices, options)
    report = step("check", check, made.vertices, made.triangles, scan.points, choices, options)
    for _ in range(RETRIES):
        if report["ok"] or not finer(choices, report):
            break
        if choices.smoothing_chosen and choices.smoothing > 0:
            solution = step("fit", fit_again, scan.points, normals, choices)
        made = step("mesh", mesh, solution, scan.points, choices, options)
        report = step("check", check, made.vertices, made.triangles, scan.points, choices,
                      options)
    return Result(made.vertices, made.triangles, solution, made.closed, step.timings, report,
                  choices.reasons, scan.points, made.fine)


@dataclasses.dataclass
class Frame:
    """Where the steps see a scan: moved and scaled to about one unit across, so that the lengths,
    areas and volumes that they compute stay far from the limits of double precision however
    small or large the scan. A point p of the file lies at (p - centre) / unit in the frame."""
    centre: np.ndarray
    unit: float

    def inward(self, points):
        with np.errstate(over="ignore"):
            return (points - self.centre) / self.unit

    def outward(self, points):
        with np.errstate(over="ignore"):
            return points * self.unit + self.centre


def frame_of(points):
    """The frame in which the box round all but the outermost points spans -1 to 1 along its
    longest side, or a ScanError where double precision cannot hold the scan's lengths."""
    # Coordinates of points, not values between them, halved before they are subtracted: nothing
    # here overflows.
    low, high = np.percentile(points, [0.5, 99.5], axis=0, method="nearest")
    if not (high > low).any():  # most points in one place: the box round all
        low, high = points.min(axis=0), points.max(axis=0)
    centre, unit = low / 2 + high / 2, float((high / 2 - low / 2).max())
    if unit == 0:
        raise ScanError(f"all {len(points):,} points lie at one place, so no surface can be made "
                        "from them")
    if unit < np.finfo(float).tiny:
        raise ScanError(f"the scan is {2 * unit:.3g} across, too small for double precision, "
                        f"which holds lengths of full precision down to {np.finfo(float).tiny:.3g}")
    if unit > np.finfo(float).max / 16:
        raise ScanError(f"the scan is {2 * unit:.3g} across, too large for the areas and lengths "
                        f"round it in double precision, which ends at {np.finfo(float).max:.3g}")
    return Frame(centre, unit)


def in_frame(scan, frame):
    """The scan as the steps see it in this frame."""
    points = frame.inward(scan.points)
    if not (finite := np.isfinite(points).all(axis=1)).all():
        raise ScanError(f"{(~finite).sum():,} points lie more than {np.finfo(float).max:.3g} "
                        "times the scan's size from it, beyond double precision")
    return dataclasses.replace(scan, points=points, unit=frame.unit)


def framed_options(options, size, unit):
    """The options' lengths in a frame of this unit, on a scan of this size there."""
    lengths = {}
    for name in ("accuracy", "resolution", "smoothing"):
        value = getattr(options, name)
        if value is None or isinstance(value, str):
            continue
        with np.errstate(over="ignore", under="ignore"):
            lengths[name] = value / unit
        if not np.isfinite(lengths[name]):
            raise ScanError(f"--{name} {value:.3g} is too long for double precision on a scan "
                            f"{size * unit:.3g} across")
    if "accuracy" in lengths and lengths["accuracy"] < ROUNDING * size:
        raise ScanError(f"--accuracy {options.accuracy:.3g} is finer than double precision "
                        f"resolves on a scan {size * unit:.3g} across, whose coordinates round by "
                        f"up to {ROUNDING * size * unit:.3g}")
    return dataclasses.replace(options, **lengths)


def solution_in_units(solution, frame):
    """The fit in the frame as the same function of the file's points, in the file's units:
    s'(p) = unit * s((p - centre) / unit)."""
    if solution["basicfunc"] != K.BIHARMONIC or len(solution["centres"][0]) != 3:
        raise ValueError("only a biharmonic fit in 3-D can be moved back from the frame")
    unit, degree = frame.unit, solution["degree"]
    # With phi(r) = r, the kernel's coefficients stay; a polynomial term of order k in x gains
    # unit ** (1 - k), and the smoothing and the accuracies are lengths.
    orders = {-1: [], 0: [0], 1: [0, 1, 1, 1], 2: [0, 1, 2, 1, 2, 2, 1, 2, 2, 2]}[degree]
    coefficients = np.array(solution["coeffs"], float)
    terms = len(coefficients) - len(orders)
    coefficients[terms:] *= unit ** (1 - np.array(orders, float))
    return dict(solution, centres=frame.outward(np.asarray(solution["centres"])),
                coeffs=coefficients, polybase=frame.outward(np.asarray(solution["polybase"])),
                datamin=frame.outward(np.asarray(solution["datamin"])),
                datamax=frame.outward(np.asarray(solution["datamax"])),
                achievedacc=solution["achievedacc"] * unit,
                defaultevalacc=solution["defaultevalacc"] * unit, rho=solution["rho"] * unit)


def reconstruct(scan, options=None, run=None):
    """Runs the steps from a scan to a checked mesh: clean, measure, orient, fit, mesh, check.

    The steps run on the scan moved and scaled to about one unit across (`Frame`), so that every
    length is relative to its size; the mesh, the fit, the points and the check's lengths come
    back in the scan's units, and `frame` says where the steps ran.
    `run(name, step, *arguments)`, if given, runs each step, to show its progress."""
    options = options or Options()
    if not np.isfinite(scan.points).all():
        raise ScanError("the scan holds coordinates that are not finite")
    outward = scan.outward
    if outward is not None:  # only its direction counts: to about 1, as the points
        longest = np.abs(outward).max(axis=1, keepdims=True)
        outward = np.divide(outward, longest, out=np.zeros_like(outward), where=longest > 0)
        scan = dataclasses.replace(scan, outward=outward)
    # Cleaned in a first frame, round all but the outermost points; the steps then run in the
    # frame of the points that the cleaning kept, which strays do not move.
    step = Steps(run)
    kept = step("clean", kept_points, in_frame(scan, frame_of(scan.points)))
    scan = picked(scan, kept)
    frame = frame_of(scan.points)
    framed = in_frame(scan, frame)
    size = scan_size(framed.points)
    result = run_steps(framed, framed_options(options, size, frame.unit), step)
    vertices = frame.outward(result.vertices)
    if not np.isfinite(vertices).all():
        raise ScanError("the surface reaches beyond the largest number in double precision, "
                        f"{np.finfo(float).max:.3g}")
    report = result.report | {name: result.report[name] * frame.unit
                              for name in ("mean", "median", "p95", "far", "expected")}
    return dataclasses.replace(
        result, vertices=vertices, solution=solution_in_units(result.solution, frame),
        report=report, points=frame.outward(result.points),
        fine=(frame.outward(result.fine[0]), result.fine[1]), frame=frame)


def finer(choices, report):
    """Makes the choices that were not asked for finer, after a check that failed: less
    smoothing, shorter edges and a closer simplification. Whether any could be, and could mend
    what the check found."""
    smoothing, resolution, tolerance = choices.smoothing, choices.resolution, choices.tolerance
    changed = []
    if choices.smoothing_chosen and smoothing > 0:
        smoothing /= LESS
        changed.append(f"smoothing {smoothing * choices.unit:.4g}")
    if choices.resolution_chosen and resolution > FINEST * choices.spacing:
        resolution = max(resolution / 2, FINEST * choices.spacing)
        changed.append(f"resolution {resolution * choices.unit:.4g}")
    if tolerance > CLOSE_FIT * choices.spacing / 2:
        tolerance /= 2
        changed.append(f"simplifying to within {tolerance * choices.unit:.4g}")
    if not changed:
        return False
    least, allowed = mended(report, choices, resolution, tolerance)
    if smoothing == choices.smoothing and least > allowed:
        choices.reasons.append(
            f"again      not: finer edges would still leave the points at least "
            f"{least * choices.unit:.3g} from the mesh on average, where "
            f"{allowed * choices.unit:.3g} is allowed: half of them lie within {report['median'] * choices.unit:.3g} of it, "
            "and only so much of each distance shrinks with the edges")
        return False
    choices.smoothing, choices.resolution, choices.tolerance = smoothing, resolution, tolerance
    choices.reasons.append(f"again      as {report['why']}: " + ", ".join(changed))
    return True


def mended(report, choices, resolution, tolerance):
    """The least mean distance of the points from a mesh of the same fit at these edges and this
    tolerance, after a check that only that mean failed, and the most that the check allows; 0
    where the check found more than the mean.

    A point's distance from the mesh of a fit through it is what the edges' chords cut, which
    goes with their length squared, and what the simplifier leaves, which goes with its
    tolerance. Up to the median, the bulk of the points lies off the mesh by those; beyond it, a
    few may lie off it by far more, where the mesh has missed a part of the surface, and stay
    there. The new mean is then at least the old one less the median's share that shrinks."""
    allowed = MATCH * max(choices.noise, choices.accuracy, tolerance)
    if report["far_points"] > FAR_POINTS or report["far_share"] > OPEN_SHARE:
        return 0.0, allowed
    shrink = min((resolution / choices.resolution) ** 2, tolerance / choices.tolerance)
    return report["mean"] - (1 - shrink) * report["median"], allowed


def fit_again(points, normals, choices):
    """The fit once more, at the smoothing that the choices now hold."""
    return fit_once(*add_density(points, normals, choices), choices)


def data_items(solution):
    for name, value in solution.items():
        if isinstance(value, str):
            yield name, value, K.MorvaFile_CHAR
        elif value is not None:
            whole = np.asarray(value).dtype.kind == "i"
            yield name, value, K.MorvaFile_INT if whole else K.MorvaFile_DOUBLE


def single_precision_rounding(points):
    """How far 32-bit numbers move the point that they move the farthest: inf beyond their
    range, and the point itself where it is too small for them."""
    with np.errstate(over="ignore"):
        single = points.astype(np.float32)
    return float(np.abs(single - points).max()) if np.isfinite(single).all() else np.inf


class Outputs:
    """The files of a run, each written first under a name of its own in the folder. `keep()`
    puts them all in place once they are written, and removes the names among OUTPUTS that this
    run did not write, so that no file of an earlier run is left beside them; a run that fails
    before then, or is stopped, leaves the earlier run's files as they were."""

    def __init__(self, folder):
        self.folder, self.partial = folder, {}
        atexit.register(self.discard)  # however the run ends, and on Ctrl-C too

    def path(self, name):
        """Where to write the file `name` for now."""
        self.partial[name] = self.folder / f".{name}.{os.getpid()}.partial"
        return self.partial[name]

    def write(self, name, writer):
        """Calls `writer` with the file `name`, open for writing in binary. A ScanError says
        which file could not be written."""
        try:
            with open(self.path(name), "wb") as file:
                writer(file)
        except (K.Error, OSError) as error:
            raise ScanError(f"cannot write {self.folder / name} ({reason(error)}); the files "
                            f"already in {self.folder} are left as they were") from None

    def keep(self):
        for name in OUTPUTS:
            if name in self.partial and self.partial[name].exists():
                os.replace(self.partial.pop(name), self.folder / name)
            else:
                (self.folder / name).unlink(missing_ok=True)
        self.discard()

    def discard(self):
        for path in self.partial.values():
            path.unlink(missing_ok=True)
        self.partial = {}


def write_files(outputs, points, tris, solution, detail):
    """Writes the mesh as OBJ, and as STL where its 32-bit numbers hold the vertices to within
    STL_ROUNDING of `detail`, the finest length that the mesh is held to; and the fit."""
    outputs.write("surface.obj", lambda file: K.export_obj(file, points, None, tris, None, None,
                                                           None, None, 1, feedback))
    rounding = single_precision_rounding(points)
    if rounding <= STL_ROUNDING * detail:
        outputs.write("surface.stl", lambda file: K.export_stl(file, points, tris, 0, feedback))
    elif np.isfinite(rounding):
        print(f"  no surface.stl: its 32-bit numbers would move vertices by up to "
              f"{rounding:.3g}, where the mesh is held to {detail:.3g} (surface.obj holds them)")
    else:
        size = np.linalg.norm(np.ptp(points, axis=0))
        print(f"  no surface.stl: its 32-bit numbers cannot hold a mesh {size:.3g} across")
    outputs.write("solution.morva",
                  lambda file: K.morvafile_save(file, list(data_items(solution))))


def write_radii(outputs, radii, slices, frame):
    """Writes the rings' radii, a row per slice, with where the slices lie and how their angles
    run, in the scan's units; `radii` and `slices` are in the frame."""
    unit = frame.unit
    steps = ", ".join(f"{angle:g}" for angle in slices.angles[:3])
    header = "\n".join([
        "Radii of the largest component of surface.obj, in the units of the scan's coordinates: "
        f"{len(radii)} slices across its long axis, each a ring of {radii.shape[1]} radii.",
        f"The axis runs from {triple(frame.outward(slices.start))} along the unit direction "
        f"{triple(slices.along)}; each slice lies across it, {slices.spacing * unit:.6g} from the "
        "next, and its radii are measured from the point of the axis in its plane, its centre.",
        f"Angle 0 points along {triple(slices.zero)} and the angles grow towards "
        f"{triple(slices.towards)}, every {slices.angles[1] - slices.angles[0]:g} degrees.",
        "Columns: the centre's distance along the axis from its start, the centre's x, y and z, "
        f"then the radii at {steps}, ... {slices.angles[-1]:g} degrees."])
    centres = slices.start + slices.distances[:, None] * slices.along
    rows = np.column_stack([slices.distances * unit, frame.outward(centres), radii * unit])
    outputs.write("radii.txt", lambda file: np.savetxt(file, rows, fmt="%.9g", header=header))


def triple(vector):
    return "(" + ", ".join(f"{value:.9g}" for value in vector) + ")"


def largest_component(points, tris):
    """The component of the mesh with the most faces: rings about one axis measure one."""
    parts = K.extract_mesh_parts(points, None, tris, None, K.NON_MANIFOLD_JOIN, None, None,
                                 feedback)
    part = max(parts, key=lambda part: len(part[2]) if part[2] is not None else 0)
    return part[0], part[2]


def draw(path, vertices, triangles, points, rings=None, caption=None):
    """Saves the picture into `path`: the mesh with the points over it, from two opposite sides,
    with `caption` (as `caption()` gives it). Returns whether it did; if not, it has said in one
    line why, and how to get one."""
    if not importlib.util.find_spec("tovel2"):
        print("  no picture: this build leaves the viewer out (VIEWER=disabled); "
              "`make` builds it where GTK+ 2 and OpenGL are installed")
        return False
    try:
        from gi.repository import GLib
        from picture import save_picture
    except ImportError as error:
        print(f"  no picture: the viewer does not import ({error})")
        return False
    if not os.environ.get("DISPLAY"):
        print("  no picture: no display; run under scripts/headless or set DISPLAY")
        return False
    try:
        save_picture(path, vertices, triangles, rings, points, caption)
    except GLib.Error as error:
        print(f"  no picture: cannot draw on display {os.environ['DISPLAY']} "
              f"({error.message}); run under scripts/headless")
        return False
    return True


def caption(path, count, result, drawn):
    """What the picture says of itself: its title, and the units of its axes' numbers."""
    if drawn.unit == 1 and not drawn.centre.any():
        units = "the scan's own coordinates and units"
    else:
        units = (f"the scan's coordinates less {triple(drawn.centre)}, over {drawn.unit:.6g}")
    shape = "a closed" if result.report["closed"] else "an open"
    kept = len(result.points)
    points = f"{kept:,} points" if kept == count else f"{kept:,} of its {count:,} points"
    return dict(title=f"{path.name}: {shape} mesh of {len(result.triangles):,} triangles from "
                f"{points}", units=units)


def picture_frame(frame):
    """Where the picture is drawn: in the scan's own coordinates, so that the axes' numbers are
    the file's, wherever the viewer's single precision holds them to a thousandth of the scan's
    size; else in the frame the steps ran in, as it says."""
    single = np.finfo(np.float32)
    offset = float(np.abs(frame.centre).max())
    if 1e-30 < frame.unit < 1e30 and offset <= 1e3 * frame.unit and offset < single.max / 16:
        return Frame(np.zeros(3), 1.0)
    print(f"  picture: drawn about the scan's centre, in units of {frame.unit:.3g}, which the "
          "viewer's single precision holds")
    return frame


def check_sample(closed, volume, rings):
    volume_error = abs(volume / sample_limb.volume() - 1)
    radius_error = np.abs(sample_limb.radial_errors(rings)).max()
    print(f"against the true shape: volume off by {volume_error:.2%}, "
          f"radii by at most {radius_error:.2%}")
    if not (closed and volume_error < 0.01 and radius_error < 0.01):
        sys.exit("The surface does not match the sample's shape.")


def positive(text):
    try:
        value = float(text)
    except ValueError:
        value = float("nan")
    if not value > 0 or not np.isfinite(value):
        raise argparse.ArgumentTypeError(f"{text} is not a positive length")
    return value


def smoothing(text):
    return text if text in ("auto", "none") else positive(text)


def parse_options():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scan", nargs="?", type=pathlib.Path,
                        help="the scan; without one, a sample is made and checked")
    parser.add_argument("--output", type=pathlib.Path, default="build/demo", metavar="FOLDER",
                        help="where the results go (default: %(default)s)")
    parser.add_argument("--accuracy", type=positive, metavar="LENGTH",
                        help="the fit's accuracy, in the scan's units, in place of the one "
                             "chosen from the noise")
    parser.add_argument("--resolution", type=positive, metavar="LENGTH",
                        help="the length of the mesh's edges, in place of the one chosen from "
                             "the spacing and the curvature")
    parser.add_argument("--normals", choices=("auto", "keep", "orient", "estimate"),
                        default="auto",
                        help="the file's normals: used as they stand if they agree with their "
                             "neighbours, else their sides chosen again (auto); used as they "
                             "stand (keep); their sides always chosen again (orient); or left "
                             "out for normals estimated from the points (estimate)")
    parser.add_argument("--smoothing", type=smoothing, default="auto", metavar="none|auto|LENGTH",
                        help="how much the fit smooths: from the noise (auto), not at all, or by "
                             "this length")
    sides = parser.add_mutually_exclusive_group()
    sides.add_argument("--open", dest="open", action="store_true", default=None,
                       help="an open surface, cut back to the points, whatever the data say")
    sides.add_argument("--closed", dest="open", action="store_false",
                       help="a closed surface round the points, whatever the data say")
    return parser.parse_args()


STEP_NAMES = dict(clean="cleaning", measure="measuring", orient="orienting normals",
                  fit="fitting", mesh="meshing", check="checking")


def refuse_overwriting(scan, folder):
    """A ScanError if the results would replace the scan."""
    for name in OUTPUTS:
        target = folder / name
        if target.resolve() == scan.resolve() or (
                target.exists() and scan.exists() and os.path.samefile(target, scan)):
            raise ScanError(f"the results written into {folder} would replace the scan, {scan}: "
                            "choose another --output")


def shown(value, unit, power, digits):
    """value x unit ** power, to this many digits, also where that is beyond a double's range."""
    product = Decimal(value) * Decimal(unit) ** power
    if product == 0 or np.finfo(float).tiny <= abs(product) <= np.finfo(float).max:
        return f"{float(product):,.{digits}g}"
    mantissa, exponent = f"{product:.{digits - 1}e}".split("e")
    return f"{float(mantissa):.{digits}g}e{exponent}"


def main():
    sys.stdout.reconfigure(line_buffering=True)  # so that, piped, errors follow the steps' lines
    arguments = parse_options()
    options = Options(arguments.accuracy, arguments.resolution, arguments.normals,
                      arguments.smoothing, arguments.open)
    folder = arguments.output
    if arguments.scan:
        refuse_overwriting(arguments.scan, folder)
    folder.mkdir(parents=True, exist_ok=True)
    path = arguments.scan or folder / "sample.pto"
    if not arguments.scan:
        stage("making a sample", sample_limb.write_scan, path)

    scan = stage("reading", read, path)
    result = reconstruct(scan, options, run=lambda name, *rest: stage(
        STEP_NAMES[name], *rest, points=len(scan.points)))
    print(*(f"  {reason}" for reason in result.reasons), sep="\n")
    vertices, tris, solution, report = result.vertices, result.triangles, result.solution, \
        result.report
    frame = result.frame
    outputs = Outputs(folder)
    stage("writing", write_files, outputs, vertices, tris, solution, report["expected"] / MATCH)
    # The slices, the picture and the measures are taken in the frame, where they keep their
    # precision however small or large the scan.
    rings = None
    if result.closed:
        radii, rings, slices = stage("slicing", measure_rings, *largest_component(
            frame.inward(result.fine[0]), result.fine[1]))
        write_radii(outputs, radii, slices, frame)
    start = time.perf_counter()
    drawn = picture_frame(frame)
    drawn_rings = rings if rings is None or drawn is frame else frame.outward(np.asarray(rings))
    if draw(outputs.path("surface.png"), drawn.inward(vertices), tris, drawn.inward(result.points),
            drawn_rings, caption(path, len(scan.points), result, drawn)):
        print(f"{'drawing':<22}{time.perf_counter() - start:6.2f} s")
    outputs.keep()

    area, volume = K.mesh_area_and_volume(frame.inward(vertices), tris, None)
    print(f"\n{len(scan.points):,} points, of which {len(result.points):,} kept; "
          f"{len(solution['centres']):,} centres, accurate to {solution['achievedacc']:.3g}")
    shape = (f"closed, volume {shown(volume, frame.unit, 3, 7)}" if report["closed"] else "open")
    print(f"{len(tris):,} triangles (from {len(result.fine[1]):,}) in {report['parts']} "
          f"component(s), {shape}; area {shown(area, frame.unit, 2, 6)}")
    print(f"against the points: they lie {report['mean']:.3g} from the mesh on average and 95% "
          f"within {report['p95']:.3g}; {report['far_share']:.1%} of its area is farther from "
          f"every point than they reach (at most {report['far']:.3g})")
    if not arguments.scan:
        check_sample(report["closed"], volume * frame.unit**3, frame.outward(rings))
    print(f"The results are in {folder}/")
    if not report["ok"]:
        sys.exit(f"error: the mesh does not match the scan: {report['why']}")


if __name__ == "__main__":
    try:
        main()
    except (Interrupted, KeyboardInterrupt) as stop:
        print("\n" if sys.stdout.isatty() else "", end="", flush=True)  # past the progress
        during = f" while {stop}" if isinstance(stop, Interrupted) else ""
        sys.stderr.write(f"error: interrupted (Ctrl-C){during}: nothing more was done\n")
        sys.stderr.flush()
        # At once, as a shell's Ctrl-C does: the step's thread may be in work that cannot stop.
        # Only the files half written are cleared first, which the exit handlers would have done.
        atexit._run_exitfuncs()
        os._exit(128 + signal.SIGINT)
    except ScanError as error:
        sys.exit(f"error: {error}")
    except (K.Error, OSError, MemoryError) as error:
        sys.exit(f"error: {reason(error)}")
