"""Arguments that cannot give a meaningful result are refused by name, with or without a feedback."""

import io
import math
import pathlib
import struct

import Korvane as K
import numpy as np
import pytest

import hostile
from toolkit.calls import call, working_calls

CALLS = working_calls()
nan, inf = math.nan, math.inf


def spoilt(array, value, index=(0, 0)):
    array = np.array(array, dtype=float)
    array[index] = value
    return array


def replaced(label, changes):
    arguments = list(CALLS[label])
    for position, value in changes.items():
        arguments[position] = value
    return arguments


def feedbacks():
    return [None, K.Feedback(K.LEVEL_ERROR, None)]


POINTS = CALLS["pointeval3"][2]
MESH_POINTS = CALLS["export_stl"][1]

# (label, {argument position: value}, exception, words of the message)
NOT_FINITE = [
    ("pointeval3", {4: nan}, ValueError, "'smooth' is not finite"),
    ("pointeval2", {3: nan}, ValueError, "'accuracy' is not finite"),
    ("fit3 reducing", {3: spoilt(CALLS["fit3 reducing"][3], nan, 2)}, ValueError,
     "'accuracies' is not finite at index 2"),
    ("isosurf", {2: nan}, ValueError, "'resolution'"),
    ("isosurf", {2: inf}, ValueError, "'resolution'"),
    ("isosurf", {3: nan}, ValueError, "'threshold'"),
    ("isosurf", {9: nan}, ValueError, "'accuracy'"),
    ("isosurf", {10: nan}, ValueError, "'smooth'"),
    ("isosurf", {11: [nan, -1.9, -1.9]}, ValueError, "'min'"),
    ("isosurf", {17: spoilt(CALLS["isosurf"][17], nan)}, ValueError, "'seeds'"),
    ("simplify", {11: nan}, ValueError, "'accuracy' is not finite"),
    ("simplify", {12: nan}, ValueError, "'smooth' is not finite"),
    ("simplifyRGB", {13: inf}, ValueError, "'smooth' is not finite"),
    ("simplifyRGB", {6: (*CALLS["simplifyRGB"][6][:4], nan, 0.0)}, ValueError,
     "'colour accuracy' is not finite"),
    ("simplifyRGB", {6: (*CALLS["simplifyRGB"][6][:5], -inf)}, ValueError,
     "'colour smooth' is not finite"),
    ("grideval3", {4: [nan, -1.9, -1.9]}, ValueError, "'min'"),
    ("grideval3", {5: [inf, 1.9, 1.9]}, ValueError, "'max'"),
    ("grideval3", {7: nan}, ValueError, "'smooth'"),
    ("normals_from_scan", {1: spoilt(CALLS["normals_from_scan"][1], nan)}, ValueError, "'origins'"),
    ("transformrbf3", {1: spoilt(np.eye(4), nan, (0, 3))}, ValueError, "'matrix'"),
    ("export_stl", {1: spoilt(MESH_POINTS, nan)}, ValueError, "'points' is not finite in row 0"),
    ("export_stl", {1: spoilt(MESH_POINTS, nan), 3: 0}, ValueError, "'points'"),
    ("export_stl", {1: spoilt(MESH_POINTS, 1e300), 3: 0}, K.Error, "Vertex 0 is not finite"),
    ("export_obj", {1: spoilt(MESH_POINTS, inf)}, ValueError, "'points'"),
    ("export_obj", {2: spoilt(CALLS["export_obj"][2], nan)}, ValueError, "'normals'"),
    ("export_txt3", {1: spoilt(POINTS, nan)}, ValueError, "'location'"),
    ("export_txt3", {3: spoilt(CALLS["export_txt3"][3], inf, 1)}, ValueError, "'accuracy'"),
    ("export_txt3", {5: [("set", spoilt(CALLS["export_txt3"][2], nan, 1), None, None)]},
     ValueError, "'set.value'"),
]

GRID = CALLS["mcubes"][0]
NOT_FINITE += [
    ("export_dxf", {1: spoilt(MESH_POINTS, nan)}, ValueError, "'points' is not finite in row 0"),
    ("export_vrml", {1: spoilt(MESH_POINTS, inf, (3, 2))}, ValueError, "'points' .* row 3"),
    ("export_iges", {1: spoilt(MESH_POINTS, nan)}, ValueError, "'points'"),
    ("export_obj", {5: spoilt(CALLS["export_obj"][5], nan, 4)}, ValueError,
     "'red' is not finite at index 4"),
    ("export_vrml", {6: spoilt(CALLS["export_vrml"][6], nan, 1)}, ValueError, "'blue'"),
    ("export_obj", {8: nan}, ValueError, "'rgbmax' is not finite"),
    ("mcubes", {0: GRID | {"spacing": [0.6, nan, 0.6]}}, ValueError, "'spacing' is not finite"),
    ("mcubes", {0: GRID | {"spacing": [0.6, 0.6, 0]}}, ValueError, "'spacing' is zero at index 2"),
    ("mcubes", {0: GRID | {"min": [-inf, 0, 0]}}, ValueError, "'min' is not finite"),
    ("mcubes", {0: GRID | {"max": [0, 0, inf]}}, ValueError, "'max' is not finite"),
    ("mcubes", {1: nan}, ValueError, "'threshold' is not finite"),
    ("unique3", {1: nan}, ValueError, "'distance' is NaN"),
    ("unique2", {1: nan}, ValueError, "'distance' is NaN"),
    ("uniquemesh", {1: nan}, ValueError, "'distance' is NaN"),
    ("remove_outliers", {2: nan}, ValueError, "'threshold' is NaN"),
    ("normals_from_points", {2: nan}, ValueError, "'radius' is NaN"),
    ("normals_from_scan", {4: nan}, ValueError, "'factor' is NaN"),
]

# Failures whose reason used to be lost without a feedback, or was misleading with one.
REASONS = [
    ("trim3", {2: 0.0}, K.Error, "Trim distance must be positive"),
    ("remove_outliers", {1: 200}, K.Error, "Cluster size more than number of input points"),
    ("normals_from_points", {0: POINTS[:5], 1: np.zeros((5, 3))}, K.Error,
     "Unable to find suitable seeding point"),
    ("grideval3", {2: np.full(3, 1e-300), 3: None}, K.Error,
     r"Grid of 3.8e\+300 nodes along axis 0 is more than the limit of 2147483647"),
    ("check_mesh", {1: np.array([[0, 1, 2], [0, 1, 999]])}, K.Error,
     "FaceList structure is invalid: triangle 1 names vertex 999 of"),
    ("mesh_area_and_volume", {1: np.array([[0, 1, 2], [0, 1, 999]])}, K.Error,
     "FaceList structure is invalid: triangle 1 names vertex 999 of"),
    # A face twice, as it is or turned over, makes no manifold.
    *[("trimmeshedges", {1: np.vstack([CALLS["trimmeshedges"][1], extra])}, K.Error,
       "Mesh is not manifold and consistently oriented")
      for extra in (CALLS["trimmeshedges"][1][:1], CALLS["trimmeshedges"][1][:1, ::-1])],
    ("trim3", {1: np.zeros((5, 2))}, ValueError,
     r"^trim_points: argument array has incorrect size: shape \(5, 2\), needs \(n, 3\)$"),
    ("check_mesh", {1: np.zeros((2, 4))}, ValueError, r"^tris: .* shape \(2, 4\), needs \(n, 3\)$"),
    # A fractional index names no vertex, so it is not truncated to one.
    ("check_mesh", {1: [[0.5, 1.7, 2.2]]}, ValueError, "'tris' holds 0.5, which is not a whole"),
    ("export_obj", {4: [[0, 1, 2, 3 + 1e-9]]}, ValueError, "'quads' holds 3.000000001"),
    ("extract_mesh_parts by labels", {5: [0.5] * len(CALLS["extract_mesh_parts by labels"][5])},
     ValueError, "'triparts' holds 0.5, which is not a whole number"),
    ("export_txt3", {4: np.zeros((3, 2))}, ValueError, r"^gradient: .* shape \(3, 2\), needs \(n, 3\)$"),
]

# The texts that say what is wrong begin with the argument's name, and end with the sizes.
NAMED = [
    ("fit2", {2: np.zeros(119)}, ValueError,
     "^values: point list value field has incorrect length: 119 values for 120 points$"),
    ("fit3 reducing", {3: np.ones(121)}, ValueError,
     "^accuracies: point list accuracy field has incorrect length: 121 values for 120 points$"),
    ("fit3 within bounds", {9: [3] * 5}, ValueError,
     r"^bound_types: argument array has incorrect size: shape \(5,\), needs \(120,\)$"),
    ("export_txt3", {2: np.zeros(3)}, ValueError,
     "^value: point list value field has incorrect length: 3 values for 120 points$"),
    ("export_txt3", {5: [("set", np.zeros(3), None, None)]}, ValueError,
     "^sets: 'set.value' field has incorrect length: 3 values for 120 points$"),
    ("export_obj", {2: np.zeros((3, 3))}, ValueError,
     r"^normals: point list gradient field has incorrect length: 3 rows for \d+ points$"),
    ("export_obj", {6: np.zeros(3)}, ValueError,
     r"^green: RGB arrays have incorrect length: 3 values for \d+ points$"),
    ("isosurf", {11: [-1.9, -1.9]}, ValueError, "^min: vector length is 2, should be 3$"),
    ("grideval3", {3: [5, 5, 5, 5]}, ValueError, "^size: vector length is 4, should be 3$"),
    ("transformrbf3", {1: np.eye(3)}, ValueError,
     r"^matrix: matrix should be have shape \[16\] or \[4,4\]: shape \(3, 3\)$"),
    ("isosurf", {14: np.eye(3)}, ValueError, r"^orient: matrix should be have shape \[16\]"),
    ("normals_from_scan", {2: [120]}, ValueError,
     "^sizes: 'size' must be the same length as 'origin': 1 sizes for 2 origins$"),
    ("extract_mesh_parts by labels", {5: [0]}, ValueError,
     r"^triparts: Length of 'triparts' and 'tri' field differ: 1 labels for \d+ faces$"),
    # A path where a file is needed is refused with the way to open one.
    ("import_obj", {0: "missing.obj"}, TypeError,
     r'^file: argument 1 must be file, not str: pass a file opened with open\(path, "rb"\)$'),
    ("export_stl", {0: "out.stl", 3: 0}, TypeError, r'not str: .*open\(path, "wb"\)$'),
    ("export_iges", {0: pathlib.Path("out.igs")}, TypeError, r'not PosixPath: .*open\(path, "w"\)$'),
    ("morvafile_load", {0: "data.morva"}, TypeError, r'not str: .*open\(path, "rb"\)$'),
    ("export_stl", {0: io.StringIO(), 3: 0}, TypeError, r'binary mode, with open\(path, "wb"\)$'),
]

# Outputs that no count or memory can hold are refused before any work.
TOO_LARGE = [
    ("grideval3", {2: None, 3: np.full(3, 2000)}, K.Error,
     "Grid of 8000000000 nodes is more than the limit of 2147483647 nodes"),
    ("grideval2", {2: None, 3: np.full(2, 10**5)}, K.Error, "Grid of 10000000000 nodes"),
    ("grideval3", {2: None, 3: np.full(3, 1290)}, MemoryError,
     r"Grid of 2146689000 nodes needs \d+ MB, more than the \d+ MB of memory"),
    ("isosurf", {2: 1e-9}, MemoryError, "Lattice of 2.69e\\+09 nodes along X is more than the limit"),
    ("isosurf", {11: np.full(3, -1e300), 12: np.full(3, 1e300)}, MemoryError, "Lattice of"),
    # The sphere of radius 1 at a ten-thousandth makes about 2.2e9 triangles.
    ("isosurf", {2: 1e-4}, MemoryError,
     r"Surface of about 2.\d+e\+09 triangles is more than the limit of 2147483647"),
]


@pytest.mark.parametrize("feedback", feedbacks())
@pytest.mark.parametrize("label, changes, error, words", NOT_FINITE + REASONS + NAMED + TOO_LARGE)
def test_refused_with_its_reason(label, changes, error, words, feedback):
    with hostile.confined(), pytest.raises(error, match=words):
        call(label, replaced(label, changes), feedback)


def test_indices_may_be_floats_that_hold_whole_numbers():
    points, tris, quads = CALLS["check_mesh"][:3]
    found = call("check_mesh", [points, tris.astype(float), quads.tolist(), 1, None], None)
    assert found["properties"] == call("check_mesh", CALLS["check_mesh"], None)["properties"]


def test_a_failed_allocation_has_a_message():
    # A machine with less than 16 GB refuses the grid at once, which also says why.
    with hostile.confined(), pytest.raises(MemoryError, match="allocation failed|MB of memory"):
        call("grideval3", replaced("grideval3", {2: None, 3: np.full(3, 1000), 8: 0}), None)


def binary_stl_with(value):
    data = bytearray(CALLS["import_stl"][0])
    struct.pack_into("<f", data, 84 + 12 + 4, value)  # the second coordinate of the first corner
    return bytes(data)


@pytest.mark.parametrize("label, contents, words", [
    ("import_obj", b"v 1e999 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n", "Syntax error on line 1"),
    ("import_obj", b"v 0 0 0\nv 0 -1e400 0\nv 0 0 1\nf 1 2 3\n", "Syntax error on line 2"),
    ("import_stl", binary_stl_with(nan), "Syntax error on line 0"),
    ("import_stl", binary_stl_with(-inf), "Syntax error on line 0"),
    ("morvafile_load", b"%MORVA-1.0\n\n[index]\na Double;\n\n[ascii]\n1.5e+999\n",
     "syntax error on line 7"),
])
def test_readers_refuse_numbers_that_are_not_finite(label, contents, words):
    with pytest.raises(K.Error, match=words):
        call(label, [contents, *CALLS[label][1:]], None)


def test_tiny_numbers_still_read_as_zero():
    file = io.BytesIO(b"v 1e-999 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n")
    assert K.import_obj(file, None)[0][0, 0] == 0


def test_the_fast_planar_method_names_a_point_that_is_not_finite():
    arguments = list(working_calls(2100)["pointeval2"])
    arguments[2] = spoilt(arguments[2], nan, (5, 1))
    arguments[5] = 0  # values only, which the fast method gives
    for feedback in feedbacks():
        with pytest.raises(K.Error, match="Point 5 is not finite"):
            call("pointeval2", arguments, feedback)
