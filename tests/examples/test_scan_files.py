"""What the demo reads from a file and what it leaves in its folder, judged by the files' own
numbers, by the toolkit's reader and by NumPy."""

import io
import os
import re
import resource
import subprocess
import sys

import Korvane as K
import numpy as np
import pytest

from examples.test_scan_to_surface import SCRIPT, on_sphere, read_mesh, run
import scan_files  # noqa: E402 (the examples' folder is on the path now)
import scan_to_surface as demo  # noqa: E402
from scan_steps import cleaning, measuring, orienting  # noqa: E402

SPHERE = on_sphere(30, np.random.default_rng(1))[0]
POINT_LINES = "".join(f"{x:.6f} {y:.6f} {z:.6f}\n" for x, y, z in SPHERE)


@pytest.mark.parametrize("name, text, words", [
    ("a decimal comma", POINT_LINES + "0.5 0.25 0,12\n", "line 31 holds '0,12', which is not a "
     "number (decimals take a point"),
    ("a word among numbers", "# x y z\n" + POINT_LINES.replace("\n", " x\n", 3), "line 2 holds "
     "'x', which is not a number"),
    ("digits parted by an underscore", "1_000 2 3\n" + POINT_LINES, "line 1 holds '1_000'"),
    ("two numbers", POINT_LINES + "1 2\n", "line 31 holds 2 numbers, where a point takes three"),
    ("an ASCII PLY", "ply\nformat ascii 1.0\nelement vertex 30\nend_header\n" + POINT_LINES,
     "it is a PLY file, which the demo does not read; it reads PTO, PTX and OBJ files, and text"),
    ("a binary PLY", b"ply\nformat binary_little_endian 1.0\nend_header\n" + SPHERE.tobytes(),
     "it is a PLY file"),
    ("an ASCII STL", "solid part\nfacet normal 0 0 1\n", "it is an STL file"),
    ("an OFF mesh", "OFF\n30 0 0\n" + POINT_LINES, "it is an OFF file"),
    ("binary data", b"\x00\x01\x02" * 100, "it holds binary data, not lines of text"),
    ("text in UTF-16", POINT_LINES.encode("utf-16"), "it is text in UTF-16, which the demo does "
     "not read"),
])
def test_text_that_is_not_lines_of_numbers_is_refused_in_one_sentence(name, text, words,
                                                                       tmp_path):
    path = tmp_path / "scan.txt"
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    with pytest.raises(scan_files.ScanError) as error:
        scan_files.read(path)
    assert str(error.value).startswith(f"cannot read {path}: ") and words in str(error.value)
    assert str(error.value).count(". ") == 0  # one sentence


def test_columns_after_a_point_are_no_normal_unless_a_line_has_six():
    # As laser scanners write: the count of the points, then x y z intensity r g b.
    rng = np.random.default_rng(2)
    extra = rng.integers(0, 255, (30, 4))
    text = "30\n" + "".join(f"{x!r} {y!r} {z!r} " + " ".join(map(str, more)) + "\n"
                            for (x, y, z), more in zip(SPHERE, extra))
    scan = scan_files.read_text(io.BytesIO(text.encode()))
    assert np.array_equal(scan.points, SPHERE) and scan.normals is None
    assert scan.notes == ["30 lines hold 7 numbers: each gives its point by the first three, and "
                          "the rest is not read, as only a line of six numbers gives a normal"]


def test_lines_end_at_cr_and_may_start_with_blanks_or_a_byte_order_mark():
    lines = [f"{x!r} {y!r} {z!r}" for x, y, z in SPHERE]
    text = "\ufeff" + "\r".join(lines[:10]) + "\r\n\t" + "\r\n  ".join(lines[10:20]) + "\n" + \
        "\n\ufeff".join(lines[20:])
    scan = scan_files.read_text(io.BytesIO(text.encode()))
    assert np.array_equal(scan.points, SPHERE) and scan.notes == []


@pytest.mark.parametrize("end", ["\n", "\r", "\r\n"])
def test_each_line_holds_the_words_that_splitting_it_alone_gives(end, monkeypatch):
    # Blanks of every kind that part words, blank lines, and blocks that end inside numbers.
    monkeypatch.setattr(scan_files, "SCAN_BLOCK", 7)
    rng = np.random.default_rng(3)
    lines = []
    for point in SPHERE:
        numbers = [repr(value) for value in np.concatenate([point, point][:rng.integers(1, 3)])]
        blank, start = (str(rng.choice(choices)) for choices in ([" ", "\t", "\x0b\x0c "],
                                                                 ["", " \t"]))
        lines += [start + blank.join(numbers)] + [""] * rng.integers(0, 2)
    text = end.join(lines).encode()
    values, counts = scan_files.numbers_of(text)
    words = [line.split() for line in re.split(rb"\r\n|\r|\n", text)]
    assert counts.tolist() == list(map(len, words))
    assert values.tolist() == [float(word) for line in words for word in line]
    scan = scan_files.read_text(io.BytesIO(text))
    assert np.array_equal(scan.points, SPHERE)


def obj_text(points, normals, indent="", end="\n"):
    faces = [(1, 2, 3), (1, 3, 4)]
    lines = [f"v {x!r} {y!r} {z!r}" for x, y, z in points] + \
        [f"vn {x!r} {y!r} {z!r}" for x, y, z in normals] + \
        ["f " + " ".join(f"{v}//{v}" for v in face) for face in faces]
    return end.join(indent * (i % 2) + line for i, line in enumerate(lines)) + end


@pytest.mark.parametrize("scale", [1e-170, 1e170])
@pytest.mark.parametrize("kind", ["text", "obj"])
def test_normals_of_any_length_are_used(kind, scale, tmp_path):
    points, truth = on_sphere(600, np.random.default_rng(3))
    path = tmp_path / f"scan.{'txt' if kind == 'text' else 'obj'}"
    if kind == "text":
        np.savetxt(path, np.hstack([points, scale * truth]), fmt="%.17g")
    else:  # a file of vertices and normals, paired in order
        path.write_text("".join(f"v {x!r} {y!r} {z!r}\n" for x, y, z in points) +
                        "".join(f"vn {x!r} {y!r} {z!r}\n" for x, y, z in scale * truth))
    scan = scan_files.read(path)
    cleaned, spacing = cleaning.clean(scan)
    choices = measuring.measure(cleaned, spacing)
    normals = orienting.orient(cleaned, choices)
    assert any(line.startswith("normals    from the file,") for line in choices.reasons)
    kept = [np.flatnonzero((points == point).all(axis=1))[0] for point in cleaned.points]
    assert np.allclose(normals, truth[kept], atol=1e-12)


def test_unit_vectors_hold_every_length():
    vectors = np.array([[3e-170, 4e-170, 0], [0, -3e300, 4e300], [0, 0, 5e-320], [0, 0, 0],
                        [np.nan, 1, 1], [np.inf, 0, 0], [1, 2, 2]])
    expected = [[0.6, 0.8, 0], [0, -0.6, 0.8], [0, 0, 1], [0, 0, 0], [0, 0, 0], [0, 0, 0],
                [1 / 3, 2 / 3, 2 / 3]]
    assert np.allclose(scan_files.unit_vectors(vectors), expected, rtol=1e-15, atol=0)


# Lines may start with blanks or tabs, end at CR alone, or start with a byte-order mark.
@pytest.mark.parametrize("indent, end", [("  ", "\n"), ("\t", "\r\n"), ("", "\r"),
                                         ("\ufeff", "\n")])
def test_the_demo_reads_an_obj_file_as_the_toolkit_does(indent, end):
    points = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], float)
    normals = np.tile([0, 0, 1.0], (4, 1))
    data = obj_text(points, normals, indent, end).encode()
    read = K.import_obj(io.BytesIO(data), None)
    assert np.array_equal(read[0], points) and np.array_equal(read[2], [[0, 1, 2], [0, 2, 3]])
    paired, note = scan_files.obj_normals(io.BytesIO(data), len(read[0]))
    assert note is None and np.array_equal(paired, normals)


def run_into(folder, scan, display=True, file_size=None):
    """The demo's run, with or without a display, and with files limited to `file_size` bytes,
    as on a full disk."""
    environment = {key: value for key, value in os.environ.items()
                   if display or key != "DISPLAY"}
    limit = file_size and (lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                                      (file_size, file_size)))
    return subprocess.run([sys.executable, SCRIPT, scan, "--output", folder],
                          capture_output=True, text=True, timeout=300, env=environment,
                          preexec_fn=limit)


def test_the_folder_holds_one_runs_files_and_a_failed_write_changes_none(tmp_path):
    folder = tmp_path / "out"
    folder.mkdir()
    # What an earlier run of a closed scan left, of which this open one writes no rings.
    for name in ("radii.txt", "surface.png", "surface.stl"):
        (folder / name).write_text("from an earlier run")
    points = on_sphere(2000, np.random.default_rng(4))[0]
    np.savetxt(tmp_path / "cap.txt", points[points[:, 2] > 0.3], fmt="%.9f")
    result = run_into(folder, tmp_path / "cap.txt", display=False)
    assert result.returncode == 0, result.stderr
    assert sorted(path.name for path in folder.iterdir()) == ["solution.morva", "surface.obj",
                                                             "surface.stl"]
    kept = {path.name: path.read_bytes() for path in folder.iterdir()}
    vertices, tris = read_mesh(folder)  # this run's open mesh of the cap
    assert not K.check_mesh(vertices, tris, None, 0, None)["properties"] & K.MESH_CLOSED
    assert np.abs(np.linalg.norm(vertices, axis=1) - 1).max() < 0.05

    # A full disk: the next run's writing fails part-way, and leaves the files as they were.
    np.savetxt(tmp_path / "sphere.txt", points, fmt="%.9f")
    result = run_into(folder, tmp_path / "sphere.txt", file_size=50_000)
    assert result.returncode != 0 and result.stderr.startswith("error: ")
    assert len(result.stderr.strip().splitlines()) == 1 and "Traceback" not in result.stderr
    assert {path.name: path.read_bytes() for path in folder.iterdir()} == kept


def test_stl_is_left_out_where_its_rounding_would_blur_the_mesh(tmp_path):
    # A sphere 1 across, half a million and four million from the origin: 32-bit numbers step
    # by 0.03 and 0.25 there.
    centre = np.array([500000.123, 4000000.456, 0])
    points = centre + 0.5 * on_sphere(2000, np.random.default_rng(5))[0]
    np.savetxt(tmp_path / "far.txt", points, fmt="%.6f")
    result = run(tmp_path / "far.txt", "--output", tmp_path)
    assert result.returncode == 0, result.stderr
    assert not (tmp_path / "surface.stl").exists()
    note = re.search(r"no surface.stl: its 32-bit numbers would move vertices by up to (\S+), "
                     r"where the mesh is held to (\S+) \(surface.obj holds them\)", result.stdout)
    assert note and float(note[1]) > demo.STL_ROUNDING * float(note[2])
    vertices, _ = read_mesh(tmp_path)
    assert np.abs(np.linalg.norm(vertices - centre, axis=1) - 0.5).max() < 0.002
    # The 32-bit rounding that was avoided: over 0.1 where the mesh lies within 0.002.
    single = vertices.astype(np.float32).astype(float)
    assert np.abs(np.linalg.norm(single - centre, axis=1) - 0.5).max() > 0.1


def test_radii_say_where_each_slice_lies(tmp_path):
    centre, radius = np.array([10.0, -5, 3]), 2.0
    points = centre + radius * on_sphere(3000, np.random.default_rng(6))[0]
    np.savetxt(tmp_path / "ball.txt", points, fmt="%.9f")
    result = run(tmp_path / "ball.txt", "--output", tmp_path)
    assert result.returncode == 0, result.stderr
    header = "".join(line for line in (tmp_path / "radii.txt").read_text().splitlines(True)
                     if line.startswith("#"))
    vectors = [np.array(found.split(", "), float)
               for found in re.findall(r"\(([-\d.e, ]+)\)", header)]
    start, along, zero, towards = vectors
    step = float(re.search(r"every (\S+) degrees", header)[1])
    rows = np.loadtxt(tmp_path / "radii.txt")
    assert np.allclose(rows[:, 1:4], start + rows[:, :1] * along)  # the centres, on the axis
    angles = np.radians(step * np.arange(rows.shape[1] - 4))
    rings = rows[:, None, 1:4] + rows[:, 4:, None] * (np.cos(angles)[:, None] * zero +
                                                      np.sin(angles)[:, None] * towards)
    assert np.abs(np.linalg.norm(rings - centre, axis=2) - radius).max() < 0.01  # on the ball


def test_a_step_that_runs_out_of_memory_says_which_and_what_would_help():
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the address sanitizer reserves more address space than the limit leaves")
    # The steps take no more than the memory left (the fit) or are refused before the work, so
    # that a step which runs out of memory all the same is one that asks for far more.
    limit = 500 << 20
    code = ("import scan_to_surface as demo\n"
            "try:\n    demo.stage('meshing', bytearray, 1 << 30, points=40_000)\n"
            "except demo.ScanError as error:\n    print(error)")
    result = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, timeout=300, check=True,
        cwd=SCRIPT.parent,
        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
    line = result.stdout.strip().splitlines()[-1]
    assert re.fullmatch(r"meshing on 40,000 points ran out of memory within the 500 MB "
                        r"that the demo may use \(ulimit -v\): raise that, or give it fewer "
                        r"points \(a thinned scan\), or a coarser --accuracy or --resolution",
                        line), line


def test_a_step_that_memory_would_not_let_start_is_refused_not_left_waiting(tmp_path):
    """A thread's first product takes a buffer that, where memory is short, OpenBLAS waits for
    for ever: a scan given too little memory for that ends at once, in one line."""
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the address sanitizer reserves more address space than the limit leaves")
    np.savetxt(tmp_path / "scan.txt", np.random.default_rng(0).normal(size=(40_000, 3)))
    limit = 300 << 20
    result = subprocess.run(
        [sys.executable, str(SCRIPT), str(tmp_path / "scan.txt"), "--output", str(tmp_path)],
        capture_output=True, text=True, timeout=120,
        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
    assert result.returncode == 1
    assert re.fullmatch(r"error: \w[\w ]* needs 256 MB of memory to start, more than the \d+ MB "
                        r"that this run can still take \(within ulimit -v and what the machine "
                        r"has free\): give it fewer points .*", result.stderr.strip()), result.stderr
