"""Vectors, matrices, boxes, colours and rectangles, and the boxed records."""

import gc

import numpy as np
import pytest
import tovel2
from gi.repository import Gdk, GObject, Pango
from viewer.support import drag, draw_params, exactly


def test_values_go_in_as_sequences_and_come_back_as_arrays():
    shape = tovel2.Shape()
    assert shape.get_bbox() is None
    columns = np.arange(16.0).reshape(4, 4)
    for name, given, expected in [
        ("origin", np.arange(6, dtype=np.int8)[::-2], [5, 3, 1]),
        ("bbox", ((1, 1, 1), [0, 0, 0.5]), [[1, 1, 1], [0, 0, 0.5]]),
        ("pose", columns, columns),
        ("pose", columns[:3, :3].tolist(),
         [[0, 1, 2, 0], [4, 5, 6, 0], [8, 9, 10, 0], [0, 0, 0, 1]]),
    ]:
        getattr(shape, "set_" + name)(given)
        np.testing.assert_array_equal(getattr(shape, "get_" + name)(), np.array(expected, float),
                                      strict=True)
        other = tovel2.Shape(**{name: given})
        np.testing.assert_array_equal(other.get_property(name), expected)


class Shrinking(list):
    def __getitem__(self, index):
        self.clear()
        return super().__getitem__(index)


def test_bad_values_get_the_converters_message(context):
    shape, style = tovel2.Shape(), tovel2.Style()
    for setter, text, values in [
        (shape.set_origin, "vector must be a sequence containing 3 floats",
         [(1, 2), (1, 2, 3, 4), "abc", b"abc", None, {0, 1, 2}, (1, 2, 10**400),
          Shrinking([1, 2, 3])]),
        (shape.set_pose, "matrix must be a 3x3 or 4x4 sequence of floats",
         [np.ones((3, 4)), np.ones(16), None]),
        (shape.set_bbox, "bounding box must be a pair of vectors", [np.ones((3, 2)), np.ones(6)]),
        (style.set_face_colour, "rgba must be a sequence containing 3 or 4 floats",
         [(1, 1), "red"]),
        (style.set_face_colour, "rgba values must be between 0 and 1",
         [(1.5, 0, 0), (0, 0, 0, -0.1), (np.nan, 0, 0), tovel2.Rgba(1, 2, 3)]),
        (context.pick, "'rect' must be a gtk.gdk.Rectangle (or a 4-tuple of ints)",
         [(1, 2, 3), (0.5, 0, 1, 1), (0, 0, 2**31, 1), tovel2.Rgba()]),
    ]:
        for value in values:
            with pytest.raises(TypeError, match=exactly(text)):
                setter(value)
    assert style.properties_that_are_set() == []
    with pytest.raises(ValueError, match=exactly("'rect' width and height must be at least 1")):
        context.pick((0, 0, 1, 0))
    assert context.read_depth_rect(Gdk.Rectangle(0, 0, 3, 2)).shape == (2, 3)


def test_shape_data_is_read_where_it_lies():
    points = np.arange(12).reshape(4, 3) * (1, -2, 3)
    unaligned = np.frombuffer(b"x" + points.astype(float).tobytes(), offset=1).reshape(4, 3)
    for array in [*(points.astype(code) for code in "bhilqfd"), np.abs(points).astype("B"),
                  np.asfortranarray(points)[::-1], np.broadcast_to(points[1], (4, 3)), unaligned]:
        np.testing.assert_allclose(tovel2.Mesh(array).get_bbox(), [array.min(0), array.max(0)])


def test_arrays_that_cannot_be_described():
    points = np.zeros((4, 3))
    for array, text in [
        (points.tolist(), "must be a Numeric array"),
        (np.ma.array(points), "must be a Numeric array"),
        (np.zeros((1,) * 17), "has too many dimensions (17)"),
        (points.astype(points.dtype.newbyteorder()), "has unsupported array type 'd'"),
        *((points.astype(code), f"has unsupported array type '{code}'") for code in "?HILeDO"),
    ]:
        with pytest.raises(TypeError, match=exactly("'vertices' " + text)):
            tovel2.Mesh(array)
    with pytest.raises(MemoryError):
        tovel2.Mesh(np.broadcast_to(points[0], (2**32 + 4, 3)))


def test_rgba():
    colour = tovel2.Rgba(0.25, blue=0.75)
    assert list(colour) == [colour.red, colour.green, colour.blue, colour[-1]] == [0.25, 0, 0.75, 1]
    for index in (4, -5):
        with pytest.raises(IndexError, match=exactly("index out of range")):
            colour[index]
    assert list(colour.shade(0)) == [0, 0, 0, 1] and colour.red == 0.25
    assert repr(tovel2.Rgba(1, 2, 1 / 3)) == "tovel2.Rgba(1, 2, 0.3333, 1)"
    with pytest.raises(AttributeError):
        colour.red = 0
    with pytest.raises(TypeError, match="not initialized"):
        repr(tovel2.Rgba.__new__(tovel2.Rgba))


def test_other_records_cannot_be_made():
    with pytest.raises(NotImplementedError, match="^tovel2.DrawParams is an abstract widget$"):
        tovel2.DrawParams()
    with pytest.raises(TypeError, match="not initialized"):
        tovel2.Camera().draw(tovel2.DrawParams.__new__(tovel2.DrawParams))


def test_kept_draw_params_keep_their_objects(context):
    first, second = context.get_camera().weak_ref(), tovel2.Camera()
    params = draw_params(context)
    assert (params.widget_width, params.tile_rect.height, params.slicer) == (200, 200, None)
    assert params.draw_mode is tovel2.DRAW_NORMAL and params.is_tile_render is False

    copy = params.copy()
    context.set_camera(second)
    context.init_draw_params(params)
    assert (params.camera, copy.camera) == (second, first())
    unheld = GObject.GBoxed.copy(copy)
    del copy
    assert first() is None
    with pytest.raises(TypeError):
        unheld.camera

    second = second.weak_ref()
    context.set_camera(tovel2.Camera())
    assert params.camera is second() is not None


def test_signal_arguments_are_copies_that_outlive_their_drawable():
    pbuffer, commands = tovel2.Pbuffer(50, 50), []
    context = pbuffer.context
    for signal in ("key_command", "mouse_drag_end_command"):
        context.connect(signal, lambda context, command: commands.append(command))
    context.get_bindings().set_key(ord("z"), 0, tovel2.KEY_ZOOM_IN, command_arg=1.5)
    assert context.event_key_press(0, 0, ord("z")) is True
    drag(context, (5, 6), (20, 30))
    alive = context.weak_ref()
    del pbuffer, context
    gc.collect()

    key, mouse = commands
    assert (key.keyval, key.name, key.arg, key.state) == (ord("z"), tovel2.KEY_ZOOM_IN, 1.5, 0)
    mouse.name = 0
    assert (mouse.u0, mouse.v0, mouse.u1, mouse.v1) == (5, 6, 20, 30)
    assert mouse.name == tovel2.DRAG_ROTATE
    assert mouse.context is key.context and key.context.get_drawable() is None
    del key, mouse, commands[:]
    assert alive() is None


def test_style_accessors_of_each_type(context):
    style = tovel2.Style()
    style.set_edge_visible(edge_visible=5)
    style.set_face_colour((1, 0, 0.5))
    style.set_line_stipple(factor=-2, pattern=0x10F0F)
    style.set_slice_mode(tovel2.SLICE_THICK)
    style.set_font(Pango.FontDescription("Serif 20"))
    context.get_style().set_edge_width(3)

    assert style.get_edge_visible() is True
    assert list(style.get_face_colour()) == list(style.props.face_colour) == [1, 0, 0.5, 1]
    assert style.get_line_stipple() == (-2, 0x0F0F)
    assert style.get_slice_mode() is tovel2.SLICE_THICK
    assert style.get_font().to_string() == "Serif 20"
    assert (style.get_edge_width(None), style.get_edge_width(context=context)) == (1, 3)
    style.del_slice_mode()
    assert style.properties_that_are_set() == [
        "font", "face_colour", "edge_visible", "line_stipple"]
    with pytest.raises(OverflowError):
        style.set_line_stipple(2**15, 0)


@pytest.mark.parametrize("kind, default, value, bad", [
    ("boolean", True, False, np.ones(2)), ("int", 3, -7, 2**40), ("double", 0.5, 2.5, "1"),
    ("colour", [0, 1, 0, 1], [1, 0, 0, 0.5], (2, 0, 0))])
def test_style_items_convert_by_their_installed_type(kind, default, value, bad, context):
    key, style = "Python." + kind, tovel2.Style()
    with pytest.raises(KeyError, match=f"style item '{key}' does not exist"):
        style.item_get(key)
    assert tovel2.style_item_installed_type(key) == GObject.TYPE_INVALID
    getattr(tovel2, "style_item_install_" + kind)(key, "Name", "Description", default)

    context.get_style().item_set(key, value)
    with pytest.raises((TypeError, ValueError, OverflowError)):
        style.item_set(key, bad)
    found = [style.item_get(key), style.item_get(key, context)]
    assert type(found[0]) is (tovel2.Rgba if kind == "colour" else type(default))
    np.testing.assert_array_equal(found, [default, value])
    for call in (lambda: style.item_get(key, None), lambda: style.item_get(key=key)):
        with pytest.raises(TypeError):
            call()
