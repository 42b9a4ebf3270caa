"""The radial module against closed forms, and its handles against misuse."""

import re

import _Radiform as R
import numpy as np
import pytest

from radial.support import doubles, ints, make_axis, make_mesh

U, V = (1, 0, 0), (0, 1, 0)


def read(block, count):
    return np.array([R.darray_get(block, i) for i in range(count)])


def radii(obj):
    return read(R.getRadii(obj), R.getnradii(obj)).reshape(R.getnslices(obj), -1)


def tube(outline, heights):
    """Vertices and triangles of the rings `outline(height)`, each an n x 2 array."""
    rings = [np.column_stack([outline(h), np.full(len(outline(h)), h)]) for h in heights]
    n = len(rings[0])
    a = np.arange(n * (len(rings) - 1))
    b = a - a % n + (a + 1) % n
    return np.vstack(rings), np.vstack([np.c_[a, b, b + n], np.c_[a, b + n, a + n]])


def circle(count, radius=2.0):
    angles = np.arange(count) * 2 * np.pi / count
    return radius * np.c_[np.sin(angles), np.cos(angles)]


def cylinder(top=11):
    return make_mesh(*tube(lambda h: circle(36), [-1, top]))


def tilted_frame():
    return np.linalg.qr(np.random.default_rng(1).normal(size=(3, 3)))[0]


def test_radii_of_a_tilted_tapering_off_centre_tube():
    frame, start = tilted_frame(), np.array([40.0, -7, 3])
    centre, half_axes = np.array([0.5, 0.25]), np.array([3.0, 2.0])
    vertices, triangles = tube(lambda h: centre + circle(720, 1 + h / 20) * half_axes, [-1, 4, 11])
    mesh = make_mesh(start + vertices @ frame, triangles, tolerance=0.02)
    obj = R.createAaopObject(make_axis(9.5, frame, start), 7, 1, mesh)
    assert (R.getnslices(obj), R.getnpnts(obj)) == (10, 51)
    assert R.getAxisLength(obj) == pytest.approx(9.5)
    assert R.processAaopObject(obj) == 1

    # The ray r d meets the ellipse where |(r d - centre) / half_axes| = scale.
    angles = np.radians(7 * np.arange(51))
    d, c = np.c_[np.sin(angles), np.cos(angles)] / half_axes, centre / half_axes
    dd, scale = (d * d).sum(axis=1), 1 + np.arange(10)[:, None] / 20
    expected = (d @ c + np.sqrt((d @ c) ** 2 - dd * (c @ c - scale**2))) / dd
    np.testing.assert_allclose(radii(obj), expected, rtol=0.01)


def test_nearest_sample_does_not_wrap_and_ignores_a_point_on_the_axis():
    angles, lengths = np.radians([0, 10, 170, 359.5]), np.array([0, 2, 3, 4])
    outline = lengths[:, None] * np.c_[np.sin(angles), np.cos(angles)]
    for shift in range(4):
        # The rim lies in the plane, so the slice holds exactly the outline's points.
        mesh = make_mesh(*tube(lambda h: np.roll(outline, shift, axis=0), [0, -1]))
        obj = R.createAaopObject(make_axis(0.5), 180, 1, mesh)
        assert R.processAaopObject(obj) == 1
        np.testing.assert_allclose(radii(obj), [[2, 3]])


def test_a_short_tube_stops_at_its_first_empty_slice_and_a_rerun_starts_over():
    obj = R.createAaopObject(make_axis(), 10, 2, cylinder(top=5))
    assert R.getSlicePlaneEqtn(obj) is None
    for _ in range(2):
        assert R.processAaopObject(obj) == 2
        assert list(read(R.getSlicePlaneEqtn(obj), 4)) == [0, 0, -1, 6]
        np.testing.assert_allclose(radii(obj)[:3], 2)
        assert not radii(obj)[3:].any()


@pytest.mark.parametrize("tolerance, status", [(0.25, 1), (0.2499, 2)])
def test_continuity_limits_rises_only(tolerance, status):
    # The open slice runs x = 0, 1, 2, 3, 4 and falls by 4 to close.
    vertices = [(0, 1, -1), (0, 1, 1), (2, 1, -1), (2, 1, 1), (4, 1, -1), (4, 1, 1)]
    triangles = [(0, 1, 2), (1, 3, 2), (2, 3, 4), (3, 5, 4)]
    obj = R.createAaopObject(make_axis(0.5), 400, 1, make_mesh(vertices, triangles, tolerance))
    assert (R.processAaopObject(obj), R.getnradii(obj)) == (status, 0)


@pytest.mark.parametrize("a", [(0, 2, 0), (9, 2, 0)], ids=["ahead", "behind"])
def test_axis_starts_where_the_lines_cross(a):
    axis = R.createAxis(*map(doubles, (U, V, a, (5, 0, 0), (0, 2, 10), (5, 0, 10))))
    obj, out = R.createAaopObject(axis, 10, 5, cylinder()), R.new_array(3)
    R.getAxisPoint(obj, -1, out)
    assert list(read(out, 3)) == [5, 2, -1]


def test_landmarks_invert():
    frame, start = tilted_frame(), np.array([1.0, 2, 3])
    obj, out = R.createAaopObject(make_axis(10, frame, start), 10, 5, cylinder()), R.new_array(3)
    for r in np.linspace(0.5, 9, 40):
        for theta in (0, 33, 180, 271):
            local = (r * np.sin(np.radians(theta)), r * np.cos(np.radians(theta)), r)
            assert R.convertLandmark(obj, doubles(start + local @ frame), out) == 1
            found = read(out, 3)
            np.testing.assert_allclose(found[::2], r, atol=1e-9)
            assert abs((found[1] - theta + 180) % 360 - 180) < (1e-9 if theta % 180 else 1e-5)


def test_landmark_trace_and_range(capsys):
    obj, out = R.createAaopObject(make_axis(), 10, 5, cylinder()), R.new_array(3)
    assert R.convertLandmark(obj, doubles((-2, 0, 10)), out) == 1
    assert R.convertLandmark(obj, doubles((1, 0, 10.01)), out) == 0
    assert list(read(out, 3)) == [2, 270, 10]
    head = "\n\nConverting Landmark:\nz: {}\nAxis Length: 10.00\nLmk: {}\n".format
    assert capsys.readouterr().out == (
        head("-10.00", "-2.00, 0.00, 10.00") + "r:2.00\ntheta:270.00\nz:-10.00\n\n\n"
        + head("-10.01", "1.00, 0.00, 10.01") + "Landmark invalid\n\n")


def test_impossible_jobs_give_none_and_take_nothing():
    axis, mesh = make_axis(), cylinder()
    for steps in [(0, 1), (1, -1), (np.nan, 1), (1e-300, 1), (400, 1e-300), (1e-3, 1e-4)]:
        assert R.createAaopObject(axis, *steps, mesh) is None
    parallel = R.createAxis(*map(doubles, (U, U, (0, 2, 0), (5, 0, 0), (0, 2, 9), (5, 0, 9))))
    assert R.createAaopObject(parallel, 1, 1, mesh) is None
    assert R.processAaopObject(R.createAaopObject(axis, 10, 5, mesh)) == 1


def test_arrays():
    a, t = R.new_array_2d(3), R.new_iarray_2d(3, 4)
    R.darray_set_2d(a, 2, 1, 5)
    R.iarray_set_2d(t, 2, 4, 1, -1)
    assert list(read(a, 9)) == [0] * 7 + [5, 0]
    assert R.darray_get_2d(a, 2, 1) == 5
    assert R.iarray_get(t, 9) == R.iarray_get_2d(t, 3, 3, 0) == -1
    assert R.new_array(-1) is R.new_iarray_2d(-1, -1) is None
    assert R.new_iarray_2d(2**31 - 1, 2**31 - 1) is None
    assert R.delete_array(None) is R.deleteAaopObject(None) is None


def test_bad_indices_and_short_blocks_raise_index_error():
    a, t, short = R.new_array(3), R.new_iarray(3), R.new_array(2)
    obj = R.createAaopObject(make_axis(), 10, 5, R.createMesh(a, 1, t, 1, 1))
    R.iarray_set_2d(t, 0, 3, 2, 1)
    for function, *args in [
        (R.darray_get, a, 3), (R.darray_set, a, -1, 0), (R.darray_set_2d, a, 1, 0, 0),
        (R.iarray_get_2d, t, 2**16, 2**16, 0), (R.createMesh, a, 2, t, 1, 1),
        (R.createMesh, a, 1, t, -1, 1), (R.createAxis, a, a, a, a, a, short),
        (R.getAxisPoint, obj, 0, short), (R.convertLandmark, obj, a, short),
        (R.darray_get, R.getRadii(obj), R.getnradii(obj)), (R.processAaopObject, obj),
    ]:
        with pytest.raises(IndexError):
            function(*args)


def test_wrong_dead_and_owned_handles_raise_type_error():
    axis, mesh, a, deleted = make_axis(), cylinder(), R.new_array(3), R.new_array(3)
    obj = R.createAaopObject(axis, 10, 5, mesh)
    gone = R.createAaopObject(make_axis(), 10, 5, cylinder())
    stale = R.getRadii(gone)
    R.deleteAaopObject(gone)
    R.delete_array(deleted)
    for position, c_type, function, *args in [
        (1, "AaopObject *", R.processAaopObject, cylinder()),
        (1, "AaopObject *", R.processAaopObject, None),
        (1, "AaopObject *", R.deleteAaopObject, gone),
        (1, "AaopObject *", R.deleteAaopObject, a),
        (1, "AaopAxis *", R.createAaopObject, axis, 1, 1, cylinder()),
        (4, "Mesh *", R.createAaopObject, make_axis(), 1, 1, mesh),
        (1, "double *", R.darray_get, stale, 0),
        (1, "int *", R.iarray_get, a, 0),
        (1, "void *", R.delete_array, deleted),
        (1, "void *", R.delete_array, axis),
        (1, "void *", R.delete_array, R.getRadii(obj)),
        (2, "int", R.darray_set, a, 1.0, 2.0),
        (2, "int", R.darray_get, a, 2**32),
        (3, "double", R.darray_set, a, 1, "2"),
    ]:
        text = f"in method '{function.__name__}', argument {position} of type '{c_type}'"
        with pytest.raises(TypeError, match=f"^{re.escape(text)}$"):
            function(*args)
    with pytest.raises(TypeError, match="takes exactly 2 arguments"):
        R.darray_get(a)


def test_arguments_by_the_names_of_the_signature():
    a = R.new_array(3)
    by_name = R.createAaopObject(mesh=cylinder(), sliceSpacing=5, angleStep=10, axis=make_axis())
    by_position = R.createAaopObject(make_axis(), 10, 5, cylinder())
    assert R.processAaopObject(obj=by_name) == R.processAaopObject(by_position)
    np.testing.assert_array_equal(radii(by_name), radii(by_position))
    R.darray_set(a, value=2.5, i=1)
    assert R.darray_get(a=a, i=1) == R.darray_get(a, 1) == 2.5
    for keywords, words in [
        ({"a": a, "i": 1, "j": 0}, "got an unexpected keyword argument 'j'"),
        ({"i": 1}, r"missing required argument 'a' \(pos 1\)"),
        ({"a": a}, r"missing required argument 'i' \(pos 2\)"),
    ]:
        with pytest.raises(TypeError, match=f"^darray_get\\(\\) {words}$"):
            R.darray_get(**keywords)
    with pytest.raises(TypeError, match=r"^darray_get\(\) got multiple values for argument 'a'$"):
        R.darray_get(a, a=a)
    # A wrong type is named by its position, whichever way it came.
    with pytest.raises(TypeError, match=r"^in method 'darray_get', argument 2 of type 'int'$"):
        R.darray_get(i="1", a=a)


def test_memory_outlives_deletion_while_it_is_in_use():
    vertices, triangles = tube(lambda h: circle(36), [-1, 11])
    blocks = doubles(vertices), ints(triangles)
    mesh = R.createMesh(blocks[0], len(vertices), blocks[1], len(triangles), 1)
    for block in blocks:
        R.delete_array(block)
    obj = R.createAaopObject(make_axis(), 10, 5, mesh)
    assert R.processAaopObject(obj) == 1
    view = R.getRadii(obj)
    del obj
    np.testing.assert_allclose(read(view, 108), 2)

    class DeletingIndex:
        def __index__(self):
            R.delete_array(block)
            return 0

    block = doubles([7])
    assert R.darray_get(block, DeletingIndex()) == 7
