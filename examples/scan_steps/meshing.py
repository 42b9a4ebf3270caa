"""Meshing: the fit's zero level as a mesh, simplified, and cut back to where the points hold it."""

import Korvane as K
import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import connected_components
from scipy.spatial import cKDTree

from .reading import ScanError, feedback
from .choices import Mesh, Options
from .cleaning import SPACED
from .measuring import FAR, NEIGHBOURHOODS, WORTH_SIMPLIFYING, refuse_too_large
from .fitting import evaluator
from .orienting import normal_lines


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


# Lattice planes: the mesher passes over a seed within two planes of its region's faces, after
# snapping it to a node half a plane away at most; a seed on the surface is hardly pulled onto it.
# A quarter of a plane more keeps a flat scan's plane, in the middle, off the lattice's nodes
# (along x they lie every half plane), where its faces would have no area. The planes lie an edge
# apart along y and z, and sqrt(2) edges along x.
SEED_ROOM = 3.25
PLANES = np.array([np.sqrt(2), 1, 1])  # edges between planes, along each axis


def region(solution, choices, resolution):
    """The lowest and highest corners of the region that the mesher closes its mesh at: a
    twentieth of the size round the data, and along a thin side of a flat scan's box enough for
    its seeds, all in its middle, to lie SEED_ROOM planes inside it."""
    low, high = np.asarray(solution["datamin"]), np.asarray(solution["datamax"])
    margin = np.maximum(choices.size / 20, SEED_ROOM * PLANES * resolution - (high - low) / 2)
    return low - margin, high + margin


def zero_level(solution, points, choices, resolution, workspace):
    """The fit's zero level as a triangle mesh with edges of about `resolution`, closed at the
    faces of the `region` round the data, from seeds among the points; `workspace` keeps the
    evaluator between calls."""
    low, high = region(solution, choices, resolution)
    seeds = points[:: max(1, len(points) // 1000)]
    return K.isosurf(
        solution, evalws=workspace, resolution=resolution, threshold=0, normals=0, invert=0,
        cap=K.ISOSURF_CLOSE_PLUS, mesh=K.ISOSURF_OPTIMAL, face=K.ISOSURF_TRI_ONLY,
        accuracy=choices.accuracy / 10, smooth=0, min=low, max=high, fit=K.ISOSURF_FIT_NONE,
        orient=None, transformbbox=0, seedlimit=0, seeds=seeds, feedback=feedback)


# The mesher places its vertices between the lattice's nodes, as the function's values there
# interpolate, and on a clean dense scan leaves them off the zero level by about a third of the
# simplifier's tolerance on average, up to about one (a torus of 25,000 points): one Newton step
# from there leaves a hundredth as much, and the mesh about a third closer to the true surface.
# Where the median step is over the tolerance, the mesh is coarser than the tolerance asks (as a
# small or smoothed scan's may be), and its vertices off the zero level may offset the faces' sag:
# there they stay where they are. A vertex on the sides of the region, where the faces close the
# mesh, stays too, as does one farther than STEPPED tolerances from the zero level.
STEPPED = 10


def onto_zero_level(vertices, solution, choices):
    """The vertices moved onto the fit's zero level, each by one Newton step, where the median
    step is within the tolerance; but those on the sides of the region round the data and those
    farther from it than STEPPED tolerances."""
    low, high = region(solution, choices, choices.resolution)
    # As closely as the tolerance, as the simplifier evaluates: the steps then land within a
    # fiftieth of it of where a closer evaluation would put them.
    values, gradients = K.pointeval3(solution, None, vertices, choices.tolerance, 0, 1, feedback)
    with np.errstate(over="ignore", invalid="ignore"):
        steps = (values / np.maximum(np.sum(gradients**2, axis=1), 1e-300))[:, None] * gradients
        lengths = np.linalg.norm(steps, axis=1)
    # A step that is not a number (where the gradient vanishes) is one too long to take: that
    # vertex stays, and the others move.
    lengths[~np.isfinite(lengths)] = np.inf
    if not np.median(lengths) <= choices.tolerance:
        return vertices
    sides = 1e-9 * np.linalg.norm(high - low)
    moved = (lengths <= STEPPED * choices.tolerance) & np.all(
        (vertices - low > sides) & (high - vertices > sides), axis=1)
    vertices = vertices.copy()
    vertices[moved] -= steps[moved]
    return vertices


# The area that points cover is their count times the spacing squared, and a mesh round them
# spans up to about 13 times as much (a sheet closed round its box), in up to about 7 faces a
# point. Points that scatter by more than their spacing, under a zero level that spans over
# SUPPORTED times as much in over FACES_A_POINT faces a point, outline no surface, and are refused
# before the fine mesh: a coarse mesh of about COARSE_FACES faces over the region measures it.
SUPPORTED = 100
FACES_A_POINT = 100
COARSE_FACES = 5000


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


# An open mesh ends where its points end: a vertex farther than RIM spacings (and 3 x noise) from
# every point is past their rim when the SPACED points nearest to it lie to one side of a line
# through it in its tangent plane; when the nearest one
# lies along its normal (the cosine over ALONG), under or over it, as under a bulge or a sheet
# between two others; or when the mesh there turns across the fit's surface at that point (the
# cosine of their normals under TURNED), as a wall joining two sheets does.
RIM = 1

ALONG = 0.7
TURNED = 0.7


def apart_from_points(vertices, choices, spacings=None):
    """Which vertices lie farther than RIM spacings (and 3 x noise) from every point, and the
    point nearest to each; the spacings round the points are their `local_spacings` unless
    given."""
    spacings = local_spacings(choices) if spacings is None else spacings
    distances, nearest = choices.tree.query(vertices)
    return distances > RIM * spacings[nearest] + 3 * choices.noise, nearest


def turned_across(vertices, normals, which, nearest, choices, rims=False):
    """Which of the vertices numbered in `which` turn across the surface of the points nearest
    to them (see RIM); with `rims`, also which of them have a nearest point on the points' rim
    (`on_the_rim`)."""
    turned = np.zeros(len(vertices), bool)
    rimmed = np.zeros(len(vertices), bool)
    if which.size:
        near, inverse = np.unique(nearest[which], return_inverse=True)
        lines = normal_lines(choices.tree.data, choices.tree,
                             max(NEIGHBOURHOODS[0], choices.plane_neighbours), near)[0]
        turned[which] = np.abs(np.einsum("ij,ij->i", lines[inverse], normals[which])) < TURNED
        if rims:
            rimmed[which] = on_the_rim(near, lines, choices)[inverse]
    return (turned, rimmed) if rims else turned


def on_the_rim(which, lines, choices):
    """Whether the SPACED points nearest to each point numbered in `which` lie to one side of a
    line through it in its plane, whose normals are `lines`: the point lies on the rim of the
    points, where their surface ends. Only where they all lie along that plane (each offset's
    cosine with the normal at most ALONG, as round a bulge) do they tell: on a scan of few points
    they reach round the object (16 of a sphere's 21 points cover three quarters of it, a third
    of them beyond its equator as seen from the point), and the side that they leave bare is no
    rim but the scan's far side."""
    points = choices.tree.data
    count = min(max(SPACED, choices.plane_neighbours), len(points) - 1)
    near = choices.tree.query(points[which], count + 1)[1].reshape(len(which), -1)[:, 1:]
    offsets = points[near] - points[which, None]
    across = np.abs(np.einsum("nkj,nj->nk", offsets, lines))
    along = (across <= ALONG * np.linalg.norm(offsets, axis=2)).all(axis=1)
    return (widest_gap(offsets, lines) > np.pi) & along


def past_rim(vertices, triangles, choices):
    """Which vertices of an open mesh lie past the points' rim, or over or under them off their
    surface: see RIM. Only those apart from the points need their SPACED nearest ones."""
    points = choices.tree.data
    normals = K.normals_from_mesh(vertices, triangles, None, feedback)
    apart, nearest = apart_from_points(vertices, choices)
    past = turned_across(vertices, normals, np.flatnonzero(apart), nearest, choices)
    if (which := np.flatnonzero(apart & ~past)).size:
        # On scan lines, the nearest points of one line lie to one side of a point between two.
        count = min(max(SPACED, choices.plane_neighbours), len(points))
        distances, near = choices.tree.query(vertices[which], count)
        distances, near = distances.reshape(len(which), -1), near.reshape(len(which), -1)
        one_sided = widest_gap(points[near] - vertices[which, None], normals[which]) > np.pi
        to_nearest = points[nearest[which]] - vertices[which]
        along = (np.abs(np.einsum("ij,ij->i", to_nearest, normals[which])) >
                 ALONG * np.maximum(distances[:, 0], 1e-300))
        past[which] = one_sided | along
    return past


def walls_of(vertices, triangles, choices):
    """Which faces have all their corners apart from the points and turned across their surface
    (see RIM), joined through such faces to one whose nearest point lies on the points' rim:
    walls that close a gap which the points leave open. Points spread at random over a closed
    surface leave gaps among them, round which the surface bends away from their planes, but
    all round those gaps lie points whose neighbours surround them; a gap that the points leave
    open has their rim along it.

    Here the spacing round a point is at least the scan's: where FAR_SIZE cuts the reach, as on
    a scan of few points, the reach over FAR is shorter than the gaps between the points, and a
    closed object's surface between them, rounding its edges and curving away from their
    tangent planes, would pass for walls (a cube of 500 points, a sphere of 21)."""
    apart, nearest = apart_from_points(vertices, choices,
                                       np.maximum(local_spacings(choices), choices.spacing))
    walls = apart[triangles].all(axis=1)
    if not walls.any():
        return walls
    normals = K.normals_from_mesh(vertices, triangles, None, feedback)
    turned, rimmed = turned_across(vertices, normals, np.unique(triangles[walls]), nearest,
                                   choices, rims=True)
    walls &= turned[triangles].all(axis=1)
    if not walls.any():
        return walls
    which = np.flatnonzero(walls)
    labels = face_components(vertices, triangles[which])
    reached = np.bincount(labels, rimmed[triangles[which]].any(axis=1), minlength=labels.max() + 1)
    walls[which] = reached[labels] > 0
    return walls


def past_faces(vertices, triangles, choices):
    """Which faces of an open mesh lie past the points' rim: those with all their corners past it
    (`past_rim`), and those with two whose centre is farther than RIM spacings from every point,
    so that a face that holds a point near its rim stays."""
    corners = past_rim(vertices, triangles, choices)[triangles].sum(axis=1)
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


SCRAP = 4  # points: the least that a component of an open mesh is made of


def scraps_of(vertices, triangles, choices):
    """Which faces belong to components of an open mesh that cover less than SCRAP points do:
    what the trimming left of walls and bulges past the rim, not parts of the scan."""
    labels = face_components(vertices, triangles)
    covered = np.bincount(labels, areas(vertices, triangles))
    # Points spaced s apart on average each cover about (2 s)^2.
    return (covered < SCRAP * (2 * choices.spacing) ** 2)[labels]


THINLY_HELD = 1 / 16  # see `thinly_held`
BUBBLE_POINTS = 50  # the most points that a bubble round outliers holds


def thinly_held(vertices, triangles, points, choices):
    """Which faces belong to components of the level set that hold far fewer points for their
    area than the one that holds the most (under THINLY_HELD times as many), and few points (at
    most BUBBLE_POINTS): bubbles round a few outliers off the surface. A point holds the component
    of its nearest vertex, within its far reach; a part sampled more sparsely than the rest, even
    13 times, holds more than that, and a separate object more points."""
    labels = face_components(vertices, triangles)
    if labels.max() == 0:
        return np.zeros(len(triangles), bool)
    held = points_held(vertices, triangles, labels, points, choices)
    density = held / np.maximum(np.bincount(labels, areas(vertices, triangles)), 1e-300)
    return ((density < THINLY_HELD * density[held.argmax()]) & (held <= BUBBLE_POINTS))[labels]


def points_held(vertices, triangles, labels, points, choices):
    """How many points each component (by the faces' `labels`) holds: a point holds the
    component of its nearest vertex, within its far reach."""
    owner = np.zeros(len(vertices), int)
    owner[triangles.ravel()] = np.repeat(labels, 3)
    distances, nearest = cKDTree(vertices).query(points)
    near = distances <= choices.reach
    return np.bincount(owner[nearest[near]], minlength=labels.max() + 1)


def unheld(vertices, triangles, points, choices):
    """Which faces of an open mesh belong to components that hold no point (see `points_held`):
    each point lies nearer another component, as pieces of the region's floor and walls down to
    it do, left within the reach of a sparse part's points above them."""
    labels = face_components(vertices, triangles)
    if labels.max() == 0:
        return np.zeros(len(triangles), bool)
    return (points_held(vertices, triangles, labels, points, choices) == 0)[labels]


OPEN_SHARE = 0.25  # the share of a closed mesh's area that may be far from the points
# and the share that may turn across the points' surface past their rim (see RIM): a closed mesh
# with more closes a gap that they leave open, as walls that join two sheets into a slab do.
WALLS = 0.02


def mesh(solution, points, choices, options=None, foresee=None):
    """The zero level of the fit as a triangle mesh, closed, or open and cut back to the points,
    then simplified to within the tolerance. `foresee(vertices, triangles)`, if given, is shown
    the mesh before it is simplified, and gives a reason where it chose other edges for it: the
    mesh is then made at those instead (and its reasons are those of that mesh)."""
    options = options or Options()
    reasons = len(choices.reasons)
    refuse_too_large(choices)  # at edges made finer after a check that failed, too
    workspace = evaluator(choices, solution)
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
    elif (walls := float(area[walls_of(vertices, triangles, choices)].sum() / area.sum())) > WALLS:
        closed = False
        why = (f"{walls:.1%} of the closed surface turns across the surface of the points "
               f"nearest to it, over {RIM} spacing from them (over {WALLS:.0%}), and reaches "
               "their rim: it closes a gap that they leave open")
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
        if (lone := unheld(vertices, triangles, points, choices)).any() and not lone.all():
            vertices, triangles = without(vertices, triangles, lone)
            choices.reasons.append(f"dropped    {lone.sum():,} faces of components that no "
                                   "point is nearest to")
    if foresee is not None and (why := foresee(vertices, triangles)):
        del choices.reasons[reasons:]
        choices.reasons.append(why)
        return mesh(solution, points, choices, options)
    if choices.flat:
        # The simplifier keeps a rim in place only off the mesh's own box, and a flat sheet lies
        # in that box's faces, along which its rim would slide away from the points.
        choices.reasons.append("simplify   not: the sheet is flat")
        vertices = onto_zero_level(vertices, solution, choices)
        return Mesh(vertices, triangles, closed, fine)
    if (share := simplified_share(vertices, triangles, solution, choices)) < WORTH_SIMPLIFYING:
        choices.reasons.append(f"simplify   not: on {PATCHES} patches of the mesh it removed "
                               f"{share:.0%} of the vertices (under {WORTH_SIMPLIFYING:.0%}), as "
                               "its edges already follow the surface about as closely as the "
                               "tolerance asks")
    else:
        vertices, triangles = simplified(vertices, triangles, solution, choices)
    return Mesh(onto_zero_level(vertices, solution, choices), triangles, closed, fine)


def simplified(vertices, triangles, solution, choices):
    # The fit is evaluated as closely as the tolerance that the simplifier holds the faces to:
    # finer evaluations cost time and leave the mesh where it is.
    simpler = K.simplify(vertices, triangles, None, solution, None, choices.tolerance, 0, 10, 0, 0,
                         0, choices.tolerance, 0, feedback)
    return simpler[0], simpler[2]


# Simplifying is tried first on PATCHES patches of PATCH_FACES faces, spread over the mesh, and
# done only where it removes at least WORTH_SIMPLIFYING of their vertices off their rims: on a
# clean dense scan the edges already follow the surface about as closely as the tolerance asks,
# and simplifying removes a tenth of the vertices in two thirds of the meshing step's time (a torus
# of 300,000 points: 11%, in 7 of 11 s), where on noisy and sparser scans it removes 70 to 92%.
PATCHES = 4
PATCH_FACES = 2_000
TRIED_FROM = 10


def simplified_share(vertices, triangles, solution, choices):
    """The share of the inner vertices of patches of the mesh that simplifying removes, or 1
    where the mesh has under TRIED_FROM times the patches' faces: there the trial would cost too
    large a share of simplifying the whole, which it mostly comes to (on noisy and sparse scans)."""
    if len(triangles) < TRIED_FROM * PATCHES * PATCH_FACES:
        return 1.0
    centres = vertices[triangles].mean(axis=1)
    chosen = np.zeros(len(triangles), bool)
    for seed in np.random.default_rng(0).choice(len(triangles), PATCHES, replace=False):
        nearest = np.argpartition(np.sum((centres - centres[seed])**2, axis=1), PATCH_FACES)
        chosen[nearest[:PATCH_FACES]] = True
    # The patches are simplified together, in one call: each call sets the fit's evaluation up.
    patches = without(vertices, triangles, ~chosen)
    inner = len(patches[0]) - len(np.unique(rim_edges(patches[1])))
    return (len(patches[0]) - len(simplified(*patches, solution, choices)[0])) / max(inner, 1)


def rim_edges(triangles):
    """The edges that only one face uses, as pairs of vertices."""
    edges = np.sort(triangles[:, [0, 1, 1, 2, 2, 0]].reshape(-1, 2), axis=1)
    unique, counts = np.unique(edges, axis=0, return_counts=True)
    return unique[counts == 1]
