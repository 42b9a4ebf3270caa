import Korvane as K
import numpy as np
import pytest

UNIQUE = {2: K.unique2, 3: K.unique3}


def greedy_keep(points, distance):
    keep = np.ones(len(points), int)
    for i, point in enumerate(points):
        if keep[i]:
            later = points[i + 1:]
            keep[i + 1:][((later >= point - distance) & (later < point + distance)).all(1)] = 0
    return keep


@pytest.mark.parametrize("dim", [2, 3])
@pytest.mark.parametrize("distance, relative", [(0.3, 0), (0.5, 0), (0.02, 1)])
def test_flags_match_a_greedy_search(dim, distance, relative):
    points = np.random.default_rng(dim).integers(0, 40, (1500, dim)) / 4
    reach = distance * np.ptp(points, axis=0).max() if relative else distance
    keep = UNIQUE[dim](points, distance, relative, None)
    assert keep.dtype == np.int32
    np.testing.assert_array_equal(keep, greedy_keep(points, reach))


@pytest.mark.parametrize("offset", [0, 5e6])
def test_the_default_distance_finds_exact_repeats_anywhere(offset):
    points = np.random.default_rng(0).random((300, 3)) + offset
    assert K.unique3(points, 0, 0, None) is None
    keep = K.unique3(np.vstack([points, points[::3]]), 0, 0, None)
    np.testing.assert_array_equal(keep, np.arange(400) < 300)


def test_a_relative_distance_may_underflow():
    assert list(K.unique3(np.eye(3)[[0, 1, 2, 1]] * 1e-30, 1e-300, 1, None)) == [1, 1, 1, 0]


@pytest.mark.parametrize("distance", [0, 1e-3])
def test_a_heap_of_identical_points(distance):
    assert K.unique3(np.ones((100_000, 3)), distance, 0, None).sum() == 1


@pytest.mark.parametrize("spoiler", [np.nan, np.inf])
def test_non_finite_points_are_refused(spoiler):
    with pytest.raises(K.Error, match="Point locations must be finite"):
        K.unique2([[0, 0], [1, 1], [spoiler, 2]], 0, 0, None)
