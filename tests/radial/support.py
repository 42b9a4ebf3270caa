"""Builds the radial module's handles from arrays."""

import _Radiform as R
import numpy as np


def doubles(values):
    values = np.ravel(values)
    block = R.new_array(len(values))
    for i, value in enumerate(values):
        R.darray_set(block, i, value)
    return block


def ints(values):
    values = np.ravel(values)
    block = R.new_iarray(len(values))
    for i, value in enumerate(values):
        R.iarray_set_2d(block, i, 1, 0, value)
    return block


def make_mesh(vertices, triangles, tolerance=10):
    return R.createMesh(doubles(vertices), len(vertices), ints(triangles), len(triangles),
                        tolerance)


def make_axis(length=10, frame=np.eye(3), start=np.zeros(3)):
    """An axis along the frame's z, with angle 0 along its y and 90 along its x."""
    x, y, z = frame
    end = start + length * z
    return R.createAxis(*map(doubles, (x, y, start - 5 * x, start - 2 * y, end - x, end + y)))
