import gzip
import io
import os
import re
import struct

import ezdxf
import Korvane as K
import meshio
import numpy as np
import pytest

# A unit cube away from the origin: two sides as triangles, four as quads, all facing outward.
CUBE = np.array([[x, y, z] for z in (0, 1) for y in (0, 1) for x in (0, 1)]) + [0.1, -2, 1e3]
TRIS = np.array([[0, 2, 3], [0, 3, 1], [4, 5, 7], [4, 7, 6]])
QUADS = np.array([[0, 1, 5, 4], [1, 3, 7, 5], [3, 2, 6, 7], [2, 0, 4, 6]])
ALL_TRIS = np.vstack([TRIS, QUADS[:, :3], QUADS[:, [0, 2, 3]]])
NO_COLOURS = (None, None, None, 1.0)


def written(export, *arguments, feedback=None):
    file = io.BytesIO()
    export(file, *arguments, feedback or K.Feedback(1, None))
    return file.getvalue()


def read(import_, content, feedback=None):
    return import_(io.BytesIO(content), feedback or K.Feedback(1, None))


def assert_is_the_cube(polygons, tolerance=1e-9):
    fans = np.array([[p[0], p[i], p[i + 1]] for p in polygons for i in range(1, len(p) - 1)])
    fans = fans - CUBE[0]
    normals = np.cross(fans[:, 1] - fans[:, 0], fans[:, 2] - fans[:, 0])
    assert np.linalg.norm(normals, axis=1).sum() / 2 == pytest.approx(6, tolerance)
    assert np.linalg.det(fans).sum() / 6 == pytest.approx(1, tolerance)
    np.testing.assert_allclose([fans.min(), fans.max()], [0, 1], atol=tolerance)


@pytest.mark.parametrize("suffix, export, arguments", [
    ("obj", K.export_obj, (CUBE, CUBE, TRIS, QUADS, *NO_COLOURS)),
    ("stl", K.export_stl, (CUBE, ALL_TRIS, 0)),
    ("stl", K.export_stl, (CUBE, ALL_TRIS, 1)),
])
@pytest.mark.filterwarnings("ignore:overflow")
def test_meshio_reads_what_we_write(tmp_path, suffix, export, arguments):
    path = tmp_path / f"cube.{suffix}"
    path.write_bytes(written(export, *arguments))
    mesh = meshio.read(path)
    assert_is_the_cube([p for block in mesh.cells for p in mesh.points[block.data]], 1e-6)


def test_ezdxf_reads_what_we_write():
    def entities(*arguments):
        text = written(K.export_dxf, CUBE, *arguments).decode()
        assert text.count("\n") == text.count("\r\n")
        return ezdxf.read(io.StringIO(text, newline=None)).modelspace()

    assert_is_the_cube([[tuple(face[i]) for i in range(4)] for face in entities(TRIS, QUADS, -1)])
    np.testing.assert_allclose([tuple(p.dxf.location) for p in entities(None, None, 600)], CUBE)


def test_vrml_with_clipped_colours():
    warnings = []
    red = [255, 128, -3, 300, 0, 0, 0, 0]
    text = written(K.export_vrml, CUBE, TRIS, QUADS, red, red, red, 255.0,
                   feedback=K.Feedback(2, lambda level, text: warnings.append(text))).decode()
    points, indices, colours = (np.array(numbers.replace(",", " ").split(), float)
                                for numbers in re.findall(r"\[(.*?)\]", text, re.S))
    faces = np.split(indices.astype(int), np.flatnonzero(indices < 0) + 1)[:-1]
    assert_is_the_cube([points.reshape(-1, 3)[face[:-1]] for face in faces])
    assert "position 0.6 -1.5 1002\n" in text
    assert colours[::3].tolist() == [1, 0.501961, 0, 1, 0, 0, 0, 0]
    assert warnings[1:-1] == ["3 (12%) clipped large colour values",
                              "3 (12%) clipped negative colour values"]


@pytest.mark.parametrize("faces, surfaces, entity", [
    ((TRIS, QUADS), 0, 106), ((TRIS, QUADS), 1, 128), ((None, None), 1, 116)])
def test_iges_records_point_at_each_other(faces, surfaces, entity):
    records = written(K.export_iges, CUBE, *faces, surfaces).decode().splitlines()
    assert {len(record) for record in records} == {80}
    sections = {s: [r for r in records if r[72] == s] for s in "SGDPT"}
    for section in sections.values():
        assert [int(r[73:]) for r in section] == list(range(1, len(section) + 1))
    assert sections["T"][0][:32] == "".join(f"{s}{len(sections[s]):7}" for s in "SGDP")

    shapes = []
    for first, second in zip(sections["D"][::2], sections["D"][1::2]):
        own = sections["P"][int(first[8:16]) - 1:][:int(second[24:32])]
        assert {int(r[64:72]) for r in own} == {int(first[73:])}
        numbers = [float(n) for n in "".join(r[:64] for r in own).strip(" ;").split(",")]
        assert numbers[0] == int(first[:8]) == int(second[:8]) == entity
        coordinates = {106: numbers[3:], 116: numbers[1:], 128: numbers[22:34]}[entity]
        corners = np.reshape(coordinates, (-1, 3))
        shapes.append(corners[[0, 1, 3, 2]] if entity == 128 else corners)
    if entity == 116:
        np.testing.assert_allclose(np.vstack(shapes), CUBE)
    else:
        assert_is_the_cube(shapes)


def test_iges_refuses_more_records_than_it_can_number():
    file = io.BytesIO()
    with pytest.raises(K.Error, match="File too large"):
        K.export_iges(file, CUBE, np.zeros((1_700_000, 3), np.int32), None, 1, K.Feedback(1, None))
    assert not file.getvalue()


def test_large_obj_and_stl_round_trips():
    rng = np.random.default_rng(0)
    points, normals = rng.integers(-999, 999, (2, 15_000, 3)) / 8
    tris, quads = rng.integers(0, 15_000, (12_000, 3)), rng.integers(0, 15_000, (11_000, 4))
    colours = tuple(rng.integers(0, 256, (3, 15_000)))
    obj = written(K.export_obj, points, normals, tris, quads, *colours, 255.0)
    np.testing.assert_equal(read(K.import_obj, obj), (points, normals, tris, quads, colours))
    loaded, faces = read(K.import_stl, written(K.export_stl, points, tris, 0))
    np.testing.assert_array_equal(loaded[faces], points[tris])


def test_obj_as_other_programs_write_it():
    text = (b"# " + b"v 9 9 9 " * 50 + b"\r\nf 1 2 010\r\nvn 0 0 1\r\nvt 0 1\r\n"
            + b"v\t1 2 3\r\n" * 10
            + b"f 1/1 2/2 -1/3\nf 1//4 2//5 3//6 4//7 # a quad\nf 3/1/1 2/2/2 1/3/3")
    points, normals, tris, quads, colours = read(K.import_obj, text)
    assert (len(points), colours) == (10, None)
    assert normals.tolist() == [[0, 0, 1]] + [[0, 0, 0]] * 9
    assert (tris.tolist(), quads.tolist()) == ([[0, 1, 9], [0, 1, 9], [2, 1, 0]], [[0, 1, 2, 3]])


def test_pto_blocks():
    loaded = read(K.import_pto, b"2 1 2 3\n0 0 0 .5\n1 1 1 .6 extra\r\n0 7 8 9\n1 4 5 6\n2 2 2 .7")
    assert [a.tolist() for a in loaded] == [
        [[1, 2, 3], [7, 8, 9], [4, 5, 6]], [2, 0, 1], [[0] * 3, [1] * 3, [2] * 3], [0.5, 0.6, 0.7]]


def test_ptx_scans_are_registered_and_compressed():
    rng = np.random.default_rng(1)
    file, lines, expected = io.StringIO(), [], []
    matrices = rng.normal(size=(2, 4, 4))
    for matrix in matrices:
        cells = rng.normal(size=(6, 4))
        cells[2, :3] = 0
        file.write("2\n3\n9 9 9\nx\ny\nz\n")
        np.savetxt(file, np.vstack([matrix, cells]), fmt="%.60f")
        expected.append(np.delete(cells, 2, 0)[:, :3] @ matrix[:3, :3] + matrix[3, :3])
    file.seek(0)
    origins, sizes, points = K.import_ptx(file, K.Feedback(5, lambda _, text: lines.append(text)))
    np.testing.assert_allclose(points, np.vstack(expected), atol=1e-12)
    np.testing.assert_array_equal(origins, matrices[:, 3, :3])
    assert sizes.tolist() == [5, 5] and "Null Points:             2 (16.7%)" in lines


VERTICES = b"v 0 0 0\n" * 3
PTX_POSE = b"0 0 0\n" * 4 + b"0 0 0 1\n" * 4


@pytest.mark.parametrize("import_, content, message", [
    (K.import_obj, b"", "Unexpected end-of-file on line 0"),
    (K.import_obj, b"v 1 2 3 4\n", "Syntax error on line 1"),
    (K.import_obj, b"v 1 2 3 4 5 6\nv 1 2 3\n", "Syntax error on line 2"),
    (K.import_obj, b"v 1 2 nan\n", "Syntax error on line 1"),
    # A number that runs on is not read by its prefix.
    *[(K.import_obj, b"v 0 0 0\n" + line + b"\n", "Syntax error on line 2") for line in [
        b"v 1 2 3,5", b"v 1 2 0x10", b"v 1 2 -3&339", b"v 1,5 2 3", b"vn 0 0 1.0e0x",
        b"v 1 2 3 0.5 0.5 0.5,5"]],
    (K.import_obj, VERTICES + b"f 1 2 3,5\n", "Syntax error on line 4"),
    (K.import_obj, VERTICES + b"f 1 2 3.0\n", "Syntax error on line 4"),
    (K.import_pto, b"1 0 0 0\n1 2 3 4,5\n", "Syntax error on line 2"),
    *[(K.import_obj, VERTICES + face + b"\n#", "Syntax error on line 4") for face in [
        b"f 0 1 2", b"f 1 2 4", b"f 1 2 -4", b"f 1 2 4294967297", b"f 1//1 2//2", b"f 1 2 3 1 2"]],
    (K.import_pto, b"1\t0 0 0\n", "Syntax error on line 1"),
    (K.import_pto, b"1 0 0 0\n1 2 3\n", "Syntax error on line 2"),
    (K.import_pto, b"1 0 0 0\n1 2 3 4\n\n", "Syntax error on line 3"),
    (K.import_pto, b"1 0 0 0\n1 2 3 4\n-1 0 0 0\n", "Syntax error on line 3"),
    (K.import_pto, b"1 0 0 0\n1 2 3 4\n2147483647 0 0 0\n", "Syntax error on line 3"),
    (K.import_pto, b"2147483647 0 0 0\n1 2 3 4\n", "Unexpected end-of-file on line 2"),
    (K.import_obj, b"v 0 0 0\rv 0 0\r", "Syntax error on line 2"),
    (K.import_pto, b"1 0 0 0\r\r1 2 3 4\r", "Syntax error on line 2"),
    *[(K.import_ptx, line + b"\n1\n" + PTX_POSE + b"1 2 3\n4 5 6\n", "Syntax error on line 1")
      for line in [b"2,5", b"2.5", b"2 junk", b"2e0"]],
    (K.import_ptx, b"1\n2.9\n" + PTX_POSE + b"1 2 3\n4 5 6\n", "Syntax error on line 2"),
    (K.import_ptx, b"65536\n65536\n" + PTX_POSE, "Syntax error on line 2"),
    (K.import_ptx, b"40000\n40000\n" + PTX_POSE, "Unexpected end-of-file on line 10"),
    (K.import_stl, bytes(80) + struct.pack("<I", 2**32 - 1) + bytes(120),
     "Unexpected end-of-file on line 2"),
], ids=lambda value: getattr(value, "__name__", None) or ascii(value[-24:]))
def test_faulty_files(import_, content, message):
    with pytest.raises(K.Error) as raised:
        read(import_, content)
    assert str(raised.value) == message


@pytest.mark.parametrize("import_, content", [
    (K.import_obj, b"v 1 2 3e0 4 5 6\nvn 0 0 1\nf 1//1 1//1 -1//1\n"),
    (K.import_pto, b"1 0 0 0\n1 2 3 4\n"),
    (K.import_ptx, b"1\n1\n" + PTX_POSE + b"1 2 3\n"),
    (K.import_stl, bytes(80) + struct.pack("<I", 1) + bytes(50)),
], ids=["obj", "pto", "ptx", "stl"])
def test_a_file_cut_anywhere_loads_or_is_refused(import_, content):
    read(import_, content)
    for size in range(len(content)):
        try:
            read(import_, content[:size])
            assert import_ is not K.import_stl
        except K.Error as error:
            assert re.fullmatch(r"(Syntax error|Unexpected end-of-file) on line \d+", str(error))


TEXT_FILES = {
    "obj": (K.import_obj, b"v 1 0 0\nvn 1 0 0\nv 0 1 0\nvn 0 1 0\nv 0 0 1\nvn 0 0 1\nf 1 2 3\n"),
    "pto": (K.import_pto, b"2 0 0 0\n1 2 3 4\n5 6 7 8\n"),
    "ptx": (K.import_ptx, b"1\n2\n" + b"0 0 0\n" * 4 + b"1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
            + b"1 2 3\n4 5 6\n"),
    "txt": (lambda file, feedback: K.import_txt(file, "%x %y %z", "#", feedback),
            b"1 2 3\n4 5 6\n"),
}


@pytest.mark.parametrize("import_, content", [*TEXT_FILES.values(), (
    lambda file, feedback: K.morvafile_load(file),
    b"%MORVA-1.0\n\n[index]\na Double;\n\n[ascii]\n1.5\n")], ids=[*TEXT_FILES, "morva"])
def test_a_byte_order_mark_is_skipped(import_, content):
    plain, marked = read(import_, content), read(import_, b"\xef\xbb\xbf" + content)
    assert repr(marked) == repr(plain)
    assert "1" in repr(plain)  # the first number is there


def indented(content):
    return b"".join(b" \t" + line if line.strip() else line
                    for line in content.splitlines(keepends=True))


# Each line of two files joined into one, of which the second starts with a byte-order mark: a line
# lost would shift the later faces onto other vertices, or drop a point.
@pytest.mark.parametrize("change", [
    indented, lambda c: c.replace(b"\n", b"\r"), lambda c: c.replace(b"\n", b"\r\n"),
    lambda c: c.replace(b"\n", b"\r\r\n"), lambda c: indented(c).replace(b"\n", b"\r"),
], ids=["indented", "cr", "crlf", "cr cr lf", "indented cr"])
@pytest.mark.parametrize("import_, content", TEXT_FILES.values(), ids=TEXT_FILES)
def test_every_line_is_read_however_it_ends_or_starts(import_, content, change):
    joined = change(content) + b"\xef\xbb\xbf" + change(content)
    assert repr(read(import_, joined)) == repr(read(import_, content + content))


WRITERS = {
    "obj": lambda f, tris, fb: K.export_obj(f, CUBE, None, tris, None, *NO_COLOURS, fb),
    "stl": lambda f, tris, fb: K.export_stl(f, CUBE, tris, 0, fb),
    "dxf": lambda f, tris, fb: K.export_dxf(f, CUBE, tris, None, 3, fb),
    "vrml": lambda f, tris, fb: K.export_vrml(f, CUBE, tris, None, *NO_COLOURS, fb),
    "iges": lambda f, tris, fb: K.export_iges(f, CUBE, tris, None, 0, fb),
}


@pytest.mark.parametrize("write", WRITERS.values(), ids=WRITERS)
def test_writers_refuse_bad_indices_and_notice_a_full_disk(write):
    file = io.BytesIO()
    with pytest.raises(K.Error, match="FaceList structure is invalid"):
        write(file, [[0, 1, 8]], K.Feedback(1, None))
    assert not file.getvalue()

    for tris in (TRIS, np.tile(TRIS, (5000, 1))):
        with open("/dev/full", "wb", buffering=0) as raw:
            file = io.BufferedWriter(raw)
            with pytest.raises(K.Error, match="File write failed: 'No space left") as raised:
                write(file, tris, K.Feedback(1, None))
        assert isinstance(raised.value.__cause__, OSError)


class Pipe:
    """The least that a file can be. It delivers a few bytes at a time, and then its ending."""

    def __init__(self, content, ending=None):
        self.content, self.ending = io.BytesIO(content), ending

    def read(self, size):
        block = self.content.read(min(size, 7))
        if not block and self.ending:
            raise self.ending
        return block


def test_any_object_can_be_a_file():
    stl = written(K.export_stl, CUBE, TRIS, 0)
    assert len(K.import_stl(Pipe(stl), None)[1]) == 4
    with pytest.raises(K.Error, match="Unexpected end-of-file on line"):
        K.import_stl(Pipe(stl[:80] + struct.pack("<I", 700_000_000) + stl[84:]), None)
    with pytest.raises(K.Error, match="File read failed") as raised:
        K.import_obj(Pipe(VERTICES, ZeroDivisionError()), None)
    assert isinstance(raised.value.__cause__, ZeroDivisionError)
    with pytest.raises(KeyboardInterrupt):
        K.import_obj(Pipe(VERTICES, KeyboardInterrupt()), None)
    for not_binary in ("cube.stl", io.StringIO()):
        with pytest.raises(TypeError):
            K.import_stl(not_binary, None)


def test_a_compressed_stream_is_read_only_once():
    assert len(K.import_obj(gzip.open(Pipe(gzip.compress(VERTICES))), None)[0]) == 3
    # It says that it can seek, but over a pipe it cannot go back over what was read ahead.
    stl = written(K.export_stl, CUBE, TRIS, 0) + bytes(100_000)
    assert len(K.import_stl(gzip.open(Pipe(gzip.compress(stl))), None)[1]) == 4


@pytest.mark.parametrize("mode, buffering", [("r", -1), ("rb", -1), ("rb", 0)])
def test_the_size_of_an_ordinary_file_is_known(tmp_path, mode, buffering):
    lines = []
    (tmp_path / "mesh.obj").write_bytes(VERTICES * 128)
    with open(tmp_path / "mesh.obj", mode, buffering) as file:
        K.import_obj(file, K.Feedback(5, lambda _, text: lines.append(text)))
    assert "File Size:               3.0k" in lines


def test_a_pipe_that_would_block_fails_the_write():
    reading_end, writing_end = os.pipe2(os.O_NONBLOCK)
    with open(reading_end, "rb"), open(writing_end, "wb", buffering=0) as file:
        with pytest.raises(K.Error) as raised:
            WRITERS["stl"](file, np.tile(TRIS, (10_000, 1)), None)
    assert isinstance(raised.value.__cause__, BlockingIOError)


def test_abort():
    feedback = K.Feedback(1, None)
    feedback.abort = True
    with pytest.raises(K.Abort, match="File load aborted by user"):
        read(K.import_obj, VERTICES, feedback)
    with pytest.raises(K.Abort, match="File save aborted by user"):
        WRITERS["vrml"](io.BytesIO(), TRIS, feedback)
