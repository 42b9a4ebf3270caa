"""Checking: the mesh held against the points and the noise."""

import dataclasses

import Korvane as K
import numpy as np
from scipy.spatial import cKDTree

from .reading import feedback
from .choices import Options
from .cleaning import SPACED, sample, spread_every_way, tree_order
from .orienting import surely_fewer
from .meshing import OPEN_SHARE, areas, far_from_points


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


@dataclasses.dataclass
class NearFaces:
    """Where to look for the faces of a mesh near a place: a tree over the faces' centres, one
    over the vertices, and the faces round each vertex, `order[starts[v]:starts[v + 1]]` over 3."""
    centres: cKDTree
    corners: cKDTree
    order: np.ndarray
    starts: np.ndarray


def near_faces(vertices, triangles, centres=None):
    """The mesh's `NearFaces`, from its faces' `centres` if known."""
    centres = vertices[triangles].mean(axis=1) if centres is None else centres
    order = np.argsort(triangles.ravel(), kind="stable")
    starts = np.searchsorted(triangles.ravel()[order], np.arange(len(vertices) + 1))
    return NearFaces(cKDTree(centres), cKDTree(vertices), order, starts)


def distances_to_mesh(points, vertices, triangles, candidates=16, near=None, nearest=False):
    """Each point's distance from the mesh: the least over the triangles whose centres are nearest
    and those round its nearest vertex, which holds where large faces meet small ones. `near`:
    the mesh's `NearFaces`, if known. With `nearest`, also the index of the face at that
    distance."""
    near = near_faces(vertices, triangles) if near is None else near
    order, starts = near.order, near.starts
    closest = near.centres.query(points, min(candidates, len(triangles)))[1]
    closest = closest.reshape(len(points), -1)
    corner = near.corners.query(points)[1]
    first, valence = starts[corner], starts[corner + 1] - starts[corner]
    best = np.full(len(points), np.inf)
    face = np.zeros(len(points), np.intp)
    for column in closest.T:
        distances = triangle_distances(points, vertices[triangles[column]])
        face = np.where(distances < best, column, face)
        best = np.minimum(best, distances)
    for k in range(min(candidates, valence.max())):
        # Only the points whose nearest vertex has more than k faces have a k-th one to try, and
        # only where it is not among those of the nearest centres, already tried.
        which = np.flatnonzero(k < valence)
        faces = order[first[which] + k] // 3
        untried = ~(closest[which] == faces[:, None]).any(axis=1)
        which, faces = which[untried], faces[untried]
        distances = triangle_distances(points[which], vertices[triangles[faces]])
        face[which] = np.where(distances < best[which], faces, face[which])
        best[which] = np.minimum(best[which], distances)
    return (best, face) if nearest else best


MATCH = 3  # times the larger of the noise, the accuracy and the tolerance: the points' mean
# distance from a mesh that follows them


def expected_distance(choices):
    """The mean distance from the points to a mesh that follows them: about the noise on a noisy
    scan, the accuracy on a quiet one, and what the edges and the simplifier may add."""
    return MATCH * max(choices.noise, choices.accuracy, choices.tolerance)


FAR_POINTS = 0.05  # the share of the points that may lie far from the mesh
COVERED = 0.25  # of the area that the points span (see COVERING): the least that a mesh covers
CHECK_SAMPLE = 20_000  # points whose distance from the mesh the check measures
# Of all the scan's points: the most that the cleaning may drop as strays where they lie far from
# the mesh along a surface of their own (see SHEET), which the mesh then leaves out. Strays spread
# every way are left out rightly, however many.
FAR_STRAYS = 0.01


def strays_far(vertices, triangles, strays, choices, faces=None):
    """How many of the strays lie farther from the mesh than the points nearest them reach, how
    many of those lie along a surface among the strays, and the median of their distances from
    the mesh. `faces`: the mesh's `NearFaces`, if known."""
    if strays is None or len(strays) == 0:
        return 0, 0, 0.0
    chosen = strays[sample(len(strays), CHECK_SAMPLE)]
    # Beyond the mesh's box grown by its diagonal, a stray's distance from the box's centre less
    # half the diagonal stands in for its distance from the mesh: no square of it overflows.
    low, high = vertices.min(axis=0), vertices.max(axis=0)
    diagonal = float(np.linalg.norm(high - low))
    with np.errstate(over="ignore", invalid="ignore"):
        distances = np.hypot.reduce(chosen - (low + high) / 2, axis=1) - diagonal / 2
    near = ((chosen >= low - diagonal) & (chosen <= high + diagonal)).all(axis=1)
    if near.any():
        distances[near] = distances_to_mesh(chosen[near], vertices, triangles, near=faces)
    nearest = choices.tree.query(np.where(near[:, None], chosen, 0))[1]
    far = ~near | (distances > choices.reach[nearest])
    # Those far from the mesh that lie along a surface among the strays (the finite ones).
    finite = np.isfinite(strays).all(axis=1)
    sheet = np.zeros(len(chosen), bool)
    if far.any() and finite.sum() > 2 * SPACED:
        which = np.flatnonzero(far & np.isfinite(chosen).all(axis=1))
        sheet[which] = ~spread_every_way(chosen[which], strays[finite], cKDTree(strays[finite]))
    share = len(strays) / len(chosen)
    return round(far.sum() * share), round(sheet.sum() * share), float(np.median(distances))


def facing_away(vertices, triangles, chosen, nearest, near, choices, closed):
    """Where the mesh faces away from a side that the scan itself gives its points (the
    scanners', the file's normals', or the side that a scan seen from one side is seen from:
    `choices.seen_sides`), at most of the points `chosen` that lie `near` it and that side tells,
    each held to its `nearest` face, surely (see `surely_fewer`): who gives that side, the share
    of those points whose face faces away, and whether the fit was given normals that face it;
    else None.

    The fit is given normals that face the scanners, the file's where they agree with their
    neighbours, or the side that a scan seen from one side is seen from at its topmost points,
    and its zero level faces them where it passes through the points: a mesh that faces away
    from them was turned inside out after all. Where the file's sides were chosen again (as they
    face against their neighbours too often, or as asked), the file's sides may be wrong, or
    never chosen (each normal's largest part made positive, say, which faces against an outward
    mesh over about half of it): the report says where an open mesh faces away from them, and a
    closed one's outside is told by its volume."""
    # Those that the fit followed first: a mesh that faces away from them is no success.
    for who, sides, followed in sorted(choices.seen_sides, key=lambda seen: not seen[2]):
        if closed and not followed:
            continue
        which = near & (chosen < len(sides))
        corners = vertices[triangles[nearest[which]]]
        normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
        along = np.einsum("ij,ij->i", normals, sides[chosen[which]])
        away, towards = int(np.sum(along < 0)), int(np.sum(along > 0))
        if surely_fewer(towards, away):
            return who, away / (away + towards), followed
    return None


def chord_part(distances, choices):
    """The part of the points' mean distance from the mesh that its edges' chords may cut: each
    distance up to half an edge, the deepest that a chord cuts, even across a sharp edge of the
    surface. Finer edges shrink that part, and leave the rest, where the mesh missed the
    points."""
    return float(np.minimum(distances, choices.resolution / 2).mean())


def sampled_distances(points, vertices, triangles, choices, faces=None):
    """The points that the check measures (CHECK_SAMPLE of them), their distances from the mesh,
    and the face of each at that distance. `faces`: the mesh's `NearFaces`, if known."""
    chosen = sample(len(points), CHECK_SAMPLE)
    # Sought in the order of the points' tree, where near points come together, so that the
    # nodes of the mesh's trees that a point's search visits are in the cache for the next (in
    # half the time); each distance is the same in any order, and stays in the sample's place.
    near = tree_order(choices.tree, chosen) if choices.tree.n == len(points) else slice(None)
    distances, nearest = np.empty(len(chosen)), np.empty(len(chosen), np.intp)
    distances[near], nearest[near] = distances_to_mesh(points[chosen[near]], vertices, triangles,
                                                       near=faces, nearest=True)
    return chosen, distances, nearest


def check(vertices, triangles, points, choices, options=None, strays=None):
    """How far the points lie from the mesh, and how much of the mesh lies far from the points;
    `ok` is False where the mesh plainly does not match them. The `strays` that the cleaning
    dropped are held against it too: too many far from it, or a closed mesh of negative volume
    (unless its sides are the scanners', as in a room seen from inside), and `ok` is False as
    well, though no finer try of the same points would mend that (`mendable`)."""
    options = options or Options()
    dropped = 0 if strays is None else len(strays)
    if triangles is None or len(triangles) == 0:
        return dict(mean=np.inf, p95=np.inf, far_share=1.0, far_points=1.0, covered=0.0, parts=0,
                    closed=False, far=choices.far, expected=expected_distance(choices), ok=False,
                    why="the mesh has no faces", mendable=True, strays=dropped,
                    strays_far=dropped, strays_left=dropped, strays_median=np.inf,
                    chords=np.inf, mean_only=False, inward=False, facing_away=None)
    # One set of the faces' centres, and one of trees over the mesh, for every measure here.
    centres = vertices[triangles].mean(axis=1)
    faces = near_faces(vertices, triangles, centres)
    chosen, distances, nearest = sampled_distances(points, vertices, triangles, choices, faces)
    area = areas(vertices, triangles)
    far_share = float(area[far_from_points(centres, choices)].sum() / area.sum())  # as far_faces
    far_points = float(np.mean(distances > choices.reach[chosen]))
    found = K.check_mesh(vertices, triangles, None, 0, feedback)
    mean = float(distances.mean())
    covered = float(area.sum() / choices.spanned)
    report = dict(mean=mean, median=float(np.median(distances)),
                  p95=float(np.quantile(distances, 0.95)), far_share=far_share,
                  far_points=far_points, covered=covered, parts=int(found["numparts"]),
                  closed=bool(found["properties"] & K.MESH_CLOSED), far=choices.far,
                  expected=expected_distance(choices), ok=True, why="", mendable=False,
                  strays=dropped, chords=chord_part(distances, choices))
    report["facing_away"] = away = facing_away(vertices, triangles, chosen, nearest,
                                               distances <= choices.reach[chosen], choices,
                                               report["closed"])
    report["strays_far"], report["strays_left"], report["strays_median"] = strays_far(
        vertices, triangles, strays, choices, faces)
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
    report["mendable"] = bool(problems)
    report["mean_only"] = len(problems) == 1 and mean > report["expected"]  # see `finer`
    total = len(points) + dropped
    if report["strays_left"] > FAR_STRAYS * total:
        problems.append(f"{report['strays_left']:,} of the scan's {total:,} points "
                        f"({report['strays_left'] / total:.1%}) were dropped as strays, yet lie "
                        "along a surface of their own, farther from it than the points round "
                        "them reach")
    # A closed mesh whose sides are the scanners' and whose volume is negative was seen from
    # inside, as a room is: its outside faces inward, towards them, which the report says.
    report["inward"] = bool(report["closed"] and
                            K.mesh_area_and_volume(vertices, triangles, None)[1] < 0)
    if report["inward"] and not choices.facing_scanners:
        problems.append("it is closed but turned inside out: its volume is negative")
    if away is not None and away[2]:  # else the report says so (see `facing_away`)
        problems.append(f"it is turned inside out: its faces face away from {away[0]} at "
                        f"{away[1]:.0%} of the points")
    if problems:
        report.update(ok=False, why=" and ".join(problems))
    return report
