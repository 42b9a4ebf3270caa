"""Mesh: its arrays, its passes, slicing, picking and finding points."""

import numpy as np
import pytest
import tovel2
from viewer.figures import (BLACK, BLUE, GREEN, RED, SQUARE, SQUARE_QUAD, SQUARE_TRIS, WHITE, area,
                            assert_colour, assert_extent, composite, layers, pixel_of,
                            pose_about_y, record, restyle, show, sphere, steps_colourmap, torus,
                            where)
from viewer.support import draw_params, exactly, pixbuf_array, render

YELLOW = (255, 255, 0)
SURFACES = [pytest.param(lambda points, tris: tovel2.Mesh(points, tris=tris), id="Mesh"),
            pytest.param(tovel2.Tris, id="Tris")]
GREYS = np.repeat(np.arange(256, dtype=np.uint8), 3).reshape(-1, 3)


def counts(mesh):
    return mesh.get_n_vertices(), mesh.get_n_tris(), mesh.get_n_quads(), mesh.get_n_lines()


def test_any_element_type_and_layout_gives_the_same_mesh(context):
    points, tris = torus()
    points = np.round(points * 1000) + (5, -7, 3)
    unaligned = np.zeros(points.nbytes + 1, np.uint8)[1:].view(float).reshape(points.shape)
    unaligned[:] = points
    images = []
    for vertices, faces in [
        (points, tris),
        (points.astype(np.float32), tris.astype(np.int32)),
        (points.astype(np.int64), tris.astype(np.int16)),
        (points.astype(np.int32).T.copy().T, tris.T.copy().T),
        (points[::-1, ::-1].copy()[::-1, ::-1], tris[::-1].copy()[::-1]),
        (unaligned, tris),
    ]:
        mesh = tovel2.Mesh(vertices, tris=faces)
        np.testing.assert_array_equal(mesh.get_bbox(), [points.min(0), points.max(0)])
        np.testing.assert_array_equal(mesh.get_origin(), (5, -7, 3))
        show(context, mesh, light_enabled=True)
        context.get_camera().set_radius(1000)
        images.append(render(context))
    assert area(images[0]) > 1
    assert all((image == images[0]).all() for image in images)


@pytest.mark.parametrize("arrays, text", [
    (dict(vertices=np.zeros((0, 3))), "'vertices' must have shape (N,3), with N >= 1"),
    (dict(vertices=np.array(1.0)), "'vertices' must have shape (N,3), with N >= 1"),
    (dict(normals=SQUARE[:, :2]), "'normals' must have shape (N,3)"),
    (dict(normals=SQUARE[:3]), "'normals' and 'vertices' must be the same length"),
    (dict(tris=SQUARE_QUAD), "'tris' must have shape (N,3), with N >= 1"),
    (dict(tris=SQUARE_TRIS * 1.0), "'tris' must have an integer type, not floating point"),
    (dict(quads=SQUARE_TRIS), "'quads' must have shape (N,4), with N >= 1"),
    (dict(line_lengths=SQUARE_QUAD), "'line_lengths' must have shape (N,), with N >= 1"),
    (dict(line_lengths=np.ones(2)), "'line_lengths' must have an integer type"),
    (dict(tris=SQUARE_TRIS + 1), "'tris' must hold indices from 0 to below"),
    (dict(tris=SQUARE_TRIS + 2**32), "'tris' must hold indices"),
    (dict(quads=SQUARE_QUAD - 1), "'quads' must hold indices"),
    (dict(line_lengths=np.array([3, 2])), "'line_lengths' must each be at least 1, and add up"),
    (dict(line_lengths=np.array([2, 0])), "'line_lengths' must each be at least 1"),
])
def test_bad_arrays_are_refused_and_change_nothing(arrays, text):
    mesh = tovel2.Mesh(SQUARE, None, SQUARE_TRIS, SQUARE_QUAD, np.array([1, 3]))
    for call in tovel2.Mesh, mesh.set:
        with pytest.raises(ValueError, match=exactly(text)[:-1]):
            call(**{"vertices": SQUARE, **arrays})
    assert counts(mesh) == (4, 2, 1, 2)


def test_a_mesh_without_vertices(context):
    with pytest.raises(TypeError, match="if 'vertices' is not specified then nothing else"):
        tovel2.Mesh(tris=SQUARE_TRIS)
    mesh = tovel2.Mesh(SQUARE, tris=SQUARE_TRIS)
    for arrays in [dict(tris=SQUARE_TRIS), dict(normals=SQUARE), dict(normals=SQUARE[:0])]:
        with pytest.raises(ValueError):
            mesh.set(**arrays)
    mesh.set_highlight(tovel2.MESH_PRIMITIVE_TRIANGLE, 1)
    mesh.set()
    for empty in mesh, tovel2.Mesh():
        assert counts(empty) == (0, 0, 0, 0) and not empty.get_has_bbox()
        assert not show(context, empty).any()


def test_points_that_are_not_finite_spoil_only_their_own_faces(context):
    points = np.vstack([[(np.nan, 0, 0), (np.inf, 1e300, 0)], SQUARE])
    mesh = tovel2.Mesh(points, tris=np.vstack([SQUARE_TRIS + 2, (0, 1, 1)]))
    np.testing.assert_array_equal(mesh.get_bbox(), [SQUARE.min(0), SQUARE.max(0)])
    mesh.set_texcoords(np.array([np.nan, np.inf, 1, 1, 1, 1]), True)
    mesh.set_sort_if_transparent(True)
    mesh.set_texgen(tovel2.TEXGEN_DEPTH)
    context.set_slicer(tovel2.Slicer())
    image = show(context, mesh, slice_enabled=False, slice_show_line=True,
                 colourmap=steps_colourmap((*RED, 255), (*RED, 255)))
    assert area(image, RED) == pytest.approx(1.6**2)


def test_settings_and_their_signals(log):
    mesh = tovel2.Mesh(SQUARE, tris=SQUARE_TRIS)
    seen = record(mesh, "notify::texgen", "notify::sort-if-transparent", "changed", "changed-front")
    for _ in range(2):
        mesh.set_texgen(tovel2.TEXGEN_DEPTH)
        mesh.set_sort_if_transparent(sort_transparent=5)
    mesh.set_texcoords(np.zeros(4), normalize=1)
    mesh.set_highlight(tovel2.MESH_PRIMITIVE_TRIANGLE_EDGE, 7, edge_index=2)
    assert sorted(seen) == ["changed", "changed", "changed-front", "notify::sort-if-transparent",
                            "notify::texgen"]
    mesh.set(SQUARE, tris=SQUARE_TRIS, quads=SQUARE_QUAD)
    assert (mesh.props.texgen, mesh.get_highlight()) == (tovel2.TEXGEN_DEPTH, (4, 7))

    mesh.set_sort_if_transparent(False)
    with log.expect("sort_if_transparent is impossible for meshes with both tris and quads"):
        mesh.set_sort_if_transparent(True)
    assert mesh.get_sort_if_transparent() is False
    with log.expect("texgen >= TOVEL_TEXGEN_NONE && texgen <= TOVEL_TEXGEN_NORMALS"):
        mesh.set_texgen(99)
    with pytest.warns(DeprecationWarning, match=r"set_depth_writing\(tovel2.DEPTH_IF_OPAQUE\)"):
        mesh.set_depth_if_transparent(False)
    with pytest.warns(DeprecationWarning, match="use shape.get_depth_writing"):
        assert mesh.get_depth_if_transparent() is False
    assert mesh.get_depth_writing() == tovel2.DEPTH_IF_OPAQUE
    for setter in mesh.set_texcoords, mesh.set_per_point_radius:
        with pytest.raises(ValueError, match=r"must have shape \(N,\)"):
            setter(SQUARE)
        with pytest.raises(ValueError, match="length must equal the number of points in the mesh"):
            setter(np.zeros(3))


@pytest.mark.parametrize("make", SURFACES)
@pytest.mark.parametrize("smooth, degrees", [(True, 2), (False, 4)])
def test_a_sphere_has_its_outline_and_radial_normals(context, make, smooth, degrees):
    image = show(context, make(*sphere()), light_enabled=True, face_smooth=smooth,
                 face_colour=(1, 1, 1), light_level_ambient=0.1, light_level_diffuse=0.8,
                 light_level_specular=0)
    assert area(image) == pytest.approx(np.pi * 0.8**2, rel=0.02)

    xy = where(image) / 0.8
    inside = (0.05 < np.hypot(*xy.T)) & (np.hypot(*xy.T) < 0.95)
    normals = np.column_stack([xy[inside], np.sqrt(1 - (xy[inside] ** 2).sum(1))])
    expected = 0.1 + 0.8 * np.maximum(normals @ (2, 1, 5) / 30**0.5, 0)
    found = image[image.any(-1)][inside, 0] / 255
    np.testing.assert_allclose(found, expected, atol=0.8 * np.radians(degrees))


def test_a_mesh_far_from_the_origin_looks_the_same(context):
    points, tris = torus()
    near = show(context, tovel2.Mesh(points, tris=tris), light_enabled=True)
    far = show(context, tovel2.Mesh(points + 1e7, tris=tris), (1e7,) * 3, light_enabled=True)
    assert (abs(far - near) > 3).mean() < 1e-3


def test_each_pass_draws_its_own_primitives(context):
    colours = dict(face_colour=(1, 0, 0), edge_colour=(0, 1, 0), vertex_colour=(0, 0, 1),
                   edge_width=4, vertex_size=10, line_width=4)
    tail = [(-0.5, 0.9, 0), (0, 0.9, 0), (0.3, 0.9, 0), (0.6, 0.9, 0)]
    mesh = tovel2.Mesh(np.vstack([tail, SQUARE]), quads=SQUARE_QUAD + 4,
                       line_lengths=np.array([2, 2]))
    places = [(0, 0), (0, -0.81), (-0.835, -0.835), (-0.25, 0.9), (0.15, 0.9), (0.45, 0.9)]
    for settings, expected in [
        ({}, [RED, BLACK, BLACK, WHITE, BLACK, WHITE]),
        (dict(edge_visible=True, vertex_visible=True), [RED, GREEN, BLUE, WHITE, BLACK, WHITE]),
        (dict(face_smooth=False, line_visible=False), [RED] + [BLACK] * 5),
        (dict(face_visible=False, edge_visible=True), [BLACK, GREEN, BLACK, WHITE, BLACK, WHITE]),
        (dict(quality_normal=tovel2.QUALITY_LOW), [BLACK, BLACK, RED, WHITE, BLACK, WHITE]),
        (dict(slice_mode=tovel2.SLICE_REMOVE_ALL), [BLACK] * 6),
    ]:
        mesh.get_style().clear()
        image = show(context, mesh, **colours, **settings)
        for place, colour in zip(places, expected):
            assert_colour(image, *place, colour)


def test_texture_values_span_the_colourmap_and_survive_texgen(context):
    points = SQUARE + SQUARE[:, :1] * (0, 0, -0.5)  # the left side is the nearer
    mesh = tovel2.Mesh(points, tris=SQUARE_TRIS)
    ramp = tovel2.Colourmap(np.array([RED, BLUE], np.uint8), is_smooth=True)

    def assert_sides(left, right):
        image = show(context, mesh, colourmap=ramp)
        assert_colour(image, -0.795, 0, left)
        assert_colour(image, 0.795, 0, right)

    for values, normalize, left, right in [
        ([7, 7, 7, 7], True, RED, RED),
        ([0.5] * 4, False, (128, 0, 128), (128, 0, 128)),
        ([2, -1, -1, 2], False, BLUE, RED),
        ([10, 30, 30, 10], True, RED, BLUE),
    ]:
        mesh.set_texcoords(np.array(values), normalize)
        assert_sides(left, right)
    mesh.set_texgen(tovel2.TEXGEN_DEPTH)
    assert_sides(BLUE, RED)
    mesh.set_texgen(tovel2.TEXGEN_NONE)
    assert_sides(RED, BLUE)
    mesh.clear_texcoords()
    assert_sides((128,) * 3, (128,) * 3)

    mesh.set_texgen(tovel2.TEXGEN_DEPTH)
    mesh.set(SQUARE, tris=SQUARE_TRIS)  # face on, so all at one depth
    assert_sides(BLUE, BLUE)


def test_normals_texgen_leaves_estimated_normals_plain(context):
    points, tris = sphere()
    normals = points / 0.8 * (points[:, 1:2] > 0)
    mesh = tovel2.Mesh(points, normals, tris)
    mesh.set_texgen(tovel2.TEXGEN_NORMALS)
    image = show(context, mesh, colourmap=tovel2.Colourmap(GREYS))
    assert_colour(image, 0, 0.64, 255 * (1 + 0.6) / 2)
    assert_colour(image, 0, -0.64, WHITE)


@pytest.mark.parametrize("kind", ["tris", "flat tris", "quads", "lines", "points", "spheres"])
def test_sorted_translucent_layers_composite_from_both_sides(context, kind):
    heights = (0.2, -0.4, 0.6)
    points, tris = layers(*heights)
    if kind == "lines":
        points = np.array([(x, 0, z) for z in heights for x in (-0.5, 0.5)])
    elif kind in ("points", "spheres"):
        points = np.array([(0, 0, z) for z in heights])
    arrays = {"tris": dict(tris=tris), "quads": dict(quads=np.arange(12).reshape(3, 4)),
              "lines": dict(line_lengths=np.full(3, 2))}.get(kind.split()[-1], {})
    mesh = tovel2.Mesh(points, **arrays)
    mesh.set_texcoords(np.repeat([1 / 3, 0, 2 / 3], len(points) // 3))
    mesh.set_sort_if_transparent(True)
    table = [(*RED, 200), (*GREEN, 100), (*BLUE, 128), (*WHITE, 255)]
    settings = dict(colourmap=steps_colourmap(*table), backface_mode=tovel2.BACKFACE_NOLIGHT,
                    face_smooth=kind != "flat tris", line_width=9, point_size=9,
                    point_spherical=kind == "spheres", point_sphere_radius=0.15,
                    light_level_ambient=1, light_level_specular=0)

    assert_colour(show(context, mesh, **settings), 0.02, 0, composite(*table[:3]))
    context.get_camera().set_orient_matrix(pose_about_y(180))
    assert_colour(render(context), 0.02, 0, composite(*table[2::-1]))
    mesh.set_pose(pose_about_y(180))
    assert_colour(render(context), 0.02, 0, composite(*table[:3]))


def test_translucency_without_sorting(context):
    points, tris = layers(0.5, 0)
    mesh = tovel2.Mesh(points, tris=tris)
    half_red = (*RED, 128)
    for writing, expected in [(tovel2.DEPTH_ALWAYS, composite(half_red)),
                              (tovel2.DEPTH_IF_OPAQUE, composite(half_red, half_red))]:
        mesh.set_depth_writing(writing)
        assert_colour(show(context, mesh, face_colour=(1, 0, 0, 0.5)), 0, 0, expected)
    image = show(context, mesh, alphatest_func=tovel2.TEST_GREATER, alphatest_threshold=0.1)
    assert_colour(image, 0, 0, RED)

    # An edge that two faces share is blended once.
    mesh = tovel2.Mesh(SQUARE, tris=SQUARE_TRIS)
    image = show(context, mesh, face_visible=False, edge_visible=True, edge_width=3,
                 edge_colour=(1, 0, 0, 0.5))
    assert_colour(image, 0.005, 0.005, composite(half_red))


def test_translucent_edges_do_not_sink_into_their_faces(context):
    points, tris = sphere()
    mesh = tovel2.Mesh(points, tris=tris)
    opaque, translucent = (
        show(context, mesh, face_colour=(0, 0, 1), edge_visible=True, edge_colour=(1, 0, 0, alpha))
        for alpha in (1, 0.5))
    assert opaque[..., 0].any() and ((translucent[..., 0] > 0) == (opaque[..., 0] > 0)).all()


def test_spheres_take_their_own_radii_or_the_style_s(context):
    mesh = tovel2.Mesh(np.array([(-0.5, 0, -0.5), (0.5, 0, 0.5)]))

    def assert_radii(left, right):
        found = where(show(context, mesh, point_spherical=True, point_sphere_radius=0.1,
                           quality_normal=tovel2.QUALITY_BEST))
        assert_extent(found[found[:, 0] < 0], (-0.5 - left, -left), (left - 0.5, left))
        assert_extent(found[found[:, 0] > 0], (0.5 - right, -right), (0.5 + right, right))

    for radii in [(0.15, 0.3), (0.2, 0.2)]:
        mesh.set_per_point_radius(np.array(radii))
        assert_radii(*radii)
    mesh.clear_per_point_radius()
    assert_radii(0.1, 0.1)


@pytest.mark.parametrize("make", SURFACES)
def test_the_slice_line_is_whole_and_follows_plane_and_pose(context, make):
    points, tris = sphere(0.4)
    shape = make(points + (0.1, 0, 0), tris)
    shape.set_pose(pose_about_y(90, offset=(0.1, 0, 0.2), scale=2))  # centre (0.1, 0, 0)
    context.set_slicer(tovel2.Slicer())
    for height in 0.3, -0.6:
        context.get_slicer().set_centre((0, 0, height))
        image = show(context, shape, slice_show_line=True, line_colour=(1, 0, 0),
                     slice_line_colour=(1, 0, 0))
        x, y = (where(image, RED) - (0.1, 0)).T
        np.testing.assert_allclose(np.hypot(x, y), np.sqrt(0.8**2 - height**2), atol=0.02)
        assert np.diff(np.sort(np.arctan2(y, x))).max() < 0.06


def test_the_slice_line_shows_the_current_values(context):
    points, tris = torus()
    mesh = tovel2.Mesh(points, tris=tris)
    context.set_slicer(tovel2.Slicer())
    context.get_slicer().set_centre((0, 0, 0.1))
    settings = dict(slice_mode=tovel2.SLICE_REMOVE_ALL, slice_show_line=True,
                    colourmap=steps_colourmap(RED, BLUE))

    def colours():
        image = show(context, mesh, **settings)
        return {tuple(colour) for colour in image[image.any(-1)]}

    assert colours() == {WHITE}
    for value, colour in [(1, BLUE), (0, RED)]:
        mesh.set_texcoords(np.full(len(points), value))
        assert colours() == {colour}
    for texgen, colour in [(tovel2.TEXGEN_DEPTH, BLUE), (tovel2.TEXGEN_NONE, RED)]:
        mesh.set_texgen(texgen)
        assert colours() == {colour}


def test_highlights_and_the_selection_box(context):
    mesh = tovel2.Mesh(SQUARE, tris=SQUARE_TRIS, quads=SQUARE_QUAD)
    for kind, arguments, extent in [
        ("TRIANGLE", (1,), [(-0.8, -0.8), (0.8, 0.8)]),
        ("QUAD", (0,), [(-0.8, -0.8), (0.8, 0.8)]),
        ("VERTEX", (1,), [(0.79, -0.81), (0.81, -0.79)]),
        ("TRIANGLE_EDGE", (1, 2), [(-0.8, -0.8), (-0.8, 0.8)]),
        ("QUAD_EDGE", (0, 2), [(-0.8, 0.8), (0.8, 0.8)]),
        ("LINE", (0,), None), ("TRIANGLE", (2,), None), ("POINT", (-1,), None),
        ("QUAD_EDGE", (0,), None), ("TRIANGLE_EDGE", (0, 3), None),
    ]:
        mesh.set_highlight(getattr(tovel2, f"MESH_PRIMITIVE_{kind}"), *arguments)
        found = where(show(context, mesh, face_visible=False), YELLOW)
        if extent:
            assert_extent(found, *extent)
        else:
            assert len(found) == 0
    context.get_selection().select(mesh, -1)
    assert_extent(where(render(context), WHITE), (-0.8, -0.8), (0.8, 0.8))


GRID = np.array([(x, y, 0) for y in (-0.8, 0, 0.8) for x in (-0.8, 0, 0.8)])  # 4 is the centre
GRID_QUADS = np.array([(0, 1, 4, 3), (1, 2, 5, 4), (3, 4, 7, 6), (4, 5, 8, 7)])
GRID_TRIS = GRID_QUADS[:, [0, 1, 2, 2, 3, 0]].reshape(-1, 3)


@pytest.mark.parametrize("faces, kind, arguments, settings, degrees", [
    (dict(tris=GRID_TRIS), "VERTEX", (4,), dict(vertex_size=6), 0),
    (dict(quads=GRID_QUADS), "VERTEX", (4,), dict(vertex_size=6, vertex_visible=True), 0),
    (dict(), "POINT", (4,), dict(point_size=6), 0),
    (dict(tris=GRID_TRIS), "TRIANGLE_EDGE", (3, 0), dict(edge_width=2, edge_visible=True), 0),
    (dict(tris=GRID_TRIS), "TRIANGLE_EDGE", (3, 0), dict(edge_width=2), 50),
    (dict(quads=GRID_QUADS), "QUAD_EDGE", (1, 2), dict(edge_width=2), 0),
    (dict(quads=GRID_QUADS), "QUAD_EDGE", (1, 2), dict(edge_width=2, edge_visible=True), 50),
])
def test_a_highlight_shows_over_what_it_lies_on(context, faces, kind, arguments, settings,
                                                degrees):
    # Vertex 4 in the middle, 8 by 8 pixels; the edge from it to vertex 5, 4 pixels wide, with
    # depths along it that turning about the y axis makes vary, but none across it.
    mesh = tovel2.Mesh(GRID, **faces)
    mesh.set_pose(pose_about_y(degrees))
    mesh.set_highlight(getattr(tovel2, f"MESH_PRIMITIVE_{kind}"), *arguments)
    found = where(show(context, mesh, **settings), YELLOW)
    if kind.endswith("EDGE"):
        end = 0.8 * np.cos(np.radians(degrees))
        assert_extent(found, (0, -0.02), (end, 0.02))
        assert len(found) >= (100 * end - 2) * 4
    else:
        assert_extent(found, (-0.04, -0.04), (0.04, 0.04))
        assert len(found) == 8 * 8


@pytest.mark.parametrize("faces, kind, arguments", [
    (dict(tris=GRID_TRIS), "VERTEX", (4,)),
    (dict(tris=GRID_TRIS), "TRIANGLE_EDGE", (3, 0)),
    (dict(tris=GRID_TRIS), "TRIANGLE", (3,)),
    (dict(quads=GRID_QUADS), "QUAD", (1,)),
])
def test_a_highlight_stays_behind_nearer_faces(context, faces, kind, arguments):
    # Setting a highlight redraws only the front layer, over the scene kept from the last frame,
    # so that is the path drawn here; without the cover, the same path shows the highlight.
    cover = tovel2.Mesh(SQUARE * 1.2 + (0, 0, 0.01), quads=SQUARE_QUAD)
    mesh = tovel2.Mesh(GRID, **faces)
    for covered in (False, True):
        show(context, mesh, vertex_size=6)
        if covered:
            restyle(cover, light_enabled=False)
            context.add_shape(cover)
            render(context)
        mesh.set_highlight(getattr(tovel2, f"MESH_PRIMITIVE_{kind}"), *arguments)
        context.event_expose()
        seen = len(where(pixbuf_array(context.capture_pixbuf(False)), YELLOW))
        assert seen == 0 if covered else seen > 0
        mesh.set_highlight(tovel2.MESH_PRIMITIVE_NONE, -1)


@pytest.mark.parametrize("perspective", [False, True], ids=["orthographic", "perspective"])
@pytest.mark.parametrize("degrees", [0, 45, 70, 85])
def test_a_highlighted_face_covers_all_of_its_face(context, degrees, perspective):
    # Every pixel of the face, smooth or flat, a triangle or a quad, and a quad whose corners
    # are not in one plane, which each split into two triangles of its own.
    bent = SQUARE + [(0, 0, 0), (0, 0, 0), (0, 0, -0.05), (0, 0, 0)]
    for points, faces, kind in [(SQUARE, dict(quads=SQUARE_QUAD), "QUAD"),
                                (bent, dict(quads=SQUARE_QUAD), "QUAD"),
                                (SQUARE, dict(tris=SQUARE_TRIS[:1]), "TRIANGLE")]:
        for smooth in (True, False):
            mesh = tovel2.Mesh(points, **faces)
            mesh.set_pose(pose_about_y(degrees))
            settings = dict(face_colour=(0, 0, 1), face_smooth=smooth)
            show(context, mesh, **settings)
            context.get_camera().set_is_perspective(perspective)
            face = len(where(render(context)))
            mesh.set_highlight(getattr(tovel2, f"MESH_PRIMITIVE_{kind}"), 0)
            seen = len(where(render(context), YELLOW))
            assert face > 0 and seen == face, (kind, points[2], smooth)


def test_a_pick_names_the_polyline_or_the_whole_mesh(context):
    lines = [(x, y, 0) for y in (0.9, -0.9) for x in (-0.5, 0.5)]
    mesh = tovel2.Mesh(np.vstack([lines, SQUARE]), tris=SQUARE_TRIS + 4,
                       line_lengths=np.array([2, 2]))
    show(context, mesh)

    def item_at(x, y):
        u, v = pixel_of(x, y)
        shape, item, *_ = context.pick_top((u - 2, v - 2, 4, 4))
        return item if shape is mesh else None

    assert [item_at(0, y) for y in (0.9, -0.9, 0.4, -0.97)] == [0, 1, 2**32 - 1, None]
    restyle(mesh, face_visible=False, edge_visible=True)
    assert [item_at(0, y) for y in (0.4, 0.8)] == [None, 2**32 - 1]


def test_find_point_agrees_with_projecting_every_vertex(context):
    points = np.random.default_rng(1).uniform(-0.6, 0.6, (500, 3))
    pose = pose_about_y(30, offset=(0.1, 0, 0.05))
    x, y, z = (np.column_stack([points, np.ones(500)]) @ pose).T[:3]
    corner = np.trunc(np.column_stack([100 + 100 * x, 100 - 100 * y]) - 2.5)
    in_rect = ((corner + 5 > (70, 80)) & (corner < (70 + 50, 80 + 30))).all(1)
    mesh = tovel2.Mesh(points)
    mesh.set_pose(pose)
    context.set_slicer(tovel2.Slicer())

    def find(**settings):
        show(context, mesh, **settings)
        return mesh.find_point((70, 80, 50, 30), draw_params(context))

    def numbers(kind, chosen):
        return [(kind, index) for index in np.flatnonzero(chosen)]

    point, vertex = tovel2.MESH_PRIMITIVE_POINT, tovel2.MESH_PRIMITIVE_VERTEX
    assert [tuple(item.numbers) for item in find(point_size=5)] == numbers(point, in_rect & (z < 0))
    items = find(slice_enabled=False)
    assert [tuple(item.numbers) for item in items] == numbers(point, in_rect)
    assert np.corrcoef([item.depth for item in items], z[in_rect])[0, 1] < -0.999
    restyle(mesh, slice_enabled=True)
    params = draw_params(context)
    assert [mesh.is_find_sliced(item, params) for item in items] == list(z[in_rect] > 0)
    assert not find(point_spherical=True)

    mesh.set(points, tris=SQUARE_TRIS)
    assert not find(slice_enabled=False, vertex_size=5)
    items = find(vertex_visible=True)
    assert [tuple(item.numbers) for item in items] == numbers(vertex, in_rect)
    mesh.set_highlight_from_find(items[-1])
    assert mesh.get_highlight() == tuple(items[-1].numbers)

    mesh.set(SQUARE)  # the items now name vertices that are gone
    restyle(mesh, slice_enabled=True)
    params = draw_params(context)
    assert not mesh.is_find_sliced(items[-1], params)
