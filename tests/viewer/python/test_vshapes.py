"""The vertex-array shapes Tris, Lines and Points, and Ribbons."""

import numpy as np
import pytest
import tovel2
from gi.repository import GLib
from viewer.figures import (BLACK, BLUE, GREEN, RED, SQUARE, SQUARE_TRIS, WHITE, area,
                            assert_colour, assert_extent, composite, layers, pose_about_y, record,
                            restyle, show, sphere, steps_colourmap, torus, where)
from viewer.support import Probe, exactly, render

DIAGONAL = np.array([(0, 2)])
FLAT_LIGHT = dict(light_level_ambient=1, light_level_specular=0)  # lit solids keep their colours


def as_solid(shape, radius):
    if isinstance(shape, tovel2.Lines):
        shape.set_properties(draw_as_cylinders=True, cylinder_radius=radius)
    else:
        shape.set_properties(draw_as_spheres=True, sphere_radius=radius)
    return shape


@pytest.mark.parametrize("make, code, text", [
    (lambda: tovel2.Points(np.zeros((5, 2))), "SHAPE", "locations array must have shape (5,3)"),
    (lambda: tovel2.Points(np.array(1.0)), "SHAPE", "locations array must have shape (0,3)"),
    (lambda: tovel2.Points(SQUARE, SQUARE), "SHAPE", "texcoords array must have shape (4,)"),
    (lambda: tovel2.Points(SQUARE, None, SQUARE[:3]), "SHAPE",
     "colours array must have shape (4,3) or (4, 4)"),
    (lambda: tovel2.Tris(SQUARE, SQUARE_TRIS * 1.0), "TYPE",
     "tris array must have an integer type"),
    (lambda: tovel2.Tris(SQUARE, DIAGONAL * 1.0), "SHAPE", "tris array must have shape (1,3)"),
    (lambda: tovel2.Tris(SQUARE, SQUARE_TRIS, SQUARE[:3]), "SHAPE",
     "normals array must have shape (4,3)"),
    (lambda: tovel2.Lines(SQUARE, SQUARE_TRIS), "SHAPE", "segments array must have shape (2,2)"),
    (lambda: tovel2.Lines(SQUARE, DIAGONAL * 1.0), "TYPE",
     "segments array must have an integer type"),
])
def test_bad_arrays_raise_an_array_error(make, code, text):
    with pytest.raises(GLib.GError) as raised:
        make()
    error = raised.value
    assert (error.domain, error.code, error.message) == (
        "tovel-numpy-error-quark", getattr(tovel2, f"NUMPY_ERROR_{code}"), text)


def test_arrays_are_announced_and_placed(log):
    shape = tovel2.VShape()
    seen = record(shape, "data-changed::locations", "data-changed::colours", "changed",
                  "n-vertices-changed", "notify::n-vertices")
    assert not shape.has_locations()
    assert shape.set_n_vertices(2) is True
    assert seen == ["n-vertices-changed", "notify::n-vertices"]
    shape.set_locations(np.array([(0, 0, 0), (2, 4, 6)]))
    assert seen.count("data-changed::locations") == 1 and seen[-1] == "changed"
    np.testing.assert_array_equal(shape.get_bbox(), [(0, 0, 0), (2, 4, 6)])
    np.testing.assert_array_equal(shape.get_origin(), (1, 2, 3))

    for name, array in [("normals", SQUARE[:2]), ("estimated_normals", SQUARE[:2]),
                        ("texcoords", SQUARE[0, :2]), ("colours", SQUARE[:2])]:
        setter, has = getattr(shape, f"set_{name}"), getattr(shape, f"has_{name}")
        setter(array)
        seen.clear()
        with pytest.raises(GLib.GError):
            setter(array[:1])
        with pytest.raises(TypeError):
            setter(None)
        assert has() is True
        getattr(shape, f"remove_{name}")()
        assert has() is False and not seen
        shape.data_changed(name)

    with log.expect("out of memory"):
        assert shape.set_n_vertices(2**31) is False
    assert shape.get_n_vertices() == 2
    shape.props.n_vertices = 0
    assert not shape.get_has_bbox()


def test_setters_notify_and_redraw_only_on_a_change(log):
    lines, points = tovel2.Lines(SQUARE, DIAGONAL), tovel2.Points(SQUARE)
    flat = tovel2.COLOUR_FLAT
    for shape, values in [
        (tovel2.Tris(SQUARE, SQUARE_TRIS), dict(colour_mode=flat)),
        (lines, dict(colour_mode=flat, mip=True, draw_as_cylinders=True, cylinder_radius=2.0)),
        (points, dict(colour_mode=flat, mip=True, draw_as_spheres=True, sphere_radius=2.0)),
    ]:
        for name, value in values.items():
            signals = [f"notify::{name.replace('_', '-')}", "changed"]
            seen = record(shape, *signals)
            for _ in range(2):
                getattr(shape, f"set_{name}")(value)
            assert seen == signals
            assert getattr(shape, f"get_{name}")() == shape.get_property(name) == value
    with log.expect("radius > 0", 2):
        lines.set_cylinder_radius(0)
        points.set_sphere_radius(np.nan)
    assert lines.get_cylinder_radius() == points.get_sphere_radius() == 2
    with log.expect("per-primitive rgba is meaningless for points, using per-vertex"):
        points.set_colour_mode(tovel2.COLOUR_PRIMITIVE_RGBA)
    assert points.get_colour_mode() == tovel2.COLOUR_VERTEX_RGBA


@pytest.mark.parametrize("base, arrays", [
    (tovel2.Mesh, (SQUARE, None, SQUARE_TRIS)), (tovel2.Tris, (SQUARE, SQUARE_TRIS)),
    (tovel2.Lines, (SQUARE, DIAGONAL)), (tovel2.Points, (SQUARE,)),
    (tovel2.Ribbons, (SQUARE, SQUARE * 0 + (0, 0, 1), np.array([2]))),
])
def test_a_subclass_gets_its_own_draw(context, base, arrays):
    calls = []

    def do_draw(self, params):
        calls.append(params)
        base.do_draw(self, params)

    subclass = type(base)(f"Counting{base.__name__}", (base,), {"do_draw": do_draw})
    image = show(context, subclass(*arrays))
    assert len(calls) == 1 and image.any()
    np.testing.assert_array_equal(image, show(context, base(*arrays)))


@pytest.mark.parametrize("kind", ["tris", "flat tris", "lines", "cylinders", "points", "spheres"])
def test_colour_modes(context, kind):
    def make(texcoords, colours, own_texcoords, own_colours):
        if kind.endswith("tris"):
            return tovel2.Tris(SQUARE * 1.2, SQUARE_TRIS[:1], None, texcoords, colours,
                               own_texcoords, own_colours)
        if kind in ("lines", "cylinders"):
            shape = tovel2.Lines(SQUARE, DIAGONAL, texcoords, colours, own_texcoords, own_colours)
        else:
            shape = tovel2.Points(np.zeros((4, 3)), texcoords, colours)
        return as_solid(shape, 0.2) if kind in ("cylinders", "spheres") else shape

    def assert_drawn(shape, expected):
        image = show(context, shape, colourmap=steps_colourmap(RED, BLUE), line_width=12,
                     point_size=12, face_colour=(1, 1, 1), face_smooth=kind != "flat tris",
                     **FLAT_LIGHT)
        assert_colour(image, 0.02, -0.01, expected)

    # By rising preference: vertex colours, vertex texcoords, own colours, own texcoords.
    arrays = [np.zeros(4), np.full((4, 3), GREEN, np.uint8), np.ones(1), np.array([(1.0, 1, 0)])]
    modes = [(tovel2.COLOUR_VERTEX_RGBA, 1, GREEN), (tovel2.COLOUR_VERTEX_TEXTURE, 0, RED),
             (tovel2.COLOUR_PRIMITIVE_RGBA, 3, (255, 255, 0)),
             (tovel2.COLOUR_PRIMITIVE_TEXTURE, 2, BLUE)][:2 if kind in ("points", "spheres") else 4]
    given = [None] * 4
    for mode, slot, expected in modes:
        lacking = make(*given)
        lacking.set_colour_mode(mode)
        assert_drawn(lacking, WHITE)
        given[slot] = arrays[slot]
        assert_drawn(make(*given), expected)
    shape = make(*given)
    for mode, _, expected in modes + [(tovel2.COLOUR_FLAT, None, WHITE), (99, None, WHITE)]:
        shape.set_colour_mode(mode)
        assert_drawn(shape, expected)


@pytest.mark.parametrize("texcoords, normalise, expected", [
    (np.array([0, 0.5, 1]), False, [0, 128, 255]),
    (np.array([0, 51, 255], np.uint8), False, [0, 51, 255]),
    (np.array([3, 4, 7], np.int32), True, [0, 64, 255]),
    (np.array([-3, -4, -7]), True, [255, 191, 0]),
    (np.full(3, 2.5), True, [0, 0, 0]),
])
def test_texture_coordinates(context, texcoords, normalise, expected):
    places = np.array([(-0.5, 0, 0), (0, 0, 0), (0.5, 0, 0)])
    ramp = tovel2.Colourmap(np.array([BLACK, WHITE], np.uint8), is_smooth=True)
    image = show(context, tovel2.Points(places, texcoords, normalise_texcoords=normalise),
                 colourmap=ramp, point_size=4, point_visible=False)
    for (x, y, _), grey in zip(places, expected):
        assert_colour(image, x, y, grey)


@pytest.mark.parametrize("source", ["colours", "face_colours", "face_texcoords"])
def test_translucent_tris_composite_from_both_sides(context, source):
    table = np.array([(*RED, 200), (*GREEN, 100), (*BLUE, 128), (*WHITE, 255)], np.uint8)
    rank = np.array([1, 0, 2])
    arrays = {"colours": np.repeat(table[rank], 4, 0), "face_colours": np.repeat(table[rank], 2, 0),
              "face_texcoords": np.repeat(rank / 3, 2)}
    points, faces = layers(*rank * 0.3)
    tris = tovel2.Tris(points, faces, **{source: arrays[source]})
    image = show(context, tris, colourmap=steps_colourmap(*table), face_colour=(1, 1, 1),
                 backface_mode=tovel2.BACKFACE_NOLIGHT)
    assert_colour(image, 0.1, 0, composite(*table[:3]))
    context.get_camera().set_orient_matrix(pose_about_y(180))
    assert_colour(render(context), 0.1, 0, composite(*table[2::-1]))
    tris.set_pose(pose_about_y(180))
    assert_colour(render(context), 0.1, 0, composite(*table[:3]))
    tris.set_locations(points * (1, 1, -1))
    assert_colour(render(context), 0.1, 0, composite(*table[2::-1]))


def test_tris_wireframe_shows_back_edges_only_without_faces(context):
    tris = tovel2.Tris(SQUARE, SQUARE_TRIS[:, ::-1])
    assert not show(context, tris, edge_visible=True, edge_colour=(0, 1, 0), edge_width=3).any()
    image = show(context, tris, face_visible=False, vertex_visible=True, vertex_size=9,
                 vertex_colour=(0, 0, 1))
    for place, colour in [((0, 0), GREEN), ((0.4, 0), BLACK), ((0.83, 0.83), BLUE)]:
        assert_colour(image, *place, colour)


def test_tris_cap_and_outline(context):
    points, faces = torus()
    tris = tovel2.Tris(points, faces, texcoords=np.ones(len(points)))
    tris.set_colour_mode(tovel2.COLOUR_FLAT)
    context.set_slicer(tovel2.Slicer())
    restyle(tris, slice_face_lit=False, slice_face_colour=(1, 0, 0),
            slice_mode=tovel2.SLICE_REMOVE_ALL, colourmap=steps_colourmap(GREEN, BLUE))
    for height, half_width in [(0, 0.25), (0.15, 0.2), (0.3, 0)]:  # the first is through vertices
        context.get_slicer().set_centre((0, 0, height))
        assert area(show(context, tris, slice_show_face=False, slice_show_line=True), RED) == 0
        image = show(context, tris, slice_show_face=True, slice_show_line=False)  # the same cut
        assert area(image, RED) == pytest.approx(4 * np.pi * 0.6 * half_width, 0.01)

    context.get_slicer().set_centre((0, 0, 0.001))
    tris.set_faces(np.vstack([(0, 0, 0), faces[1:]]))  # a hole on the plane: no cap
    image = show(context, tris, slice_show_line=True, slice_line_use_colourmap=True)
    assert area(image, RED) == 0 and area(image, BLUE) == area(image) > 0


@pytest.mark.parametrize("solid", [False, True])
@pytest.mark.parametrize("is_lines", [False, True])
def test_mip_shows_the_largest_value(context, is_lines, solid):
    places = np.array([(0, 0, 0.5), (0, 0, -0.5), (0, 0, 0)])
    if is_lines:
        shape = tovel2.Lines(np.vstack([places - (0.5, 0, 0), places + (0.5, 0, 0)]),
                             np.arange(6).reshape(2, 3).T)
    else:
        shape = tovel2.Points(places)
    if solid:
        as_solid(shape, 0.1)
    set_values = shape.set_segment_texcoords if is_lines else shape.set_texcoords
    restyle(shape, colourmap=steps_colourmap(RED, GREEN, BLUE, WHITE), line_width=5, point_size=5,
            **FLAT_LIGHT)
    set_values(np.array([0, 2, 1]) / 3)
    assert_colour(show(context, shape), 0, 0, RED)
    shape.set_mip(True)
    assert_colour(render(context), 0, 0, BLUE)
    set_values(np.array([3, 0, 1]) / 3)
    assert_colour(render(context), 0, 0, WHITE)
    for count in 1000, 1:
        (shape.set_n_segments if is_lines else shape.set_n_vertices)(count)
        assert_colour(render(context), 0, 0, WHITE)


def test_cylinders_and_spheres_lie_where_they_should(context):
    ends = np.array([(-0.6, 0.3, 0), (0.4, 0.3, 0), (0.4, -0.5, 0), (0.4, -0.5, 0.5)])
    for segment, low, high in [((0, 1), (-0.6, 0.2), (0.4, 0.4)), ((1, 2), (0.3, -0.5), (0.5, 0.3)),
                               ((3, 1), (0.3, -0.5), (0.5, 0.35))]:
        lines = as_solid(tovel2.Lines(ends, np.array([segment, (2, 2), (2, 3)])), 0.1)
        image = show(context, lines, quality_normal=tovel2.QUALITY_HIGH, **FLAT_LIGHT)
        assert_extent(where(image), low, high)
    assert area(show(context, lines, quality_normal=tovel2.QUALITY_LOW)) < 0.01
    assert not show(context, lines, line_visible=False).any()

    points = as_solid(tovel2.Points(ends), 0.2)
    image = show(context, points, quality_normal=tovel2.QUALITY_HIGH)
    assert_extent(where(image), (-0.8, -0.7), (0.6, 0.5))


def test_a_posed_cylinder_is_lit_as_an_unposed_one_and_shades_along_its_length(context):
    ends = np.array([(-0.8, 0, 0), (0.8, 0, 0)])
    colours = np.array([RED, BLUE], np.uint8)
    plain = show(context, as_solid(tovel2.Lines(ends, DIAGONAL // 2, None, colours), 0.3))
    small = as_solid(tovel2.Lines(ends / 4, DIAGONAL // 2, None, colours), 0.3 / 4)
    small.set_pose(pose_about_y(0, scale=4))
    np.testing.assert_allclose(show(context, small), plain, atol=3)
    assert plain[100, 25, 0] > 200 > 50 > plain[100, 175, 0]


@pytest.mark.parametrize("smooth", [True, False])
@pytest.mark.parametrize("alpha", [1, 0.5])
def test_faces_without_their_vertices_are_skipped(context, smooth, alpha):
    points, faces = sphere()
    bad = [(-1, 0, 1), (0, 1, len(points)), (0, 2**32 + 1, 2), (2**31 - 1,) * 3]
    context.set_slicer(tovel2.Slicer())
    context.get_slicer().set_centre((0, 0, 0.3))
    settings = dict(light_enabled=True, face_smooth=smooth, face_colour=(1, 1, 1, alpha),
                    edge_visible=True, slice_show_line=True, slice_show_face=True)
    tris = tovel2.Tris(points, np.insert(faces, [0, 900, 900, len(faces)], bad, 0))
    np.testing.assert_array_equal(show(context, tris, **settings),
                                  show(context, tovel2.Tris(points, faces), **settings))

    # A handler may draw before the class has heard of the change.
    show(context, tris)
    for signal in "n-vertices-changed", "n-faces-changed":
        tris.connect(signal, lambda _: render(context))
    tris.set_n_vertices(len(points) // 2)
    assert where(render(context))[:, 1].min() > -0.02
    assert tris.set_n_faces(3) and tris.get_n_faces() == 3
    tris.set_n_vertices(0)
    assert not render(context).any()


@pytest.mark.parametrize("solid", [False, True])
@pytest.mark.parametrize("colours", [None, np.ones((4, 3))])
def test_segments_without_their_vertices_are_skipped(context, solid, colours):
    lines = tovel2.Lines(SQUARE, np.array([(0, 4), (0, 1), (-1, 2), (2, 3)]), None, None, None,
                         colours)
    if solid:
        as_solid(lines, 0.01)
    assert_extent(where(show(context, lines)), (-0.8, -0.8), (0.8, 0.8))
    lines.set_n_vertices(3)
    assert_extent(where(render(context)), (-0.8, -0.8), (0.8, -0.8))


def test_empty_shapes_have_no_box_and_draw_nothing(context):
    nothing = np.zeros((0, 3), int)
    ribbons = tovel2.Ribbons()
    ribbons.set_ribbon_width(3)
    context.set_slicer(tovel2.Slicer())
    for shape in [tovel2.Tris(nothing, nothing, nothing, nothing[:, 0], normalise_texcoords=1),
                  tovel2.Lines(nothing, nothing[:, :2]), tovel2.Points(nothing, None, nothing),
                  ribbons]:
        assert not shape.get_has_bbox()
        assert not show(context, shape).any()
    image = show(context, tovel2.Tris(SQUARE, nothing), face_colour=(1, 1, 1, 0.5),
                 slice_show_face=True)
    assert not image.any()


def test_python_draws_from_a_shape_s_arrays(context, log):
    GL = pytest.importorskip("OpenGL.GL")
    shape = tovel2.Points(SQUARE, colours=np.full((4, 3), GREEN, np.uint8))
    empty = tovel2.Points(SQUARE[:0])

    def draw(params):
        with log.expect("vshape object has no normals or estimated normals array"):
            assert shape.begin(1, 1, 0, 0, params) is False
        with log.expect("assertion"):
            shape.end(params)
        assert empty.begin(1, 0, 0, 0, params) and shape.begin(1, 0, 0, 1, params)
        assert shape.begin(1, 0, 0, 1, params)
        GL.glDisable(GL.GL_LIGHTING)
        GL.glDrawArrays(GL.GL_QUADS, 0, 4)
        for begun in shape, shape, empty:
            begun.end(params)

    assert area(show(context, Probe(draw)), GREEN) == pytest.approx(1.6**2)


def test_ribbons_have_a_width_and_two_colours(context, log):
    vertices = np.array([(-0.5, 0.4, 0), (0, 0.4, 0), (0.5, 0.4, 0), (9, 9, 0),
                         (-0.5, -0.4, 0), (0.5, -0.4, 0)])
    normals = np.array([(0, 0, 1)] + [(1, 1, 1)] * 3 + [(0, 0, 1)] * 2)
    with log.expect("ribbon lengths should be >= 2", 2):
        ribbons = tovel2.Ribbons(vertices, normals, np.array([3, 1, 0, 2]))
    assert (ribbons.get_n_vertices(), ribbons.get_n_ribbons()) == (6, 4)
    for width in 0.1, 0.25:
        ribbons.props.ribbon_width = width
        np.testing.assert_allclose(ribbons.get_bbox(),
                                   [vertices.min(0) - width, vertices.max(0) + width], atol=1e-6)
        image = show(context, ribbons, light_enabled=True, light_level_ambient=1)
        assert_extent(where(image), (-0.5, -0.4 - width), (0.5, 0.4 + width))
        assert area(image, RED) == pytest.approx(4 * width, rel=0.02)

    context.get_camera().set_orient_matrix(pose_about_y(180))
    assert_colour(render(context), 0, 0.4, BLUE)
    ribbons.get_style().item_set("Ribbons.back", (0, 1, 0))
    restyle(ribbons, light_level_ambient=0)
    assert_colour(render(context), 0, 0.4, (0, 255 * 5 / 30**0.5, 0))


@pytest.mark.parametrize("arrays, kind, text", [
    ((SQUARE, SQUARE), TypeError, "Ribbons takes 0 or 3 arguments"),
    ((SQUARE[:0], SQUARE, DIAGONAL), ValueError, "'vertices' must have shape (N,3) with N > 0"),
    ((SQUARE, SQUARE[:3], DIAGONAL), ValueError,
     "'normals' must have shape (N,3) with N is the number of vertices"),
    ((SQUARE, SQUARE, DIAGONAL), ValueError,
     "'ribbon_lengths' must be 1-dimensional and non-empty"),
    ((SQUARE, SQUARE, np.ones(1)), ValueError,
     "'ribbon_lengths' must have an integer type, not floating point"),
    *[((SQUARE, SQUARE, np.array(lengths)), ValueError,
       "'ribbon_lengths' must each be at least 0, and add up to at most the number of vertices (4)")
      for lengths in ([3, 2], [-2, 4], [2**32 + 2])],
])
def test_bad_ribbons(arrays, kind, text):
    with pytest.raises(kind, match=exactly(text)):
        tovel2.Ribbons(*arrays)
