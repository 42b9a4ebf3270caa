"""The demo on scans at the limits of double precision, on hostile files and names, judged by what
the files hold and by NumPy."""

import io
import os
import pathlib
import resource
import subprocess
import sys
from decimal import Decimal

import Korvane as K
import numpy as np
import pytest

from examples.test_scan_to_surface import SCRIPT, on_sphere, read_mesh, run
import scan_files  # noqa: E402 (the examples' folder is on the path now)
import scan_to_surface as demo  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]


def one_line_error(result):
    """The run failed with one line, and with no traceback and no message of the toolkit's."""
    assert result.returncode != 0
    lines = result.stderr.strip().splitlines()
    assert len(lines) == 1 and lines[0].startswith("error: ") and "Traceback" not in result.stderr
    return lines[0]


def stl_vertices(path):
    record = np.dtype([("normal", "<f4", 3), ("corners", "<f4", (3, 3)), ("attribute", "<u2")])
    data = path.read_bytes()
    count = int(np.frombuffer(data, "<u4", 1, 80)[0])
    return np.frombuffer(data, record, count, 84)["corners"].reshape(-1, 3).astype(float)


def biharmonic_values(solution, points, scale):
    """The fit's values over `scale`, summed here: the centres' r terms and the linear polynomial,
    with every length over `scale` first, so that no square overflows or underflows."""
    centres, coefficients = solution["centres"] / scale, solution["coeffs"]
    count, points = len(centres), points / scale
    values = np.linalg.norm(points[:, None] - centres[None], axis=2) @ coefficients[:count]
    return (values + coefficients[count] / scale +
            (points - solution["polybase"] / scale) @ coefficients[count + 1:])


@pytest.mark.parametrize("scale", [1e-200, 1e-100, 1e-30, 1e-9, 1e12, 1e30, 1e160])
def test_every_length_is_relative_to_the_scan(scale, tmp_path):
    directions = on_sphere(2000, np.random.default_rng(1))[0]
    np.savetxt(tmp_path / "scan.txt", scale * directions, fmt="%.12e")
    result = run(tmp_path / "scan.txt", "--output", tmp_path)
    assert result.returncode == 0, result.stderr

    vertices, tris = read_mesh(tmp_path)
    assert np.abs(np.linalg.norm(vertices / scale, axis=1) - 1).max() < 0.005
    found = K.check_mesh(vertices / scale, tris, None, 0, None)
    assert found["numparts"] == 1 and found["properties"] & K.MESH_CLOSED
    # What it prints is in the scan's units, also beyond a double's range.
    area = Decimal(result.stdout.split("; area ")[1].split()[0].replace(",", ""))
    volume = Decimal(result.stdout.split("volume ")[1].split(";")[0].replace(",", ""))
    assert float(area / Decimal(scale) ** 2) == pytest.approx(4 * np.pi, rel=0.01)
    assert float(volume / Decimal(scale) ** 3) == pytest.approx(4 * np.pi / 3, rel=0.01)
    radii = np.loadtxt(tmp_path / "radii.txt")[:, 4:] / scale  # slices across the sphere
    assert radii.max() == pytest.approx(1, abs=0.01) and radii.max() < 1.005
    # STL holds 32-bit numbers: written only where they hold the mesh.
    if 1e-30 <= scale <= 1e30:
        stl = stl_vertices(tmp_path / "surface.stl")
        assert np.abs(np.linalg.norm(stl / scale, axis=1) - 1).max() < 0.005
    else:
        assert not (tmp_path / "surface.stl").exists() and "no surface.stl" in result.stdout
    # The fit is the signed distance in the scan's units: 0 on the sphere, +-5% off it.
    with open(tmp_path / "solution.morva", "rb") as file:
        solution = {name: value for name, value, _ in K.morvafile_load(file)}
    for radius, distance in ((1.0, 0.0), (1.05, 0.05), (0.95, -0.05)):
        values = biharmonic_values(solution, scale * radius * directions[:200], scale)
        assert np.abs(values - distance).max() < 0.01


def test_a_scan_that_doubles_cannot_hold_is_refused():
    sphere = on_sphere(200, np.random.default_rng(2))[0]
    far_stray = np.vstack([1e-9 * sphere, [[1e308, 0, 0]]])
    for points, words in ((1e-310 * sphere, "too small"), (1.7e308 * sphere, "too large"),
                          (far_stray, "1 points lie more than"),
                          (np.ones((100, 3)), "all 100 points lie at one place")):
        with pytest.raises(scan_files.ScanError, match=words):
            demo.reconstruct(demo.Scan(points))


def two_spheres_apart(path, distance):
    sphere = on_sphere(1000, np.random.default_rng(3))[0]
    np.savetxt(path, np.vstack([sphere, sphere + [distance, 0, 0]]), fmt="%.9e")


@pytest.mark.parametrize("name, make, options, words", [
    ("100 identical points", lambda path: np.savetxt(path, np.ones((100, 3))), (),
     "all 100 points lie at one place"),
    ("two unit spheres a million apart", lambda path: two_spheres_apart(path, 1e6), (),
     "a millionth of the scan's size"),
    ("an accuracy finer than rounding",
     lambda path: np.savetxt(path, on_sphere(500, np.random.default_rng(4))[0]),
     ("--accuracy", "5e-324"), "--accuracy 4.94e-324 is finer than double precision"),
])
def test_each_refusal_speaks_of_the_scan(name, make, options, words, tmp_path):
    make(tmp_path / "scan.txt")
    line = one_line_error(run(tmp_path / "scan.txt", "--output", tmp_path, *options))
    assert words in line


def test_clusters_that_outline_no_surface_are_refused_before_the_fine_mesh():
    # Left to mesh, the fit's surface would fill the region round both: 1.3 million triangles.
    rng = np.random.default_rng(1)
    blobs = np.vstack([rng.normal(scale=0.01, size=(1000, 3)),
                       rng.normal(scale=0.01, size=(1000, 3)) + [10, 0, 0]])
    with pytest.raises(scan_files.ScanError, match="the points outline no surface"):
        demo.reconstruct(demo.Scan(blobs))


@pytest.mark.parametrize("link", [False, True])
def test_the_scan_is_never_written_over(link, tmp_path):
    points = on_sphere(500, np.random.default_rng(5))[0]
    scan = tmp_path / "surface.obj"
    scan.write_text("".join(f"v {x:.9f} {y:.9f} {z:.9f}\n" for x, y, z in points))
    before = scan.read_bytes()
    if link:
        (tmp_path / "elsewhere").mkdir()
        (tmp_path / "elsewhere" / "mine.obj").symlink_to(scan)
        scan = tmp_path / "elsewhere" / "mine.obj"
    assert "would replace the scan" in one_line_error(run(scan, "--output", tmp_path))
    assert (tmp_path / "surface.obj").read_bytes() == before
    assert not (tmp_path / "surface.stl").exists()


def limited_memory():
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))


def test_an_endless_line_is_refused_within_bounded_memory(tmp_path):
    # The address sanitizer reserves more address space than any limit leaves; there the refusal
    # is checked without one.
    sanitized = "asan" in os.environ.get("LD_PRELOAD", "")
    result = subprocess.run([sys.executable, SCRIPT, "/dev/zero", "--output", tmp_path],
                            capture_output=True, text=True, timeout=60,
                            preexec_fn=None if sanitized else limited_memory)
    line = one_line_error(result)
    assert "cannot read /dev/zero: line 1 is over" in line


@pytest.mark.parametrize("text, long_line", [
    (b"1 2 3\n" * 5, None),
    (b"1 2 3\n" + b"9" * 10 + b"\n1 2 3", None),  # as long as allowed, across a block's end
    (b"1 2 3\n1 2 3\n" + b"9" * 11 + b"\n", 3),
    (b"1 2 3\n" + b"9" * 30, 2),  # the last line, with no line break
    (b"1 2\r1 2 3\r" * 3, None),  # lines that end at CR alone, each shorter than a block
    (b"1 2\r\n9\r\n" + b"9" * 11, 3),  # a CR LF split between blocks ends one line
])
def test_line_lengths_are_checked_across_blocks(text, long_line, monkeypatch):
    monkeypatch.setattr(scan_files, "LONGEST_LINE", 10)
    monkeypatch.setattr(scan_files, "BLOCK", 4)
    file = io.BytesIO(text)
    if long_line is None:
        scan_files.check_lines(file)
        assert file.tell() == 0
    else:
        with pytest.raises(ValueError, match=f"line {long_line} is over 10 bytes"):
            scan_files.check_lines(file)


def test_a_reason_is_never_empty():
    assert scan_files.reason(MemoryError()) == "out of memory"
    assert scan_files.reason(K.Error("")) == "Error, with no message"
    assert scan_files.reason(OSError(5, "Input/output error")) == "[Errno 5] Input/output error"


def normal_lines(points, normals, which):
    """Lines of points, with the normal on the lines that `which` picks."""
    return "".join(f"{p[0]!r} {p[1]!r} {p[2]!r}" + (" %r %r %r" % tuple(n) if pick else "") + "\n"
                   for p, n, pick in zip(points, normals, which))


@pytest.mark.parametrize("name, which, nan, count", [
    ("every line, one normal NaN", lambda i: True, 5, 39),
    ("every other line, a bare one first", lambda i: i % 2 == 1, None, 20),
    ("the first ten lines", lambda i: i < 10, None, 10),
    ("no line", lambda i: False, None, 0),
])
def test_every_point_is_kept_and_the_normals_where_given(name, which, nan, count, tmp_path):
    points, normals = on_sphere(40, np.random.default_rng(6))
    normals = normals * 2  # any length
    given = np.array([which(i) for i in range(40)])
    if nan is not None:
        normals[nan] = np.nan
    path = tmp_path / "scan.txt"
    path.write_text(normal_lines(points, normals, given))
    scan = scan_files.read(path)
    assert np.array_equal(scan.points, points)
    if count == 0:
        assert scan.normals is None and scan.notes == []
        return
    has = given & np.isfinite(normals).all(axis=1)
    assert np.array_equal(scan.normals[has], normals[has]) and not scan.normals[~has].any()
    if count < 40:
        assert scan.notes == [f"{count} of the 40 points have a normal in the file; the others "
                              "are estimated from their neighbours"]


@pytest.mark.parametrize("name", ["a$b.txt", "$(shell touch made).txt", "it's $$ `x`.txt"])
def test_make_demo_reads_the_name_as_given(name, tmp_path):
    (tmp_path / name).write_text("0 0 0\n1 0 0\n0 1 0\n")  # too few: the run names the file
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("MAKE", "MFLAGS"))}
    result = subprocess.run(["make", "-s", "-C", ROOT, "-o", "all", "demo",
                             f"SCAN={tmp_path / name}"], cwd=tmp_path, env=environment,
                            capture_output=True, text=True, timeout=120)
    assert f"{tmp_path / name} holds 3 points" in result.stderr
    assert not (tmp_path / "made").exists() and not (ROOT / "made").exists()


@pytest.mark.parametrize("centre, unit, in_file_units", [
    ((0, 0, 0), 1.0, True),
    ((120, -40, 7), 60.0, True),
    ((0, 0, 0), 1e-40, False),  # below what single precision holds
    ((0, 0, 0), 1e40, False),
    ((1e6, 0, 0), 1.0, False),  # far from the origin for its size
])
def test_the_picture_shows_the_files_coordinates_where_it_can(centre, unit, in_file_units):
    frame = demo.Frame(np.array(centre, float), unit)
    drawn = demo.picture_frame(frame)
    file_point = np.array(centre, float) + unit * np.array([0.5, -0.25, 1.0])
    expected = file_point if in_file_units else np.array([0.5, -0.25, 1.0])
    assert np.allclose(drawn.inward(file_point), expected)
