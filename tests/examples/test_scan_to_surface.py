"""The demo on scans of known shapes, judged by the shapes' own formulas."""

import pathlib
import subprocess
import sys

import Korvane as K
import numpy as np
import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
SCRIPT = EXAMPLES / "scan_to_surface.py"


def on_sphere(count, rng, centre=(0, 0, 0), radius=1.0):
    directions = rng.normal(size=(count, 3))
    directions /= np.linalg.norm(directions, axis=1, keepdims=True)
    return np.asarray(centre) + radius * directions, directions


def sphere_distance(points, centre=(0, 0, 0), radius=1.0):
    return np.linalg.norm(points - np.asarray(centre), axis=1) - radius


AXES = np.array([1.0, 0.7, 0.5])


def on_ellipsoid(count, rng):
    points, _ = on_sphere(4 * count, rng)
    points *= AXES
    # Keep points with a chance that follows the area, so that the sampling is even.
    stretch = np.linalg.norm(points / AXES**2, axis=1) * np.prod(AXES)
    points = points[rng.random(len(points)) < stretch / stretch.max()][:count]
    normals = points / AXES**2
    return points, normals / np.linalg.norm(normals, axis=1, keepdims=True)


def ellipsoid_distance(points):
    """To first order: the level of |x / axes| - 1 over its gradient."""
    scaled = np.linalg.norm(points / AXES, axis=1)
    gradient = np.linalg.norm(points / AXES**2, axis=1) / scaled
    return (scaled - 1) / gradient


def two_spheres(count, rng):
    left, left_normals = on_sphere(count // 2, rng, (-0.8, 0, 0), 0.5)
    right, right_normals = on_sphere(count - count // 2, rng, (0.8, 0, 0), 0.5)
    return np.vstack([left, right]), np.vstack([left_normals, right_normals])


def two_spheres_distance(points):
    return np.minimum(sphere_distance(points, (-0.8, 0, 0), 0.5),
                      sphere_distance(points, (0.8, 0, 0), 0.5))


HOLE = 0.75  # of the height: the scan has no points above it


def with_hole(points, normals):
    keep = points[:, 2] < HOLE * points[:, 2].max()
    return points[keep], normals[keep]


def uneven(points, normals, rng):
    keep = rng.random(len(points)) < np.where(points[:, 0] > 0, 1.0, 0.25)
    return points[keep], normals[keep]


def run(*arguments):
    return subprocess.run([sys.executable, SCRIPT, *map(str, arguments)], capture_output=True,
                          text=True, timeout=300)


def read_mesh(folder):
    with open(folder / "surface.obj", "rb") as file:
        points, _, tris = K.import_obj(file, None)[:3]
    return points, tris


# name, points made, shape, noise as a fraction of the smallest radius, what the file holds
SCANS = [
    ("sphere with a hole, exact", 6000, "sphere", 0.0, "hole"),
    ("sphere, 1%, uneven density", 8000, "sphere", 0.01, "uneven"),
    ("sphere, 4%", 12000, "sphere", 0.04, ""),
    ("ellipsoid, 1%, normals either way", 6000, "ellipsoid", 0.01, "normals"),
    ("two spheres, 1%, with a hole", 8000, "two", 0.01, "hole"),
]
SHAPES = {"sphere": (lambda count, rng: on_sphere(count, rng), sphere_distance, 1.0, 1),
          "ellipsoid": (on_ellipsoid, ellipsoid_distance, 0.5, 1),
          "two": (two_spheres, two_spheres_distance, 0.5, 2)}


@pytest.mark.parametrize("name, count, shape, noise, extra", SCANS, ids=[s[0] for s in SCANS])
def test_a_scan_becomes_a_closed_faithful_mesh(name, count, shape, noise, extra, tmp_path):
    make, distance, smallest, pieces = SHAPES[shape]
    rng = np.random.default_rng(7)
    points, normals = make(count, rng)
    if "hole" in extra:
        points, normals = with_hole(points, normals)
    if "uneven" in extra:
        points, normals = uneven(points, normals, rng)
    points = points + (noise * smallest * rng.normal(size=len(points)))[:, None] * normals
    path = tmp_path / "scan.txt"
    if "normals" in extra:
        flipped = np.where(rng.random(len(points))[:, None] < 0.5, -normals, normals)
        np.savetxt(path, np.hstack([points, flipped]), fmt="%.6f")
    else:
        np.savetxt(path, points, fmt="%.6f")

    result = run(path, "--output", tmp_path)
    assert result.returncode == 0, result.stderr
    vertices, tris = read_mesh(tmp_path)
    check = K.check_mesh(vertices, tris, None, 1, None)
    assert check["numparts"] == pieces
    assert (check["partproperties"] & K.MESH_CLOSED).all()

    errors = distance(vertices) / smallest
    seen = vertices[:, 2] < HOLE * smallest if "hole" in extra else np.full(len(errors), True)
    # Averaging over many points leaves well under the noise, exact points the fit's error; the
    # smoothing rounds off the sharpest curvature by about the noise.
    assert np.sqrt(np.mean(errors[seen] ** 2)) < max(noise / 3, 0.002)
    assert np.abs(errors[seen]).max() < max(1.5 * noise, 0.01)
    assert np.abs(errors).max() < 0.1  # the patch over a hole stays near the shape
    if shape == "sphere" and noise == 0.04:
        assert np.std(np.linalg.norm(vertices, axis=1)) < 0.01


@pytest.mark.parametrize("name, text", [
    ("missing.txt", None),
    ("words.txt", "these are\nnot numbers\n"),
    ("empty.xyz", ""),
    ("few.txt", "0 0 0\n1 0 0\n0 1 0\n"),
    ("broken.obj", "v 0 0\nf 1 2 3 4 5\n"),
])
def test_a_bad_file_gets_one_line_and_a_failure(name, text, tmp_path):
    path = tmp_path / name
    if text is not None:
        path.write_text(text)
    result = run(path, "--output", tmp_path)
    assert result.returncode != 0
    assert "Traceback" not in result.stderr
    assert len(result.stderr.strip().splitlines()) == 1 and str(path) in result.stderr


def test_the_overrides_are_taken_and_explained(tmp_path):
    assert all(word in run("--help").stdout for word in ("--accuracy", "--resolution"))
    rng = np.random.default_rng(3)
    np.savetxt(tmp_path / "scan.txt", on_sphere(3000, rng)[0], fmt="%.6f")
    result = run(tmp_path / "scan.txt", "--output", tmp_path, "--accuracy", "0.002",
                 "--resolution", "0.1")
    assert result.returncode == 0, result.stderr
    assert result.stdout.count("as asked") == 2
    vertices, tris = read_mesh(tmp_path)
    assert np.abs(sphere_distance(vertices)).max() < 0.01
    assert run(tmp_path / "scan.txt", "--resolution", "-1").returncode != 0


def test_the_picture_holds_a_tall_mesh_whole(tmp_path):
    pytest.importorskip("tovel2")
    from gi.repository import GdkPixbuf

    sys.path.insert(0, str(EXAMPLES))
    from picture import save_picture

    z, y, x = np.ogrid[-1:1:31j, -1:1:31j, -1:1:31j]
    grid = {"value": x**2 + y**2 + z**2, "min": [-1] * 3, "max": [1] * 3, "spacing": [1 / 15] * 3}
    vertices, _, tris, _ = K.mcubes(grid, 0.8**2, 0, 0, 0, None)
    for stretch in ([1, 1, 6], [8, 1, 1]):
        save_picture(tmp_path / "tall.png", vertices * stretch, tris, None)
        picture = GdkPixbuf.Pixbuf.new_from_file(str(tmp_path / "tall.png"))
        pixels = np.frombuffer(picture.get_pixels(), np.uint8).reshape(
            picture.get_height(), picture.get_rowstride())[:, :3 * picture.get_width()]
        lit = pixels.reshape(picture.get_height(), -1, 3).max(axis=2) > 90  # the mesh is light
        rows, columns = np.flatnonzero(lit.any(axis=1)), np.flatnonzero(lit.any(axis=0))
        assert rows.min() > 5 and rows.max() < lit.shape[0] - 5
        assert columns.min() > 5 and columns.max() < lit.shape[1] - 5
        assert lit.mean() > 0.02  # and fills a fair part of the picture
