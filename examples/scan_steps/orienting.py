"""Orienting: each point's normal, turned to the side outside the surface."""

import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import breadth_first_order, connected_components, minimum_spanning_tree

from .reading import unit_vectors
from .choices import Options
from .cleaning import sample, tree_order
from .measuring import NEIGHBOURHOODS


# Normals: the neighbours that vote on a normal's side, and the share of points that may disagree
# with them before a file's sides are taken for unreliable (DISAGREEING).
SIDE_NEIGHBOURS = 10


def normal_lines(points, tree, count, which=None, known=None):
    """The normal of the plane through the `count` nearest neighbours of each point (or of those
    that `which` picks), either way; and the nearest SIDE_NEIGHBOURS + 1 of those neighbours,
    nearest first, which the sides are chosen from. `known` may hold every point's nearest
    points (itself first), if known: where they are at least `count`, they are not sought again."""
    if which is not None and np.asarray(which).dtype == bool:
        which = np.flatnonzero(which)
    chosen = points if which is None else points[which]
    lines = np.empty_like(chosen)
    count = min(count, len(points))
    sides = min(SIDE_NEIGHBOURS + 1, count)
    if which is not None or known is None or known.shape[1] < count:
        known = None
    nearest = np.empty((len(chosen), sides), np.intp) if known is None else known[:, :sides]
    order = tree_order(tree, which) if tree.n == len(points) else np.arange(len(chosen))
    block = max(1, 2_000_000 // count)
    for start in range(0, len(chosen), block):
        rows = order[start:start + block]
        near = tree.query(chosen[rows], count)[1] if known is None else known[rows, :count]
        lines[rows] = flattest_planes(points[near])
        if known is None:
            nearest[rows] = near[:, :sides]
    return lines, nearest


# A plane through a neighbourhood spreads across by at most TILTED times its spread along, on one
# smooth surface a few spacings round; where it spreads more and its nearer half is FLATTER times
# flatter, it reaches another layer or round a sharp edge, and the nearer half gives the plane.
TILTED = 0.15
FLATTER = 4


def flattest_planes(neighbourhoods):
    """The normal of the plane through each neighbourhood, or through its nearer half where
    that is far flatter, relative to its width: a neighbourhood that reaches another layer (the
    other face of a thin part, another sheet) lies about a tilted plane, which its nearer half,
    on one layer, does not. Every neighbourhood holds at least NEIGHBOURHOODS[0] points (a scan
    holds at least LEAST_POINTS), so that its nearer half has enough for a plane."""
    normals, flatness = flattest_plane(neighbourhoods)
    # The nearer halves only where the whole is tilted: on a smooth surface, few are.
    which = np.flatnonzero(flatness > TILTED)
    nearer, nearer_flatness = flattest_plane(neighbourhoods[which, :neighbourhoods.shape[1] // 2])
    tilted = FLATTER * nearer_flatness < flatness[which]
    normals[which[tilted]] = nearer[tilted]
    return normals


def flattest_plane(neighbourhoods):
    """The normal of the plane through each neighbourhood, and its spread across over its
    least spread along."""
    offsets = neighbourhoods - neighbourhoods.mean(axis=1)[:, None]
    spreads, axes = np.linalg.eigh(np.einsum("nki,nkj->nij", offsets, offsets))
    return axes[:, :, 0], spreads[:, 0] / np.maximum(spreads[:, 1], 1e-300)


def neighbour_pairs(points, tree, lines, near=None, signs=False):
    """The k-nearest-neighbour graph's edges (i, j), and how far each is from running along the
    surface: 0 for two neighbours on one tangent plane with one normal, towards 2 for two across a
    thin part, where the normals agree as lines but the step between the points runs along them.
    `near` may hold each point's SIDE_NEIGHBOURS + 1 nearest points (itself first), or more, if
    known. With `signs`, also the sign of the cosine between each pair's lines, as `disagreement`
    counts them."""
    count = min(SIDE_NEIGHBOURS + 1, len(points))
    if near is None or near.shape[1] < count:
        near = tree.query(points, count)[1]
    second = np.ascontiguousarray(near[:, 1:count], np.intp)
    weight = np.empty(second.shape)
    agree = np.empty(second.shape, np.int8) if signs else None
    order = tree_order(tree) if tree.n == len(points) else np.arange(len(points))
    for start in range(0, len(points), PAIR_ROWS):
        rows = order[start:start + PAIR_ROWS]
        weight[rows], cosine = pair_weights(points[rows], lines[rows], points, lines,
                                            second[rows])
        if signs:
            agree[rows] = np.sign(cosine)
    first = np.repeat(np.arange(len(points)), count - 1)
    second, weight = second.ravel(), weight.ravel()
    agree = agree.ravel() if signs else None
    if not (keep := second < len(points)).all():  # a point with fewer neighbours than asked
        first, second, weight = first[keep], second[keep], weight[keep]
        agree = agree[keep] if signs else None
    return ((first, second, weight), agree) if signs else (first, second, weight)


PAIR_ROWS = 1 << 13  # points whose pairs are weighed or counted at once, which stay in the cache


def pair_weights(places, directions, points, lines, near):
    """How far the pair of each place, whose line runs along `directions`, with each of its
    `near` points is from running along the surface (see `neighbour_pairs`), and the cosine
    between their lines; for a neighbour not found (the index past the points), any figures."""
    near = np.where(near < len(points), near, 0)
    step = points[near] - places[:, None]
    with np.errstate(over="ignore", invalid="ignore"):  # only where no neighbour was found
        step /= np.linalg.norm(step, axis=2, keepdims=True) + 1e-300
    theirs = lines[near]
    across = (np.abs(np.einsum("nkj,nj->nk", step, directions)) +
              np.abs(np.einsum("nkj,nkj->nk", step, theirs))) / 2
    cosine = np.einsum("nj,nkj->nk", directions, theirs)
    return 1 - np.abs(cosine) + across, cosine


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


# The least z of the thinnest axis, as a share of its length, at which the axis is taken to point
# up: a scan seen from above, however steep its slopes, is seen from its upper side.
UPWARD = 0.1


def viewing_side(points):
    """The direction from which a scan seen from one side is seen: along its thinnest axis,
    upwards where it rises at all (a scan of the ground, even of a steep hillside, is seen from
    above), else towards that axis's larger coordinate."""
    chosen = points[sample(len(points), 20_000)]
    axis = np.linalg.svd(chosen - chosen.mean(axis=0), full_matrices=False)[2][-1]
    leading = 2 if abs(axis[2]) >= UPWARD else np.argmax(np.abs(axis))
    return axis if axis[leading] > 0 else -axis


# Columns along the viewing side, COLUMN spacings across: the topmost point of each has nothing
# of the scan above it. A column holds two layers where its points leave a gap of over LAYER_GAP
# spacings (and the noise band) along the viewing side; a slope, even a steep one, leaves none.
# A scan most of whose columns, ONE_SIDED of them, hold one layer is seen from that side: a
# surface closed round a solid has two layers over most of its outline, even with a hole cut in
# it, while the ground seen from above has one, with a crown or a roof over a part of it.
COLUMN = 6
LAYER_GAP = 4
ONE_SIDED = 2 / 3


def topmost_points(points, view, spacing, band):
    """The points that lie farthest along `view` in their column (the scan seen along `view`,
    cut into squares COLUMN spacings across), and the share of the columns that hold one layer."""
    helper = [1.0, 0, 0] if abs(view[0]) < 0.9 else [0.0, 1, 0]
    across = np.cross(view, helper)
    across /= np.linalg.norm(across)
    plane = np.column_stack([points @ across, points @ np.cross(view, across)])
    cells = np.floor((plane - plane.min(axis=0)) / (COLUMN * spacing))
    cell = column_numbers(cells)
    heights = points @ view
    order = np.lexsort((-heights, cell))
    first = np.ones(len(order), bool)
    first[1:] = cell[order[1:]] != cell[order[:-1]]
    column = np.cumsum(first) - 1
    gaps = np.zeros(column[-1] + 1)
    within = ~first[1:]
    np.maximum.at(gaps, column[1:][within], (heights[order[:-1]] - heights[order[1:]])[within])
    return order[first], float(np.mean(gaps <= LAYER_GAP * spacing + band))


def column_numbers(cells):
    """The number of each row of `cells` (whole numbers from 0) among the rows, in their order:
    as `np.unique(cells, axis=0, return_inverse=True)` gives it, from one number for each row
    where the rows' count of cells fits in one (a sort of one column, not of rows)."""
    across = cells[:, 1].max() + 1
    if (cells[:, 0].max() + 1) * across > 2.0**53:  # past the integers that doubles hold
        return np.unique(cells, axis=0, return_inverse=True)[1].ravel()
    return np.unique(cells[:, 0] * across + cells[:, 1], return_inverse=True)[1].ravel()


def one_sided_top(points, view, spacing, band):
    """For a scan seen from one side (see ONE_SIDED), its topmost points (`topmost_points`) and
    the share of its columns that hold one layer; None for any other scan."""
    if not (np.isfinite(spacing) and spacing > 0):
        return None
    top, single = topmost_points(points, view, spacing, band if np.isfinite(band) else 0)
    return (top, single) if single >= ONE_SIDED else None


def open_sides(points, view, one_sided):
    """The direction of the open half-space at each point, and how far each point lies towards
    it: the viewing side for a scan seen from one side, its whole outside for one seen round
    about. At the point of a surface farthest from the middle of the scan's box, the surface
    lies inside the ball round that middle through it, and nothing of it lies beyond, so it
    faces away from the middle there, whatever side the scan was seen from: the patches of a
    sphere below its middle face down, though the scan's thinnest axis points up and their
    points farthest along it face down too."""
    middle = (points.min(axis=0) + points.max(axis=0)) / 2
    offsets = points - middle
    if one_sided:
        return np.broadcast_to(view, points.shape), offsets @ view
    height = np.linalg.norm(offsets, axis=1)
    return offsets / np.maximum(height, 1e-300)[:, None], height


def sides_seen_from_one_side(lines, sides, patches, view, seen_top):
    """The sides of a scan seen from one side (`one_sided_top`, which gives `seen_top`), with
    each patch turned over where most of its topmost points whose lines lie near the viewing
    side face away from it: the spreading may cross from one surface to another over a thin link
    (a trunk between a tree's crown and the ground) or from a layer to one under it, but all that
    is seen from one side faces it. A patch whose topmost points surely face both ways keeps its
    sides, though: turning it over cannot make it face one side, as where one surface is seen
    from both (a box's bottom through a large hole in its lid, whose rim faces up, if only a
    little where it is too narrow for a plane of its own). Any other
    scan's sides as they are. Also the share of the columns that hold one layer, and how many
    points were turned over, and the side that the topmost points that tell it are seen from
    (0 for the others), or None for a scan not seen so."""
    if seen_top is None:
        return sides, None
    top, single = seen_top
    along = lines[top] @ view
    facing = np.sign(along) * sides[top]
    near = np.abs(along) >= FACING
    count = patches.max() + 1
    towards = np.bincount(patches[top[near]], facing[near] > 0, minlength=count)
    away = np.bincount(patches[top[near]], facing[near] < 0, minlength=count)
    # Lines far from the viewing side say little each, but a surface seen from one side faces
    # it at every topmost point, if only a little, and one turned over faces away at all of
    # them: where those lean surely towards it while the rest face away, the patch is seen from
    # both sides, as where a rim too narrow for a plane of its own tilts the lines of the wall
    # under it up, and the bottom seen through the hole that it rims faces down.
    weak_towards = np.bincount(patches[top[~near]], facing[~near] > 0, minlength=count)
    weak_away = np.bincount(patches[top[~near]], facing[~near] < 0, minlength=count)
    both = surely_fewer(0, towards) | surely_fewer(weak_away, weak_towards)
    turned = ((away > towards) & ~both)[patches]
    # The side that each topmost point whose line lies near the viewing side is seen from, in
    # the patches that now face it (not those seen from both sides and left facing away), for
    # the check to hold the mesh to; 0 for every other point, which tells nothing.
    seen_from = np.zeros_like(lines)
    facing_it = ~(both & (away > towards))
    seen_from[top[near & facing_it[patches[top]]]] = view
    return np.where(turned, -sides, sides), (single, int(turned.sum()), seen_from)


FACING = 0.5  # the least cosine between a component's first normal and the viewing side
# Two neighbours lie on two layers (the faces of a thin part, or two sheets one over the other),
# which face away from each other, where the step between them runs along their normals (the
# cosine over LAYERED, as the normals' is) by more than a spacing and LAYER_NOISE noise levels.
# Under LAYERED, the normals' cosine, they lie round a sharp edge.
LAYERED = 0.7


def spanning_tree_sides(points, lines, pairs, spacing=np.inf, band=np.inf):
    """Sides for the lines, consistent over the scan: spread along a minimum spanning tree of the
    neighbour graph weighted by the pairs' disagreement, from an outermost point of each
    component, so that the spreading runs along the surface and round the sharpest bends last.
    Where they can, the outermost points are those towards one side for all components, and each
    component then faces its open side (`open_sides`) at its top. Round sharp edges and from one
    layer to another, the sides follow from where the points lie (`turns`, with the scan's
    `spacing` and noise `band`); a scan seen from one side then faces it all over
    (`sides_seen_from_one_side`, whose figures come last, or None)."""
    count = len(points)
    first, second, weight = pairs
    graph = coo_matrix((weight + 1e-9, (first, second)), shape=(count, count)).tocsr()
    tree = minimum_spanning_tree(graph)
    components, labels = connected_components(tree, directed=False)
    order = np.argsort(labels, kind="stable")
    bounds = np.searchsorted(labels[order], np.arange(components + 1))
    view = viewing_side(points)
    seen_top = one_sided_top(points, view, spacing, band)
    towards, height = open_sides(points, view, seen_top is not None)
    roots, signs = [], []
    for component in range(components):
        members = order[bounds[component]:bounds[component + 1]]
        # The point farthest towards the scan's one viewing side faces it, if its normal is
        # near that side's; so every component of a scan seen from one side faces that side.
        # Another scan's components are then turned to face out (`agreed_with_top`).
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
    agree = np.ones(count + 1)
    inner = walk[1:][~np.isin(walk[1:], roots)]
    agree[inner], told = turns(points, lines, inner, parents[inner], spacing, band)
    agree[roots] = signs
    sides = along_the_walk(agree, parents)[:count]
    sides = agreed_with_top(lines, sides, order, bounds, height, towards)
    # Patches: joined by the tree's steps along a smooth surface, not round an edge or across.
    bent = np.abs(np.einsum("ij,ij->i", lines[inner], lines[parents[inner]])) < LAYERED
    smooth = inner[~(told | bent)]
    patches = connected_components(
        coo_matrix((np.ones(len(smooth)), (smooth, parents[smooth])), shape=(count, count)),
        directed=False)[1]
    sides = voted_sides(points, lines, pairs, sides, patches, roots, spacing, band)
    sides, seen = sides_seen_from_one_side(lines, sides, patches, view, seen_top)
    return lines * sides[:, None], components, seen


def along_the_walk(turns, parents):
    """The side of each node of a walk from the last node, whose side is 1: its parent's side
    times its own `turns`, which is the product of the turns on its way from the last node; 0
    for a node that the walk does not reach (a negative parent). Each pass over all nodes at
    once doubles how far up each has taken the product, so the passes are as many as the binary
    digits of the deepest node's depth, where a loop over the nodes in the walk's order would
    take one step of Python for each."""
    start = len(parents) - 1
    sides = np.where(parents >= 0, turns, 0.0)
    sides[start] = 1
    up = np.where(parents >= 0, parents, start)
    while (up != start).any():
        sides *= sides[up]
        up = up[up]
    return sides


# The points farthest towards the open side, TOP_SHARE of each component's (at least
# TOP_POINTS), whose sides must face it.
TOP_SHARE = 0.01
TOP_POINTS = 8


def agreed_with_top(lines, sides, order, bounds, height, towards):
    """The sides with each component turned over where its points farthest towards the open side
    (`open_sides`, which gives their `height` and the directions `towards` it) mostly face away
    from it: a surface faces out at its top, and a root that was a stray just off the surface,
    which the spreading took for one on it, turns every side there."""
    for component in range(len(bounds) - 1):
        members = order[bounds[component]:bounds[component + 1]]
        count = min(len(members), max(TOP_POINTS, int(TOP_SHARE * len(members))))
        top = members[np.argsort(height[members])[-count:]]
        along = np.einsum("ij,ij->i", lines[top], towards[top])
        # Only where the top's lines say which way it faces: not round a rim seen edge on.
        if np.mean(np.abs(along)) >= FACING and np.sum(along * sides[top]) < 0:
            sides[members] = -sides[members]
    return sides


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
    return turns_and_cosines(points, lines, first, second, spacing, band)[:2]


def turns_and_cosines(points, lines, first, second, spacing, band):
    """What `turns` gives, and the cosine between each pair's lines."""
    step = points[first] - points[second]
    length = np.linalg.norm(step, axis=1)
    theirs, mine = lines[second], lines[first]
    cosine = np.einsum("ij,ij->i", mine, theirs)
    ahead = np.einsum("ij,ij->i", theirs, step)  # of the first, from the second's plane
    behind = -np.einsum("ij,ij->i", mine, step)  # of the second, from the first's
    least = np.minimum(np.abs(ahead), np.abs(behind))
    along = np.abs(cosine)
    edge = (along < LAYERED) & (least > np.maximum(length / 10, band))
    layered = (along > LAYERED) & (least > max(spacing, band)) & (least > LAYERED * length)
    told = edge | layered
    turn = np.where(cosine < 0, -1.0, 1.0)
    turn[told] = np.sign(ahead[told]) * np.sign(behind[told])
    return turn, told, cosine


def sides_from_neighbours(lines, which, pairs):
    """The lines of the points in `which` turned to agree with most of their other neighbours."""
    first, second, weight = pairs
    voting = which[first] & ~which[second] & (weight < 0.5)
    votes = np.einsum("ij,ij->i", lines[first[voting]], lines[second[voting]])
    total = np.bincount(first[voting], votes, minlength=len(lines))
    return np.where((total[which] < 0)[:, None], -lines[which], lines[which])


def disagreement(normals, pairs, order=None, signs=None):
    """The share of the points whose normal faces against most of their neighbours' along the
    surface (those across a thin part left out). `order`: the points in the tree's order, if
    known (see `pair_blocks`); `signs`: those of the cosines between the pairs' normals, if
    known (see `neighbour_pairs`)."""
    first, second, weight = pairs
    total = np.zeros(len(normals))
    for part, rows, local in pair_blocks(first, len(normals), order):
        along = weight[part] < 0.5
        if along.any():
            mine = local[along]
            votes = signs[part[along]] if signs is not None else np.sign(
                np.einsum("ij,ij->i", normals[rows][mine], normals[second[part[along]]]))
            total[rows] = np.bincount(mine, votes, minlength=len(rows))
    return float(np.mean(total < 0))


def pair_blocks(first, count, order=None):
    """The pairs of neighbours of `count` points (`first` as `neighbour_pairs` gives it, by the
    first point of each pair), PAIR_ROWS points' pairs at a time, without copies of the whole
    graph's: the indices of a block's pairs, its points, and the place among them of each pair's
    first point. The points are taken in `order`, the tree's (`tree_order`) where given, so that
    the rows of their neighbours stay in the cache; else in their own."""
    starts = np.searchsorted(first, np.arange(count + 1))
    sizes = np.diff(starts)
    order = np.arange(count) if order is None else order
    for start in range(0, count, PAIR_ROWS):
        rows = order[start:start + PAIR_ROWS]
        own = sizes[rows]
        ends = np.cumsum(own)
        part = np.arange(ends[-1]) + np.repeat(starts[rows] - (ends - own), own)
        yield part, rows, np.repeat(np.arange(len(rows)), own)


def side_votes(points, lines, pairs, spacing, band, order=None):
    """Which pairs of neighbours vote on each other's sides, and each vote: 1 where the pair's
    sides agree, -1 where they face against each other; along the surface by their lines' signs
    (as in `disagreement`), and across sharp edges and from other layers by where they lie
    (`turns`). Turning either line over turns the vote over, and nothing else. `order`: the
    points in the tree's order, if known (see `pair_blocks`)."""
    first, second, weight = pairs
    voting = np.empty(len(first), bool)
    votes = np.empty(len(first), np.int8)
    for part, _, _ in pair_blocks(first, len(points), order):
        turn, told, cosine = turns_and_cosines(points, lines, first[part], second[part],
                                               spacing, band)
        votes[part] = np.where(told, turn, np.sign(cosine))
        voting[part] = told | (weight[part] < 0.5)
    return voting, votes


def facing_against(pairs, votes, turned=None):
    """How many points face against most of their neighbours by the `votes` of `side_votes`,
    or with the lines that `turned` gives -1 turned over. Sides that were never chosen, as where
    each normal's largest part is made positive, agree along most of the surface and face against
    the neighbours where they turn: across edges, or along a seam."""
    first, second, _ = pairs
    voting, votes = votes
    one, other, votes = first[voting], second[voting], votes[voting]
    if turned is not None:
        votes = votes * (turned[one] * turned[other])
    return int(np.sum(np.bincount(one, votes) < 0))


# Two counts of points differ by more than chance where they differ by over SURE times the
# square root of their sum (a count's deviation is about its square root).
SURE = 2


def surely_fewer(fewer, more):
    return more - fewer > SURE * np.sqrt(fewer + more)


PLANE_NEIGHBOURS = 60  # at most, for the planes that give the normals their lines

DISAGREEING = 0.1  # the share of points that may disagree with their neighbours' vote

LAYER_NOISE = 4  # noise levels: see LAYERED


def sides_from_planes(points, lines, tree, neighbours, spacing, band, nearest=None):
    """The `lines` turned to the sides spread along planes through each point's neighbours, with
    `spanning_tree_sides`'s counts. Across a sharp edge, exact normals meet at right angles and
    their signs say nothing of each other's; planes through neighbours bend round it. Sides
    spread along the planes, and each normal takes the side of its point's plane."""
    planes, near = normal_lines(points, tree, neighbours, None, nearest)
    sided, components, seen = spanning_tree_sides(
        points, planes, neighbour_pairs(points, tree, planes, near), spacing, band)
    normals = np.where((np.einsum("ij,ij->i", lines, sided) < 0)[:, None], -lines, lines)
    return normals, components, seen


def orient(scan, choices, options=None):
    """A unit normal for every point, facing out of the solid, or towards the scanner."""
    options = options or Options()
    points, tree = scan.points, choices.tree
    given = None
    if scan.normals is not None and options.normals != "estimate":
        units = unit_vectors(scan.normals)  # of any finite length
        if units.any():
            given = units
    neighbours = max(NEIGHBOURHOODS[0], min(choices.neighbours, PLANE_NEIGHBOURS),
                     choices.plane_neighbours)
    near = choices.nearest
    if given is None:
        lines, near = normal_lines(points, tree, neighbours, None, near)
        where = f"planes through {neighbours} neighbours"
    else:
        lines = given.copy()
        if (missing := ~given.any(axis=1)).any():
            lines[missing] = normal_lines(points, tree, neighbours, missing)[0]
        where = "the file" + (f" ({missing.sum():,} estimated)" if missing.any() else "")

    if scan.outward is not None and options.normals != "orient":
        facing = np.einsum("ij,ij->i", lines, scan.outward) < 0
        choices.reasons.append(f"normals    from {where}, facing the scanners")
        choices.facing_scanners = True
        normals = np.where(facing[:, None], -lines, lines)
        choices.seen_sides = [("the side that the scanners give", scan.outward, True)]
        return normals

    # The file's normals weighed against their neighbours': the cosines that weigh the pairs
    # count their votes too, where no normal is made to agree with its neighbours first.
    weighed, signs = given is not None and options.normals != "orient", None
    if weighed and not missing.any():
        pairs, signs = neighbour_pairs(points, tree, lines, near, signs=True)
    else:
        pairs = neighbour_pairs(points, tree, lines, near)
    if given is not None and missing.any():
        lines[missing] = sides_from_neighbours(lines, missing, pairs)
    spacing, band = choices.spacing, LAYER_NOISE * choices.noise
    spread = None
    if weighed:
        order = tree_order(tree)
        share = disagreement(lines, pairs, order, signs)
        against = spread_against = 0
        if options.normals == "auto" and share <= DISAGREEING:
            # Sides that agree along most of the surface may still turn where few points lie:
            # they stand unless those spread along the surface face against the neighbours
            # surely less often, which needs more than SURE squared against them now.
            votes = side_votes(points, lines, pairs, spacing, band, order)
            against = facing_against(pairs, votes)
            if against > SURE**2:
                spread = sides_from_planes(points, lines, tree, neighbours, spacing, band,
                                           choices.nearest)
                turned = np.sign(np.einsum("ij,ij->i", spread[0], lines))
                spread_against = facing_against(pairs, votes, turned)
        if options.normals == "keep" or (share <= DISAGREEING and
                                         not surely_fewer(spread_against, against)):
            choices.reasons.append(f"normals    from {where}, as they stand: {share:.1%} of the "
                                   "points face against most of their neighbours" +
                                   (f", {against:,} against those across sharp edges"
                                    " or along them" if against else ""))
            choices.seen_sides = [("the side that the file's normals give", lines, True)]
            return lines
        if share > DISAGREEING:
            why = (f"their sides, as {share:.0%} of the points face against most of their "
                   "neighbours, ")
        else:
            why = (f"their sides, as {against:,} points face against their neighbours across "
                   f"sharp edges or along them, and {spread_against:,} with the sides spread "
                   "along the surface, ")
    elif given is not None:
        why = "their sides, as asked (--normals orient), "
    else:
        why = ""
    if given is None:
        normals, components, seen = spanning_tree_sides(points, lines, pairs, spacing, band)
    else:
        normals, components, seen = spread or sides_from_planes(points, lines, tree, neighbours,
                                                                spacing, band, choices.nearest)
        why += "from planes through their neighbours, "
        choices.seen_sides = [("the side that the file's normals give", given, False)]
    if seen is not None:
        choices.seen_sides.append(("the side that it is seen from", seen[2], True))
    seen = "" if seen is None else (
        f"; seen from one side, as {seen[0]:.0%} of its columns along its thinnest axis hold one "
        f"layer, so all face that side ({seen[1]:,} points turned over)")
    choices.reasons.append(f"normals    from {where}; {why}spread along the surface from the "
                           f"outermost point of each of {components:,} component(s){seen}")
    return normals
