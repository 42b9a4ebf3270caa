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


def euler_number(points, tris, quads=None):
    edges = np.unique(np.sort(directed_edges(tris, quads), axis=1), axis=0)
    return len(points) - len(edges) + sum(map(len, face_lists(tris, quads)))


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
