"""Plain NumPy measures of meshes, to judge the toolkit by, and a few fields to mesh."""

import Korvane as K
import numpy as np
from toolkit.oracle import make_solution


def face_lists(*lists):
    """Those of the triangle and quad arrays that have faces."""
    return [faces for faces in lists if faces is not None and len(faces)]


def directed_edges(tris, quads=None):
    return np.vstack([np.column_stack([faces.ravel(), np.roll(faces, -1, axis=1).ravel()])
                      for faces in face_lists(tris, quads)])


def open_edges(tris, quads=None):
    """The directed edges without a reverse. None may occur twice."""
    edges = directed_edges(tris, quads).astype(np.int64)
    forward, backward = edges @ [1 << 32, 1], edges @ [1, 1 << 32]
    assert len(np.unique(forward)) == len(forward), "two faces run along an edge the same way"
    return edges[~np.isin(backward, forward)]


def is_closed(tris, quads=None):
    return len(open_edges(tris, quads)) == 0


def is_closed_surface(tris, quads=None):
    """Whether each edge has two faces, wound opposite ways, no two faces meet along more than one
    edge, and the faces around each vertex make a single fan."""
    face_of = {}  # of each directed edge
    turns = {}  # from each vertex, where its face comes from to where it goes on
    rings = [face for faces in face_lists(tris, quads) for face in faces.tolist()]
    for number, ring in enumerate(rings):
        for n, vertex in enumerate(ring):
            coming, going = ring[n - 1], ring[(n + 1) % len(ring)]
            if (vertex, going) in face_of or vertex in (coming, going):
                return False
            face_of[vertex, going] = number
            turns.setdefault(vertex, {})[coming] = going
    if any((to, start) not in face_of for start, to in face_of):
        return False
    pairs = {frozenset((face, face_of[to, start])) for (start, to), face in face_of.items()}
    if len(pairs) != len(face_of) // 2:
        return False
    for fan in turns.values():
        first = next(iter(fan))
        corner, size = fan[first], 1
        while corner != first:
            corner, size = fan[corner], size + 1
        if size != len(fan) or size < 3:
            return False
    return True


def euler_number(points, tris, quads=None):
    edges = np.unique(np.sort(directed_edges(tris, quads), axis=1), axis=0)
    return len(points) - len(edges) + sum(map(len, face_lists(tris, quads)))


def bow_tie_quads(points, quads):
    """The quads whose diagonals both split them into two triangles that face opposite ways, or
    whose opposite sides cross when seen along the normal of the plane that fits them best."""
    if quads is None or len(quads) == 0:
        return np.zeros(0, int)
    corners = points[quads]
    a, b, c, d = corners.transpose(1, 0, 2)
    first = np.einsum("ij,ij->i", np.cross(b - a, c - a), np.cross(c - a, d - a))
    second = np.einsum("ij,ij->i", np.cross(c - b, d - b), np.cross(d - b, a - b))
    centred = corners - corners.mean(axis=1, keepdims=True)
    in_plane = np.linalg.svd(centred)[2][:, :2]  # the two directions of largest spread
    flat = np.einsum("qij,qkj->qik", centred, in_plane)

    def turn(p, q, r):
        (u, v), (x, y) = (q - p).T, (r - p).T
        return u * y - v * x

    def cross(p, q, r, s):
        return (turn(p, q, r) * turn(p, q, s) < 0) & (turn(r, s, p) * turn(r, s, q) < 0)

    p, q, r, s = flat.transpose(1, 0, 2)
    return np.flatnonzero(((first < 0) & (second < 0)) | cross(p, q, r, s) | cross(q, r, s, p))


def triangulate(tris, quads=None):
    fans = [faces[:, [0, n - 1, n]] for faces in face_lists(tris, quads)
            for n in range(2, faces.shape[1])]
    return np.vstack(fans)


def area_vectors(points, tris):
    """Each triangle's normal, as long as the triangle is large."""
    a, b, c = points[tris.T]
    return np.cross(b - a, c - a) / 2


def volume(points, tris, quads=None):
    """Positive if the faces point outward."""
    tris = triangulate(tris, quads)
    return np.sum(points[tris[:, 0]] * area_vectors(points, tris)) / 3


def weld(points, tris, quads=None):
    """The same mesh with one vertex for each position."""
    points, index = np.unique(points, axis=0, return_inverse=True)
    return points, *(None if faces is None else index.ravel()[faces] for faces in (tris, quads))


def ball(sign=1):
    """The solution sign * (|x| - 1)."""
    return make_solution(np.zeros((1, 3)), sign * np.array([1.0, -1.0]), degree=0)


def linear(gradient):
    """The solution gradient . x."""
    return make_solution(np.zeros((1, 3)), np.array([0.0, 0.0, *gradient]))


def isosurf(solution, **changes):
    """`Korvane.isosurf` with defaults that suit the unit sphere."""
    defaults = dict(
        evalws=None, resolution=0.1, threshold=0, normals=0, invert=0, cap=K.ISOSURF_OPEN,
        mesh=K.ISOSURF_OPTIMAL, face=K.ISOSURF_TRI_ONLY, accuracy=-1, smooth=0, min=[-1.5] * 3,
        max=[1.5] * 3, fit=7, orient=None, transformbbox=1, seedlimit=1, seeds=[[-0.5, -0.6, -0.6]],
        feedback=None)
    return K.isosurf(solution, **defaults | changes)
