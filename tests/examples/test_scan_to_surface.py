"""The demo on scans of known shapes, judged by the shapes' own formulas."""

import dataclasses
import os
import pathlib
import subprocess
import sys
import types

import Korvane as K
import numpy as np
import pytest
from scipy.spatial import cKDTree

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
SCRIPT = EXAMPLES / "scan_to_surface.py"
sys.path.insert(0, str(EXAMPLES))
import scan_files  # noqa: E402
import scan_to_surface as demo  # noqa: E402
from scan_steps import (checking, cleaning, fitting, measuring, meshing,  # noqa: E402
                        orienting, steps)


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
    make, distance, smallest, components = SHAPES[shape]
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
    assert check["numparts"] == components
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
    ("comma.txt", "0.5 0.25 0,12\n" * 30),
    ("scan.ply", "ply\nformat binary_little_endian 1.0\nend_header\n\0\0\0"),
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


def test_the_picture_holds_a_tall_mesh_whole_from_both_sides(tmp_path):
    pytest.importorskip("tovel2")
    from gi.repository import GdkPixbuf
    from picture import BAND, save_picture

    z, y, x = np.ogrid[-1:1:31j, -1:1:31j, -1:1:31j]
    grid = {"value": x**2 + y**2 + z**2, "min": [-1] * 3, "max": [1] * 3, "spacing": [1 / 15] * 3}
    vertices, _, tris, _ = K.mcubes(grid, 0.8**2, 0, 0, 0, None)
    scan = 0.8 * on_sphere(2000, np.random.default_rng(0))[0]
    for stretch in ([1, 1, 6], [8, 1, 1]):
        save_picture(tmp_path / "tall.png", vertices * stretch, tris, None, scan * stretch)
        picture = GdkPixbuf.Pixbuf.new_from_file(str(tmp_path / "tall.png"))
        pixels = np.frombuffer(picture.get_pixels(), np.uint8).reshape(
            picture.get_height(), picture.get_rowstride())[:, :3 * picture.get_width()]
        pixels = pixels.reshape(picture.get_height(), -1, 3).astype(int)
        for whole in np.array_split(pixels, 2, axis=1):  # one side, then the other
            # A title over the view and a legend under it, in light text on the dark ground.
            assert (whole[:BAND].max(axis=2) > 150).mean() > 0.01
            assert (whole[-BAND:].max(axis=2) > 150).mean() > 0.01
            view = whole[BAND:-BAND]
            lit = view.max(axis=2) > 90  # the mesh is light
            rows, columns = np.flatnonzero(lit.any(axis=1)), np.flatnonzero(lit.any(axis=0))
            assert rows.min() > 5 and rows.max() < lit.shape[0] - 5
            assert columns.min() > 5 and columns.max() < lit.shape[1] - 5
            assert lit.mean() > 0.02  # and fills a fair part of the picture
            yellow = (view[..., 0] > 200) & (view[..., 1] > 150) & (view[..., 2] < 100)
            assert yellow.sum() > 500  # the points, over the mesh


DRAW = """
import pathlib, sys
import numpy as np
import scan_to_surface as demo
corners = np.array([(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)], float)
tris = np.array([(0, 2, 1), (0, 1, 3), (1, 2, 3), (2, 0, 3)])
sys.exit(0 if demo.draw(pathlib.Path(sys.argv[1]) / "surface.png", corners, tris, corners) else 3)
"""


@pytest.mark.parametrize("case, line", [
    ("no viewer", "no picture: this build leaves the viewer out (VIEWER=disabled)"),
    ("no display", "no picture: no display; run under scripts/headless or set DISPLAY"),
    ("a display that is not there", "no picture: cannot draw on display :9999"),
])
def test_without_a_picture_the_demo_says_why_in_one_line(case, line, tmp_path):
    pytest.importorskip("tovel2")
    environment = dict(os.environ)
    modules = pathlib.Path(K.__file__).parents[1]
    if case == "no viewer":  # the modules of a build without it
        (tmp_path / "modules").mkdir()
        for module in ("Korvane", *(path.name for path in modules.glob("_Radiform*"))):
            (tmp_path / "modules" / module).symlink_to(modules / module)
        modules = tmp_path / "modules"
    environment["PYTHONPATH"] = f"{modules}:{EXAMPLES}"
    if case == "no display":
        environment.pop("DISPLAY", None)
    elif case == "a display that is not there":
        environment["DISPLAY"] = ":9999"
    result = subprocess.run([sys.executable, "-c", DRAW, str(tmp_path)], env=environment,
                            capture_output=True, text=True)
    assert result.returncode == 3 and result.stderr == ""
    assert result.stdout.startswith(f"  {line}") and result.stdout.count("\n") == 1
    assert not (tmp_path / "surface.png").exists()


def unit(vectors):
    return vectors / np.linalg.norm(vectors, axis=1, keepdims=True)


def on_torus(count, rng, major=1.0, minor=0.3):
    """Points spread evenly by area over a torus about z, with their outward normals."""
    around, across = rng.uniform(0, 2 * np.pi, (2, 4 * count))
    keep = rng.random(4 * count) < (major + minor * np.cos(across)) / (major + minor)
    around, across = around[keep][:count], across[keep][:count]
    normals = np.column_stack([np.cos(across) * np.cos(around), np.cos(across) * np.sin(around),
                               np.sin(across)])
    centres = major * np.column_stack([np.cos(around), np.sin(around), np.zeros_like(around)])
    return centres + minor * normals, normals


def torus_distance(points, major=1.0, minor=0.3):
    return np.hypot(np.hypot(points[:, 0], points[:, 1]) - major, points[:, 2]) - minor


PLATE = np.array([1.0, 0.6])  # half its length and width
SKIN = 0.04  # half its thickness


def on_plate(count, rng):
    """A thin plate: the points within SKIN of a rectangle, sampled evenly by area."""
    a, b = PLATE
    shares = np.array([8 * a * b, 4 * (a + b) * np.pi * SKIN, 4 * np.pi * SKIN**2])
    faces, rims, corners = rng.multinomial(count, shares / shares.sum())
    flat = np.column_stack([rng.uniform(-a, a, faces), rng.uniform(-b, b, faces),
                            np.zeros(faces)])
    flat_normals = np.column_stack([np.zeros((faces, 2)), rng.choice([-1.0, 1.0], faces)])
    # A rim is half a cylinder round one side of the rectangle.
    side = rng.choice(4, rims, p=np.array([a, a, b, b]) / (2 * a + 2 * b))
    along, turn = rng.uniform(-1, 1, rims), rng.uniform(0, np.pi, rims)
    out = np.array([[0, 1, 0], [0, -1, 0], [1, 0, 0], [-1, 0, 0]], float)[side]
    rim = out * np.where(side < 2, b, a)[:, None]  # the middle of the side
    rim += np.abs(out[:, [1, 0, 2]]) * (along * np.where(side < 2, a, b))[:, None]
    rim_normals = out * np.sin(turn)[:, None] + np.array([0, 0, 1.0]) * np.cos(turn)[:, None]
    ball = unit(rng.normal(size=(corners, 3)))
    corner = np.column_stack([np.sign(ball[:, 0]) * a, np.sign(ball[:, 1]) * b, np.zeros(corners)])
    normals = np.vstack([flat_normals, rim_normals, ball])
    return np.vstack([flat, rim, corner]) + SKIN * normals, normals


def plate_distance(points):
    outside = np.maximum(np.abs(points[:, :2]) - PLATE, 0)
    return np.sqrt((outside**2).sum(axis=1) + points[:, 2] ** 2) - SKIN


# A body with four legs and two ears, each a capsule: (one end, the other, radius).
CAPSULES = [((-0.5, 0, 0), (0.5, 0, 0), 0.25)] + \
    [((x, y, 0), (x, 1.2 * y, -0.6), 0.07) for x in (-0.35, 0.35) for y in (-0.12, 0.12)] + \
    [((0.55, y, 0.15), (0.65, 1.5 * y, 0.5), 0.04) for y in (-0.1, 0.1)]


def capsule_distance(points, start, end, radius):
    start, end = np.asarray(start), np.asarray(end)
    axis = end - start
    along = np.clip((points - start) @ axis / (axis @ axis), 0, 1)
    return np.linalg.norm(points - start - along[:, None] * axis, axis=1) - radius


def animal_distance(points):
    return np.min([capsule_distance(points, *capsule) for capsule in CAPSULES], axis=0)


def on_animal(count, rng):
    """Points on the union of the capsules, from points on each kept where no other covers them."""
    parts, normals = [], []
    for start, end, radius in CAPSULES:
        start, end = np.asarray(start), np.asarray(end)
        length = np.linalg.norm(end - start)
        share = (2 * np.pi * radius * length + 4 * np.pi * radius**2) / 1.2
        many = int(6 * count * share)
        along = rng.uniform(-radius / length, 1 + radius / length, many)
        direction = unit(rng.normal(size=(many, 3)))
        axis = (end - start) / length
        inside = (along > 0) & (along < 1)
        direction[inside] = unit(direction[inside] - np.outer(direction[inside] @ axis, axis))
        points = start + np.clip(along, 0, 1)[:, None] * (end - start) + radius * direction
        on = np.abs(capsule_distance(points, start, end, radius)) < 1e-9
        parts.append(points[on])
        normals.append(direction[on])
    points, normals = np.vstack(parts), np.vstack(normals)
    keep = np.abs(animal_distance(points)) < 1e-9
    chosen = rng.choice(keep.sum(), count, replace=False)
    return points[keep][chosen], normals[keep][chosen]


def on_hemisphere(count, rng):
    points, normals = on_sphere(2 * count, rng)
    keep = points[:, 2] > 0
    return points[keep][:count], normals[keep][:count]


def on_sphere_patches(count, rng):
    """Caps of a unit sphere 60 degrees across round each axis's two ends, apart by wide gaps, with
    half as many points on the caps at the poles: the scan's thinnest axis points up, its columns
    hold two layers, and the cap underneath faces down."""
    ends = np.vstack([np.eye(3), -np.eye(3)])
    shares = np.array([2, 2, 1, 2, 2, 1]) / 10
    parts = []
    for end, share in zip(ends, shares):
        many = int(round(share * count))
        heights = rng.uniform(np.cos(np.radians(30)), 1, many)  # even in area over the cap
        turns = rng.uniform(0, 2 * np.pi, many)
        local = np.column_stack([np.sqrt(1 - heights**2) * np.cos(turns),
                                 np.sqrt(1 - heights**2) * np.sin(turns), heights])
        across = np.linalg.svd(end[None])[2][1:]  # two unit vectors at right angles to `end`
        parts.append(local @ np.vstack([across, end]))
    points = np.vstack(parts)
    return points, points.copy()


def on_terrain(count, rng):
    xy = rng.uniform(-1, 1, (count, 2))
    slope_x = 0.45 * np.cos(3 * xy[:, 0]) * np.cos(2 * xy[:, 1])
    slope_y = -0.3 * np.sin(3 * xy[:, 0]) * np.sin(2 * xy[:, 1])
    heights = 0.15 * np.sin(3 * xy[:, 0]) * np.cos(2 * xy[:, 1])
    return np.column_stack([xy, heights]), unit(np.column_stack([-slope_x, -slope_y,
                                                                 np.ones(count)]))


def terrain_distance(points):
    """To first order: the height above the terrain, along its normal."""
    x, y = points[:, 0], points[:, 1]
    slope = np.hypot(0.45 * np.cos(3 * x) * np.cos(2 * y), 0.3 * np.sin(3 * x) * np.sin(2 * y))
    return (points[:, 2] - 0.15 * np.sin(3 * x) * np.cos(2 * y)) / np.sqrt(1 + slope**2)


ROOFS = [(-0.7, -0.4, -0.7, -0.3, 0.2), (0.1, 0.5, 0.2, 0.6, 0.3)]  # x, x, y, y, height


def on_ground_and_roofs(count, rng):
    """Flat ground and separate flat roofs over parts of it, seen from above: every normal up."""
    points = np.column_stack([rng.uniform(-1, 1, (count, 2)), np.zeros(count)])
    for x0, x1, y0, y1, height in ROOFS:
        under = (points[:, 0] > x0) & (points[:, 0] < x1) & (points[:, 1] > y0) & \
            (points[:, 1] < y1)
        points[under, 2] = height
    return points, np.tile([0.0, 0, 1], (count, 1))


def on_hillside(count, rng):
    """A slope of 63 degrees, rippled across it, seen from above: its thinnest axis leans more
    sideways than up."""
    xy = rng.uniform(-1, 1, (count, 2))
    points = np.column_stack([xy, 2 * xy[:, 0] + 0.1 * np.sin(4 * xy[:, 1])])
    return points, unit(np.column_stack([np.full(count, -2.0), -0.4 * np.cos(4 * xy[:, 1]),
                                         np.ones(count)]))


TREES = 12


def on_wood(count, rng):
    """Gently rolling ground seen from above, with tree crowns (spheres open below) over it, each
    joined to the ground by the points of its trunk; and which points lie on the ground away from
    every tree."""
    ground = np.column_stack([rng.uniform(-1, 1, (count, 2)), np.zeros(count)])
    ground[:, 2] = 0.05 * np.sin(2 * ground[:, 0]) * np.cos(3 * ground[:, 1])
    trees = rng.uniform(-0.8, 0.8, (TREES, 2))
    parts = [ground]
    for x, y in trees:
        base = 0.05 * np.sin(2 * x) * np.cos(3 * y)
        directions = unit(rng.normal(size=(count // 30, 3)))
        directions = directions[directions[:, 2] > -0.3]
        trunk = np.column_stack([x + rng.normal(0, 0.004, count // 200),
                                 y + rng.normal(0, 0.004, count // 200),
                                 base + rng.uniform(0, 0.2, count // 200)])
        parts += [np.array([x, y, base + 0.26]) + 0.07 * directions, trunk]
    away = np.min(np.linalg.norm(ground[:, None, :2] - trees, axis=2), axis=1) > 0.1
    return np.vstack(parts), np.arange(count)[away]


def test_the_ground_under_trees_seen_from_above_faces_up():
    """Spreading sides from a crown down its trunk turned the ground over; seen from above, all
    of it faces up, normals and mesh."""
    rng = np.random.default_rng(3)
    points, open_ground = on_wood(8000, rng)
    scan, spacing = cleaning.clean(demo.Scan(points))
    oriented = orienting.orient(scan, measuring.measure(scan, spacing))
    kept = cKDTree(scan.points).query(points[open_ground])[1]
    assert np.mean(oriented[kept, 2] > 0) > 0.99
    result = demo.reconstruct(demo.Scan(points))
    corners = result.vertices[result.triangles]
    normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    over = cKDTree(points[open_ground]).query(corners.mean(axis=1))[0] < 2 * spacing
    areas = np.linalg.norm(normals[over], axis=1)
    assert areas[normals[over, 2] > 0].sum() > 0.99 * areas.sum()


def write_ptx(path, stations, registered=False):
    """A PTX file of (position, rotation, points) stations, each on a grid of one column, with an
    empty cell and an intensity. Its points are in the station's own frame, the matrix's rows
    taking a row of that frame to the common frame and its last row the station's position; or,
    `registered`, already in the common frame, the matrix the identity and the position line the
    station's."""
    with open(path, "w") as file:
        for position, rotation, points in stations:
            local = points if registered else (points - position) @ rotation.T
            matrix = np.eye(4) if registered else np.vstack([np.column_stack(
                [rotation, np.zeros(3)]), [*position, 1]])
            line = position if registered else np.zeros(3)
            file.write(f"{len(local) + 1}\n1\n" + " ".join(map(repr, line)) +
                       "\n1 0 0\n0 1 0\n0 0 1\n")
            file.writelines(" ".join(map(repr, row)) + "\n" for row in matrix)
            file.write("0 0 0 0.5\n")
            file.writelines(" ".join(map(repr, point)) + " 0.5\n" for point in local)


def turned_about_z(angle):
    cosine, sine = np.cos(angle), np.sin(angle)
    return np.array([[cosine, sine, 0], [-sine, cosine, 0], [0, 0, 1.0]])


@pytest.mark.parametrize("registered", [False, True], ids=["by its matrix", "by its points"])
def test_a_room_scanned_from_two_stations_faces_them(registered, tmp_path):
    """The inside of a box room from two stations, each turned and moved, or its points given in
    the common frame with the station's position: every point in the common frame, and every
    normal and face towards the station that saw it."""
    rng = np.random.default_rng(4)
    size, count = np.array([4, 3, 2.5]), 6000
    axes = rng.integers(3, size=count)
    points = rng.uniform(0, 1, (count, 3))
    points[np.arange(count), axes] = rng.integers(2, size=count)
    points *= size
    stations = np.array([[1.0, 1.5, 1.2], [3.0, 1.4, 1.4]])
    seen = (points[:, 0] > 2).astype(int)
    write_ptx(tmp_path / "room.ptx", [(stations[i], turned_about_z(0.3 + i), points[seen == i])
                                      for i in range(2)], registered)
    scan = demo.read(tmp_path / "room.ptx")
    np.testing.assert_allclose(scan.points, np.vstack([points[seen == i] for i in range(2)]),
                               atol=1e-12)
    seen = np.sort(seen)
    towards = stations[seen] - scan.points
    assert np.all(np.einsum("ij,ij->i", scan.outward, towards) > 0.999 * np.linalg.norm(
        scan.outward, axis=1) * np.linalg.norm(towards, axis=1))
    result = demo.reconstruct(scan)
    corners = result.vertices[result.triangles]
    normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    centres = corners.mean(axis=1)
    towards = stations[(centres[:, 0] > 2).astype(int)] - centres
    areas = np.linalg.norm(normals, axis=1)
    assert result.closed and result.report["ok"], result.report.get("why")
    assert areas[np.einsum("ij,ij->i", normals, towards) > 0].sum() > 0.99 * areas.sum()


SPHERE_STATIONS = {
    # One station at the centre, as a room is scanned: the surface faces it, its outside inward.
    "from inside": np.zeros((1, 3)),
    # Six round it, each seeing the half that faces it: the outside faces outward.
    "from outside": 3 * np.vstack([np.eye(3), -np.eye(3)]),
}


@pytest.mark.parametrize("seen", SPHERE_STATIONS)
def test_a_sphere_scanned_from_inside_is_reported_as_seen_from_inside(seen, tmp_path):
    stations = SPHERE_STATIONS[seen]
    points = on_sphere(3000, np.random.default_rng(5))[0]
    which = np.argmax(points @ stations.T, axis=1)
    write_ptx(tmp_path / "sphere.ptx", [(stations[i], turned_about_z(0.5 * i), points[which == i])
                                        for i in range(len(stations))])
    result = run(tmp_path / "sphere.ptx", "--output", tmp_path)
    assert result.returncode == 0, result.stderr
    volume = float(result.stdout.split("volume ")[1].split(";")[0].replace(",", ""))
    inside = seen == "from inside"
    assert volume == pytest.approx((-1 if inside else 1) * 4 * np.pi / 3, rel=0.01)
    said = [line for line in result.stdout.splitlines() if "outside facing inward" in line]
    assert len(said) == inside


def even_vertices(points, radius):
    """Those of the points that lie no closer than `radius` to one another, taken greedily: the
    evenly spread vertices of a mesh."""
    tree, taken = cKDTree(points), np.zeros(len(points), bool)
    blocked = np.zeros(len(points), bool)
    for index in range(len(points)):
        if not blocked[index]:
            taken[index] = True
            blocked[tree.query_ball_point(points[index], radius)] = True
    return points[taken]


def on_cube(count, rng, half=1.0):
    """Points spread evenly over the faces of a cube about the origin, with their exact normals,
    which meet at right angles across its edges."""
    axes, sides = rng.integers(3, size=count), rng.choice([-1.0, 1.0], size=count)
    normals = np.zeros((count, 3))
    normals[np.arange(count), axes] = sides
    points = rng.uniform(-half, half, size=(count, 3))
    points[np.arange(count), axes] = sides * half
    return points, normals


def on_cube_with_a_large_hole(count, rng, half=1.0, rim=0.1):
    """Points on a cube with its top face cut away but for a rim `rim` of its half-width wide,
    and three lone points inside (their normals zero: any side), with the cube's outward
    normals."""
    points, normals = on_cube(count, rng, half)
    cut = (points[:, 2] == half) & (np.abs(points[:, :2]).max(axis=1) < (1 - rim) * half)
    lone = rng.uniform(-0.6 * half, 0.6 * half, (3, 3))
    return np.vstack([points[~cut], lone]), np.vstack([normals[~cut], np.zeros((3, 3))])


def on_open_box(count, rng):
    """Points on a cube with its top face missing, seen from above: their normals face in."""
    points, normals = on_cube(count, rng)
    kept = points[:, 2] < 1
    return points[kept], -normals[kept]


def flipped_half(normals, rng):
    return np.where(rng.random(len(normals))[:, None] < 0.5, -normals, normals)


def sides_never_chosen(normals, rng):
    """Each normal turned so that its largest part is positive, as a file's normals are whose
    sides were never chosen: they agree along each face, and turn across edges and seams."""
    largest = normals[np.arange(len(normals)), np.abs(normals).argmax(axis=1)]
    return normals * np.sign(largest)[:, None]


def as_they_stand(normals, rng):
    return normals


def on_mesh(vertices, tris, count, rng):
    """Points spread evenly by area over the mesh's faces."""
    corners = vertices[tris]
    sides = corners[:, 1:] - corners[:, :1]
    areas = np.linalg.norm(np.cross(sides[:, 0], sides[:, 1]), axis=1)
    face = rng.choice(len(tris), count, p=areas / areas.sum())
    share = rng.random((count, 2))
    share[share.sum(axis=1) > 1] = 1 - share[share.sum(axis=1) > 1]
    return corners[face, 0] + np.einsum("ij,ijk->ik", share, sides[face])


def mean_spacing(points):
    return cKDTree(points).query(points, 2)[0][:, 1].mean()


@pytest.mark.parametrize("name, make, normals", [
    ("thin plate, no normals", on_plate, None),
    ("torus, half the normals flipped", on_torus, flipped_half),
    ("cube, half its exact normals flipped", on_cube, flipped_half),
    ("legs and ears, no normals", on_animal, None),
    ("legs and ears, normals as they stand", on_animal, as_they_stand),
    ("cube, exact normals as they stand", on_cube, as_they_stand),
    ("cube, exact normals whose sides were never chosen", on_cube, sides_never_chosen),
    ("thin plate, sides never chosen", on_plate, sides_never_chosen),
    ("torus, sides never chosen", on_torus, sides_never_chosen),
    ("torus, a tenth of the normals missing", on_torus,
     lambda normals, rng: normals * (rng.random(len(normals)) > 0.1)[:, None]),
    ("ground and roofs seen from above", on_ground_and_roofs, None),
    ("a hillside steeper than 45 degrees seen from above", on_hillside, None),
    ("caps of a sphere apart by wide gaps, one underneath", on_sphere_patches, None),
    # Most of its columns hold one layer, as a scan from above does, but its rim faces up, and
    # its bottom, seen through the hole, down: it faces out, as it did with a smaller hole.
    ("cube, most of its top cut away, three lone points inside", on_cube_with_a_large_hole,
     None),
    # A rim about a spacing wide has no plane of its own: it tilts the walls' lines under it.
    ("cube, its top cut away but for a rim a spacing wide",
     lambda count, rng: on_cube_with_a_large_hole(count, rng, rim=0.04), None),
    ("box open at its top, seen from above", on_open_box, None),
])
def test_every_side_faces_out(name, make, normals):
    rng = np.random.default_rng(5)
    points, truth = make(4000, rng)
    scan = demo.Scan(points, None, None if normals is None else normals(truth, rng))
    scan, spacing = cleaning.clean(scan)
    choices = measuring.measure(scan, spacing)
    oriented = orienting.orient(scan, choices)
    kept = cKDTree(points).query(scan.points)[1]
    assert np.mean(np.einsum("ij,ij->i", oriented, truth[kept]) > 0) > 0.99
    # Sides that were right are kept as they stand, and sides never chosen are chosen again.
    if normals in (as_they_stand, sides_never_chosen):
        assert ("as they stand" in choices.reasons[-1]) == (normals is as_they_stand)


def test_the_caps_of_a_gapped_sphere_all_face_out_the_one_underneath_too():
    """Each cap of the sphere is a component of the mesh; the one under its middle, whose points
    farthest up face down, came out facing in."""
    points, _ = on_sphere_patches(4000, np.random.default_rng(6))
    result = demo.reconstruct(demo.Scan(points))
    corners = result.vertices[result.triangles]
    normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    areas = np.linalg.norm(normals, axis=1)
    outward = np.einsum("ij,ij->i", normals, corners.mean(axis=1)) > 0
    assert not result.closed and areas[outward].sum() > 0.99 * areas.sum()


@pytest.mark.parametrize("rim", [0.1, 0.04])  # of the half-width: 2.5 and 1 spacings
def test_a_cube_with_most_of_a_face_cut_away_is_meshed_facing_out(rim):
    """Seen along its thinnest axis, most of its columns hold the bottom alone, and all of it was
    turned to face up, inside out."""
    points, _ = on_cube_with_a_large_hole(4000, np.random.default_rng(5), 0.5, rim)
    result = demo.reconstruct(demo.Scan(points))
    corners = result.vertices[result.triangles]
    normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    areas = np.linalg.norm(normals, axis=1)
    centres = corners.mean(axis=1)
    axis = np.abs(centres).argmax(axis=1)
    outward = np.sign(centres[np.arange(len(centres)), axis]) * normals[np.arange(len(centres)),
                                                                        axis] > 0
    assert result.report["ok"] and areas[outward].sum() > 0.99 * areas.sum()


@pytest.mark.parametrize("name, make, distance, noise", [
    ("clean sphere", lambda count, rng: on_sphere(count, rng), sphere_distance, 0.0),
    ("clean torus", on_torus, torus_distance, 0.0),
    ("clean thin plate", on_plate, plate_distance, 0.0),
    ("torus, 0.2%", on_torus, torus_distance, 0.002),
    ("sphere, 1%", lambda count, rng: on_sphere(count, rng), sphere_distance, 0.01),
    ("sphere, 4%", lambda count, rng: on_sphere(count, rng), sphere_distance, 0.04),
])
def test_the_noise_is_measured_apart_from_the_curvature(name, make, distance, noise):
    rng = np.random.default_rng(2)
    points, normals = make(6000, rng)
    points = points + noise * rng.normal(size=(len(points), 1)) * normals
    spacing = mean_spacing(points)
    choices = measuring.measure(demo.Scan(points), spacing)
    if noise:
        assert abs(choices.noise / noise - 1) < 0.2
        if choices.smoothing == 0:  # noise that stays with the neighbourhood is taken for noise
            assert choices.accuracy == pytest.approx(measuring.QUIET_ACCURACY * choices.noise)
    else:
        assert choices.noise < spacing / 100  # third-order terms are left
        assert choices.accuracy < spacing / 10  # it interpolates
        accuracy_reason = next(line for line in choices.reasons if line.startswith("accuracy"))
        assert "noise" not in accuracy_reason.split(":")[1].split(",")[0]


def write_obj_with_own_normal_order(path, rng):
    """A torus as an OBJ mesh whose `vn` lines come in another order than its `v` lines."""
    around, across = np.meshgrid(np.linspace(0, 2 * np.pi, 90, endpoint=False),
                                 np.linspace(0, 2 * np.pi, 36, endpoint=False), indexing="ij")
    normals = np.column_stack([(np.cos(across) * np.cos(around)).ravel(),
                               (np.cos(across) * np.sin(around)).ravel(), np.sin(across).ravel()])
    centres = np.column_stack([np.cos(around).ravel(), np.sin(around).ravel(),
                               np.zeros(around.size)])
    points = centres + 0.3 * normals
    order = rng.permutation(len(points))  # the normal of vertex i is vn line where[i]
    where = np.argsort(order)
    index = np.arange(around.size).reshape(around.shape)
    after = np.roll(index, -1, 0)
    corner = index, after, np.roll(after, -1, 1), np.roll(index, -1, 1)
    quads = np.stack([part.ravel() for part in corner], axis=1)
    with open(path, "w") as file:
        file.writelines(f"v {x:.9f} {y:.9f} {z:.9f}\n" for x, y, z in points)
        file.writelines(f"vn {x:.9f} {y:.9f} {z:.9f}\n" for x, y, z in normals[order])
        for quad in quads + 1:
            file.write("f " + " ".join(f"{v}//{where[v - 1] + 1}" for v in quad) + "\n")
    return points


def scan_file(path, make, noise, normals, rng):
    points, truth = make(5000, rng)
    points = points + noise * rng.normal(size=(len(points), 1)) * truth
    if normals is None:
        np.savetxt(path, points, fmt="%.7f")
    else:
        np.savetxt(path, np.hstack([points, normals(truth, rng)]), fmt="%.7f")
    return points


# name, how the scan is made, its distance function, closed, the largest mean distance from the
# true surface (of the smallest feature's radius), and from the points to the nearest vertex
KINDS = [
    ("thin plate", (on_plate, 0.0, None), plate_distance, True, SKIN, 0.05),
    ("legs and ears", (on_animal, 0.0, None), animal_distance, True, 0.04, 0.02),
    ("clean torus, kept sharp", (on_torus, 0.0, None), torus_distance, True, 0.3, 0.002),
    ("torus in OBJ, its own normal order", "obj", torus_distance, True, 0.3, 0.005),
    ("hemisphere seen from one side", (on_hemisphere, 0.0, None), sphere_distance, False, 1.0,
     0.002),
    ("terrain seen from above", (on_terrain, 0.0, None), terrain_distance, False, 0.15, 0.01),
]


@pytest.mark.parametrize("name, how, distance, closed, feature, closeness", KINDS,
                         ids=[kind[0] for kind in KINDS])
def test_each_kind_of_scan_keeps_its_shape(name, how, distance, closed, feature, closeness,
                                           tmp_path):
    rng = np.random.default_rng(11)
    if how == "obj":
        path = tmp_path / "scan.obj"
        points = write_obj_with_own_normal_order(path, rng)
    else:
        path = tmp_path / "scan.txt"
        points = scan_file(path, *how, rng)
    result = run(path, "--output", tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    vertices, tris = read_mesh(tmp_path)
    found = K.check_mesh(vertices, tris, None, 1, None)
    assert found["numparts"] == 1
    assert bool(found["properties"] & K.MESH_CLOSED) == closed
    # On the true surface, and all of it there: no slab, no lid, no lost leg or ear.
    surface = on_mesh(vertices, tris, 200_000, rng)
    assert np.mean(np.abs(distance(surface))) < closeness * feature
    spacing = mean_spacing(points)
    assert cKDTree(surface).query(points)[0].max() < 3 * spacing
    if not closed:  # and no surface far from the points
        assert cKDTree(points).query(vertices)[0].max() < 5 * spacing


def test_a_scan_on_a_line_or_a_plane(tmp_path):
    along = np.linspace(0, 1, 3000)[:, None]
    np.savetxt(tmp_path / "line.txt", along * [1, 2, 3])
    result = run(tmp_path / "line.txt", "--output", tmp_path)
    assert result.returncode != 0 and "line" in result.stderr
    assert len(result.stderr.strip().splitlines()) == 1

    square = np.column_stack([np.random.default_rng(0).random((3000, 2)), np.zeros(3000)])
    np.savetxt(tmp_path / "square.txt", square)
    assert run(tmp_path / "square.txt", "--output", tmp_path, "--closed").returncode != 0
    result = run(tmp_path / "square.txt", "--output", tmp_path)
    assert result.returncode == 0, result.stderr
    vertices, tris = read_mesh(tmp_path)
    assert np.abs(vertices[:, 2]).max() < 1e-6
    area, _ = K.mesh_area_and_volume(vertices, tris, None)
    assert 0.98 <= area < 1.1  # the unit square, to within a spacing or so of its rim
    surface = on_mesh(vertices, tris, 100_000, np.random.default_rng(1))
    assert cKDTree(surface).query(square)[0].max() < 2 * mean_spacing(square)  # with no gaps


@pytest.mark.parametrize("name, text, expected, note", [
    ("v//vn in its own order", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 1 0\nvn 1 0 0\nvn 0 0 1\n"
     "f 1//3 2//2 3//1\n", [[0, 0, 1], [1, 0, 0], [0, 1, 0]], None),
    ("v/vt/vn, and a vertex with two", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\n"
     "vn 0 0 2\nvn 0 1 0\nf 1/1/1 2/1/1 3/1/1\nf 2/1/2 4/1/2 3/1/2\n",
     [[0, 0, 1], [0, 0.5, 0.5], [0, 0.5, 0.5], [0, 1, 0]], None),
    ("counted back from the last", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 1 0 0\nvn 0 1 0\n"
     "f -3//-1 -2//-2 -1//-1\n", [[0, 1, 0], [1, 0, 0], [0, 1, 0]], None),
    ("vertices and normals alone, in order", "v 0 0 0\nv 1 0 0\nvn 1 0 0\nvn 0 1 0\n",
     [[1, 0, 0], [0, 1, 0]], None),
    ("faces without normals", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 1 0 0\nf 1 2 3\n", None, "left out"),
    ("normals beyond the list", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 1 0 0\nf 1//1 2//2 3//1\n",
     None, "left out"),
])
def test_obj_normals_go_with_their_vertices_through_the_faces(name, text, expected, note,
                                                               tmp_path):
    path = tmp_path / "mesh.obj"
    path.write_text(text)
    with open(path, "rb") as file:
        normals, said = scan_files.obj_normals(file, text.count("\nv ") + text.startswith("v "))
    if expected is None:
        assert normals is None and note in said
    else:
        assert np.allclose(normals, expected) and said is None


def test_the_check_tells_a_wrong_mesh(tmp_path):
    rng = np.random.default_rng(4)
    points = on_sphere(3000, rng)[0]
    z, y, x = np.ogrid[-1.2:1.2:49j, -1.2:1.2:49j, -1.2:1.2:49j]
    grid = {"value": x**2 + y**2 + z**2, "min": [-1.2] * 3, "max": [1.2] * 3,
            "spacing": [0.05] * 3}
    spacing = mean_spacing(points)
    choices = measuring.measure(demo.Scan(points), spacing)
    for radius, right in ((1.0, True), (0.7, False)):
        vertices, _, tris, _ = K.mcubes(grid, radius**2, 0, 0, 0, None)
        report = checking.check(vertices, tris, points, choices)
        assert report["ok"] == right
        assert report["mean"] == pytest.approx(np.mean(np.abs(sphere_distance(points) + 1 -
                                                              radius)), rel=0.05, abs=2e-3)
    # A lid that no point supports: a closed mesh round a hemisphere's points.
    half = points[points[:, 2] > 0]
    choices = measuring.measure(demo.Scan(half), mean_spacing(half))
    vertices, _, tris, _ = K.mcubes(grid, 1.0, 0, 0, 0, None)
    assert not checking.check(vertices, tris, half, choices)["ok"]


@pytest.mark.parametrize("case", ["strays that are a cap of the sphere", "inside out"])
def test_a_mesh_that_leaves_points_out_or_is_inside_out_is_no_success(case):
    rng = np.random.default_rng(4)
    points = on_sphere(3000, rng)[0]
    vertices, tris = sphere_mesh(0.05)
    if case == "inside out":
        kept, strays, wrong = points, None, tris[:, ::-1]
    else:
        # The sphere less its cap over z = 0.1, whose points the cleaning took for strays: the
        # points that it kept pass the check of them alone.
        kept, strays = points[points[:, 2] < 0.1], points[points[:, 2] >= 0.1]
        tris = wrong = tris[vertices[tris].mean(axis=1)[:, 2] < 0.1]
    choices = measuring.measure(demo.Scan(kept), mean_spacing(kept))
    assert checking.check(vertices, tris, kept, choices)["ok"]
    report = checking.check(vertices, wrong, kept, choices, strays=strays)
    said = "inside out" if case == "inside out" else "dropped as strays"
    assert not report["ok"] and said in report["why"] and not report["mendable"]
    if strays is not None:
        # Most of the cap lies farther from the cut than the points reach; the rim, the mesh's
        # nearest place to each, lies at z = 0.1.
        assert report["strays"] == len(strays) and report["strays_far"] > 0.5 * len(strays)
        rim = np.hypot(np.hypot(strays[:, 0], strays[:, 1]) - np.sqrt(0.99), strays[:, 2] - 0.1)
        assert report["strays_median"] == pytest.approx(np.median(rim), rel=0.05)


def wavy_sheet(count, rng):
    """Points of the sheet z = 0.1 sin(3x) over the unit square, and its normals facing down."""
    points = np.column_stack([rng.random((count, 2)), np.zeros(count)])
    points[:, 2] = 0.1 * np.sin(3 * points[:, 0])
    down = np.column_stack([0.3 * np.cos(3 * points[:, 0]), np.zeros(count), -np.ones(count)])
    return points, unit(down)


def wavy_sheet_mesh(cells):
    """The sheet over the unit square as a grid of `cells` by `cells`, its faces facing down."""
    x, y = np.meshgrid(np.linspace(0, 1, cells + 1), np.linspace(0, 1, cells + 1), indexing="ij")
    vertices = np.column_stack([x.ravel(), y.ravel(), 0.1 * np.sin(3 * x.ravel())])
    corner = (np.arange(cells)[:, None] * (cells + 1) + np.arange(cells)).ravel()
    quads = np.column_stack([corner, corner + 1, corner + cells + 2, corner + cells + 1])
    tris = np.vstack([quads[:, [0, 1, 2]], quads[:, [0, 2, 3]]]).astype(np.int32)
    normals = np.cross(*(vertices[tris[:, i]] - vertices[tris[:, 0]] for i in (1, 2)))
    return vertices, tris if normals[:, 2].mean() < 0 else tris[:, ::-1].copy()


@pytest.mark.parametrize("seen", ["the file's normals give", "the scanners give",
                                  "it is seen from"])
def test_an_open_mesh_that_faces_away_from_the_sides_that_the_scan_gives_is_no_success(seen):
    """A sheet seen from below, as its file's normals or its scanner say, or without either seen
    from above, the side of its points' open half-space: no volume tells its outside, and the same
    mesh turned over passed as a success."""
    rng = np.random.default_rng(3)
    points, down = wavy_sheet(3000, rng)
    scanner = np.array([0.5, 0.5, -3.0])
    scan, truth = {"the file's normals give": (demo.Scan(points, None, down), down),
                   "the scanners give": (demo.Scan(points, scanner - points), down),
                   "it is seen from": (demo.Scan(points), -down)}[seen]
    choices = measuring.measure(scan, mean_spacing(points))
    normals = orienting.orient(scan, choices)
    assert np.all(np.einsum("ij,ij->i", normals, truth) > 0)  # the truth's sides
    vertices, tris = wavy_sheet_mesh(40)
    if seen == "it is seen from":
        tris = tris[:, ::-1]  # facing up
    assert checking.check(vertices, tris, points, choices)["ok"]
    report = checking.check(vertices, tris[:, ::-1], points, choices)
    assert not report["ok"] and not report["mendable"]
    assert f"inside out: its faces face away from the side that {seen} at 100%" in report["why"]


def test_an_open_mesh_that_faces_away_from_the_file_whose_sides_were_chosen_again_says_so(
        tmp_path):
    """The sheet's file faces down at 85% of its points, at random, too many against their
    neighbours for the file's sides to stand: the sides are chosen again (up, as a scan seen from
    one side is seen from above), and the report says how many of the file's the mesh faces away
    from, without failing: no other side is known."""
    rng = np.random.default_rng(3)
    points, down = wavy_sheet(3000, rng)
    flipped = rng.random(len(points)) < 0.15
    result = demo.reconstruct(demo.Scan(points, None, np.where(flipped[:, None], -down, down)))
    corners = result.vertices[result.triangles]
    normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    assert result.report["ok"] and not result.closed and np.all(normals[:, 2] > 0)
    who, share, followed = result.report["facing_away"]
    assert who == "the side that the file's normals give" and not followed
    assert share == pytest.approx(1 - flipped.mean(), abs=0.02)
    np.savetxt(tmp_path / "sheet.txt", np.hstack([points, np.where(flipped[:, None], -down,
                                                                     down)]), fmt="%.9f")
    done = run(tmp_path / "sheet.txt", "--output", tmp_path)
    assert done.returncode == 0, done.stderr
    assert (f"open, and its faces face away from the side that the file's normals give at "
            f"{share:.0%} of the points") in done.stdout


@pytest.mark.parametrize("count, noise, drowned", [(3000, 0.01, False), (10_000, 0.05, False),
                                                   (10_000, 0.1, True), (10_000, 0.3, True)])
def test_noise_wider_than_the_widest_neighbourhoods_is_said_to_be_at_least_what_they_measure(
        count, noise, drowned):
    """Where even the widest neighbourhoods reach under 4 noise levels, their least spread is
    partly the noise's own across their width: the noise measured falls short of the truth (0.088
    for 0.3), and the line that gives it says that it may be larger."""
    rng = np.random.default_rng(2)
    points, normals = on_sphere(count, rng)
    points = points + noise * rng.normal(size=(count, 1)) * normals
    choices = measuring.measure(demo.Scan(points), mean_spacing(points))
    line = next(reason for reason in choices.reasons if reason.startswith("noise"))
    assert ("at least" in line) == drowned
    if not drowned:
        assert choices.noise == pytest.approx(noise, rel=0.2)
    else:
        assert choices.noise < 0.8 * noise


def test_the_summary_counts_the_repeats_that_the_cleaning_dropped(tmp_path):
    # Every point accounted for: 3,000 on a sphere, and 250 of them written twice.
    points = on_sphere(3000, np.random.default_rng(8))[0]
    np.savetxt(tmp_path / "scan.txt", np.vstack([points, points[:250]]), fmt="%.9f")
    done = run(tmp_path / "scan.txt", "--output", tmp_path)
    assert done.returncode == 0, done.stderr
    assert "3,250 points, of which 3,000 kept and 250 dropped as repeats of others;" in done.stdout


def sphere_mesh(edges):
    """The unit sphere as marching cubes find it on a grid of this spacing."""
    count = round(2.4 / edges) + 1
    z, y, x = np.ogrid[-1.2:1.2:count * 1j, -1.2:1.2:count * 1j, -1.2:1.2:count * 1j]
    grid = {"value": np.sqrt(x**2 + y**2 + z**2), "min": [-1.2] * 3, "max": [1.2] * 3,
            "spacing": [2.4 / (count - 1)] * 3}
    vertices, _, tris, _ = K.mcubes(grid, 1.0, 0, 0, 0, None)
    return vertices, tris


@pytest.mark.parametrize("cap, edges", [(False, 0.4), (False, 0.1), (True, 0.2), (True, 0.1)])
def test_a_failed_check_is_tried_again_where_finer_edges_would_pass_it(cap, edges):
    # Far too long edges, edges just too long, and a cap of points lifted off the sphere that
    # the mesh misses at any edges, with the sphere's points too far from it or not.
    points = on_sphere(3000, np.random.default_rng(4))[0]
    if cap:
        points[points[:, 2] > 0.985] *= 1.15
    choices = measuring.measure(demo.Scan(points), mean_spacing(points))
    choices.resolution = edges
    report = checking.check(*sphere_mesh(edges), points, choices)
    assert not report["ok"]
    again, halved = steps.finer(choices, report, sphere_mesh(edges), points)
    # Whether it tries again is whether the mesh at halved edges passes; it may go to coarser
    # ones, which are checked again and fall back to halved ones where they fail.
    assert again == checking.check(*sphere_mesh(edges / 2), points, choices)["ok"]
    assert (edges / 2 <= choices.resolution < edges) if again else choices.resolution == edges
    assert halved is None or halved[0] == edges / 2
    assert choices.reasons[-1].startswith("again      " + ("as" if again else "not:"))


@pytest.mark.parametrize("edges", [2.5, 3, 4])
def test_a_mesh_that_cuts_across_sharp_edges_is_made_again_finer(edges):
    # The chords of edges a few spacings long cut across a cube's sharp edges, where the points
    # lie off them by about the edges' length, over the bulk's median. Only that mean fails, and
    # the edges are chosen from it: at 2.5 spacings, coarser than halved ones; from 3, where the
    # mean is over twice what is allowed, halved. The mesh at them passes, the chosen with a margin.
    points, normals = on_cube(4000, np.random.default_rng(4))
    choices = measuring.measure(demo.Scan(points, None, normals), mean_spacing(points))
    solution = fitting.fit(points, normals, choices)
    choices.resolution = edges * choices.spacing
    made = meshing.mesh(solution, points, choices)
    report = checking.check(made.vertices, made.triangles, points, choices)
    assert not report["ok"] and report["mendable"] and report["mean_only"]
    again, halved = steps.finer(choices, report, made.fine, points)
    assert again, choices.reasons[-1]
    half = edges * choices.spacing / 2
    if edges < 3:
        assert halved[0] == half < 1.1 * half < choices.resolution < edges * choices.spacing
    else:
        assert halved is None and choices.resolution == half
    made = meshing.mesh(solution, points, choices)
    report = checking.check(made.vertices, made.triangles, points, choices)
    assert report["ok"] and (edges >= 3 or report["mean"] < steps.MARGIN * report["expected"])
    # Halved edges would have passed too: the chosen ones fail nothing that those pass.
    choices.resolution = half
    made = meshing.mesh(solution, points, choices)
    assert checking.check(made.vertices, made.triangles, points, choices)["ok"]


@pytest.mark.parametrize("margin, tries", [(steps.MARGIN, 1), (1.2, 2)])
def test_edges_chosen_coarser_than_halved_that_fail_are_halved_after_all(monkeypatch, margin,
                                                                         tries):
    # The cube's edges made 2.5 spacings long: its retry goes to edges chosen coarser than halved
    # ones, which pass; where the margin foresees a pass at edges that leave the mean too far,
    # they fail, and the halved ones are tried after all, and pass.
    points, normals = on_cube(4000, np.random.default_rng(4))
    measure = steps.measure

    def coarse(*arguments):
        choices = measure(*arguments)
        choices.resolution = 2.5 * choices.spacing
        return choices

    monkeypatch.setattr(steps, "measure", coarse)
    monkeypatch.setattr(steps, "MARGIN", margin)
    # The retry's own path: nothing foreseen before the first mesh is simplified.
    monkeypatch.setattr(steps, "foresight", lambda *arguments: None)
    result = steps.reconstruct(demo.Scan(points, None, normals))
    again = [reason for reason in result.reasons if reason.startswith("again")]
    assert len(again) == tries and result.report["ok"], again
    assert ("halved after all" in again[-1]) == (tries == 2)


@pytest.mark.parametrize("edges", [None, 2.5, 4])
def test_edges_that_would_fail_the_check_are_foreseen_before_simplifying(monkeypatch, edges):
    # A cube's points at edges of 2.5 and 4 spacings, whose chords cut across its sharp edges:
    # the points lie farther from the mesh before it is simplified than the check allows, so
    # finer edges are foreseen at once, and only the mesh at those is simplified, which passes
    # the first check. At the edges that the measuring chooses, nothing is foreseen.
    points, normals = on_cube(4000, np.random.default_rng(4))
    measure, simplified = steps.measure, meshing.simplified
    meshes = []

    def coarse(*arguments):
        choices = measure(*arguments)
        choices.resolution = edges * choices.spacing
        return choices

    def counted(vertices, *arguments):
        meshes.append(len(vertices))
        return simplified(vertices, *arguments)

    if edges:
        monkeypatch.setattr(steps, "measure", coarse)
    monkeypatch.setattr(meshing, "simplified", counted)
    result = steps.reconstruct(demo.Scan(points, None, normals))
    foreseen = [reason for reason in result.reasons if "before it was simplified" in reason]
    assert result.report["ok"] and not [reason for reason in result.reasons
                                        if reason.startswith("again")]
    assert len(foreseen) == (edges is not None) and len(meshes) == 1, result.reasons
    # Against the truth: the mesh's area is about the cube's, and by area it lies as close to the
    # cube as the mesh that a retry after the check would have made.
    def from_cube(result):
        area = meshing.areas(result.vertices, result.triangles)
        centres = result.vertices[result.triangles].mean(axis=1)
        return area.sum(), np.sum(area * np.abs(cube_distance(centres, 1.0))) / area.sum()

    area, distance = from_cube(result)
    assert area == pytest.approx(24, rel=0.05)  # its sharp edges rounded off over a spacing
    if edges:
        monkeypatch.setattr(steps, "foresight", lambda *arguments: None)
        retried = steps.reconstruct(demo.Scan(points, None, normals))
        assert [reason for reason in retried.reasons if reason.startswith("again")]
        assert distance <= from_cube(retried)[1]


@pytest.mark.parametrize("edges, said", [(2.5, "does not match"), (3, "does not match"),
                                         (50, "no surface")])
def test_a_mesh_that_misses_the_points_fails_the_run(edges, said, tmp_path):
    rng = np.random.default_rng(3)
    points = scan_file(tmp_path / "plate.txt", on_plate, 0.0, None, rng)
    # Edges longer than the plate is thick lose it: its mesh lies off the points, and edges as
    # long as the plate find no surface at all.
    result = run(tmp_path / "plate.txt", "--output", tmp_path, "--resolution", edges * SKIN)
    assert result.returncode != 0
    assert result.stderr.strip().splitlines() == [line for line in result.stderr.splitlines()
                                                  if said in line]
    if said == "does not match":
        vertices, tris = read_mesh(tmp_path)  # written all the same, to be looked at
        surface = on_mesh(vertices, tris, 200_000, rng)
        assert np.mean(cKDTree(surface).query(points)[0]) > mean_spacing(points) / 4


def sparse_animal(rng):
    """About 2,100 evenly spread points of the body with legs and ears, as the vertices of a
    coarse mesh give them: legs and ears a few spacings across."""
    return even_vertices(on_animal(40_000, rng)[0], 0.03)


def test_a_sparse_clean_scan_of_detail_is_fitted_through_its_points():
    points = sparse_animal(np.random.default_rng(8))
    spacing = mean_spacing(points)
    result = demo.reconstruct(demo.Scan(points))
    noise, accuracy = (float(next(line for line in result.reasons if line.startswith(name))
                             .split()[1].rstrip(":")) for name in ("noise", "accuracy"))
    assert noise < spacing / 20  # detail, not noise
    assert result.solution["rho"] == 0 and result.closed and result.report["ok"]
    # The points lie within the fit's accuracy of the mesh, and the mesh on the true surface:
    # the legs and ears are kept.
    distances = checking.distances_to_mesh(points, result.vertices, result.triangles)
    assert distances.mean() < accuracy
    surface = on_mesh(result.vertices, result.triangles, 100_000, np.random.default_rng(1))
    assert np.mean(np.abs(animal_distance(surface))) < 0.02 * 0.04  # of the ears' radius
    assert cKDTree(surface).query(points)[0].max() < 2 * spacing


def knobbly_radius(around, across):
    """The tube's radius of a torus with knobs a few of its vertices apart."""
    return 0.3 * (1 + 0.15 * np.sin(8 * around) * np.cos(5 * across))


def knobbly_vertices(rounds=60, across=30):
    """The vertices of a coarse grid over the knobbly torus: 1,800 of them, with knobs 0.045 high
    and three or four spacings across."""
    around, across = (grid.ravel() for grid in np.meshgrid(np.arange(rounds) * 2 * np.pi / rounds,
                                                           np.arange(across) * 2 * np.pi / across))
    tube = knobbly_radius(around, across)
    ring = 1 + tube * np.cos(across)
    return np.column_stack([ring * np.cos(around), ring * np.sin(around), tube * np.sin(across)])


def knobbly_distance(points):
    """The distance from the tube's surface along the tube's radius, which is within a few per
    cent of the distance from the surface, as the knobs slope gently."""
    ring = np.hypot(points[:, 0], points[:, 1]) - 1
    return np.hypot(ring, points[:, 2]) - knobbly_radius(np.arctan2(points[:, 1], points[:, 0]),
                                                         np.arctan2(points[:, 2], ring))


def test_detail_that_grows_with_the_neighbourhood_is_followed_not_taken_for_noise():
    # The quadrics through a dozen of these exact vertices miss the knobs by about a tenth of the
    # spacing, which is measured as noise; but that spread grows with the neighbourhood, as
    # shape's does, so the fit keeps to the points within that "noise", not three times it.
    points = knobbly_vertices()
    result = demo.reconstruct(demo.Scan(points))
    noise, accuracy = (float(next(line for line in result.reasons if line.startswith(name))
                             .split()[1].rstrip(":")) for name in ("noise", "accuracy"))
    assert mean_spacing(points) / 20 < noise < accuracy * 1.001
    assert result.closed and result.report["ok"]
    # Such a fit keeps every point as a centre: it takes them all at once, without a reduced
    # fit's trial passes, and says why.
    said = [line for line in result.reasons if line.startswith("centres")]
    assert len(said) == 1 and "follows detail" in said[0]
    assert len(result.solution["centres"]) > len(points)
    assert checking.distances_to_mesh(points, result.vertices, result.triangles).mean() < accuracy
    surface = on_mesh(result.vertices, result.triangles, 100_000, np.random.default_rng(1))
    off = np.abs(knobbly_distance(surface))
    assert off.mean() < 0.008 and off.max() < 0.03  # the knobs are kept, not worn down


def cube_distance(points, half=0.5):
    beyond = np.abs(points) - half
    outside = np.linalg.norm(np.maximum(beyond, 0), axis=1)
    return np.where(outside > 0, outside, -beyond.max(axis=1))


def test_a_large_fit_that_would_keep_many_centres_takes_all_points_and_says_so(capsys):
    # A clean cube with sharp edges, fitted closely: 51,000 points with those off the surface,
    # of which a reduced fit would keep over 30% as centres, so all are; the user reads that among
    # the reasons, and no warning of the toolkit (the fitter undoes some steps here).
    points, normals = on_cube(34_000, np.random.default_rng(5), 0.5)
    result = demo.reconstruct(demo.Scan(points, None, normals))
    assert "warning" not in capsys.readouterr().out
    said = [line for line in result.reasons if line.startswith("centres")]
    assert len(said) == 1 and int(said[0].split()[2].replace(",", "")) > len(points)
    assert len(result.solution["centres"]) > len(points)
    accuracy = float(next(line for line in result.reasons if line.startswith("accuracy"))
                     .split()[1].rstrip(":"))
    distances = checking.distances_to_mesh(points, result.vertices, result.triangles)
    # Most points lie within the accuracy of the mesh; those on the edges, which it rounds, less
    # close.
    assert np.median(distances) < accuracy / 2 and distances.mean() < 2 * accuracy
    assert result.report["ok"] and result.closed
    assert np.abs(cube_distance(result.vertices)).mean() < 0.001  # a sixth of the spacing


def relief(directions):
    """The radius of a sphere with bumps about a fifth of its radius apart, towards each
    direction."""
    return 1 + 0.04 * np.prod(np.sin(10 * directions), axis=1)


def on_bumpy_sphere(count, rng):
    """Points on the bumpy sphere, about evenly by area, and the directions they lie in (near
    enough to the normals for noise along them)."""
    directions = unit(rng.normal(size=(4 * count, 3)))
    kept = rng.random(len(directions)) < (relief(directions) / 1.04) ** 2
    directions = directions[kept][:count]
    return directions * relief(directions)[:, None], directions


def bumpy_sphere_distance(points):
    radii = np.linalg.norm(points, axis=1)
    return radii - relief(points / radii[:, None])


# The shape, its distance, and the largest mean and greatest distance of the mesh from it; and
# whether the smoothing must have gone below where it starts, as the bumps are shape that the
# noise lets the fit keep.
NOISY_DETAIL = [
    ("legs and ears", on_animal, animal_distance, 0.004, 0.03, False),
    ("bumps a fifth of the radius apart", on_bumpy_sphere, bumpy_sphere_distance, 0.0021, 0.04,
     True),
]


@pytest.mark.parametrize("name, shape, distance, mean, most, less", NOISY_DETAIL,
                         ids=[case[0] for case in NOISY_DETAIL])
def test_smoothing_follows_what_the_noise_can_tell_apart(name, shape, distance, mean, most, less):
    rng = np.random.default_rng(9)
    points, normals = shape(10_000, rng)
    points = points + 0.005 * rng.normal(size=(len(points), 1)) * normals
    outliers = rng.random(len(points)) < 0.02
    points[outliers] += 0.05 * rng.normal(size=(outliers.sum(), 3))
    result = demo.reconstruct(demo.Scan(points))
    assert result.solution["rho"] > 0 and result.report["ok"]
    if less:
        assert result.solution["rho"] < measuring.SMOOTHING * 0.005 / 2
    found = K.check_mesh(result.vertices, result.triangles, None, 1, None)
    assert found["numparts"] == 1 and found["properties"] & K.MESH_CLOSED
    surface = on_mesh(result.vertices, result.triangles, 100_000, rng)
    assert np.mean(np.abs(distance(surface))) < mean  # well under the noise
    assert np.abs(distance(surface)).max() < most  # no part lost, no bulb


@pytest.mark.parametrize("noise", [0.0, 0.02])
def test_a_clean_scan_is_not_smoothed_and_a_noisy_one_comes_closer_to_the_truth(noise):
    # A clean scan is followed through its points; a noisy one is smoothed, and its mesh then
    # lies closer to the truth than the mesh of a fit through the points.
    rng = np.random.default_rng(3)
    points, normals = on_sphere(4000, rng)
    points = points + noise * rng.normal(size=(len(points), 1)) * normals
    result = demo.reconstruct(demo.Scan(points))
    if not noise:
        assert result.solution["rho"] == 0
        return
    through = demo.reconstruct(demo.Scan(points), demo.Options(smoothing="none"))
    assert result.solution["rho"] > 0 and through.solution["rho"] == 0
    # The reasons name every smoothing of the ladder that held-out points scored, and the last
    # smoothing named is the one that the fit took.
    held, = (line for line in result.reasons if line.startswith("held out"))
    assert all(f"{name} " in held for name in ("64 x noise", "16 x noise", "4 x noise",
                                               "1 x noise", "none"))
    last = [line for line in result.reasons if line.startswith("smoothing")][-1]
    assert float(last.split()[1].rstrip(":")) == pytest.approx(result.solution["rho"], rel=1e-3)
    smoothed, followed = (np.abs(sphere_distance(on_mesh(made.vertices, made.triangles, 50_000,
                                                          rng))).mean()
                          for made in (result, through))
    assert smoothed < 0.5 * followed


# Scores over the same 400 held-out points (1 where a point is on the wrong side), and those
# within one standard error of the least mean, worked by hand.
def wrong_at(*places):
    score = np.zeros(400)
    score[list(places)] = 1
    return score


WITHIN_ERROR = [
    ("all the same", [wrong_at(), wrong_at(), wrong_at()], [0, 1, 2]),
    ("one plainly fewer", [wrong_at(*range(40)), wrong_at(), wrong_at(*range(40))], [1]),
    # One more point, and the rest the same: 0.0025 more, with an error of 0.0025 less 0.1%.
    ("one more, beyond its error", [wrong_at(0, 1), wrong_at(1)], [1]),
    # One more over other points: 0.0025 more, with an error of 0.0056.
    ("one more elsewhere, within its error", [wrong_at(0, 1, 2), wrong_at(3, 4)], [0, 1]),
    ("the last least, the middle within",
     [wrong_at(*range(40)), wrong_at(0, 1, 2), wrong_at(3, 4)], [1, 2]),
]


@pytest.mark.parametrize("name, scores, kept", WITHIN_ERROR, ids=[c[0] for c in WITHIN_ERROR])
def test_held_out_points_keep_the_smoothings_within_a_standard_error_of_the_best(name, scores,
                                                                                  kept):
    assert fitting.within_error(scores) == kept


def test_edges_follow_the_curvature_once_held_out_points_keep_no_smoothing(monkeypatch):
    # Held out points that keep only the fit without smoothing: the mesh's edges and the
    # simplifier's tolerance are chosen again for it, as for a quiet scan, and their reasons say
    # so instead of speaking of a smoothing that the fit no longer has.
    rng = np.random.default_rng(3)
    points, normals = on_sphere(4000, rng)
    points = points + 0.02 * rng.normal(size=(len(points), 1)) * normals

    def none_kept(points, normals, choices, ladder):
        return [len(ladder) - 1], "held out   (none kept, as this test has it)"

    monkeypatch.setattr(fitting, "held_out", none_kept)
    result = demo.reconstruct(demo.Scan(points))
    assert result.solution["rho"] == 0
    firsts = [line.split()[0] for line in result.reasons]

    def last(word):
        place = len(firsts) - 1 - firsts[::-1].index(word)
        assert place > firsts.index("held")  # chosen once the fit has chosen its smoothing
        return result.reasons[place]

    assert "smoothing" not in last("resolution") and "edges cut no deeper" in last("resolution")
    assert last("simplify").endswith(": half the accuracy")


@pytest.mark.parametrize("count, patches", [(1000, 1), (1001, 2), (2000, 2), (2001, 3),
                                            (7999, 8), (100_000, 8)])
def test_points_are_held_out_of_a_patch_for_each_thousand_points_up_to_eight(count, patches):
    assert fitting.patches_of(count) == patches



@pytest.mark.parametrize("growth", [1.0, 2 * measuring.CREASE_GROWTH])
def test_the_ladders_fit_without_smoothing_is_as_close_as_a_quiet_scans(growth):
    # A noisy scan whose spread grows as a shape's does is fitted, at the ladder's last step, as
    # closely as the measuring would fit the same scan found quiet: within the noise, not three
    # times it, where the noise may be shape.
    rng = np.random.default_rng(5)
    points, normals = on_sphere(2000, rng)
    scan = demo.Scan(points + 0.01 * rng.normal(size=(len(points), 1)) * normals)
    choices = dataclasses.replace(measuring.measure(scan, None, demo.Options()), growth=growth)
    assert choices.smoothing > 0
    quiet = measuring.choose_accuracy(choices.noise, choices.spacing, 0.0, demo.Options(),
                                      growth)[0]
    assert fitting.accuracy_at(choices, 0.0) == quiet
    assert quiet <= (measuring.QUIET_ACCURACY if growth == 1 else 1) * choices.noise + 1e-12

def noisy_sheet(count, rng):
    return np.c_[rng.random((count, 2)), rng.normal(scale=0.02, size=count)]


def noisy_sphere(count, rng):
    return on_sphere(count, rng)[0] + rng.normal(scale=0.05, size=(count, 3))


@pytest.mark.parametrize("shape, count", [(noisy_sheet, 40), (noisy_sphere, 80)])
def test_the_fits_that_score_the_smoothings_keep_their_warnings_to_themselves(shape, count,
                                                                              capsys):
    # Unsmoothed trial fits of half of a tiny scan warn that so few points cannot be reduced; the
    # fit that the run keeps is smoothed, which reduces nothing.
    result = demo.reconstruct(demo.Scan(shape(count, np.random.default_rng(1))))
    assert result.solution["rho"] > 0
    assert any(line.startswith("held out") for line in result.reasons)
    assert "warning" not in capsys.readouterr().out


def test_slight_noise_that_is_not_shape_is_smoothed_away():
    # Noise of a thousandth of the radius, a thirtieth of the spacing: a fit through the points
    # passes it all into the surface.
    rng = np.random.default_rng(4)
    points, normals = on_sphere(5000, rng)
    points = points + 0.001 * rng.normal(size=(len(points), 1)) * normals
    result = demo.reconstruct(demo.Scan(points))
    assert result.solution["rho"] > 0 and result.report["ok"]
    error = np.abs(sphere_distance(on_mesh(result.vertices, result.triangles, 100_000, rng)))
    assert error.mean() < 0.6 * 0.001 and error.max() < 3 * 0.001


def test_outliers_leave_no_bubbles_and_a_sparse_object_stays():
    # Outliers spread over the box, inside the sphere too, each gather a few level-set bubbles
    # round them; a sphere sampled twenty times more sparsely than its neighbour is an object.
    rng = np.random.default_rng(0)
    points, normals = on_sphere(12_000, rng)
    points = points + 0.0087 * rng.normal(size=(len(points), 1)) * normals
    result = demo.reconstruct(demo.Scan(np.vstack([points, rng.uniform(-1, 1, (240, 3))])))
    assert K.check_mesh(result.vertices, result.triangles, None, 1, None)["numparts"] == 1
    assert np.abs(sphere_distance(result.vertices)).max() < 0.05  # no bubble inside or out
    dense, sparse = on_sphere(6000, rng)[0], on_sphere(300, rng, centre=(3, 0, 0))[0]
    result = demo.reconstruct(demo.Scan(np.vstack([dense, sparse])))
    assert K.check_mesh(result.vertices, result.triangles, None, 1, None)["numparts"] == 2


def sheet_height(xy):
    return 0.1 * np.sin(2 * xy[:, 0]) * np.cos(xy[:, 1])


def on_sheet_with_a_dense_patch(rng, sparse=500, denser=100):
    """An open sheet over [-1, 1]², with the square [0.15, 0.65] x [-0.05, 0.45] sampled
    `denser` times as densely (its spacing 10 times shorter)."""
    xy = rng.uniform(-1, 1, (sparse, 2))
    inside = (np.abs(xy - [0.4, 0.2]) < 0.25).all(axis=1)
    patch = rng.uniform(-0.25, 0.25, (round(sparse * denser / 16), 2)) + [0.4, 0.2]
    xy = np.vstack([xy[~inside], patch])
    return np.column_stack([xy, sheet_height(xy)])


def test_the_sparse_part_of_an_uneven_scan_is_kept_and_strays_off_it_are_not():
    rng = np.random.default_rng(0)
    points = on_sheet_with_a_dense_patch(rng)
    # Strays in a cluster, 11 sparse spacings over the sheet.
    strays = np.column_stack([rng.uniform(-0.9, -0.2, (5, 2)), np.full(5, 1.0)])
    dropped = cleaning.apart(np.vstack([points, strays]))
    assert dropped[len(points):].all() and dropped[:len(points)].mean() < 0.005
    result = demo.reconstruct(demo.Scan(np.vstack([points, strays])))
    assert result.report["ok"] and result.report["strays"] == dropped.sum()
    # Both ways against the truth: the mesh lies on the sheet, and covers all of it.
    assert np.abs(result.vertices[:, 2] - sheet_height(result.vertices)).mean() < 0.001
    surface = on_mesh(result.vertices, result.triangles, 100_000, rng)
    grid = rng.uniform(-1, 1, (20_000, 2))
    truth = np.column_stack([grid, sheet_height(grid)])
    assert np.mean(cKDTree(surface).query(truth)[0] > 0.02 * np.sqrt(8)) < 0.01


@pytest.mark.parametrize("distance", [1e3, 1e6, 1e160, 1e308])
def test_a_stray_at_any_distance_leaves_the_mesh_as_it_is_without_it(distance):
    points = on_sphere(4000, np.random.default_rng(6))[0]
    alone = demo.reconstruct(demo.Scan(points))
    result = demo.reconstruct(demo.Scan(np.vstack([points, [[distance, 0, 0]]])))
    assert len(result.points) == len(points)
    assert np.array_equal(result.triangles, alone.triangles)
    assert np.allclose(result.vertices, alone.vertices)


def test_strays_round_a_scan_seen_from_one_side_are_left_out():
    rng = np.random.default_rng(12)
    points = on_hemisphere(3000, rng)[0]
    strays = rng.uniform(-3, 3, (45, 3))  # 1.5%, over a box three times the scan's
    result = demo.reconstruct(demo.Scan(np.vstack([points, strays])))
    assert not result.closed and result.report["ok"]
    spacing = mean_spacing(points)
    assert cKDTree(points).query(result.vertices)[0].max() < 5 * spacing
    assert np.abs(sphere_distance(result.vertices)).mean() < 0.001


def test_strays_that_the_fit_of_the_others_foresees_are_taken_back_as_points():
    # A sphere with a wide gap round one direction, off its box's faces: lone points of the
    # sphere in the gap lie on the fit's zero level, though it never saw them; a point inside the
    # sphere lies about as far from it as from the nearest point, and one far beyond the box is
    # not judged.
    rng = np.random.default_rng(2)
    points = on_sphere(3000, rng)[0]
    axis = np.ones(3) / np.sqrt(3)
    points = points[points @ axis < 0.8]
    choices = measuring.measure(demo.Scan(points), None, demo.Options())
    solution = fitting.fit(points, points, choices)
    side = np.cross(axis, [1, 0, 0]) / np.linalg.norm(np.cross(axis, [1, 0, 0]))
    lone = [axis, np.cos(0.25) * axis + np.sin(0.25) * side,
            np.cos(0.25) * axis - np.sin(0.25) * side]
    strays = np.vstack([lone, [0.5 * axis], [0, 0, 1000]])
    held, left = steps.taken_back(solution, points, strays, choices)
    np.testing.assert_array_equal(held, np.vstack([points, lone]))
    np.testing.assert_array_equal(left, strays[3:])
    # The mesh is then trimmed to those points' reach too.
    assert len(choices.reach) == choices.tree.n == len(held)
    assert any(line.startswith("strays     3 of the 5") for line in choices.reasons)


def test_uneven_density_and_thin_parts_keep_a_closed_object_closed():
    rng = np.random.default_rng(10)
    points = on_animal(16_000, rng)[0]
    points = points[rng.random(len(points)) < np.where(points[:, 0] > 0, 1, 1 / 13)]
    result = demo.reconstruct(demo.Scan(points))
    assert result.closed and result.report["ok"]
    found = K.check_mesh(result.vertices, result.triangles, None, 1, None)
    assert found["numparts"] == 1 and found["properties"] & K.MESH_CLOSED
    surface = on_mesh(result.vertices, result.triangles, 100_000, rng)
    assert np.mean(np.abs(animal_distance(surface))) < 0.004
    assert cKDTree(surface).query(points)[0].max() < 3 * mean_spacing(points[points[:, 0] < 0])


@pytest.mark.parametrize("name, make, distance, closed, uncovered", [
    # Few points: the gaps between them are wider than the reach that the size allows, and a
    # closed object's surface between them, rounding its edges, passed for walls across a gap.
    ("cube, 500 points", lambda: on_cube(500, np.random.default_rng(11), 0.5)[0],
     cube_distance, True, 0.03),
    ("cube, 500 points, normals", lambda: on_cube(500, np.random.default_rng(20), 0.5),
     cube_distance, True, 0.03),
    # Here the surface between the points reaches the rim of the points as well: only the
    # spacing's floor keeps it from being taken for walls (1 cube in 600 of 500 points).
    ("cube, 500 points, normals, rim reached",
     lambda: on_cube(500, np.random.default_rng(5426), 0.5), cube_distance, True, 0.03),
    ("sphere, 21 points", lambda: on_sphere(21, np.random.default_rng(1))[0], sphere_distance,
     True, 0.08),
    # Over 2% of these bends across the points' planes in gaps among them, which points
    # surround all round: no wall, as no point on a rim lies along it.
    ("cube, 500 points, wide gaps", lambda: on_cube(500, np.random.default_rng(1031), 0.5)[0],
     cube_distance, True, 0.03),
    ("cube, 500 points, normals, wide gaps",
     lambda: on_cube(500, np.random.default_rng(1090), 0.5), cube_distance, True, 0.03),
    # Open scans of few points are still cut back to them.
    ("half a sphere, 60 points", lambda: on_hemisphere(60, np.random.default_rng(0))[0],
     sphere_distance, False, 0.07),
])
def test_a_closed_object_of_few_points_stays_closed(name, make, distance, closed, uncovered):
    made = make()
    points, normals = made if isinstance(made, tuple) else (made, None)
    result = demo.reconstruct(demo.Scan(points, None, normals))
    assert result.closed == closed and result.report["ok"]
    found = K.check_mesh(result.vertices, result.triangles, None, 1, None)
    assert bool(found["properties"] & K.MESH_CLOSED) == closed
    # Both ways against the truth: the mesh lies on it, and covers what the points cover of it.
    diagonal = np.linalg.norm(np.ptp(points, axis=0))
    rng = np.random.default_rng(3)
    surface = on_mesh(result.vertices, result.triangles, 50_000, rng)
    assert np.abs(distance(surface)).mean() < 0.01 * diagonal
    truth = (on_cube(20_000, rng, 0.5) if distance is cube_distance else
             on_sphere(20_000, rng) if closed else on_hemisphere(20_000, rng))[0]
    assert np.mean(cKDTree(surface).query(truth)[0] > 0.02 * diagonal) < uncovered


@pytest.mark.parametrize("count, seed", [(21, 0), (21, 2), (21, 3), (21, 4), (30, 4),
                                         (30, 5)])
def test_a_random_sphere_of_a_few_dozen_points_stays_closed(count, seed):
    """Each point's 16 nearest reach round so small a scan (three quarters of 21), and where the
    side that they left bare was taken for the points' rim, the surface between them was taken
    for walls across a gap, and the sphere was opened."""
    points = on_sphere(count, np.random.default_rng(seed))[0]
    result = demo.reconstruct(demo.Scan(points))
    assert result.closed and result.report["ok"]
    assert K.mesh_area_and_volume(result.vertices, result.triangles, None)[1] > 0
    # The fit bulges between so few points (up to twice the radius), but covers the sphere:
    # Poisson's, given the true normals, leaves 37 to 77% of it farther than 2% of the
    # diagonal from its mesh.
    rng = np.random.default_rng(3)
    surface = on_mesh(result.vertices, result.triangles, 50_000, rng)
    diagonal = np.linalg.norm(np.ptp(points, axis=0))
    truth = on_sphere(20_000, rng)[0]
    assert np.mean(cKDTree(surface).query(truth)[0] > 0.02 * diagonal) < 0.5


def test_no_piece_of_the_region_s_floor_is_left_under_a_sparse_part_of_a_sheet():
    # A flat sheet whose patch is sampled 100 times as densely: under the sparse part, pieces of
    # the floor of the region that the mesher closes its mesh at lay within the reach of the
    # points above them, which all lie nearer the sheet.
    rng = np.random.default_rng(0)
    points = on_sheet_with_a_dense_patch(rng, 300, 100)
    points[:, 2] = 0
    result = demo.reconstruct(demo.Scan(points))
    assert not result.closed and result.report["ok"]
    assert np.abs(result.vertices[:, 2]).max() < 1e-6
    # All of the sheet is covered still, the sparse part too.
    surface = on_mesh(result.vertices, result.triangles, 100_000, rng)
    grid = rng.uniform(-1, 1, (20_000, 2))
    truth = np.column_stack([grid, np.zeros(len(grid))])
    assert np.mean(cKDTree(surface).query(truth)[0] > 0.02 * np.sqrt(8)) < 0.02


def circle(t):
    return np.column_stack([np.cos(t), np.sin(t), np.zeros_like(t)])


def circles_in_a_plane(t, count):
    """Points on `count` circles round the origin in the plane z = 0, with normals in it."""
    return np.hstack([circle(t) * np.floor(1 + count * (t % 1))[:, None], circle(t)])


@pytest.mark.parametrize("name, make, count, noise", [
    ("circle", circle, 3000, 0.002),
    ("helix", lambda t: np.column_stack([np.cos(3 * t), np.sin(3 * t), t / 3]), 3000, 0.002),
    ("circles in a plane, normals in it", lambda t: circles_in_a_plane(t, 2), 3000, 0.002),
    # Too few points on each for the curves to show in the neighbourhoods: all in the plane, the
    # fit's data do not tell it which way a surface would leave it.
    ("five sparse circles in a plane, normals in it", lambda t: circles_in_a_plane(t, 5), 200,
     0.0),
    ("line", lambda t: np.column_stack([t, 0.3 * t, 0.1 * t]), 2000, 0.002),
    ("circle with noise of 2% of its radius", circle, 3000, 0.01),
])
def test_points_along_curves_are_refused_in_one_line(name, make, count, noise, tmp_path):
    rng = np.random.default_rng(13)
    data = make(rng.uniform(0, 2 * np.pi, count))
    data[:, :3] += noise * np.ptp(data[:, :3], axis=0).max() * rng.normal(size=(len(data), 3))
    np.savetxt(tmp_path / "curve.txt", data)
    result = run(tmp_path / "curve.txt", "--output", tmp_path)
    assert result.returncode != 0
    assert result.stderr.strip().splitlines() == [line for line in result.stderr.splitlines()
                                                  if "curves" in line]


def test_noise_that_drowns_the_surface_is_refused_in_a_sentence_of_the_demo(tmp_path):
    # A fifth of the radius: the off-surface points, at most a tenth of the size off the points,
    # lie within what the fit is to miss them by, and the fitter found nothing but zero.
    rng = np.random.default_rng(1)
    points, normals = on_sphere(1000, rng)
    np.savetxt(tmp_path / "noisy.txt", points + 0.2 * rng.normal(size=(1000, 1)) * normals)
    result = run(tmp_path / "noisy.txt", "--output", tmp_path)
    assert result.returncode != 0
    assert result.stderr.strip().splitlines() == [
        line for line in result.stderr.splitlines() if "noise" in line and "no surface" in line]
    assert "trivial" not in result.stderr and "interpolation" not in result.stderr


def on_scan_lines(apart, bend, rng, lines=25, along=800):
    """`lines` parallel scan lines of `along` points each, a unit long, `apart` times as far apart
    as the points along them (each moved along it by up to a tenth of that), on the height field
    `bent_strip`; and that field."""
    step = 1 / along
    x, y = np.meshgrid(np.arange(along) * step, np.arange(lines) * apart * step)
    x = x + rng.uniform(-0.1, 0.1, x.shape) * step
    middle = (lines - 1) * apart * step / 2

    def height(x, y):
        return bend * ((x - 0.5) ** 2 + (y - middle) ** 2)
    return np.column_stack([x.ravel(), y.ravel(), height(x, y).ravel()]), height


def covered_from_above(places, vertices, tris):
    """Which of these (x, y) places some face of the mesh covers, seen along z."""
    corners = vertices[tris][:, :, :2]
    near = cKDTree(corners.mean(axis=1)).query(places, 16)[1]
    a, b, c = (corners[near, i] for i in range(3))
    ab, ac, ap = b - a, c - a, places[:, None] - a
    area = ab[..., 0] * ac[..., 1] - ab[..., 1] * ac[..., 0]
    with np.errstate(divide="ignore", invalid="ignore"):
        u = (ap[..., 0] * ac[..., 1] - ap[..., 1] * ac[..., 0]) / area
        v = (ab[..., 0] * ap[..., 1] - ab[..., 1] * ap[..., 0]) / area
    return ((u >= -1e-9) & (v >= -1e-9) & (u + v <= 1 + 1e-9)).any(axis=1)


@pytest.mark.parametrize("apart", [5, 10, 20, 33, 40])
@pytest.mark.parametrize("bend", [0.0, 0.5], ids=["flat", "gently curved"])
def test_parallel_scan_lines_are_meshed_over_the_surface_between_them(apart, bend):
    # Lines 10 and more times as far apart as their points were meshed in strips along each line,
    # reported as success, or from 20 times refused as curves.
    rng = np.random.default_rng(21)
    points, height = on_scan_lines(apart, bend, rng)
    result = demo.reconstruct(demo.Scan(points))
    assert result.report["ok"] and not result.closed
    vertices, tris = result.vertices, result.triangles
    gap = apart / 800
    # The whole strip between the first and last lines is covered, seen from above, in one piece.
    width = points[:, 1].max()
    places = np.column_stack([rng.uniform(0.01, 0.99, 20_000),
                              rng.uniform(0.01, 0.99, 20_000) * width])
    assert covered_from_above(places, vertices, tris).mean() > 0.999
    parts = K.extract_mesh_parts(vertices, None, tris, None, K.NON_MANIFOLD_JOIN, None, None, None)
    areas = [K.mesh_area_and_volume(part[0], part[2], None)[0] for part in parts]
    assert max(areas) > 0.99 * sum(areas)
    # On the surface, by far nearer it than the lines lie apart.
    surface = on_mesh(vertices, tris, 50_000, rng)
    errors = np.abs(surface[:, 2] - height(surface[:, 0], surface[:, 1]))
    assert np.quantile(errors, 0.99) < gap / 20


@pytest.mark.parametrize("apart, said", [(100, "too far apart"), (250, "along curves")])
def test_scan_lines_too_far_apart_for_a_surface_are_refused_in_one_line(apart, said):
    points, _ = on_scan_lines(apart, 0.0, np.random.default_rng(21))
    with pytest.raises(demo.ScanError, match=said):
        demo.reconstruct(demo.Scan(points))


def on_two_sheets(count, rng, gap=0.08):
    """Two flat unit squares, one `gap` over the other, seen from above."""
    points = np.column_stack([rng.uniform(-0.5, 0.5, (count, 2)), np.zeros(count)])
    points[: count // 2, 2] = gap
    return points, None


@pytest.mark.parametrize("name, make, distance", [
    ("hemisphere", on_hemisphere, lambda points: np.abs(sphere_distance(points))),
    ("two sheets 0.08 apart", on_two_sheets,
     lambda points: np.minimum(np.abs(points[:, 2]), np.abs(points[:, 2] - 0.08))),
    ("ground and roofs", on_ground_and_roofs, lambda points: np.abs(points[:, 2] - np.choose(
        np.argmin([np.abs(points[:, 2] - h) for h in (0, 0.2, 0.3)], axis=0), (0, 0.2, 0.3)))),
])
def test_an_open_mesh_ends_where_its_points_end(name, make, distance):
    """No rim past the points, and no wall or sheet between two sheets: little of the mesh far
    from the points, the mesh on the true surface, and every point near the mesh."""
    rng = np.random.default_rng(13)
    points = make(3000, rng)[0]
    result = demo.reconstruct(demo.Scan(points))
    assert not result.closed
    spacing = mean_spacing(points)
    surface = on_mesh(result.vertices, result.triangles, 50_000, rng)
    # Where the mesh ran four spacings past the rim, over 7% of it lay two spacings out.
    assert np.mean(cKDTree(points).query(surface)[0] > 2 * spacing) < 0.06
    assert np.quantile(distance(surface), 0.99) < spacing
    assert np.mean(cKDTree(surface).query(points)[0] < spacing) > 0.9


def with_a_far_point(points):
    """The points and one so far off that its squared distances overflow: no neighbour of it is
    found."""
    return np.vstack([points, [[1e200, 0, 0]]])


NEIGHBOURHOOD_CASES = {
    "random": lambda: on_sphere(5000, np.random.default_rng(8))[0],
    # Many neighbours at equal distances, whose order a query may give either way.
    "grid": lambda: np.stack(np.meshgrid(np.arange(40.0), np.arange(40.0), [0.0, 1.0]),
                             -1).reshape(-1, 3),
    "far point": lambda: with_a_far_point(on_sphere(3000, np.random.default_rng(9))[0]),
    "fewer than asked": lambda: on_sphere(12, np.random.default_rng(10))[0],
}


@pytest.mark.parametrize("case", NEIGHBOURHOOD_CASES)
def test_the_neighbours_sought_in_the_trees_order_are_those_of_a_plain_query(case):
    points = NEIGHBOURHOOD_CASES[case]()
    tree = cKDTree(points)
    for count in {1, 2, min(9, len(points)), min(17, len(points))}:
        distances, indices = cleaning.nearest_in_tree(tree, count)
        expected = tree.query(points, count)
        np.testing.assert_array_equal(distances, expected[0].reshape(len(points), -1))
        np.testing.assert_array_equal(indices, expected[1].reshape(len(points), -1))


HANDED_ON_CASES = {
    "no strays": lambda rng: on_sphere(5000, rng)[0],
    # Strays spread over a room, some of them among the neighbours of the points kept.
    "strays among the points": lambda rng: np.vstack([on_sphere(5000, rng)[0],
                                                      rng.uniform(-1.5, 1.5, (1000, 3))]),
    "far point": lambda rng: with_a_far_point(on_sphere(3000, rng)[0]),
    "repeats": lambda rng: np.repeat(on_sphere(3000, rng)[0], 2, axis=0),
}


@pytest.mark.parametrize("case", HANDED_ON_CASES)
def test_the_neighbours_that_the_cleaning_hands_on_are_those_of_the_points_it_kept(case):
    scan = demo.Scan(HANDED_ON_CASES[case](np.random.default_rng(12)))
    framed, _, dropped, near = steps.cleaned(scan, lambda name, step, *arguments: step(*arguments))
    if case != "no strays":
        assert len(dropped) or len(framed.points) < len(scan.points)
    # As the measuring takes them: the tree too, where the cleaning dropped no point and the
    # frame stayed.
    if len(dropped):
        assert near.tree is None
    elif case == "no strays":
        assert near.tree is not None
    handed = cleaning.nearest_points(framed.points, near)
    # Taken: what the cleaning found is not also held, through the fit, by those that hold
    # what it handed on.
    assert near.tree is near.distances is near.indices is None
    sought = cleaning.nearest_points(framed.points)
    np.testing.assert_array_equal(handed.indices, sought.indices)
    np.testing.assert_array_equal(handed.distances, sought.distances)
    np.testing.assert_array_equal(handed.tree.data, framed.points)


@pytest.mark.parametrize("case", NEIGHBOURHOOD_CASES)
def test_each_pair_of_neighbours_is_weighed_and_votes_as_its_points_and_lines_say(case):
    points = NEIGHBOURHOOD_CASES[case]()
    lines = np.random.default_rng(11).normal(size=points.shape)
    lines /= np.linalg.norm(lines, axis=1, keepdims=True)
    tree = cKDTree(points)
    count = min(orienting.SIDE_NEIGHBOURS + 1, len(points))
    near = tree.query(points, count)[1]
    with np.errstate(all="raise"):
        first, second, weight = orienting.neighbour_pairs(points, tree, lines)
        # As the query at a larger count gives them, which the measuring's holds.
        again = orienting.neighbour_pairs(points, tree, lines, tree.query(points, count + 3)[1])
        signed, signs = orienting.neighbour_pairs(points, tree, lines, signs=True)
    # Each found neighbour of each point once, the point first; none of the far point's.
    expected = {(i, j) for i in range(len(points)) for j in near[i, 1:] if j < len(points)}
    assert list(zip(first.tolist(), second.tolist())) == sorted(expected, key=lambda pair: (
        pair[0], list(near[pair[0]]).index(pair[1])))
    step = points[second] - points[first]
    step /= np.linalg.norm(step, axis=1, keepdims=True)
    across = (np.abs((step * lines[first]).sum(1)) + np.abs((step * lines[second]).sum(1))) / 2
    bend = 1 - np.abs((lines[first] * lines[second]).sum(1))
    np.testing.assert_allclose(weight, bend + across, rtol=1e-12, atol=1e-12)
    # The share of the points that most of their neighbours along the surface vote against.
    along = weight < 0.5
    votes = np.sign((lines[first[along]] * lines[second[along]]).sum(1))
    against = np.bincount(first[along], votes, minlength=len(points)) < 0
    order = cleaning.tree_order(tree)
    assert orienting.disagreement(lines, (first, second, weight)) == against.mean()
    assert orienting.disagreement(lines, (first, second, weight), order) == against.mean()
    # The same from the signs of the cosines that weighed the pairs.
    for mine, theirs in zip(signed, (first, second, weight)):
        np.testing.assert_array_equal(mine, theirs)
    assert np.array_equal(signs[along], votes)
    assert orienting.disagreement(lines, signed, order, signs) == against.mean()
    # The votes on sides, counted a block of near points at a time, are each pair's own.
    turn, told = orienting.turns(points, lines, first, second, 0.05, 0.01)
    sign = np.sign((lines[first] * lines[second]).sum(1))
    for voting, votes in (orienting.side_votes(points, lines, (first, second, weight), 0.05, 0.01),
                          orienting.side_votes(points, lines, (first, second, weight), 0.05, 0.01,
                                               order)):
        np.testing.assert_array_equal(voting, told | (weight < 0.5))
        np.testing.assert_array_equal(votes, np.where(told, turn, sign))
    if case != "grid":  # where neighbours tie, a larger query may order them otherwise
        for mine, theirs in zip((first, second, weight), again):
            np.testing.assert_array_equal(mine, theirs)
    if case != "far point":  # whose plane has no neighbours to go through
        # The planes of some points, sought in the tree's order, are those of all at them.
        which = np.arange(len(points)) % 3 == 1
        planes = orienting.normal_lines(points, tree, 12)[0]
        for picked in (which, np.flatnonzero(which)):
            np.testing.assert_array_equal(orienting.normal_lines(points, tree, 12, picked)[0],
                                          planes[which])


@pytest.mark.parametrize("shape", ["chain", "star", "random"])
def test_a_side_is_the_product_of_the_turns_on_the_way_from_the_root(shape):
    rng = np.random.default_rng(15)
    count = 1000  # and a root, the last node
    # The chain is the deepest walk: each node's parent is the next.
    parents = {"chain": np.arange(1, count + 1), "star": np.full(count, count),
               "random": np.array([rng.integers(i + 1, count + 1) for i in range(count)])}[shape]
    parents = np.append(parents, -9999)
    parents[7] = -9999  # not reached, nor those below it
    turns = rng.choice([-1.0, 1.0], count + 1)
    expected = []
    for node in range(count + 1):
        side, at = 1.0, node
        while at != count and at >= 0:
            side, at = side * turns[at], parents[at]
        expected.append(side if at == count else 0.0)
    np.testing.assert_array_equal(orienting.along_the_walk(turns, parents), expected)


def test_a_plane_through_two_layers_is_that_of_the_nearer_one():
    # The nearer half of a neighbourhood on the plane z = 0 and the farther on a tilted layer over
    # it, where the plane through all of them tilts by 18 degrees; among flat ones, which stay.
    rng = np.random.default_rng(13)
    flat = np.column_stack([rng.uniform(-1, 1, (16, 2)), np.zeros(16)])
    layers, sheet = flat.copy(), flat.copy()
    layers[8:, 2] = 0.5 + 0.5 * layers[8:, 0]
    sheet[:, 2] = sheet[:, 0]
    normals = orienting.flattest_planes(np.stack([flat, layers, sheet, layers]))
    expected = [[0, 0, 1], [0, 0, 1], [np.sqrt(0.5), 0, -np.sqrt(0.5)], [0, 0, 1]]
    np.testing.assert_allclose(np.abs(np.einsum("ij,ij->i", normals, expected)), 1, atol=1e-12)


@pytest.mark.parametrize("largest", [1, 40, 2.0**40])
def test_columns_are_numbered_as_their_rows_sort(largest):
    cells = np.floor(np.random.default_rng(14).uniform(0, largest, (500, 2)))
    np.testing.assert_array_equal(orienting.column_numbers(cells),
                                  np.unique(cells, axis=0, return_inverse=True)[1].ravel())


def test_the_steps_after_the_fit_share_its_evaluator_and_get_what_a_fresh_one_gives():
    points = on_sphere(2000, np.random.default_rng(7))[0]
    solution = demo.reconstruct(demo.Scan(points)).solution
    choices = types.SimpleNamespace(accuracy=1e-3, evaluator=None)
    first = fitting.evaluator(choices, solution)
    for _ in range(2):  # the second time through the workspace that the first set up
        shared = K.pointeval3(solution, fitting.evaluator(choices, solution), points, 1e-4, 0, 1,
                              None)
        fresh = K.pointeval3(solution, None, points, 1e-4, 0, 1, None)
        for mine, theirs in zip(shared, fresh):
            np.testing.assert_array_equal(mine, theirs)
    assert fitting.evaluator(choices, solution) is first
    assert fitting.evaluator(choices, dict(solution)) is not first  # another solution
    again = fitting.evaluator(choices, solution)
    choices.accuracy = 2e-3
    assert fitting.evaluator(choices, solution) is not again


def test_simplifying_is_tried_on_patches_and_left_out_where_it_would_remove_little():
    # A mesh of a fitted sphere, far finer than simplifying to within 0.01 needs, and far coarser
    # than 1e-6 allows: patches of it tell the two apart before the whole is simplified.
    solution = demo.reconstruct(demo.Scan(on_sphere(2000, np.random.default_rng(7))[0])).solution
    vertices, tris = sphere_mesh(0.02)
    assert len(tris) > meshing.TRIED_FROM * meshing.PATCHES * meshing.PATCH_FACES

    def share(tolerance):
        choices = types.SimpleNamespace(tolerance=tolerance)
        return meshing.simplified_share(vertices, tris, solution, choices)

    assert share(1e-6) < meshing.WORTH_SIMPLIFYING < 0.5 < share(1e-2)


@pytest.mark.parametrize("count", [20_000, 60_000])
def test_an_evenly_curved_scan_is_meshed_to_the_tolerance_at_any_count(count):
    # Edges chosen from the curvature and the tolerance, not from the count: the faces' centres
    # stay about as close to the true surface on three times the points, and none is left off
    # the fit's zero level where the mesher placed it.
    points, normals = on_torus(count, np.random.default_rng(5))
    spacing = mean_spacing(points)
    tolerance = measuring.CLOSE_FIT * spacing / 2  # that of a clean scan
    result = demo.reconstruct(demo.Scan(points, None, normals))
    centres = result.vertices[result.triangles].mean(axis=1)
    assert np.quantile(np.abs(torus_distance(centres)), 0.95) < 1.5 * tolerance
    values, gradients = K.pointeval3(result.solution, None, result.vertices, tolerance / 1000, 0,
                                     1, None)
    assert np.max(np.abs(values) / np.linalg.norm(gradients, axis=1)) < tolerance / 20


@pytest.mark.parametrize("name, make, pinned", [
    ("torus: curved about evenly", on_torus, False),
    ("cube: flat faces, sharp edges", on_cube, True),
])
def test_edges_are_no_shorter_than_the_count_allows_only_where_most_would_be_simplified_away(
        name, make, pinned):
    points = make(20_000, np.random.default_rng(3))[0]
    choices = measuring.measure(demo.Scan(points))
    least = measuring.shortest_edges(len(points)) * choices.spacing
    assert (choices.resolution >= least) if pinned else (choices.resolution < 0.95 * least)


def on_capped_cylinder(count, rng, radius=1.0, height=2.0):
    """Points spread evenly by area over a cylinder about z and its two flat ends."""
    side = rng.random(count) < height / (height + radius)  # of the area 2 pi r (h + r)
    angles = rng.uniform(0, 2 * np.pi, count)
    across = np.where(side, radius, radius * np.sqrt(rng.random(count)))
    ends = np.where(rng.random(count) < 0.5, -height / 2, height / 2)
    heights = np.where(side, rng.uniform(-height / 2, height / 2, count), ends)
    return np.column_stack([across * np.cos(angles), across * np.sin(angles), heights])


def test_the_mean_curvature_counts_sharp_edges_no_more_than_the_curvature_followed():
    # A cylinder of radius 1 with flat ends, two thirds of its area curved at 1 and a third
    # flat: the curvature that the edges follow is 1, and on average the surface curves 2/3 as
    # much. The sharp edges' neighbourhoods, which curve far more, made it 2.8 times as much,
    # and the surface seem to curve about evenly.
    points = on_capped_cylinder(50_000, np.random.default_rng(2))
    choices = measuring.measure(demo.Scan(points))
    assert choices.curvature == pytest.approx(1, rel=0.05)
    assert choices.mean_curvature == pytest.approx(2 / 3, abs=0.07)
    edges = next(line for line in choices.reasons if line.startswith("resolution"))
    assert "on average 0.6" in edges or "on average 0.7" in edges


def test_a_smoothed_fit_is_meshed_at_the_curvature_of_its_own_zero_level():
    # A unit sphere of 600 points with slight noise, smoothed: the fit's zero level curves as the
    # sphere does, and edges as short as the chord rule asks for it keep the faces' centres on
    # the sphere (at 1.25 spacings, as before, they lay 0.0019 inside it on average). Where the
    # points' curvature overstates the surface's, the fit's does not: see the scan registered
    # twice, whose edges stay those of the scan alone.
    rng = np.random.default_rng(1)
    normals = rng.normal(size=(600, 3))
    normals /= np.linalg.norm(normals, axis=1)[:, None]
    points = normals * (1 + 0.0005 * rng.normal(size=(600, 1)))
    result = demo.reconstruct(demo.Scan(points, None, normals))
    assert any(line.startswith("smoothing") and "x noise" in line for line in result.reasons)
    edges = [line for line in result.reasons if line.startswith("resolution")][-1]
    assert "the fit's curves of radius" in edges
    centres = result.vertices[result.triangles].mean(axis=1)
    assert np.mean(np.abs(np.linalg.norm(centres, axis=1) - 1)) < 0.001


def test_a_smoothed_flat_sheet_keeps_edges_short_enough_to_follow_its_rim():
    # A noisy unit square, smoothed: where its fit's zero level hardly curves, the chord rule
    # alone would give edges as long as the square, which the trimming back to the points would
    # leave nothing of. The edges stop at 4 x noise (or 2.5 spacings), and the open mesh covers
    # the square, with no gap, to within the points' reach past its rim, and lies on its plane.
    rng = np.random.default_rng(5)
    noise = 0.01
    square = np.column_stack([rng.random((4000, 2)), noise * rng.normal(size=4000)])
    spacing = mean_spacing(square)
    for spread in (noise, spacing / 10):
        edges = measuring.choose_resolution(spacing, 0.0, 0.0, spread / 4, 1.0, len(square),
                                            demo.Options(), fitted=1e-12, noise=spread)[0]
        assert edges == pytest.approx(max(measuring.EDGES[1] * spacing, 4 * spread))
    result = demo.reconstruct(demo.Scan(square))
    assert any(line.startswith("smoothing") and "x noise" in line for line in result.reasons)
    assert result.report["ok"] and not result.closed
    reach = measuring.FAR * spacing + 3 * noise
    area, _ = K.mesh_area_and_volume(result.vertices, result.triangles, None)
    assert 0.98 <= area < (1 + 2 * reach) ** 2
    surface = on_mesh(result.vertices, result.triangles, 100_000, np.random.default_rng(1))
    assert cKDTree(surface[:, :2]).query(square[:, :2])[0].max() < 2 * spacing
    assert np.all((surface[:, :2] > -reach) & (surface[:, :2] < 1 + reach))
    assert np.abs(surface[:, 2]).mean() < noise / 2


def test_a_vertex_whose_step_onto_the_zero_level_is_not_a_number_stays_and_the_others_move(
        monkeypatch):
    # A unit sphere's distance function, which fails at one vertex: that vertex stays where it
    # is, and the others land on the sphere.
    rng = np.random.default_rng(4)
    vertices = rng.normal(size=(200, 3))
    vertices /= np.linalg.norm(vertices, axis=1)[:, None]
    vertices *= 1 + 1e-4 * rng.uniform(-1, 1, (200, 1))

    def distance(solution, evalws, at, accuracy, a, gradient, feedback):
        radii = np.linalg.norm(at, axis=1)
        values, gradients = radii - 1, at / radii[:, None]
        values[0], gradients[0] = np.nan, 0
        return values, gradients

    monkeypatch.setattr(meshing.K, "pointeval3", distance)
    solution = {"datamin": [-1, -1, -1], "datamax": [1, 1, 1]}
    choices = types.SimpleNamespace(tolerance=1e-3, resolution=0.1, size=2.0)
    moved = meshing.onto_zero_level(vertices, solution, choices)
    assert np.array_equal(moved[0], vertices[0])
    assert np.abs(np.linalg.norm(moved[1:], axis=1) - 1).max() < 1e-12
