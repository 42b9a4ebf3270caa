"""Checking, splitting, measuring and trimming meshes, and distances between point sets."""

import Korvane as K
import numpy as np
import pytest
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import connected_components
from scipy.spatial.distance import cdist
from toolkit.surface.meshes import directed_edges, open_edges, triangulate

POINTS = np.random.default_rng(0).random((12, 3))
TETRAHEDRON = [[0, 2, 1], [0, 1, 3], [1, 2, 3], [0, 3, 2]]
FIN = [[0, 1, 2], [1, 0, 3], [1, 0, 4]]
CORNERS = np.array([[x, y, z] for z in (0, 1) for y in (0, 1) for x in (0, 1)], float)
CUBE = np.array([[0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2],
                 [1, 3, 7, 5]])


def listening(level=5):
    lines = []
    return lines, K.Feedback(level, lambda _, text: lines.append(text))


def listed(array):
    return [] if array is None else array.tolist()


def sheet(side, wrap=False):
    """A square of quads, or a torus."""
    index = np.pad(np.arange(side**2).reshape(side, side), (0, int(wrap)), mode="wrap")
    quads = np.stack([index[:-1, :-1], index[1:, :-1], index[1:, 1:], index[:-1, 1:]], axis=-1)
    points = np.column_stack([*np.divmod(np.arange(side**2), side), np.zeros(side**2)])
    return points, quads.reshape(-1, 4)


def reversed_where(flags, faces):
    return np.where(np.asarray(flags, bool)[:, None], faces[:, ::-1], faces)


def true_parts(tris, quads):
    """The component of each face, in the graph of faces and their edges."""
    edges = np.unique(np.sort(directed_edges(tris, quads), axis=1), axis=0, return_inverse=True)[1]
    faces = np.repeat(np.arange(len(tris) + len(quads)), [3] * len(tris) + [4] * len(quads))
    incidence = coo_matrix((np.ones(len(faces)), (faces, edges.ravel())))
    return connected_components(incidence @ incidence.T)[1]


@pytest.mark.parametrize("share", [1, 0.9, 0.5])
def test_parts_and_flips_of_a_shuffled_mixed_mesh(share):
    generator = np.random.default_rng(2)
    points, quads = sheet(24, wrap=True)
    quads = generator.permutation(quads)[:int(share * len(quads))]
    tris, quads = generator.permutation(triangulate(None, quads[::2])), quads[1::2]
    tris, quads = (reversed_where(generator.random(len(f)) < 0.6, f) for f in (tris, quads))

    found = K.check_mesh(points, tris, quads, 1, None)
    labels = np.r_[found["triparts"], found["quadparts"]]
    np.testing.assert_array_equal(labels, true_parts(tris, quads) + 1)
    assert found["unusedvertices"] == len(points) - len({*tris.flat, *quads.flat})
    mended = reversed_where(found["fliptris"], tris), reversed_where(found["flipquads"], quads)
    assert found["properties"] == K.MESH_MANIFOLD + K.MESH_CLOSED * (len(open_edges(*mended)) == 0)

    flips = np.r_[found["fliptris"], found["flipquads"]]
    parts = K.extract_mesh_parts(points, -points, tris, quads, K.NON_MANIFOLD_JOIN, None, None,
                                 None)
    assert found["numparts"] == len(parts) == labels.max()
    for label, (size, properties, part) in enumerate(
            zip(found["partsizes"], found["partproperties"], parts), start=1):
        own = tris[found["triparts"] == label], quads[found["quadparts"] == label]
        assert size.tolist() == [label, sum(map(len, own)), *map(len, own)]
        assert flips[labels == label].mean() <= 0.5
        assert bool(properties & K.MESH_CONSISTENT) != flips[labels == label].any()
        first_use = list(dict.fromkeys([*own[0].flat, *own[1].flat]))
        np.testing.assert_array_equal(part[:2], [points[first_use], -points[first_use]])
        for faces, copy in zip(own, part[2:]):
            assert faces.tolist() == ([] if copy is None else np.take(first_use, copy).tolist())


@pytest.mark.parametrize("tris, quads, properties, labels, flips, sizes", [
    (TETRAHEDRON, None, 7, [1] * 4, [0] * 4, [[1, 4, 4, 0]]),
    (None, CUBE, 7, [1] * 6, [0] * 6, [[1, 6, 0, 6]]),
    ([[1, 2, 0], *TETRAHEDRON[1:]], None, 6, [1] * 4, [1, 0, 0, 0], [[1, 4, 4, 0]]),
    ([[0, 1, 2]], [[0, 1, 3, 4]], 2, [1, 1], [0, 1], [[1, 2, 1, 1]]),
    (FIN, None, 1, [1, 1, -1], [0] * 3, [[1, 3, 3, 0]]),
    # Back to back, so that one neighbour is met twice.
    ([[0, 1, 2], [2, 1, 0]], None, 1, [1, -1], [0, 0], [[1, 2, 2, 0]]),
    # The odd face is of another kind than its part.
    (FIN[:2], [[1, 0, 4, 5]], 1, [1, 1, -1], [0] * 3, [[1, 3, 2, 1]]),
    ([[7, 7, 8]], [[0, 1, 2, 3]], 1, [-1, 1], [0, 0], [[1, 2, 1, 1]]),
    # The odd face has no part.
    ([[0, 1, 2], [7, 7, 8]], None, 1, [1, -2], [0, 0], [[1, 1, 1, 0], [2, 1, 1, 0]]),
    ([[7, 7, 7]], None, 5, [-1], [0], [[1, 1, 1, 0]]),
])
def test_small_meshes(tris, quads, properties, labels, flips, sizes):
    lines, feedback = listening()
    found = K.check_mesh(POINTS, tris, quads, 0, feedback)
    assert (found["properties"], found["partproperties"]) == (properties, None)
    assert listed(found["triparts"]) + listed(found["quadparts"]) == labels
    assert listed(found["fliptris"]) + listed(found["flipquads"]) == flips
    assert found["partsizes"].tolist() == sizes
    assert f"Mesh has {max(0, *labels)} connected part(s)" in lines
    parts = K.extract_mesh_parts(POINTS, None, tris, quads, K.NON_MANIFOLD_JOIN, None, None, None)
    assert len(parts) == len(sizes)


def test_a_one_sided_strip_is_not_manifold():
    strip = [[0, 1, 3, 2], [2, 3, 5, 4], [4, 5, 7, 6], [6, 7, 0, 1]]
    found = K.check_mesh(POINTS, None, strip, 0, None)
    assert not found["properties"] & K.MESH_MANIFOLD and sorted(found["quadparts"]) == [-1, 1, 1, 1]


def test_whatever_the_faces_those_accepted_can_be_wound_consistently():
    generator = np.random.default_rng(0)
    for _ in range(300):
        vertices = generator.integers(4, 13)
        tris, quads = (generator.integers(0, vertices, (generator.integers(1, 15), corners))
                       for corners in (3, 4))
        tris[0] = 0, 1, 2
        found = K.check_mesh(POINTS, tris, quads, 1, None)
        assert found["partsizes"][:, 1].sum() == len(tris) + len(quads)
        tris = reversed_where(found["fliptris"], tris)[found["triparts"] > 0]
        quads = reversed_where(found["flipquads"], quads)[found["quadparts"] > 0]
        assert (len(open_edges(tris, quads)) == 0) == bool(found["properties"] & K.MESH_CLOSED)


def test_crowded_edges_and_vertices_take_linear_time():
    n = 100_000
    rim = np.random.default_rng(0).permutation(n) + 1
    fan = np.column_stack([0 * rim, rim, rim % n + 1])
    assert K.check_mesh(np.zeros((n + 1, 3)), fan, None, 0, None)["properties"] == 3
    pile = np.tile([0, 1, 2], (n, 1))
    assert K.check_mesh(POINTS, pile, None, 0, None)["triparts"].tolist() == [1] + [-1] * (n - 1)


def test_transcript():
    lines, feedback = listening()
    K.check_mesh(POINTS, FIN, None, 0, feedback)
    assert lines[1:-2] == [
        "Checking mesh", "Edge     0 -->     2 of face     0 is open",
        "Edge     0 -->     1 of face     2 conflicts with face 1", "Mesh has 1 connected part(s)",
        "Mesh has 8 unused vertices", "Mesh is consistent", "Mesh is not manifold", "Mesh is open",
        "Part  1:     3 faces", "Finished checking mesh"]


@pytest.mark.parametrize("mode, labels, faces", [
    (K.NON_MANIFOLD_KEEP, None, [1, 2]),
    (K.NON_MANIFOLD_DISCARD, None, [2]),
    (K.NON_MANIFOLD_JOIN, None, [3]),
    (K.NON_MANIFOLD_JOIN, [9, 4, -9], [1, 2]),
    (K.NON_MANIFOLD_DISCARD, [-1, -2, -2**31], []),
])
def test_extraction_modes(mode, labels, faces):
    parts = K.extract_mesh_parts(POINTS, None, FIN, None, mode, labels, None, None)
    assert [(normals, len(tris), quads) for _, normals, tris, quads in parts] == [
        (None, count, None) for count in faces]


@pytest.mark.parametrize("normals, triparts, quadparts, error, message", [
    (POINTS[1:], None, None, ValueError, "'location' and 'gradient'"),
    (None, [1], None, ValueError, "'triparts' and 'tri'"),
    (None, None, [1], ValueError, "'quadparts' and 'quads'"),
    (None, [1, 1, -5], None, K.Error, "invalid function call arguments"),
    (None, [1, 1, -2**31], None, K.Error, "invalid function call arguments"),
])
def test_extraction_refusals(normals, triparts, quadparts, error, message):
    with pytest.raises(error, match=message):
        K.extract_mesh_parts(POINTS, normals, FIN, None, K.NON_MANIFOLD_JOIN, triparts, quadparts,
                             listening()[1])


@pytest.mark.parametrize("index", [-1, 12])
@pytest.mark.parametrize("call", [
    lambda *mesh: K.check_mesh(*mesh, 1, None),
    lambda points, *faces: K.extract_mesh_parts(points, None, *faces, 0, [1], None, None),
    lambda *mesh: K.normals_from_mesh(*mesh, None),
    lambda *mesh: K.trimmeshedges(*mesh, POINTS, 1, None),
    K.mesh_area_and_volume,
])
def test_indices_out_of_range_are_refused(call, index):
    with pytest.raises(K.Error):
        call(POINTS, [[0, 1, index]], None)


@pytest.mark.parametrize("tris, quads, expected", [
    (None, CUBE, (6, 1)), (triangulate(None, CUBE)[:, ::-1], None, (6, -1)),
    (triangulate(None, CUBE[:3]), CUBE[3:], (6, 1)), (None, CUBE[1:], (5, 0)), (None, None, (0, 0)),
])
def test_area_and_volume(tris, quads, expected):
    turn = np.linalg.qr(POINTS[:3])[0]
    points = CORNERS @ (turn * np.linalg.det(turn)) + 1000
    assert K.mesh_area_and_volume(points, tris, quads) == pytest.approx(expected, abs=1e-11)


@pytest.mark.parametrize("scale", [1e-150, 1e-100, 1e100, 1e150, 2.0**-1000])
def test_area_volume_and_normals_at_any_scale(scale):
    points = CORNERS * scale
    with np.errstate(over="ignore"):
        expected = 6 * scale**2, np.float64(scale) ** 3  # a volume beyond the range is infinite
    assert K.mesh_area_and_volume(points, None, CUBE) == pytest.approx(expected, rel=1e-12)
    normals = K.normals_from_mesh(points, None, CUBE, None)
    np.testing.assert_allclose(normals, (2 * CORNERS - 1) / np.sqrt(3), rtol=1e-12)


def test_vertex_normals_weigh_faces_alike():
    points = np.vstack([CORNERS * [1, 2, 5], np.outer([7, 8, 9], [1, 1, 1])])
    lines, feedback = listening(2)
    normals = K.normals_from_mesh(points, [[8, 9, 10]], [*CUBE, [8, 8, 8, 8]], feedback)
    np.testing.assert_allclose(normals[:8], (2 * CORNERS - 1) / np.sqrt(3))
    assert not normals[8:].any()
    assert lines[1:-1] == ["Mesh is not manifold", "Mesh has 1 zero area faces"]
    assert K.normals_from_mesh(CORNERS[:3], [[0, 1, 2]], None, None).tolist() == [[0, 0, 1]] * 3


def test_erosion_proceeds_from_the_boundary_only():
    points, quads = sheet(10)
    tris, quads = triangulate(None, quads[:18]), quads[18:]
    covered = (points[:, 0] < 6) & np.any(points != [3, 4, 0], axis=1)
    keep = K.trimmeshedges(points, tris, quads, points[covered], 1, None)
    np.testing.assert_array_equal(keep, points[:, 0] < 6)

    assert K.trimmeshedges(CORNERS, None, CUBE, POINTS[:0], 1, None) is None
    assert not K.trimmeshedges(CORNERS, None, CUBE[1:], POINTS[:0], 1, None).any()
    collapsed = [[0, 1, 1, 2]]
    assert K.trimmeshedges(POINTS[:4], None, collapsed, POINTS, 1, None).tolist() == [1, 1, 1, 0]
    for tris in FIN, [[0, 1, 2], [2, 1, 0]], [[0, 0, 1]]:
        with pytest.raises(K.Error):
            K.trimmeshedges(POINTS, tris, None, POINTS, 1, None)


@pytest.mark.parametrize("dim, trim, distances_to", [(2, K.trim2, K.disttopoints2),
                                                     (3, K.trim3, K.disttopoints3)])
@pytest.mark.parametrize("extent", [[1, 1, 1], [1, 0, 1], [0, 0, 0]])
def test_trimming_and_distances_match_brute_force(dim, trim, distances_to, extent):
    points, others = np.random.default_rng(dim).normal(size=(2, 700, dim))
    others *= extent[:dim]
    expected = cdist(points, others).min(1)
    points[:2, 1], expected[:2] = (np.nan, np.inf), np.nan
    np.testing.assert_allclose(distances_to(points, others, None), expected, rtol=1e-12)
    np.testing.assert_array_equal(trim(points, others, 0.3, None), expected < 0.3)
    assert trim(points[2:], others, 100, None) is None


# The far point's square overflows at the points' own scale, but for 1e100.
@pytest.mark.parametrize("scale, far", [
    (1, 1e160), (1e200, 1e100), (1e-200, 1e160), (1e-310, 1e160), (2.0**1000, 10)])
def test_trimming_and_distances_at_any_scale(scale, far):
    points, others = np.random.default_rng(0).normal(size=(2, 300, 3))
    points[0] = far
    expected = cdist(points, others).min(1)
    expected[0] = far * np.linalg.norm(1 - others / far, axis=1).min()
    np.testing.assert_allclose(K.disttopoints3(points * scale, others * scale, None),
                               expected * scale, rtol=1e-12 if scale > 1e-300 else 1e-9)
    np.testing.assert_array_equal(K.trim3(points * scale, others * scale, 0.3 * scale, None),
                                  expected < 0.3)
    np.testing.assert_array_equal(
        K.trimmeshedges(points * scale, [[0, 1, 2]], None, others * scale, 0.3 * scale, None),
        np.arange(300) < 3 if (expected[:3] < 0.3).all() else np.zeros(300))


def test_repeated_and_plentiful_trim_points_take_linear_time():
    around = np.random.default_rng(0).normal(size=(150_000, 3))
    around /= np.linalg.norm(around, axis=1, keepdims=True)
    assert K.trim3(around / 1000, around, 2, None) is None
    # Scanners record missed returns as the origin.
    scan = np.vstack([around[:1000], 0 * around])
    np.testing.assert_allclose(K.disttopoints3(around / 4, scan, None), 0.25)


def test_limits_of_trimming():
    assert K.trim2([[3, 4], [3, 3.99]], [[0, 0]], 5, None).tolist() == [0, 1]
    assert not K.trim3(POINTS, POINTS[:0], 1, None).any()
    assert K.disttopoints3(POINTS[:0], POINTS, None).shape == (0,)
    for call, message in [(lambda f: K.trim3(POINTS, POINTS, 0, f), "must be positive"),
                          (lambda f: K.trim2([[0, 0]], [[0, np.nan]], 1, f), "must be finite"),
                          (lambda f: K.disttopoints3(POINTS, POINTS[:0], f), "Trim .* is empty")]:
        with pytest.raises(K.Error, match=message):
            call(listening()[1])


def test_uniquemesh_names_the_original_of_each_duplicate():
    assert K.uniquemesh(POINTS, 0, 0, None) is None
    assert K.uniquemesh(POINTS[[0, 1, 2, 2, 0, 3, 1]], 0, 0, None).tolist() == [0, 0, 0, 2, 0, 0, 1]
