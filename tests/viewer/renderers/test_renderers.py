"""The arrow, curve, edit and handle renderers, used from a shape drawn in Python."""

import colorsys

import numpy as np
import pytest
import tovel2
from OpenGL import GL

from viewer.annotation_support import coloured, drawn, extent, make, near, record, rotation
from viewer.support import Probe, draw_params, exactly, look_down_z, render

RED, GREEN, BLUE, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)


@pytest.fixture
def paint(context):
    """`paint(action)` renders `action(params)`, at 100 pixels a unit about the pixel (100, 100)."""
    look_down_z(context)

    def paint(action):
        context.remove_all_shapes()
        context.add_shape(Probe(action))
        return render(context)

    return paint


def pixel(x, y):
    return 100 + 100 * x, 100 - 100 * y


def distance_to(mask, u, v):
    rows, columns = np.nonzero(mask)
    return np.hypot(columns + 0.5 - u, rows + 0.5 - v).min()


@pytest.mark.parametrize("curvature", [0, 5, 40, -40, 270, -360])
def test_arrow_follows_its_arc_to_the_tip(paint, curvature):
    arrow = make(tovel2.ArrowRenderer, shaft_length=0.75, head_length=0.15, shaft_radius=0.03,
                 tail_radius=0.03, head_extra_radius=0.04)
    paint(lambda params: arrow.draw(params=params))  # leaves a mesh that the next line outdates
    arrow.set_curvature(curvature)
    mask = drawn(paint(lambda params: arrow.draw(params=params)))

    def spine(distance):
        angle = np.radians(curvature or 1e-6)
        turned = angle * distance / 0.9
        return pixel(0.9 / angle * np.sin(turned), 0.9 / angle * (1 - np.cos(turned)))

    assert all(distance_to(mask, *spine(s)) < 1 for s in np.linspace(0.01, 0.85, 15))
    assert distance_to(mask, *spine(0.9)) < 2
    if abs(curvature) < 360:
        assert distance_to(mask, *spine(0.93)) > 2
    assert mask.sum() == pytest.approx(75 * 6 + 15 * 7, rel=0.15)


def test_arrow_is_placed_turned_and_scaled_and_keeps_its_lighting(paint):
    arrow = tovel2.ArrowRenderer()
    plain = paint(lambda params: arrow.draw_scale((-0.5, 0, 0), params=params))
    assert extent(drawn(plain)) == pytest.approx((50, 82.5, 150, 117.5), abs=1.5)
    small = paint(lambda params: arrow.draw_scale((-0.5, 0, 0), np.eye(3), 0.5, params))
    assert small.max() == pytest.approx(plain.max(), abs=4)
    turned = paint(lambda params: arrow.draw_scale((0.2, 0, 0), rotation(2, 90).T, 0.5, params))
    assert extent(drawn(turned)) == pytest.approx((111, 50, 129, 100), abs=1.5)
    with pytest.raises(TypeError, match=exactly("params should be a TovelDrawParams")):
        arrow.draw((0, 0, 0))


def test_arrow_reads_no_array_that_its_caller_left_enabled(paint):
    arrow = tovel2.ArrowRenderer()
    point = tovel2.Points(np.zeros((1, 3)), colours=np.array([(1.0, 0, 0)]))

    def amid_arrays(params):
        GL.glDisable(GL.GL_LIGHTING)
        point.begin(True, False, False, True, params)
        arrow.draw(params=params)
        point.end(params)

    image = paint(amid_arrays)
    assert coloured(image, WHITE).sum() == drawn(image).sum() > 1000


def test_arrow_seen_from_behind_is_closed_by_its_caps(paint):
    arrow = tovel2.ArrowRenderer()

    def from_behind(params):
        arrow.draw(orientation=rotation(1, 90).T, params=params)

    capped = drawn(paint(from_behind))
    assert capped.sum() == pytest.approx(np.pi * 17.5 ** 2, rel=0.05)
    arrow.set_head_extra_radius(0)
    arrow.set_tail_radius(0.15)
    assert drawn(paint(from_behind)).sum() == pytest.approx(np.pi * 15 ** 2, rel=0.05)
    arrow.set_show_tail_cap(False)
    assert drawn(paint(from_behind)).sum() == pytest.approx(np.pi * 7.5 ** 2, rel=0.1)


@pytest.mark.parametrize("curvature", [0, 0.02, -90])
@pytest.mark.parametrize("value", [0, np.inf])
def test_degenerate_arrows_are_harmless(paint, curvature, value):
    for names in (["tail_radius", "shaft_radius"], ["shaft_length", "head_length"]):
        arrow = make(tovel2.ArrowRenderer, curvature=curvature)
        for name in names:
            getattr(arrow, "set_" + name)(value)
        image = paint(lambda params: arrow.draw(params=params))
        if value == 0 and "tail_radius" in names:
            assert drawn(image).sum() > 100  # the head is still there


@pytest.mark.parametrize("cls, name, accepted, refused, condition", [
    (tovel2.ArrowRenderer, "head_length", 2, np.nan, "head_length >= 0"),
    (tovel2.ArrowRenderer, "curvature", -360, 400, "curvature >= -360 && curvature <= 360"),
    (tovel2.CurveRenderer, "tolerance", 2, 0, "tolerance > 0"),
    (tovel2.EditRenderer, "grip_size", 3, 0, "grip_size > 0"),
    (tovel2.HandleRenderer, "size", 20, 20.5, "size > 0 && size <= 20"),
    (tovel2.HandleRenderer, "shape", 4, 5, "shape <= TOVEL_HANDLE_SHAPE_SPHERE"),
])
def test_setters_notify_once_and_refuse_bad_values(log, cls, name, accepted, refused, condition):
    renderer = cls()
    events = record(renderer)
    setter = getattr(renderer, "set_" + name)
    setter(accepted)
    setter(**{name: accepted})
    with log.expect(condition, 1):
        setter(refused)
    assert events == [name.replace("_", "-")]
    assert getattr(renderer, "get_" + name)() == renderer.get_property(name) == accepted


def test_curve_follows_its_bezier_and_keeps_colour_and_width(paint):
    curve = tovel2.CurveRenderer()
    control = np.array([(-0.8, 0, 0), (-0.4, 1.5, 0), (0.4, -1, 0), (0.8, 0.3, 0)])

    def draw(params):
        GL.glDisable(GL.GL_LIGHTING)
        curve.draw_point((0, -0.9, 0), (0, 0, 1), 4)
        curve.draw_segment(*control, (1, 0, 0))
        curve.draw_line((-0.5, -0.6, 0), (0.5, -0.6, 0), (0, 1, 0), 2)
        curve.draw_segment(*[(-0.5, -0.7, 0)] * 2, *[(0.5, -0.7, 0)] * 2)
        curve.draw_segment(*control[:3], (np.nan, 0, 0))

    image = paint(draw)
    t = np.linspace(0, 1, 800)[:, None]
    path = np.hstack([(1 - t) ** 3, 3 * t * (1 - t) ** 2, 3 * t ** 2 * (1 - t), t ** 3]) @ control
    u, v = pixel(path[:, 0], path[:, 1])
    rows, columns = np.nonzero(coloured(image, RED))
    distances = np.hypot(columns[:, None] + 0.5 - u, rows[:, None] + 0.5 - v)
    assert distances.min(axis=0).max() < 1.5 and distances.min(axis=1).max() < 1.5
    assert extent(coloured(image, GREEN)) == (50, 159, 150, 171)
    assert coloured(image, GREEN).sum() == 400
    assert extent(coloured(image, BLUE)) == (98, 188, 102, 192)


def edit(paint, renderer, action):
    style = tovel2.Style()
    style.set_background_colour((0, 0, 1))

    def draw(params):
        renderer.begin(style, params)
        action()
        renderer.end()

    return paint(draw)


@pytest.mark.parametrize("size", [8, 9])
def test_grip_is_a_bevelled_square(paint, size):
    renderer = make(tovel2.EditRenderer, grip_size=size, grip_colour=(0.6, 0.4, 0.2))
    image = edit(paint, renderer, lambda: renderer.grip(30, 50))

    hue, lightness, saturation = colorsys.rgb_to_hls(0.6, 0.4, 0.2)
    expected = np.zeros(image.shape)
    expected[46:55, 26:35] = (0, 0, 1)
    for shade, first, last in [(1.3, 1, 8), (0.7, 2, 8), (1, 2, 7)]:
        expected[46 + first:46 + last, 26 + first:26 + last] = colorsys.hls_to_rgb(
            hue, lightness * shade, saturation * shade)
    assert abs(image - 255 * expected).max() < 2


@pytest.mark.parametrize("pattern, has_background, white, blue", [
    (0x00FF, True, 64, 64), (0x00FF, False, 64, 0), (0xFFFF, True, 128, 0)])
def test_edit_line_fills_its_gaps_if_asked(paint, pattern, has_background, white, blue):
    renderer = make(tovel2.EditRenderer, line_has_background=has_background)
    renderer.set_line_stipple(2, pattern)
    assert renderer.get_line_stipple() == (2, pattern)
    image = edit(paint, renderer, lambda: renderer.line(10, 20, 138, 20))
    assert coloured(image, WHITE).sum() == pytest.approx(white, abs=4)
    assert coloured(image, BLUE).sum() == pytest.approx(blue, abs=4)
    assert drawn(image).sum() == white + blue


def test_grips_can_be_picked(context):
    class Editor(tovel2.Shape):
        def do_draw_handles(self, params):
            renderer = tovel2.EditRenderer()
            renderer.begin(self.get_style(), params)
            tovel2.draw_handle_number(7)
            renderer.grip(30, 50, 0.5)
            renderer.end()

    editor = Editor()
    context.add_shape(editor)
    render(context)
    assert context.find_handle(33, 47) == (editor, 7)
    assert context.find_handle(40, 50)[0] is None


def mark(paint, shape, size, colour=None):
    renderer = make(tovel2.HandleRenderer, shape=shape, size=size)

    def draw(params):
        renderer.begin(params)
        renderer.vertex((0.201, 0.299, 0), colour)
        renderer.end(params)

    return paint(draw)


CIRCLE_TOPS = [
    ".X. X.X",
    ".XX. X..X",
    ".XXX. X...X X...X",
    "..XX.. .X..X. X....X",
    "..XXX.. .X...X. X.....X X.....X",
    "..XXXX.. .X....X. X......X X......X",
    "...XXX... .XX...XX. .X.....X. X.......X X.......X",
    "...XXXX... .XX....XX. .X......X. X........X X........X",
    "....XXX.... ..XX...XX.. .X.......X. .X.......X. X.........X X.........X",
    "....XXXX.... ..XX....XX.. .X........X. .X........X. X..........X X..........X",
    "....XXXXX.... ..XX.....XX.. .X.........X. .X.........X. X...........X X...........X "
    "X...........X",
    ".....XXXX..... ...XX....XX... ..X........X.. .X..........X. .X..........X. X............X "
    "X............X",
    ".....XXXXX..... ...XX.....XX... ..X.........X.. .X...........X. .X...........X. "
    "X.............X X.............X X.............X",
]


def test_open_markers_are_exact_outlines(paint):
    def outline(shape, size):
        mask = coloured(mark(paint, shape, size), WHITE)
        left, top, right, bottom = extent(mask)
        assert ((left + right) / 2, (top + bottom) / 2) == pytest.approx((120, 70), abs=1)
        return ["".join(".X"[int(on)] for on in row) for row in mask[top:bottom, left:right]]

    for size, n in [(n, n) for n in range(3, 16)] + [(0.5, 3), (5.4, 5), (5.5, 6), (20, 15)]:
        top = CIRCLE_TOPS[n - 3].split()
        assert outline(tovel2.HANDLE_SHAPE_OPEN_CIRCLE, size) == top + top[:n // 2][::-1]
        sides = ["X" + "." * (n - 2) + "X"] * (n - 2)
        assert outline(tovel2.HANDLE_SHAPE_OPEN_SQUARE, size) == ["X" * n, *sides, "X" * n]


@pytest.mark.parametrize("shape, area", [
    (tovel2.HANDLE_SHAPE_SQUARE, 256),
    (tovel2.HANDLE_SHAPE_CIRCLE, 64 * np.pi),
    (tovel2.HANDLE_SHAPE_SPHERE, 64 * np.pi),
])
def test_solid_markers_have_their_size_and_colour(paint, shape, area):
    image = mark(paint, shape, 16, (1, 0, 0))
    assert extent(drawn(image)) == pytest.approx((112, 62, 128, 78), abs=1)
    assert drawn(image).sum() == pytest.approx(area, rel=0.1)
    assert near(image, 120, 70)[..., 0].min() > 200 and not image[..., 1:].any()


def test_misplaced_calls_leave_gl_intact(paint, context, log):
    params = draw_params(context)
    handles, editor, style = tovel2.HandleRenderer(), tovel2.EditRenderer(), tovel2.Style()

    def gl_state():
        return [GL.glGetIntegerv(name) for name in (
            GL.GL_ATTRIB_STACK_DEPTH, GL.GL_CLIENT_ATTRIB_STACK_DEPTH, GL.GL_MODELVIEW_STACK_DEPTH,
            GL.GL_PROJECTION_STACK_DEPTH, GL.GL_POINT_SIZE, GL.GL_UNPACK_LSB_FIRST)]

    def misuse(_):
        before = gl_state()
        for first in range(5):
            for second in range(5):
                handles.set_shape(first)
                handles.begin(params)
                handles.set_shape(second)
                handles.vertex((0, 0, 0))
                handles.end(params)
        for begin, end in [(lambda: handles.begin(params), lambda: handles.end(params)),
                           (lambda: editor.begin(style, params), editor.end)]:
            with log.expect("assertion", 2):
                begin(), begin(), end(), end()
        with log.expect("tovel_handle_renderer_vertex called outside", 1):
            handles.vertex((0, 0, 0))
        with log.expect("`edit_renderer->begun'", 2):
            editor.grip(0, 0), editor.line(0, 0, 1, 1)
        assert gl_state() == before

    assert drawn(paint(misuse)).any()


def test_markers_abandoned_by_an_exception_spare_the_rest_of_the_scene(context, log):
    teapot = tovel2.Teapot()
    teapot.set_draw_order(1)
    context.add_shape(teapot)
    plain = render(context)

    def fail(params):
        markers = tovel2.HandleRenderer()
        markers.begin(params)
        markers.vertex("nowhere")

    failing = Probe(fail)
    context.add_shape(failing)
    with log.expect("TypeError", 1):
        assert (render(context) == plain).all()
    context.remove_shape(failing)
    assert (render(context) == plain).all()
