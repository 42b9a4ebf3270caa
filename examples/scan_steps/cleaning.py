"""Cleaning: repeated points and strays dropped, and the spacing of what is left."""

import dataclasses

import Korvane as K
import numpy as np
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import connected_components
from scipy.spatial import cKDTree

from .reading import LEAST_POINTS, ScanError, feedback


def scan_size(points):
    """The diagonal of the box round all but the outermost points."""
    return float(np.linalg.norm(np.ptp(np.percentile(points, [0.5, 99.5], axis=0), axis=0)))


def clean(scan):
    """The scan without repeated points and strays, and the mean spacing of what is left.

    Strays go first, so that no length measured later depends on them."""
    kept = kept_points(scan)[0]
    return picked(scan, kept), mean_spacing(scan.points[kept])


def kept_points(scan):
    """The indices of the points that are neither repeats nor strays, those of the strays, and the
    kept points' neighbours as the cleaning found them, in the scan's frame (`handed_on`)."""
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
    near = nearest_points(points[kept])
    strays = apart(points[kept], near)
    near = handed_on(near, strays)
    kept, strays = kept[~strays], kept[strays]
    if len(kept) < LEAST_POINTS:
        raise ScanError(f"only {len(kept):,} points are neither repeats nor strays, too few for a "
                        "surface")
    return kept, strays, near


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


@dataclasses.dataclass
class Neighbours:
    """A tree over the points, and each point's distances to its nearest SPACED + 1 points
    (itself first; all where there are fewer) and their indices, nearest first: one query at
    the most that the steps ask for, of which each takes the first as many as it needs.
    Handed on to the steps after the cleaning (`handed_on`), they keep the tree only where no
    point went, `lost` numbers the points whose neighbours are to be sought again without it, and
    the distances may be None, to be measured again in another frame."""
    tree: cKDTree | None
    distances: np.ndarray | None
    indices: np.ndarray
    lost: np.ndarray | None = None


def nearest_points(points, known=None):
    """The points' `Neighbours`; from those `known`, if handed on (`handed_on`), where only the
    points that lost a neighbour are sought again, and the distances, if None, are measured
    again between these points, as a query would measure them; where they keep their tree, as
    they are. Either way what is known is taken: it goes with what is returned, and is not kept
    by its holders while later steps run (the fit's peak)."""
    if known is not None and known.tree is not None:
        taken = dataclasses.replace(known)
        known.tree = known.distances = known.indices = known.lost = None
        return taken
    tree = cKDTree(points)
    count = min(SPACED + 1, len(points))
    if known is not None:
        distances, indices, lost = known.distances, known.indices, known.lost
        known.distances = known.indices = known.lost = None  # taken: they go with what is made
        if indices.shape == (len(points), count):
            if distances is None:
                distances = lengths_to(points, indices, tree.indices)
            if len(lost):
                found = tree.query(points[lost], count)
                distances[lost] = found[0].reshape(len(lost), count)
                indices[lost] = found[1].reshape(len(lost), count)
            return Neighbours(tree, distances, indices)
        del distances, indices
    return Neighbours(tree, *nearest_in_tree(tree, count))


def handed_on(near, dropped):
    """The `Neighbours` of the points left once those that `dropped` marks go, from those of all,
    for the steps after the cleaning, which may see the points in another frame: where none
    went, as they are, with the tree, which the steps keep where the frame stays; else
    renumbered, without a tree, with the points that lost a neighbour to those dropped (or that
    have fewer than asked) to be sought again (`lost`), and without their distances, as the
    frame then moves. The cleaning and the measuring then share one query."""
    indices = near.indices
    if not dropped.any():
        return Neighbours(near.tree, near.distances, indices,
                          np.flatnonzero(indices[:, -1] >= len(dropped)))
    keep = ~dropped
    indices = indices[keep]
    found = indices < len(dropped)
    indices[~found] = 0
    lost = ~found.all(axis=1) | dropped[indices].any(axis=1)
    number = np.cumsum(keep) - 1
    return Neighbours(None, None, number[indices], np.flatnonzero(lost))


TREE_BLOCK = 1 << 15  # points sought, or measured, at once in `nearest_in_tree` and `lengths_to`


def nearest_in_tree(tree, count):
    """The distances from each of the tree's points to its `count` nearest ones and their
    indices, as `tree.query(tree.data, count)` gives them: the points are sought in the tree's
    own order, a block at a time, so that each block's neighbours lie in the few nodes that the
    one before it left in the cache (at 300,000 points in no order, in half the time)."""
    distances = np.empty((tree.n, count))
    indices = np.empty((tree.n, count), np.intp)
    for start in range(0, tree.n, TREE_BLOCK):
        which = tree.indices[start:start + TREE_BLOCK]
        found = tree.query(tree.data[which], count)
        distances[which] = found[0].reshape(len(which), count)
        indices[which] = found[1].reshape(len(which), count)
    return distances, indices


def lengths_to(points, indices, order):
    """The distance from each point to each of the points that its row of `indices` numbers, as
    a tree's query measures it (the squares of the steps along the axes summed in turn), a block
    of points in `order` at a time; any figure for an index past the points."""
    distances = np.empty(indices.shape)
    for start in range(0, len(points), TREE_BLOCK):
        rows = order[start:start + TREE_BLOCK]
        steps = points[np.minimum(indices[rows], len(points) - 1)] - points[rows, None]
        with np.errstate(over="ignore", invalid="ignore"):
            distances[rows] = np.sqrt(np.add.reduce(steps * steps, axis=2))
    return distances


def tree_order(tree, which=None):
    """Places in `which` (indices of the tree's points; all of them where None), in the order
    that the tree holds those points, so that near points come together: their neighbours,
    sought or gathered a block at a time, then lie in the few rows that the block before left in
    the cache (at 300,000 points in no order, the pairs of neighbours are weighed and counted in
    a third of the time)."""
    if which is None:
        return tree.indices
    rank = np.empty(tree.n, np.intp)
    rank[tree.indices] = np.arange(tree.n)
    return np.argsort(rank[which], kind="stable")


def mean_spacing(points, near=None):
    """The mean distance from a point to its nearest neighbour along the surface: the nearest
    point, or where the scan is registered twice over itself, the nearest beyond the point's
    twins (see TWIN). `near`: the points' `Neighbours`, if known."""
    distances = (nearest_points(points) if near is None else near).distances
    if not twinned(distances):
        return float(np.mean(distances[:, 1]))
    beyond = distances[:, 1:] >= TWIN * implied_spacing(distances)[:, None]
    return float(np.mean(distances[np.arange(len(points)), 1 + np.argmax(beyond, axis=1)]))


NOISE_SAMPLE = 2000


def twinned(distances):
    """Whether the scan is registered twice over itself: most points' nearest neighbour, their
    twin, lies far nearer than the density implies (see TWIN). `distances`: those of the
    points' `Neighbours`."""
    chosen = distances[sample(len(distances), NOISE_SAMPLE)]
    return bool(np.median(chosen[:, 1] / implied_spacing(chosen)) < TWIN)


def implied_spacing(distances):
    """The distance that the density of points round each one, from its distances to its
    nearest neighbours (itself first), gives between neighbours: the last distance over the
    square root of the neighbours' count."""
    return distances[:, -1] / np.sqrt(distances.shape[1] - 1)


# A point is a stray when its neighbours lie this many times farther from it than from theirs.
STRAY = 4
STRAY_NEIGHBOURS = 8
STRAY_SCAN = 12  # times the scan's median distance to as many neighbours
# Such points, and points as sparse as that, stand apart from a surface where they and their
# nearest neighbours spread every way: their third spread, across the plane of the neighbourhood,
# is over SHEET times the second. A part of a surface, however sparse, lies in a plane locally; a
# stray lies off the plane of the surface round it, or among strays spread over a room. (The
# same share as the one below which a neighbourhood follows a curve.)
SHEET = 0.3


def apart(points, near=None):
    """Which points are strays: those whose neighbours lie STRAY times farther from them than from
    their own neighbours, unless they lie along a surface with them (see SHEET); those of a small
    cluster, of no more points than STRAY_NEIGHBOURS, that only points STRAY times nearer to their
    neighbours lie round; and those far sparser than the scan that spread every way (see
    SHEET). Each point is judged against the density round it, so that the sparse part of an
    unevenly sampled scan is not taken for strays, however much sparser than the rest; and the
    measures hold where the strays are many, which a mean and a deviation over the scan do not.
    `near`: the points' `Neighbours`, if known."""
    count = min(STRAY_NEIGHBOURS + 1, len(points))
    near = nearest_points(points) if near is None else near
    tree, distances, near = near.tree, near.distances[:, :count], near.indices[:, :count]
    # A neighbour whose squared distance overflows is not found: the distance is infinite, and the
    # point itself stands in for it.
    found = near < len(points)
    itself = np.arange(len(points))[:, None]
    near = np.where(found, near, itself)[:, 1:]
    reach = np.where(found[:, -1], distances[:, -1], np.inf)
    theirs = reach[near]
    suspect = reach > STRAY * np.maximum(np.median(theirs, axis=1), 1e-300)
    # Strays that lie among other strays have them for neighbours, as far from theirs: points are
    # joined to those of their neighbours within STRAY times as far from their own, and a cluster
    # of no more points than STRAY_NEIGHBOURS stands apart.
    joined = np.maximum(reach[:, None], theirs) <= STRAY * np.minimum(reach[:, None], theirs)
    del theirs
    joined &= np.isfinite(distances[:, 1:]) & (near != itself)
    # Row by row, as the mask lists them: the graph needs no sorting into rows.
    starts = np.concatenate([[0], np.cumsum(joined.sum(axis=1))])
    graph = csr_matrix((np.ones(starts[-1]), near[joined], starts), shape=(len(points),) * 2)
    label = connected_components(graph, directed=False)[1]
    small = np.bincount(label)[label] <= STRAY_NEIGHBOURS
    # A suspect that lies along the surface of its neighbours is kept: at the edge of a sparse
    # part, beside a dense one, its nearest points are the dense part's, in its plane.
    strays = small.copy()
    strays[suspect] |= spread_every_way(points[suspect], points, tree)
    sparse = np.flatnonzero((reach > STRAY_SCAN * np.median(reach)) & ~strays)
    # Among themselves, once the strays found so far are left out: a sparse part of a surface has
    # sparse points round it in its plane, where a stray has the strays of a room round it, or
    # too few to span a surface. A point of the surface that a stray spoils the plane of is
    # judged again among the points that spread along a surface.
    roomy = np.zeros(len(points), bool)
    if len(sparse) > 2 * SPACED:
        first = spread_every_way(points[sparse], points[sparse], cKDTree(points[sparse]))
        flat = sparse[~first]
        if len(flat) > 2 * SPACED:
            again = sparse[first]
            roomy[again] = spread_every_way(points[again], points[flat], cKDTree(points[flat]))
        else:
            roomy[sparse] = first
    else:
        roomy[sparse] = True
    return strays | roomy


def spread_every_way(places, points, tree):
    """Whether each place, with its nearest points (twice SPACED, for a sure plane; beyond the
    place itself where it is one of them), spreads every way rather than along a surface (see
    SHEET)."""
    if len(places) == 0:
        return np.zeros(0, bool)
    count = min(2 * SPACED + 1, len(points))
    distances, near = tree.query(places, count)
    distances, near = distances.reshape(len(places), -1), near.reshape(len(places), -1)
    near = np.where(distances[:, :1] == 0, near[:, 1:], near[:, :-1]) if count > 1 else near
    # A neighbour whose squared distance overflows is not found: the place stands in for it.
    found = near < len(points)
    around = np.where(found[..., None], points[np.where(found, near, 0)], places[:, None])
    around = np.concatenate([places[:, None], around], axis=1).astype(float)
    with np.errstate(over="ignore", invalid="ignore"):
        around -= around.mean(axis=1, keepdims=True)
        moments = np.einsum("nki,nkj->nij", around, around)
    # Where a moment overflows, the neighbourhood spreads beyond every surface's.
    finite = np.isfinite(moments).all(axis=(1, 2))
    spread = np.sqrt(np.maximum(np.linalg.eigvalsh(moments[finite]), 0))
    every_way = np.ones(len(around), bool)
    every_way[finite] = spread[:, 0] > SHEET * spread[:, 1]
    return every_way


def sample(count, limit):
    """At most `limit` indices spread over `count`, the same on every run."""
    if count <= limit:
        return np.arange(count)
    return np.sort(np.random.default_rng(0).choice(count, limit, replace=False))
