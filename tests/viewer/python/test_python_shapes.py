"""Shapes written in Python: drawing, picking, handles, chaining up and their own data."""

import weakref

import numpy as np
import pytest
import tovel2
from OpenGL import GL
from viewer.support import Probe, drag, draw_params, exactly, look_down_z, pixbuf_array, render


def square(x, y, colour=(1, 1, 1), half=0.2):
    GL.glDisable(GL.GL_LIGHTING)
    GL.glDisable(GL.GL_CULL_FACE)
    GL.glColor3f(*colour)
    GL.glRectf(x - half, y - half, x + half, y + half)


class Red(tovel2.Shape):
    def do_draw(self, params):
        square(-0.5, 0, (1, 0, 0))

    def do_draw_for_select(self, params):
        tovel2.draw_handle_number(-1)
        square(-0.5, 0)


class Green(tovel2.PyShape):
    def draw(self, params):
        square(0.5, 0, (0, 1, 0))
        return "ignored"


class Handle(tovel2.Shape):
    """Handle 7, in the middle of the window; notes what it is told."""

    def __init__(self):
        super().__init__()
        self.events = []
        self.cursor = None

    def note(self, *event):
        self.events.append(event)
        return [event]

    def do_draw_handles(self, params):
        tovel2.draw_handle_number(7)
        square(0, 0)

    def do_handle_click(self, handle, command):
        return self.note("click", handle, command.u0, command.v0)

    def do_handle_drag_start(self, handle, command):
        return self.note("start", handle, command.u0, command.v0)

    def do_handle_drag_move(self, handle, command):
        return self.note("move", handle, command.u1, command.v1)

    def do_handle_drag_end(self, handle, command):
        return self.note("end", handle, command.u1, command.v1)

    def do_handle_enter(self, handle, context):
        self.note("enter", handle, context)

    def do_selected(self, part, context, selected):
        self.note("selected", part, selected)
        tovel2.Shape.do_selected(self, part, context, selected)

    def do_get_handle_cursor(self, handle):
        return self.cursor()


@pytest.fixture
def scene(context):
    look_down_z(context)
    return context


def test_both_kinds_of_shape_draw_and_failures_spare_the_others(scene, log):
    class Grandchild(Red):
        pass

    class Chatty(tovel2.Shape):
        def do_draw(self, params):
            return 0

    class Broken(tovel2.PyShape):
        def draw(self, params):
            raise KeyError("plain")

    for shape in (Probe(lambda params: 1 / 0), Chatty(), Broken(), tovel2.PyShape(), Grandchild(),
                  Green()):
        scene.add_shape(shape)
    with (log.expect("ZeroDivisionError", 1), log.expect("TypeError: retval should be None", 1),
          log.expect("KeyError: 'plain'", 1)):
        image = render(scene)
    assert image[100, [50, 100, 150]].tolist() == [[255, 0, 0], [0, 0, 0], [0, 255, 0]]


def test_chaining_up_reaches_the_named_class_only(scene):
    class Outline(tovel2.SlicerShape):
        def do_draw(self, params):
            tovel2.SlicerShape.do_draw(self, params)
            square(0, 0, (0, 0, 1))

    outline = Outline()
    outline.set_slicer(tovel2.Slicer())
    scene.add_shape(outline)
    scene.get_camera().set_radius(2)
    image = render(scene)
    assert image[100, 100].tolist() == [0, 0, 255] and image[..., 0].any()

    params = draw_params(scene)
    with pytest.raises(NotImplementedError,
                       match=exactly("virtual method TovelShape.draw not implemented")):
        tovel2.Shape.do_draw(outline, params)
    with pytest.raises(TypeError, match="self should be a TovelSlicerShape"):
        tovel2.SlicerShape.do_draw(self=Red(), params=params)
    with pytest.raises(TypeError, match="doesn't apply"):
        tovel2.Shape.do_draw.__func__(tovel2.Shape.__base__, outline, params)


def test_picking_gives_the_python_object_back(scene):
    scene.add_shape(Red())
    render(scene)
    (shape,) = scene.get_shapes()
    assert type(shape) is Red and tovel2.shape_from_id(shape.get_id()) is shape

    depth = scene.read_depth(50, 100)
    hit = (shape, 0xFFFFFFFF, pytest.approx(depth, abs=1e-5), pytest.approx(depth, abs=1e-5))
    assert scene.pick((49, 99, 3, 3)) == [scene.pick_top((49, 99, 3, 3))] == [hit]
    assert scene.pick((0, 0, 3, 3)) == [] and scene.pick_top((0, 0, 3, 3)) == (None, 0, 0, 0)
    assert scene.read_depth(0, 0) is None
    assert shape.find_point((0, 0, 200, 200), draw_params(scene)) == []


def test_a_handle_gets_clicks_drags_and_the_pointer(scene):
    shape = Handle()
    scene.add_shape(shape)
    render(scene)
    assert (scene.find_handle(100, 100), scene.find_handle(5, 5)) == ((shape, 7), (None, 0))

    drag(scene, (100, 101), (102, 101))
    drag(scene, (100, 101), (110, 120), (130, 140))
    assert shape.events[:2] == [("click", 7, 100, 101), ("start", 7, 100, 101)]
    assert shape.events[-2:] == [("move", 7, 130, 140), ("end", 7, 130, 140)]

    shape.events.clear()
    shape.cursor = lambda: None
    scene.set_handle_mouse_overs(True)
    scene.event_mouse_move(0, 0, 100, 100)
    scene.get_selection().select(shape, -1)
    assert shape.events == [("enter", 7, scene), ("selected", 0xFFFFFFFF, True)]
    assert scene.get_mouse_over_handle() == (shape, 7)


def test_the_shape_keeps_its_last_cursor_and_nothing_else_counts_as_one(log):
    shape = Handle()
    shape.cursor = lambda: tovel2.Cursor(tovel2.CURSOR_HAND)
    first = shape.get_handle_cursor(0).weak_ref()
    assert first().props.name == tovel2.CURSOR_HAND
    shape.get_handle_cursor(0)
    assert first() is None

    shape.cursor = tovel2.Camera
    with log.expect("TypeError", 1):
        assert shape.get_handle_cursor(0) is None


def test_per_context_data_is_released_whenever_it_is_dropped(context, make_pbuffer):
    other = make_pbuffer(10, 10).context
    shapes = [tovel2.Shape()]
    context.add_shape(shapes[0])
    for drop in (lambda: shapes[0].per_context_set(context, 5, "other"),
                 lambda: shapes[0].per_context_set(context, 5, None),
                 lambda: shapes[0].per_context_remove_context(context),
                 lambda: context.remove_shape(shapes[0]),
                 shapes.clear):
        shapes[0].per_context_set(context, 5, np.zeros(1))
        data = weakref.ref(shapes[0].per_context_get(context, 5))
        assert shapes[0].per_context_get(context, 6) is shapes[0].per_context_get(other, 5) is None
        assert data() is not None
        drop()
        assert data() is None
    with pytest.raises(ValueError, match=exactly("'id' quark may not be zero")):
        tovel2.Shape().per_context_set(context, 0, 1)


def test_find_numbers_are_pushed_as_zeros(context):
    assert context.gl_begin() is True
    GL.glSelectBuffer(64)
    GL.glRenderMode(GL.GL_SELECT)
    GL.glInitNames()
    GL.glPushName(9)
    tovel2.draw_find_numbers(12)
    tovel2.draw_find_replace_last_number(4)
    square(0, 0)
    (hit,) = GL.glRenderMode(GL.GL_RENDER)
    context.gl_end()
    assert list(hit.names) == [9] + [0] * 11 + [4]


def test_text_and_window_coordinates_work_from_python_in_tiles(make_pbuffer):
    kept = []

    def draw(params):
        kept.append(params)
        style = tovel2.style_root()
        tovel2.draw_screen_relative_begin(params)
        square(150, 20, (1, 0, 0), half=10)
        style.draw_text(params)
        tovel2.font_draw_string("Tiles", 90, 100, 0, 0.5, 0.5, 0, style, params)
        tovel2.draw_screen_relative_end()

    whole, small = make_pbuffer(180, 140).context, make_pbuffer(90, 90).context
    for context in (whole, small):
        context.add_shape(Probe(draw))
    expected = render(whole)
    assert expected[20, 150].tolist() == [255, 0, 0] and expected[90:110, 70:110].any()
    tiled = pixbuf_array(tovel2.Tiler(small).draw_to_pixbuf(180, 140))
    assert (tiled != expected).mean() < 0.005

    # A tile's parameters are harmless once its render is over.
    assert kept[-1].is_tile_render
    small.draw(kept[-1])
