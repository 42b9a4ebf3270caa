"""Cleaning: repeated points and strays dropped, and the spacing of what is left."""

import dataclasses

import Korvane as K
import numpy as np
from scipy.spatial import cKDTree

from .reading import LEAST_POINTS, ScanError, feedback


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


# The nearest neighbour of a point lies at about the distance that the scan's density implies
# (`implied_spacing`): for points spread at random over a surface, the median over the scan is
# 0.85 times it; for evenly spread ones, 1.4 to 1.8 times; for points along curves, 0.4 to 0.6
# times. A scan registered twice over itself, its copy moved by 1/64 to 1/10 of the spacing, puts
# each point's twin nearest, at 0.02 to 0.12 times. Where the median is under TWIN times, the
# spacing is measured from each point's nearest neighbour at least TWIN times as far.
TWIN = 0.25

SPACED = 16  # neighbours whose distance measures how sparse a part of the scan is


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


# Points: the most in the bounded sample on which the noise, and whether the scan is
# twinned, are measured.
NOISE_SAMPLE = 2000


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


# A point is a stray when its neighbours lie this many times farther from it than from theirs.
STRAY = 4
STRAY_NEIGHBOURS = 8
STRAY_SCAN = 12  # times the scan's median distance to as many neighbours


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
