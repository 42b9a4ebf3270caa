"""Outliers, normals and off-surface points."""

import Korvane as K
import numpy as np
import pytest
from scipy.spatial import cKDTree
from scipy.spatial.distance import cdist


def sphere(n, seed=0):
    points = np.random.default_rng(seed).normal(size=(n, 3))
    return points / np.linalg.norm(points, axis=1, keepdims=True)


def plane(side=20, height=0.0):
    return np.column_stack([*np.divmod(np.arange(side**2), side), np.full(side**2, height)])


def like(points, vector):
    return np.broadcast_to(vector, points.shape)


def density(points, normals, shortest=0, longest=0.1, one_sided=0, values=0, increase=2, cone=20,
            grid=0, reach=0.1, feedback=None):
    return K.density_from_normals(points, normals, shortest, longest, one_sided, values, increase,
                                  cone, grid, reach, feedback)


def flattest_plane(points, i, radius):
    """The plane factor, normal and distance of point i, by a full sort and NumPy's SVD."""
    distances = np.linalg.norm(points - points[i], axis=1)
    order = np.argsort(distances)
    fits = []
    for size in [np.sum(distances <= radius)] if radius else [10, 30, 100, 300]:
        patch = points[order[:size]]
        _, s, axes = np.linalg.svd(patch - patch.mean(0), full_matrices=False)
        fits.append(((s[1:] @ s[1:]) / (np.linalg.norm(s) * s[2]), axes[2],
                     abs((points[i] - patch.mean(0)) @ axes[2])))
    return max(fits, key=lambda fit: fit[0])


@pytest.mark.parametrize("radius", [0, 0.3])
def test_planes_match_a_brute_force_fit(radius):
    # Uneven density and noise, so that every neighbourhood size wins somewhere.
    generator = np.random.default_rng(1)
    points = generator.random((3000, 3)) ** [3, 1, 1]
    points[:, 2] = 0.2 * points[:, 1] ** 2 + 0.05 * points[:, 2] * points[:, 1] ** 4
    up = like(points, [0, 0, 2])
    normals, accuracies = K.normals_from_signs(points, up, radius, 5, 1, 9, None)
    assert normals.any(1).mean() > 0.5
    for i in range(0, 3000, 10):
        factor, normal, distance = flattest_plane(points, i, radius)
        if factor < 5:
            assert not normals[i].any() and accuracies[i] == 9
        elif normals[i].any():
            np.testing.assert_allclose(normals[i], normal * np.sign(normal[2]), atol=1e-10)
            assert accuracies[i] == pytest.approx(distance, abs=1e-12)


def test_propagated_normals_point_outward():
    for seed in range(20):
        points = sphere(2000, seed)
        cosines = (K.normals_from_points(points + 7, None, 0, 2, 0, 0, None) * points).sum(1)
        assert np.mean(cosines != 0) > 0.97
        assert cosines[cosines != 0].min() > np.cos(np.radians(7))


@pytest.mark.parametrize("scale", [1e-60, 1e-155, 1e-300, 1e200])
@pytest.mark.parametrize("radius", [0, 0.3])
def test_normals_at_any_scale(scale, radius):
    points = sphere(2000)
    normals, accuracies = K.normals_from_points(points * scale, None, radius * scale, 2, 1, -1,
                                                None)
    cosines = (normals * points).sum(1)
    assert np.mean(cosines != 0) > 0.97 and cosines[cosines != 0].min() > np.cos(np.radians(7))
    assert (accuracies[cosines == 0] == -1).all()
    for i in np.flatnonzero(cosines)[::100]:
        factor, normal, distance = flattest_plane(points, i, radius)
        assert accuracies[i] == pytest.approx(distance * scale, rel=1e-6, abs=1e-12 * scale)


@pytest.mark.parametrize("axis", range(3))
def test_normals_of_an_axis_plane_are_exact(axis):
    points = np.roll(plane(height=0.1), axis + 1, axis=1)
    up = like(points, np.eye(3)[axis])
    for sign in 1, -1:
        normals = K.normals_from_signs(points, sign * up, -1, 2, 0, 0, None)
        np.testing.assert_allclose(normals, sign * up, atol=1e-15)
    normals = K.normals_from_points(points, None, 1.5, 2, 0, 0, None)
    np.testing.assert_allclose(normals * normals[0, axis], up, atol=1e-15)
    assert not K.normals_from_signs(points, np.roll(up, 1, axis=1), 0, 2, 0, 0, None).any()


def test_each_scan_faces_its_own_scanner():
    points = np.vstack([plane(10), plane(12, height=100)])
    normals = K.normals_from_scan(points, [[5, 5, 50], [0, 0, 0], [5, 5, 50]], [100, 0, 144],
                                  0, 2, 0, 0, None)
    np.testing.assert_allclose(normals[:, 2], np.repeat([1, -1], [100, 144]))


def test_given_normals_stay_and_unreached_points_get_the_default_accuracy():
    points = np.vstack([sphere(1000), np.zeros(3)])
    given = np.zeros_like(points)
    given[:50] = 2 * points[:50]
    lines = []
    normals, accuracies = K.normals_from_points(
        points, given, 0.4, 1.5, 1, 9, K.Feedback(5, lambda level, text: lines.append(text)))
    np.testing.assert_array_equal(normals[:50], given[:50])
    assert not given[50:].any(), "the argument was overwritten"
    assert (normals * points).sum(1)[:1000].min() > 0.99
    np.testing.assert_array_equal(accuracies == 9, np.isin(np.arange(1001), [*range(50), 1000]))
    assert "Normals Generated:       1000" in lines


def test_outliers_are_lone_points_and_small_clusters():
    line = np.outer([*range(10), 109], [1, 0, 0])
    keep, mean, deviation = K.remove_outliers(line, 2, 1, None)
    assert keep.tolist() == [1] * 10 + [0]
    assert (mean, deviation) == pytest.approx((10, np.sqrt(810)))

    points = np.vstack([sphere(500), 3 + sphere(3) / 100])
    distances = np.sort(cdist(points, points))
    limit = distances[:, 1].mean() + 3 * distances[:, 1].std()
    for size in 2, 3, 502:
        expected = np.diff(distances[:, :size + 1]).max(1) <= limit
        np.testing.assert_array_equal(K.remove_outliers(points, size, 3, None)[0], expected)


@pytest.mark.parametrize("scale, stray", [
    (1, 1e160), (1, 1e308), (1e-200, None), (1e200, None), (1e-300, 1e-200), (1e200, 1e300)])
def test_outliers_at_any_scale(scale, stray):
    """Judged in the units of the sphere, where the stray, if any, is the only point dropped."""
    unit = sphere(500)
    distances = np.sort(cdist(unit, unit), axis=1)
    nearest, points = distances[:, 1], unit * scale
    dropped = np.diff(distances[:, :5]).max(1) > nearest.mean() + 2 * nearest.std()
    if stray:
        far = stray / scale
        outer = far * np.linalg.norm(1 - unit / far, axis=1).min()
        nearest, points = np.r_[nearest, outer], np.vstack([points, np.full(3, stray)])
        dropped = np.arange(501) == 500
    keep, mean, deviation = K.remove_outliers(points, 4, 2.0, None)
    np.testing.assert_array_equal(keep == 0, dropped)
    top = nearest.max()
    expected = scale * top * np.mean(nearest / top), scale * top * np.std(nearest / top)
    assert (mean, deviation) == pytest.approx(expected, rel=1e-9)


@pytest.mark.parametrize("step, offset", [(0.1, 0), (0.7, 0), (0.013, 1e5), (0, 1)])
def test_evenly_spaced_points_have_no_outliers(step, offset):
    feedback = K.Feedback(0, None)
    feedback.abort = 1  # discarded
    keep, mean, deviation = K.remove_outliers(plane() * step + offset, 4, 0.5, feedback)
    assert keep is None and (mean, deviation) == pytest.approx((step, 0), abs=1e-10)


@pytest.mark.parametrize("scale", [1e-200, 1e200])
@pytest.mark.parametrize("values, grid", [(0, 0), (1, 0), (0, 500)])
def test_density_at_any_scale(scale, values, grid):
    surface = sphere(1000)
    points, distances, sources = density(surface * scale, surface, 0.01 * scale, 0.1 * scale,
                                         values=values, grid=grid)
    assert len(points) >= 3000
    np.testing.assert_allclose(points[:3000] / scale,
                               surface[sources[:3000]] * (1 + distances[:3000, None] / scale),
                               atol=1e-12)
    np.testing.assert_allclose(abs(distances[:3000]) / scale, np.repeat([0, 0.1], [1000, 2000]),
                               atol=1e-12)
    far = np.linalg.norm(points[3000:] / scale, axis=1) - 1
    np.testing.assert_allclose(distances[3000:] / scale, far, atol=0.02)


@pytest.mark.parametrize("values", [0, 1])
@pytest.mark.parametrize("one_sided, increase, count",
                         [(0, 3, 2000), (0, 0.5, 500), (1, 2, 1000), (1, 0.25, 250)])
def test_density_values_are_distances_from_a_sphere(values, one_sided, increase, count):
    surface = sphere(1000)
    points, distances, sources = density(surface, surface, one_sided=one_sided, values=values,
                                         increase=increase)
    assert len(points) == 1000 + count and sources.dtype == np.int32
    np.testing.assert_array_equal(sources[:1000], np.arange(1000))
    np.testing.assert_allclose(points, surface[sources] * (1 + distances[:, None]), atol=1e-12)
    np.testing.assert_allclose(abs(distances), np.repeat([0, 0.1], [1000, count]), atol=1e-12)
    outside = sources[distances > 0]
    assert len(outside) == (count if one_sided else count // 2)
    np.testing.assert_array_equal(outside, np.arange(0, 1000, 1000 // len(outside)))


def test_normals_are_shortened_between_close_sheets():
    surface = np.vstack([plane(5), plane(5, height=0.1)])
    normals = np.repeat([[0, 0, -3], [0, 0, 3]], 25, axis=0)
    points, distances, sources = density(surface, normals, longest=1)
    np.testing.assert_allclose(distances[50:], np.repeat([1, -0.0375], 50))
    np.testing.assert_array_equal(cKDTree(surface).query(points)[1], sources)

    lines = []
    feedback = K.Feedback(5, lambda level, text: lines.append(text))
    assert density(surface, normals, 0.05, 1, feedback=feedback)[1].tolist() == [0] * 50 + [1] * 50
    assert "50 normals shorter than 0.05 were removed." in lines


@pytest.mark.parametrize("values", [0, 1])
def test_points_without_a_usable_normal_make_no_others(values):
    surface = plane(6)
    normals = like(surface, [0.0, 0, 1]).copy()
    normals[[3, 20, 30], 2] = 0, np.nan, np.inf
    points, _, sources = density(surface, normals, values=values)
    assert np.isfinite(points).all() and set(sources[36:]) == set(range(36)) - {3, 20, 30}
    assert len(density(surface, 0 * surface, values=values)[0]) == 36


def test_spreading_offsets_over_a_large_set():
    surface = plane(270)
    sources = density(surface, like(surface, [0, 0, 1]), one_sided=1, increase=0.9)[2]
    assert set(np.diff(sources[len(surface):])) == {1, 2}


def test_grid_nodes_pass_the_cone_test():
    surface = sphere(500)
    points, distances, sources = density(surface, surface, increase=0, grid=1500, reach=0.15)
    low, high = surface.min(0), surface.max(0)
    nodes = np.stack(np.meshgrid(*np.linspace(low, high, 11).T, indexing="ij"), -1).reshape(-1, 3)
    apart, nearest = cKDTree(surface).query(nodes)
    along = ((nodes - surface[nearest]) * surface[nearest]).sum(1)
    passed = (apart <= 0.15 * np.linalg.norm(high - low)) & (abs(along) > apart * np.cos(np.pi / 9))
    np.testing.assert_allclose(points[500:], nodes[passed], atol=1e-12)
    np.testing.assert_allclose(distances[500:], along[passed], atol=1e-12)
    np.testing.assert_array_equal(sources[500:], nearest[passed])


@pytest.mark.parametrize("extent, nodes", [
    ([1, 1, 0], 121), ([1, 1, 1e-200], 121), ([1, 0, 0], 111), ([0, 0, 0], 0)])
def test_grid_over_a_flat_box(extent, nodes):
    surface = np.random.default_rng(0).random((200, 3)) * extent
    points = density(surface, like(surface, [1, 1, 1]), increase=0, cone=90, grid=111,
                     reach=0.5)[0]
    assert nodes - 2 <= len(points) - 200 <= nodes  # a line's end nodes lie on its end points


BALL = sphere(50)
SPOILT = np.vstack([BALL[1:], [0, np.nan, 0]])
REFUSALS = [
    (lambda f: K.normals_from_points(BALL, None, 0, 1, 0, 0, f), "MinPlaneFactor must be greater"),
    (lambda f: K.normals_from_points(BALL[:9], None, 0, 2, 0, 0, f), "Unable to find suitable"),
    (lambda f: K.normals_from_points(0 * BALL, None, 0, 2, 0, 0, f), "Unable to find suitable"),
    (lambda f: K.normals_from_points(SPOILT, None, 0, 2, 0, 0, f), "must be finite"),
    (lambda f: K.normals_from_signs(BALL[:2], BALL[:2], 0, 2, 0, 0, f), "Not enough points"),
    (lambda f: K.normals_from_scan(BALL, BALL[:2], [55, -5], 0, 2, 0, 0, f), "Scan structure"),
    (lambda f: K.remove_outliers(BALL, 50, 1, f), "Cluster size more than number"),
    (lambda f: K.remove_outliers(BALL, 2**31 - 1, 1, f), "Cluster size more than number"),
    (lambda f: K.remove_outliers(BALL, 0, 1, f), "Cluster size must be positive"),
    (lambda f: K.remove_outliers(SPOILT, 3, 1, f), "must be finite"),
    (lambda f: density(BALL[:0], BALL[:0], feedback=f), "is empty"),
    (lambda f: density(SPOILT, BALL, feedback=f), "must be finite"),
    (lambda f: density(BALL, BALL, increase=-1, feedback=f), "is -1.00, positive value expected"),
    (lambda f: density(BALL, BALL, increase=0.01, feedback=f), "points to add is zero"),
    (lambda f: density(BALL, BALL, cone=np.nan, feedback=f), "Cone angle"),
    (lambda f: density(BALL, BALL, cone=0, reach=0.6, feedback=f), r"grid points \(0.60\)"),
    (lambda f: density(BALL, BALL, longest=0, feedback=f), "length argument must be positive"),
    (lambda f: density(BALL, BALL, shortest=-1, feedback=f), "must not be negative"),
    (lambda f: density(BALL, BALL, shortest=0.1, feedback=f), "larger than Maximum"),
]


@pytest.mark.parametrize("call, message", REFUSALS)
def test_refusals(call, message):
    with pytest.raises(K.Error, match=message):
        call(K.Feedback(1, None))


@pytest.mark.parametrize("call", [
    lambda: K.normals_from_signs(BALL, BALL[1:], 0, 2, 0, 0, None),
    lambda: K.normals_from_points(BALL, BALL[1:], 0, 2, 0, 0, None),
    lambda: K.normals_from_scan(BALL, BALL[:2], [50], 0, 2, 0, 0, None),
    lambda: density(BALL, BALL[1:]),
])
def test_lengths_are_checked(call):
    with pytest.raises(ValueError, match="incorrect size|same length"):
        call()


@pytest.mark.parametrize("call", [
    lambda f: K.normals_from_points(BALL, None, 0, 2, 0, 0, f),
    lambda f: K.normals_from_signs(BALL, BALL, 0, 2, 0, 0, f),
    lambda f: K.remove_outliers(BALL, 3, 1, f),
    lambda f: density(BALL, BALL, feedback=f),
    lambda f: density(BALL, BALL, values=1, feedback=f),
    lambda f: K.trim3(BALL, BALL, 1, f),
    lambda f: K.disttopoints3(BALL, BALL, f),
    lambda f: K.trimmeshedges(BALL, [[0, 1, 2]], None, BALL, 1, f),
    lambda f: K.check_mesh(BALL, [[0, 1, 2]], None, 0, f),
])
def test_abort(call):
    feedback = K.Feedback(5, lambda level, text: setattr(feedback, "abort", 1))
    with pytest.raises(K.Abort):
        call(feedback)
