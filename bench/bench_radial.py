#!/usr/bin/python3
"""Radial slicing of a long tube, and the cost of filling the raw arrays."""

import _Radiform as R
import numpy as np
from harness import best_time, report

SLICES = 200


def tube(around, rings):
    angles, heights = np.meshgrid(np.arange(around) * 2 * np.pi / around,
                                  np.linspace(-1, SLICES, rings + 1))
    vertices = np.c_[20 * np.cos(angles).ravel(), 30 * np.sin(angles).ravel(), heights.ravel()]
    a = np.arange(around * rings)
    b = a - a % around + (a + 1) % around
    return vertices, np.c_[a, b, b + around, a, b + around, a + around].reshape(-1, 3)


def doubles(rows):
    block, set_element = R.new_array_2d(len(rows)), R.darray_set_2d
    for i, (x, y, z) in enumerate(rows):
        set_element(block, i, 0, x)
        set_element(block, i, 1, y)
        set_element(block, i, 2, z)
    return block


def slicing_time(vertices, triangles):
    corners = R.new_iarray(triangles.size)
    for i, index in enumerate(triangles.ravel().tolist()):
        R.iarray_set_2d(corners, i, 1, 0, index)
    mesh = R.createMesh(doubles(vertices.tolist()), len(vertices), corners, len(triangles), 1)
    top = SLICES - 0.5
    axis = R.createAxis(*(doubles([vector]) for vector in [
        (1, 0, 0), (0, 1, 0), (-1, 0, 0), (0, -1, 0), (-1, 0, top), (0, -1, top)]))
    obj = R.createAaopObject(axis, 1, 1, mesh)
    assert (R.processAaopObject(obj), R.getnslices(obj)) == (1, SLICES)
    return best_time(lambda: R.processAaopObject(obj))


def classify(vertices, triangles):
    """Finds the triangles that each plane cuts, and no more."""
    first, second, third = np.ascontiguousarray(triangles.T)
    heights = vertices @ np.array([0.0, 0.0, 1.0])
    for height in range(SLICES):
        above = heights > height
        side = above[first]
        np.flatnonzero((side != above[second]) | (side != above[third]))


def main():
    large, small = tube(1000, 500), tube(316, 158)
    large_time = slicing_time(*large)
    report("200 slices of 1,000,000 triangles", large_time, "s")
    report("  against NumPy classifying the triangles",
           large_time / best_time(lambda: classify(*large)), at_most=1, promise="radial")
    report("  against 100,000 triangles", large_time / slicing_time(*small), at_most=12,
           promise="in step")
    rows = large[0].tolist()
    report("darray_set_2d per element, loop included",
           best_time(lambda: doubles(rows)) / large[0].size * 1e9, "ns")


if __name__ == "__main__":
    main()
