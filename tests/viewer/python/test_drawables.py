"""Drawables and their contexts from Python: coordinates, ownership and real windows."""

import gc
import time

import numpy as np
import pytest
import tovel2
from gi.repository import GLib, Gtk, Pango
from OpenGL import GL
from viewer.support import Probe, exactly, look_down_z, pixbuf_array, render


def test_projection_matches_the_last_used_matrices(context):
    shape = tovel2.Shape(bbox=[(10, 20, 30), (14, 22, 36)])
    context.add_shape(shape)
    context.reset_camera()
    render(context)
    origin, modelview, projection, viewport = context.get_last_used()
    assert list(origin) == list(context.get_bbox_centre()) == [12, 21, 33]

    points = np.random.default_rng(0).uniform(*shape.get_bbox(), size=(50, 3))
    clip = np.c_[points - origin, np.ones(50)] @ modelview @ projection
    size = viewport.width, viewport.height, 1
    expected = (clip[:, :3] / clip[:, 3:] * (1, -1, 1) + 1) / 2 * size
    screen = context.object_to_screen_array(np.asfortranarray(points))
    np.testing.assert_allclose(screen, expected, atol=1e-6)
    np.testing.assert_allclose(context.screen_to_object_array(screen.tolist()), points, atol=1e-6)
    np.testing.assert_allclose(context.object_to_screen(points[0]), screen[0])
    np.testing.assert_allclose(context.screen_to_object(screen[0]), points[0])

    assert context.object_to_screen_array(np.empty((0, 3))).shape == (0, 3)
    with pytest.raises(ValueError, match=exactly("'screen' must be an N-by-3 array")):
        context.screen_to_object_array(np.ones((5, 2)))


def test_a_pose_is_read_column_by_column(context):
    look_down_z(context)
    shape = Probe(lambda params: GL.glRectf(0.4, -0.05, 0.6, 0.05))
    shape.set_pose([(0, 1, 0, 0), (-1, 0, 0, 0), (0, 0, 1, 0), (-0.3, 0, 0, 1)])
    context.add_shape(shape)
    render(context)
    depths = context.read_depth_rect((-10, 0, 210, 200))
    assert depths.dtype == np.float32
    v, u = np.nonzero(depths[:, 10:] < 1)
    assert (u.mean(), v.mean()) == pytest.approx((69.5, 49.5), abs=0.6)


def test_new_objects_die_with_their_wrapper(context):
    render(context)
    pixbuf = context.capture_pixbuf(False)
    for make in [
        tovel2.Camera, tovel2.Colourmap, tovel2.Tiler, tovel2.GtkWidget, tovel2.Style().copy,
        tovel2.Colourmap("hot").copy, tovel2.Slicer().create_shape,
        lambda: tovel2.Pbuffer(10, 10),
        lambda: context.capture_pixbuf(True),
        lambda: tovel2.Tiler(context).draw_to_pixbuf(20, 20),
        lambda: tovel2.Colourmap("hot").get_data_as_pixbuf(True),
        lambda: tovel2.cursor_new_from_pixbuf(pixbuf, 0, 0),
        lambda: tovel2.texture2d_new_from_pixbuf(pixbuf, True),
        lambda: tovel2.texture2d_new_from_array([[1]], tovel2.TEXTURE_ALPHA, True),
    ]:
        made = make()
        assert made.__grefcount__ == 1, made
        alive = made.weak_ref()
        del made
        assert alive() is None

    font = Pango.FontDescription("Sans 10")
    counts = {tovel2.font_texture_from_string("cached", font).__grefcount__ for _ in range(3)}
    assert counts == {2}


def test_pbuffer(pbuffer, log):
    assert pbuffer.context is pbuffer.get_context() and pbuffer.context.get_drawable() is pbuffer
    with pytest.raises(AttributeError):
        pbuffer.context = None
    pbuffer.__init__(5, 5)
    assert pbuffer.context.get_size() == (200, 200)

    with log.expect("width > 0"), pytest.raises(RuntimeError, match="TovelPbuffer object"):
        tovel2.Pbuffer(0, 10)
    with pytest.raises(GLib.GError):
        tovel2.Pbuffer(2**20, 2**20)


@pytest.mark.parametrize("start", [
    lambda context, params: tovel2.Tiler(context).draw_to_pixbuf(300, 300),
    lambda context, params: tovel2.Tiler(context).draw_to_signal(300, 300, 2, False),
    lambda context, params: context.event_expose(),
    lambda context, params: context.draw(params),
    lambda context, params: context.benchmark(1) or None,
], ids=["tiles to a pixbuf", "tiles to signals", "expose", "draw", "benchmark"])
def test_a_frame_cannot_start_another_of_its_own_context(context, log, start):
    # Only the first draw asks, or a frame that were started would ask again, for ever.
    answers = []

    def draw(params):
        GL.glDisable(GL.GL_LIGHTING)
        GL.glColor3f(1, 0, 0)
        GL.glRectf(-0.5, -0.5, 0.5, 0.5)
        answers.append(start(context, params) if not answers else "drawn again")

    look_down_z(context)
    context.add_shape(Probe(draw))
    with log.expect("is_drawing", count=1):
        image = render(context)
    assert answers in ([None], [False])
    assert image[100, 100].tolist() == [255, 0, 0] and image[10, 10].tolist() == [0, 0, 0]


def test_glinfo(context):
    info = context.get_glinfo()
    assert context.gl_begin()
    assert info.vendor == GL.glGetString(GL.GL_VENDOR).decode()
    assert info.max_viewport_dims == tuple(GL.glGetIntegerv(GL.GL_MAX_VIEWPORT_DIMS))
    assert set(GL.glGetString(GL.GL_EXTENSIONS).decode().split()) <= set(info.extensions())
    context.gl_end()
    assert info.renderer in dict(info.capabilities()).values()
    assert info.rgba_mode is True


def test_a_widget_subclass_draws_from_the_main_loop_and_survives_its_window():
    frames = []

    class View(tovel2.GtkWidget):
        inits = 0

        def __init__(self):
            super().__init__()
            View.inits += 1

    view, window = View(), Gtk.Window()
    view.set_size_request(64, 48)
    view.context.get_style().set_background_colour((0, 0, 1))
    view.context.add_shape(Probe(lambda params: frames.append(params.widget_height)))
    window.add(view)
    window.show_all()
    tovel2._win32_make_topmost(window.get_window())
    deadline = time.monotonic() + 60
    while not frames and time.monotonic() < deadline:
        GLib.MainContext.default().iteration(False)
    assert frames[0] == 48
    assert (pixbuf_array(view.context.capture_pixbuf(False)) == (0, 0, 255)).all()
    assert view.context.get_win32_hglrc() != 0
    assert isinstance(view.context.get_font(), Pango.FontDescription)

    window.destroy()
    del window
    gc.collect()
    assert View.inits == 1 and view.context.get_shapes() == []
