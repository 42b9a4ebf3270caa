"""Measures a mesh in rings about its long axis, with `_Radiform`."""

import collections
import dataclasses
import itertools

import _Radiform as R
import numpy as np


@dataclasses.dataclass
class Slices:
    """Where the rings lie: across the axis from `start` along the unit vector `along`, at
    `distances` from it, with angles in degrees from `zero` towards `towards`."""
    start: np.ndarray
    along: np.ndarray
    zero: np.ndarray
    towards: np.ndarray
    spacing: float
    distances: np.ndarray
    angles: np.ndarray


def vector_block(vector):
    block = R.new_array(3)
    for i, value in enumerate(vector):
        R.darray_set(block, i, value)
    return block


def filled(setter, block, values, *columns):
    """Sets each element of `values` (rows by columns) into the block: `setter(block, row,
    *columns, column, value)` for each, called from C by `map`, where a loop in Python would
    take five times as long."""
    rows, width = values.shape
    count = rows * width
    arguments = [itertools.repeat(block, count), np.repeat(np.arange(rows), width).tolist()]
    arguments += [itertools.repeat(value, count) for value in columns]
    arguments += [np.tile(np.arange(width), rows).tolist(), values.ravel().tolist()]
    collections.deque(map(setter, *arguments), maxlen=0)


def mesh_handle(points, tris):
    vertices, faces = R.new_array_2d(len(points)), R.new_iarray_2d(len(tris), 3)
    filled(R.darray_set_2d, vertices, np.asarray(points, float))
    filled(R.iarray_set_2d, faces, np.asarray(tris), 3)
    tolerance = np.ptp(points, axis=0).max()  # a slice of a closed mesh has no gaps to look for
    return R.createMesh(vertices, len(points), faces, len(tris), tolerance)


def measure_rings(points, tris, count=21, angle_step=3):
    """Returns the radii (rings, angles), the points (rings, angles, 3) that they reach, and
    the Slices that say where they lie.

    The rings stop at the first gap in the mesh.
    """
    centre = points.mean(axis=0)
    along, u, v = np.linalg.svd(points - centre, full_matrices=False)[2]
    heights = (points - centre) @ along
    margin = 0.05 * np.ptp(heights)
    start, end = (centre + h * along for h in (heights.min() + margin, heights.max() - margin))
    spacing = np.linalg.norm(end - start) / (count - 1) * (1 - 1e-9)

    # Each end of the axis is given as the crossing of two lines, along u and along v.
    axis = R.createAxis(*map(vector_block, (u, v, start - u, start - v, end - u, end - v)))
    job = R.createAaopObject(axis, angle_step, spacing, mesh_handle(points, tris))
    R.processAaopObject(job)
    block = R.getRadii(job)
    radii = np.reshape([R.darray_get(block, i) for i in range(R.getnradii(job))], (count, -1))
    R.deleteAaopObject(job)
    radii = radii[radii.any(axis=1)]

    degrees = angle_step * np.arange(radii.shape[1])
    angles = np.radians(degrees)[:, None]
    distances = spacing * np.arange(len(radii))
    centres = start + distances[:, None, None] * along
    rings = centres + radii[..., None] * (np.cos(angles) * v + np.sin(angles) * u)
    return radii, rings, Slices(start, along, v, u, spacing, distances, degrees)
