"""What holds for all the annotation shapes alike."""

import gc
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest
import tovel2
from gi.repository import GdkPixbuf, Pango
from OpenGL import GL

from viewer.annotation_support import drawn, make, show, texture_of
from viewer.support import Probe, drag, pixbuf_array, render

NOWHERE = (np.nan, np.inf, 0)
HUGE = 1e308


def called(shape, **calls):
    for name, arguments in calls.items():
        getattr(shape, name)(*arguments)
    return shape


def styled(shape, items):
    for key, value in items.items():
        shape.get_style().item_set(key, value)
    return shape


def full_axes(**properties):
    return make(tovel2.Axes, show_ticks=True, show_grid=True, label_x="x", label_y="", label_z="z",
                **properties)


def default_shapes():
    classes = (tovel2.Axes, tovel2.AxisPlane, tovel2.Image, tovel2.Landmarks, tovel2.MapScale,
               tovel2.Plane, tovel2.ScreenImage, tovel2.Teapot, tovel2.Text, tovel2.Watermark)
    return [cls() for cls in classes] + [*tovel2.Axes().create_sides(), tovel2.AxesSide(None, True)]


def degenerate_shapes():
    texture = texture_of(np.ones((1, 1, 4)))
    boxes = [np.zeros((2, 3)), [[1] * 3, [-1] * 3], [[-HUGE] * 3, [HUGE] * 3], [NOWHERE] * 2,
             [[1e20] * 3, [1e20 + 2e4] * 3], [[0] * 3, [5e-324] * 3]]
    return [
        *(full_axes(is_auto=False, manual_bbox=box) for box in boxes),
        full_axes(is_auto=False, manual_orient=np.zeros((4, 4))),
        called(full_axes(), set_scale=(HUGE, 5e-324, np.inf)),
        styled(full_axes(), {"Axes.axis_width": 0.0, "Axes.box_width": -1.0,
                             "Axes.grid_width": np.nan}),
        *(make(cls, **properties) for cls in (tovel2.Plane, tovel2.AxisPlane) for properties in [
            dict(width=0, height=0, pitch=0), dict(width=HUGE, arrow_size=HUGE),
            dict(centre=NOWHERE)]),
        make(tovel2.Plane, orient=np.zeros((4, 4))),
        styled(tovel2.Plane(), {"Plane.edge_width": 0.0}),
        called(make(tovel2.Landmarks, size=HUGE), append=[NOWHERE]),
        called(make(tovel2.Landmarks, size=1e-300), append=[(0, 0, 0)]),
        tovel2.Watermark([(1, 0), (1, 1), (1, 2), (-3, 0)]),
        tovel2.Watermark([(-3, 0)] * 4),
        make(tovel2.Teapot, size=0),
        called(tovel2.Teapot(), set_size=[-1]),
        called(tovel2.Image(), set_corners=[(0, 0, 0)] * 3, set_texture=[texture]),
        called(tovel2.ScreenImage(texture), set_screen_position=(HUGE, np.nan)),
        called(tovel2.ScreenImage(texture), set_screen_position=(1e30, 0, 2 ** 31 - 1, -2 ** 31)),
        tovel2.text_new_with_object_position("a", 0, 0, NOWHERE),
        tovel2.text_new_with_object_position("a", 0, 0, (1e30, 0, 0), 2 ** 31 - 1),
        tovel2.text_new_with_screen_position("", 1, 1, 0, 0),
        called(tovel2.MapScale(), set_size=(2 ** 31 - 1, 2 ** 31 - 1, 1, 1)),
    ]


def put_through_its_paces(context, shape):
    context.add_shape(shape)
    render(context)
    context.pick((0, 0, 64, 64))
    context.get_selection().select_one(shape, 0)
    render(context)
    context.find_handle(32, 32)
    assert tovel2.Tiler(context).draw_to_signal(20, 10, 2, False)
    render(context)
    for handle in range(10):
        grab = context.connect("mouse-drag-start-command", lambda _, command: (
            context.mouse_drag_attach_to_handle(shape, handle, command) or True))
        drag(context, (32, 32), (40, 50))
        context.disconnect(grab)
    render(context)
    context.remove_shape(shape)


@pytest.mark.parametrize("make_shapes", [default_shapes, degenerate_shapes])
def test_shapes_are_drawn_picked_dragged_tiled_and_released_in_silence(make_pbuffer, make_shapes):
    context = make_pbuffer(64, 64).context
    context.set_slicer(make(tovel2.Slicer, centre=(0, 0, 0.1)))
    context.get_style().set_slice_show_line(True)
    shapes = make_shapes()
    for index in range(len(shapes)):
        put_through_its_paces(context, shapes[index])
    references = [shape.weak_ref() for shape in shapes]
    shapes.clear()
    gc.collect()
    assert not any(reference() for reference in references)


@pytest.mark.parametrize("size, radius", [(2, 1), (64, 1e-300), (64, HUGE)])
def test_a_view_without_a_usable_scale_is_drawn_in_silence(make_pbuffer, size, radius):
    context = make_pbuffer(size, size).context
    context.get_camera().set_radius(radius)
    plane = tovel2.Plane()
    show(context, full_axes(), plane, called(tovel2.MapScale(), set_size=(0, 0, 0, 0)))
    context.get_selection().select(plane, 0)
    render(context)


@pytest.mark.parametrize("make_shape", [
    lambda: tovel2.Watermark([(0, 0), (10, 0), (10, 3), (0, 6), (-3, 0)]),
    lambda: tovel2.text_new_with_object_position("across several of the tiles", 0.5, 1, (0, 0, 0)),
    lambda: tovel2.text_new_with_screen_position("across several of the tiles", 0, 0, 0.1, 0.2),
    # No ring of the grid lies on an edge of this box, where rounding would decide which shows.
    lambda: full_axes(is_auto=False, manual_bbox=([-0.9] * 3, [0.9] * 3)),
    tovel2.MapScale,
], ids=["watermark", "object text", "screen text", "axes", "map scale"])
def test_tiles_add_up_to_the_direct_picture(make_pbuffer, make_shape):
    large, small = make_pbuffer(400, 300).context, make_pbuffer(128, 96).context
    show(large, make_shape())
    large.get_camera().set_radius(2.1)
    large.copy_to(small)
    direct = render(large)
    tiled = pixbuf_array(tovel2.Tiler(small).draw_to_pixbuf(400, 300, 1, False))
    assert (abs(tiled - direct).max(axis=2) > 30).sum() < 0.01 * drawn(direct).sum()


def test_no_shape_leaves_gl_state_to_the_next(context):
    names = (GL.GL_POLYGON_MODE, GL.GL_FRONT_FACE, GL.GL_DEPTH_FUNC, GL.GL_DEPTH_WRITEMASK,
             GL.GL_BLEND, GL.GL_LIGHTING, GL.GL_CULL_FACE, GL.GL_ALPHA_TEST, GL.GL_LINE_WIDTH,
             GL.GL_POINT_SIZE, GL.GL_SHADE_MODEL, GL.GL_MATRIX_MODE, GL.GL_CURRENT_COLOR)
    states = []
    probe = Probe(lambda _: states.append([GL.glGetDoublev(name).tolist() for name in names]))
    probe.set_draw_order(1001)
    show(context, probe)
    render(context)
    mesh = tovel2.Mesh(np.eye(3), tris=np.array([(0, 1, 2)]))
    for shape in [mesh, full_axes(), *default_shapes()]:
        context.add_shape(shape)
        context.get_selection().select(shape, 0)
        render(context)
        assert states[-1] == states[0], shape


def test_unchanged_frames_render_no_text_again(context):
    font = Pango.FontDescription("Sans 10")
    show(context, full_axes(), tovel2.MapScale(), make(tovel2.Text, string="wide " * 20))
    render(context)
    # The font cache drops its oldest entry first, so a stream of new textures would push this out.
    marker = tovel2.font_texture_from_string("marker of the font cache", font)
    for _ in range(10):
        render(context)
    assert tovel2.font_texture_from_string("marker of the font cache", font) is marker


def test_example_shows_its_scene_in_a_window(tmp_path):
    example = pathlib.Path(__file__).parents[3] / "examples" / "view.py"
    picture = tmp_path / "view.png"
    subprocess.run([sys.executable, example, "--screenshot", picture], check=True, timeout=120,
                   env={**os.environ, "G_DEBUG": "fatal-criticals"})
    image = pixbuf_array(GdkPixbuf.Pixbuf.new_from_file(str(picture)))
    assert (image[..., 0] > image[..., 2] + 40).mean() > 0.05  # the mesh is brown
