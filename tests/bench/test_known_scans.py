"""The benchmark's scans of known shapes and its measures, held against brute force."""

import pathlib
import sys

import numpy as np
import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench"))
import known_scans as known  # noqa: E402


def brute_distances(points, vertices, triangles):
    """Each point's distance from the mesh, over every triangle."""
    corners = vertices[triangles]
    return np.array([known.triangle_distances(np.repeat(p[None], len(corners), axis=0),
                                              corners[:, 0], corners[:, 1], corners[:, 2]).min()
                     for p in points])


def test_triangle_distances_are_the_least_over_a_dense_sample():
    rng = np.random.default_rng(0)
    a, b, c = rng.normal(size=(3, 50, 3))
    c[0] = a[0] + 2 * (b[0] - a[0])  # a degenerate triangle: a segment
    points = rng.normal(size=(50, 3)) * 2
    exact = known.triangle_distances(points, a, b, c)
    weights = rng.dirichlet([1, 1, 1], size=40_000)
    sampled = np.array([np.linalg.norm(weights @ np.stack([a[i], b[i], c[i]]) - points[i],
                                       axis=1).min() for i in range(50)])
    assert np.all(exact <= sampled + 1e-12)
    assert np.all(sampled - exact < 0.05)


@pytest.mark.parametrize("spread", [0.0, 0.03, 1.0])
def test_mesh_distances_agree_with_every_triangle(spread):
    """On a shape with thin legs, where the nearest samples may lie on a neighbouring face."""
    shape = known.animal(12)
    rng = np.random.default_rng(1)
    points, _, _ = known.sample_triangles(shape.vertices, shape.triangles, 200, rng)
    points += spread * rng.normal(size=points.shape)
    found = known.MeshDistance(shape.vertices, shape.triangles)(points)
    np.testing.assert_allclose(found, brute_distances(points, shape.vertices, shape.triangles),
                               atol=1e-12)


def outside_torus(points):
    return np.hypot(np.hypot(points[:, 0], points[:, 1]) - 1, points[:, 2]) > 0.35


def outside_plate(points):
    return (np.abs(points) > (0.6, 0.4, 0.02)).any(axis=1)


def farther_from_the_middle(points):  # a star-shaped body: outward is away from the middle
    return np.linalg.norm(points, axis=1)


@pytest.mark.parametrize("truth, outward", [
    (known.Torus(1, 0.35), lambda before, after: outside_torus(after).all()),
    (known.Box((0.6, 0.4, 0.02)), lambda before, after: outside_plate(after).all()),
    (known.animal(24), lambda before, after: np.mean(
        farther_from_the_middle(after) > farther_from_the_middle(before)) > 0.95),
    (known.animal(48, width=2.5, fin=True, relief=0.06), lambda before, after: np.mean(
        farther_from_the_middle(after) > farther_from_the_middle(before)) > 0.95),
    (known.Sphere(2), lambda before, after: (farther_from_the_middle(after) > 2).all()),
    (known.terrain(40), lambda before, after: (after[:, 2] > before[:, 2]).all()),
    (known.town(20), lambda before, after: (after[:, 2] > before[:, 2]).all()),
    (known.two_sheets(0.05, 4), lambda before, after: (after[:, 2] > before[:, 2]).all()),
], ids=["torus", "plate", "animal", "fin", "sphere", "terrain", "town", "sheets"])
def test_samples_lie_on_the_truth_with_their_normals_turned_out(truth, outward):
    rng = np.random.default_rng(2)
    points, normals = truth.sample(2000, rng)
    assert truth.distance(points).max() < 1e-9
    np.testing.assert_allclose(np.linalg.norm(normals, axis=1), 1)
    # A small step along the normal leaves the surface by that step, to the outside.
    step = 1e-3
    moved = points + step * normals
    assert np.median(np.abs(truth.distance(moved) - step)) < 1e-5
    assert outward(points, moved)


def test_cube_sphere_is_closed_and_turned_outward():
    vertices, triangles = known.cube_sphere(6)
    edges = np.sort(np.concatenate([triangles[:, [0, 1]], triangles[:, [1, 2]],
                                    triangles[:, [2, 0]]]), axis=1)
    assert set(np.unique(edges, axis=0, return_counts=True)[1]) == {2}
    a, b, c = (vertices[triangles[:, k]] for k in range(3))
    volume = np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6
    assert 0.95 * 4 / 3 * np.pi < volume < 4 / 3 * np.pi


def test_obj_normals_are_paired_through_the_faces(tmp_path):
    shape = known.animal(8)
    normals = shape.vertex_normals()
    path = tmp_path / "shape.obj"
    known.write_obj(path, shape.vertices, shape.triangles, normals, np.random.default_rng(3))
    listed = np.array([[float(w) for w in line.split()[1:]]
                       for line in path.read_text().splitlines() if line.startswith("vn ")])
    assert np.mean(np.einsum("ij,ij->i", listed, normals) > 0.99) < 0.1  # not in vertex order
    vertices, paired = known.read_obj_normals(path)
    np.testing.assert_allclose(vertices, shape.vertices, atol=1e-8)
    np.testing.assert_allclose(paired, normals, atol=1e-6)


def test_measures_of_a_mesh_against_its_scan_and_truth():
    sphere = known.TriangleMesh(*known.cube_sphere(16))
    rng = np.random.default_rng(4)
    points, _ = sphere.sample(50_000, rng)
    diagonal = np.linalg.norm(np.ptp(points, axis=0))

    same = known.measure(sphere.vertices, sphere.triangles, points, sphere)
    assert same.to_points_mean < 1e-12 and same.to_truth_p95 < 1e-12
    assert same.far_share == 0 and same.components == 1

    # Grown by 1%, and beside it a second sphere that no point supports.
    grown = sphere.vertices * 1.01
    far = sphere.vertices * 0.5 + (4, 0, 0)
    vertices = np.concatenate([grown, far])
    triangles = np.concatenate([sphere.triangles, sphere.triangles + len(grown)])
    figures = known.measure(vertices, triangles, points, sphere)
    grown_area = known.triangle_areas(grown, sphere.triangles).sum()
    far_area = known.triangle_areas(far, sphere.triangles).sum()
    assert figures.components == 2
    assert figures.far_share == pytest.approx(far_area / (grown_area + far_area), abs=0.01)
    assert figures.to_points_mean == pytest.approx(0.01 / diagonal, rel=0.05)
    unknown = known.measure(vertices, triangles, points)  # no truth: the rest stands
    assert np.isnan(unknown.to_truth_mean) and unknown.far_share == figures.far_share


def test_curve_distances_agree_with_the_circles_closed_form():
    rng = np.random.default_rng(6)
    points = rng.uniform(-1.5, 1.5, (2000, 3))
    circle = known.Curve(known.circle)
    exact = np.hypot(np.hypot(points[:, 0], points[:, 1]) - 1, points[:, 2])
    np.testing.assert_allclose(circle.distance(points), exact, atol=1e-8)
    samples, normals = circle.sample(500, rng)
    assert normals is None and circle.distance(samples).max() < 1e-8


def test_town_has_a_ground_and_a_roof_per_house_and_no_ground_under_them():
    town = known.town(40)
    assert known.component_count(town.vertices, town.triangles) == 1 + len(known.HOUSES)
    x0, x1, y0, y1, eaves, ridge = known.HOUSES[0]
    seen, _ = town.sample(20_000, np.random.default_rng(7))
    under = seen[(seen[:, 0] > x0) & (seen[:, 0] < x1) & (seen[:, 1] > y0) & (seen[:, 1] < y1)]
    assert len(under) and under[:, 2].min() > eaves - 0.1


def test_made_scans_keep_their_surface_points_apart_from_outliers_and_strays():
    sphere = known.Sphere()
    scan = known.make_scan("", sphere, 26_000, normals="right", sparser=13, outliers=0.02,
                           strays=(1e3, 1e6))
    surface = scan.surface_points
    assert np.abs(np.linalg.norm(surface, axis=1) - 1).max() < 1e-12
    halves = np.count_nonzero(surface[:, 0] >= 0), np.count_nonzero(surface[:, 0] < 0)
    assert halves[0] / halves[1] == pytest.approx(13, rel=0.1)
    extra = scan.points[len(surface):]
    assert len(extra) == 520 + 2 and scan.normals.shape == scan.points.shape
    assert np.all(np.abs(extra[:-2]) <= 1)  # outliers in the box
    np.testing.assert_allclose(np.linalg.norm(extra[-2:], axis=1), [1e3, 1e6], rtol=1e-3)  # radii
    plain = known.make_scan("", sphere, 1000)
    assert plain.on_surface is None and len(plain.surface_points) == 1000


def test_public_files_are_made_into_text_of_points_and_normals(tmp_path):
    rng = np.random.default_rng(8)
    rows = rng.normal(size=(5, 6))
    header = ("ply\nformat binary_little_endian 1.0\ncomment x\nelement vertex 5\n"
              + "".join(f"property double {name}\n" for name in ("x", "y", "z"))
              + "".join(f"property float {name}\n" for name in ("nx", "ny", "nz"))
              + "element face 0\nproperty list uchar int vertex_indices\nend_header\n")
    record = np.dtype([("p", "<f8", 3), ("n", "<f4", 3)])
    body = np.array([(row[:3], row[3:]) for row in rows], record).tobytes()
    (tmp_path / "in.ply").write_bytes(header.encode() + body)
    with open(tmp_path / "in.ply", "rb") as file:
        known.ply_as_text(file, tmp_path / "ply.xyz")
    np.testing.assert_allclose(np.loadtxt(tmp_path / "ply.xyz"), rows, rtol=1e-6)
    # ASCII, the normals before the point and a whole number among them, then faces after
    text = ("ply\nformat ascii 1.0\nelement vertex 5\n"
            + "".join(f"property float {name}\n" for name in ("nx", "ny", "nz", "x", "y"))
            + "property int segment\nproperty float z\nelement face 1\n"
            "property list uchar int vertex_indices\nend_header\n"
            + "".join(" ".join(map(repr, [*row[3:], *row[:2]])) + f" 7 {row[2]!r}\n"
                      for row in rows) + "3 0 1 2\n")
    (tmp_path / "in.ply").write_text(text)
    with open(tmp_path / "in.ply", "rb") as file:
        known.ply_as_text(file, tmp_path / "ply.xyz")
    np.testing.assert_allclose(np.loadtxt(tmp_path / "ply.xyz"), rows, rtol=1e-15)

    (tmp_path / "in.off").write_text("OFF\n# a comment\n3 1 0\n0 0 0\n1 0 0\n0 2.5 0\n3 0 1 2\n")
    with open(tmp_path / "in.off", "rb") as file:
        known.off_vertices(file, tmp_path / "off.xyz")
    np.testing.assert_array_equal(np.loadtxt(tmp_path / "off.xyz"),
                                  [[0, 0, 0], [1, 0, 0], [0, 2.5, 0]])


@pytest.fixture(scope="module")
def bench_scans():
    import bench_scans

    return bench_scans


def test_the_short_run_and_the_known_gaps_name_scans_that_exist(bench_scans):
    names = [name for name, _ in bench_scans.scans()]
    for start in (*bench_scans.QUICK_SCANS, *bench_scans.KNOWN_SHORT):
        assert sum(name.startswith(start) for name in names) == 1, start
    quick = [name for name, _ in bench_scans.chosen([], quick=True)]
    assert len(quick) == len(bench_scans.QUICK_SCANS)
    # Named scans are run whether the run is short or not.
    assert [name for name, _ in bench_scans.chosen(["elephant"], quick=True)] == [
        "elephant.off, vertices"]
    # The two halves take every other scan of the listing, and together all of them; the noisy
    # made scans fall in both.
    halves = [[name for name, _ in bench_scans.chosen([], half=half)] for half in "AB"]
    assert halves[0] == names[0::2] and halves[1] == names[1::2]
    assert all(any("noise" in name and "curve" not in name for name in half) for half in halves)


@pytest.mark.parametrize("name, goal, word", [
    ("torus, 20k clean, no normals", (True, []), "met"),
    ("torus, 20k clean, no normals", (False, ["far area"]), "MISSED: far area"),
    ("torus, sparse 1,000, no normals", (False, ["far area"]), "KNOWN GAP: far area"),
    ("torus, sparse 1,000, no normals", (False, ["truth", "far area"]),
     "MISSED: truth, far area"),
    ("torus, sparse 1,000, no normals", (True, []), "met (no longer a known gap)"),
])
def test_a_scan_misses_only_what_it_is_not_known_to_miss(bench_scans, name, goal, word):
    assert bench_scans.verdict(name, goal) == word


def test_only_a_scan_that_misses_more_than_it_is_known_to_fails_the_run(bench_scans, capsys):
    goals = {"torus, 20k clean, no normals": (True, []),
             "torus, sparse 1,000, no normals": (False, ["far area"]),
             "cube, sharp edges, 10k, no normals": (False, ["truth", "far area"])}
    bench_scans.report_goals(goals, [9.0, 10.0], every_scan=False)
    printed = capsys.readouterr().out.splitlines()
    misses = [line for line in printed if bench_scans.MISSED in line]
    gaps = [line for line in printed if bench_scans.KNOWN_GAP in line]
    assert len(misses) == 1 and "more than they are known to" in misses[0]
    assert "    cube, sharp edges, 10k, no normals" in printed
    assert len(gaps) == 1 and "torus, sparse 1,000, no normals: far area" in gaps[0]
