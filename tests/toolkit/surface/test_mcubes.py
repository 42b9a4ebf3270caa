import itertools

import Korvane as K
import numpy as np
import pytest
from toolkit.surface.meshes import (area_vectors, euler_number, is_closed, triangulate, volume,
                                    weld)


def mcubes(values, threshold=0, flip=0, cap=0, keep_quads=1, low=(0, 0, 0), spacing=(1, 1, 1),
           feedback=None):
    high = np.add(low, np.multiply(spacing, np.subtract(values.shape[::-1], 1)))
    grid = {"value": values, "min": low, "max": high, "spacing": spacing}
    return K.mcubes(grid, threshold, flip, cap, keep_quads, feedback)


def nodes(shape, low, spacing):
    """Positions by [z, y, x]."""
    return np.moveaxis(np.indices(shape)[::-1], 0, -1) * spacing + low


def test_every_case_closes_up():
    values = np.ones((4, 4, 3 * 256 + 1))
    for case, signs in enumerate(itertools.product([1, -1], repeat=8)):
        values[1:3, 1:3, 3 * case + 1:3 * case + 3] = np.reshape(signs, (2, 2, 2))
    points, _, tris, quads = mcubes(values)
    assert is_closed(tris, quads) and volume(points, tris, quads) > 0


@pytest.mark.parametrize("keep_quads", [0, 1])
def test_capped_noise_is_closed(keep_quads):
    values = np.random.default_rng(0).normal(size=(17, 13, 19))
    for cap, sign in [(K.ISOSURF_CLOSE_PLUS, 1), (K.ISOSURF_CLOSE_MINUS, -1)]:
        points, _, *faces = mcubes(values, cap=cap, keep_quads=keep_quads)
        assert (faces[1] is None) == (not keep_quads)
        assert is_closed(*weld(points, *faces)[1:])
        # Under half, since the enclosed corners are the ones that are kept apart.
        assert 0.35 < sign * volume(points, *faces) / (16 * 12 * 18) < 0.5


def test_a_linear_field_is_exact_and_its_caps_are_flat():
    box = dict(low=(-1, 2, 0.5), spacing=(0.3, 0.2, 0.25))
    gradient = np.array([2, -3, 6]) / 7
    values = nodes((6, 7, 8), **box) @ gradient
    points, normals, *faces = mcubes(values, threshold=-0.11, **box)
    np.testing.assert_allclose(points @ gradient, -0.11, atol=1e-12)
    assert np.allclose(normals, gradient, rtol=0, atol=1e-12)

    points, normals, *faces = mcubes(values, threshold=-0.11, cap=2, **box)
    tris = triangulate(*faces)
    areas = area_vectors(points, tris)
    assert np.allclose(normals[tris], (areas / np.linalg.norm(areas, axis=1)[:, None])[:, None])


def test_a_sphere():
    box = dict(low=(-1.1, -1.1, -1.1), spacing=(0.05, 0.04, 0.03))
    values = np.square(nodes((74, 56, 45), **box)).sum(axis=-1)
    points, normals, tris, _ = mcubes(values, threshold=1.00007, keep_quads=0, **box)
    assert is_closed(tris) and euler_number(points, tris) == 2
    assert volume(points, tris) == pytest.approx(4 / 3 * np.pi, rel=0.005)
    np.testing.assert_allclose(normals, points, atol=1e-3)


def test_cap_one_is_cap_two_on_the_negated_grid():
    values = np.random.default_rng(1).integers(-2, 3, (5, 6, 7)).astype(float)
    for ours, theirs in zip(mcubes(values, 1, flip=0, cap=1), mcubes(-values, -1, flip=1, cap=2)):
        np.testing.assert_array_equal(ours, theirs)
    np.testing.assert_array_equal(mcubes(values, 1, flip=1)[3], mcubes(values, 1)[3][:, ::-1])


def test_edges_share_a_vertex_on_their_node():
    values = nodes((5, 5, 5), 0, 1).sum(axis=-1).astype(float)
    points, _, tris, quads = mcubes(values, threshold=5)
    assert quads is None
    assert len(points) == len(np.unique(points, axis=0)) == (values == 5).sum()
    assert (area_vectors(points, tris) == 0.5).all()


@pytest.mark.parametrize("shape, message", [
    ((4, 3, 3), "No isosurface found"), ((3, 5, 5), "MCubes failed"), ((5, 2, 5), "MCubes failed"),
    ((5, 5, 1), "MCubes failed"), ((0, 0, 0), "MCubes failed")])
def test_errors(shape, message):
    with pytest.raises(K.Error, match=message):
        mcubes(np.ones(shape))


def test_abort():
    feedback = K.Feedback(0, None)
    feedback.abort = 1
    with pytest.raises(K.Abort):
        mcubes(np.ones((4, 4, 4)), feedback=feedback)
