"""Checking: the mesh held against the points and the noise."""

import Korvane as K
import numpy as np
from scipy.spatial import cKDTree

from .reading import feedback
from .choices import Options
from .cleaning import sample
from .meshing import OPEN_SHARE, areas, far_faces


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


MATCH = 3  # times the larger of the noise, the accuracy and the tolerance: the points' mean
# distance from a mesh that follows them


def expected_distance(choices):
    """The mean distance from the points to a mesh that follows them: about the noise on a noisy
    scan, the accuracy on a quiet one, and what the edges and the simplifier may add."""
    return MATCH * max(choices.noise, choices.accuracy, choices.tolerance)


FAR_POINTS = 0.05  # the share of the points that may lie far from the mesh
COVERED = 0.25  # of the area that the points span (see COVERING): the least that a mesh covers
CHECK_SAMPLE = 20_000  # points whose distance from the mesh the check measures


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
