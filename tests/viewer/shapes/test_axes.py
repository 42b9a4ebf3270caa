"""Axes, its two sides, and the map scale."""

import gc
import itertools

import numpy as np
import pytest
import tovel2

from viewer.annotation_support import (coloured, drawn, extent, make, near, pixel_of, record,
                                       rotation, show)
from viewer.support import look_down_z, render


@pytest.fixture
def context(make_pbuffer):
    return make_pbuffer(400, 300).context


def manual_axes(box, **properties):
    return make(tovel2.Axes, is_auto=False, manual_bbox=box, **properties)


def dominant(image, channel):
    return image[..., channel] > 2 * np.delete(image, channel, axis=2).max(axis=2) + 30


def test_axis_lines_frame_the_visible_shapes(context):
    low, high = np.array([100.0, 200, 300]), np.array([104.0, 202, 303])
    scene = tovel2.Shape()
    scene.set_bbox((low, high))
    show(context, scene, tovel2.Axes())
    context.reset_camera()
    context.set_slicer(make(tovel2.Slicer, centre=(102, 201, 301)))
    image = render(context)
    for axis in range(3):
        end = low.copy()
        end[axis] = high[axis] + 0.2
        ends = np.array([pixel_of(context, low), pixel_of(context, end)])
        expected = (*ends.min(axis=0), *ends.max(axis=0))
        assert extent(dominant(image, axis)) == pytest.approx(expected, abs=3)


@pytest.mark.parametrize("orient", [np.eye(3), rotation(1, 100) @ rotation(0, 70)])
def test_sides_share_out_the_edges(context, orient):
    axes = manual_axes(((-1, -1, -1), (1, 1, 1)), manual_orient=orient.T)
    camera = context.get_camera()
    camera.set_is_perspective(False)
    camera.set_radius(2)
    to_eye = orient @ camera.get_orient_matrix()[:3, 2]
    edges = [point for point in itertools.product((-1, 0, 1), repeat=3) if point.count(0) == 1]
    fore = {edge for edge in edges if all(np.multiply(edge, to_eye) >= 0)}

    for side, expected in zip(axes.create_sides(), (fore, set(edges) - fore)):
        context.remove_all_shapes()
        context.add_shape(side)
        mask = drawn(render(context))

        def is_drawn(edge):
            points = (orient.T @ [x or t for x in edge] for t in (-0.7, -0.3, 0.2, 0.6))
            return all(near(mask, *pixel_of(context, point)).any() for point in points)

        assert set(filter(is_drawn, edges)) == expected


def test_sides_follow_and_keep_their_axes():
    axes = tovel2.Axes()
    front, back = axes.create_sides()
    assert (front.get_draw_order(), back.get_draw_order()) == (500, -500)
    axes.hide()
    assert not front.get_is_visible() and not back.get_is_visible()

    events = record(front, "changed")
    back.props.axes = None
    alive = axes.weak_ref()
    del axes
    front.props.axes.set_show_grid(True)
    assert events == ["changed"]
    del front
    gc.collect()
    assert alive() is None


@pytest.mark.parametrize("radius, step", [(6, 5), (4, 2), (2.5, 1)])
@pytest.mark.parametrize("show_grid", [False, True])
def test_ticks_lie_at_round_coordinates(context, radius, step, show_grid):
    axes = manual_axes(((-3.1, -1, 0), (3.2, 1, 0)), show_ticks=not show_grid, show_grid=show_grid)
    axes.get_style().item_set("Axes.x_label_colour", (0, 0, 0, 0))
    show(context, axes)
    look_down_z(context, radius + 0.01)
    image = render(context)

    u_min, v = pixel_of(context, (-3.1, -1, 0)).astype(int)
    u_max = int(pixel_of(context, (3.2, 0, 0))[0])
    row = drawn(image)[v - 10] if show_grid else dominant(image, 0)[v + 1:v + 3].all(axis=0)
    columns = np.nonzero(row[u_min + 3:u_max - 2])[0] + u_min + 3
    runs = np.split(columns, np.nonzero(np.diff(columns) > 1)[0] + 1)
    expected = [pixel_of(context, (x, 0, 0))[0] for x in range(-3, 4) if x % step == 0]
    assert [run.mean() + 0.5 for run in runs] == pytest.approx(expected, abs=1)


def test_numbers_and_labels_stand_beside_the_turned_axis(context):
    """The x axis is turned to point up, so its texts are upright, and equal Text shapes."""
    turn = rotation(2, 90)
    axes = manual_axes(((-1.5, 0, 0), (1.5, 0, 0)), manual_orient=turn, show_ticks=True,
                       scale_x=0.001, label_x="depth")
    axes.get_style().item_set("Axes.x_label_colour", (1, 1, 1))
    show(context, axes)
    look_down_z(context, 2)
    actual = render(context)[:, 204:]

    context.remove_all_shapes()
    for text, x in [("\u22120.001", -1), ("+0", 0), ("+0.001", 1), ("depth", 1.65)]:
        context.add_shape(tovel2.text_new_with_object_position(text, 0, 0.5, (0, x, 0), 4, 0))
    assert actual.any() and (actual == render(context)[:, 204:]).all()


def test_labels_of_a_level_axis_are_turned(context):
    axes = tovel2.Axes()
    show(context, axes)
    look_down_z(context, 1.5)
    plain = render(context)
    axes.set_labels("a long label")
    left, top, right, bottom = extent(drawn(render(context) - plain))
    assert bottom - top > 3 * (right - left)
    assert ((left + right) / 2, bottom) == pytest.approx((310, 246), abs=4)


def test_manual_values_need_manual_mode(log):
    axes = tovel2.Axes()
    for name, value in [("manual_bbox", [[0, 0, 0], [1, 2, 3]]), ("manual_orient", 2 * np.eye(4))]:
        setter, getter = getattr(axes, "set_" + name), getattr(axes, "get_" + name)
        axes.set_is_auto(True)
        with log.expect(f"{name} property is inaccessible if is_auto is true", 3):
            setter(value)
            assert getter() is None and axes.get_property(name) is None
        axes.set_is_auto(False)
        assert not np.array_equal(getter(), value)
        setter(value)
        assert np.array_equal(getter(), value)


def test_setters(log):
    axes = tovel2.Axes()
    axes.set_labels("a", "b", "c")
    events = record(axes, "changed")
    axes.set_labels("a")
    assert (axes.get_label_x(), axes.props.label_y) == ("a", None)
    assert events == ["label-x", "changed", "label-y", "changed", "label-z", "changed"]

    events.clear()
    axes.set_scale(2, z=3)
    axes.set_scale(2, z=3)
    with log.expect("x > 0 && y > 0 && z > 0", 1):
        axes.set_scale(5, 0, 5)
    assert axes.get_scale("ignored") == (2, 1, 3) and events == ["scale-x", "scale-z", "changed"]

    with pytest.warns(DeprecationWarning, match=r"create_sides\(\)"):
        axes.set_draw_rear(draw_fore=False)
    assert (axes.get_draw_fore(), axes.get_draw_rear()) == (True, False)


@pytest.mark.parametrize("unit, size, width, height, labels", [
    (0.01, (0, 10, 0.4, 0), 150, 10, "0.5 0 0.5 1"),
    (7, (300, 0, 0.1, 0.1), 1500 / 7, 30, "500 0 500 1000"),
    (5e-7, (0, 0, 0, 0), 120, 10, None),
])
def test_map_scale_is_a_true_chequered_bar(context, unit, size, width, height, labels):
    scale = tovel2.MapScale()
    scale.set_size(*size)
    assert scale.get_size() == size
    scale.get_style().set_background_colour((0, 0, 1))
    scene = tovel2.Shape()
    scene.set_bbox((np.full(3, -100 * unit), np.full(3, 100 * unit)))
    show(context, scene, scale)
    look_down_z(context, 150 * unit)
    image = render(context)

    left, top = 376 - width, 288 - height
    assert extent(coloured(image, (0, 0, 255))) == pytest.approx((left, top, 376, 288), abs=0.51)
    fifths = (left + (np.arange(15) + 0.5) * width / 15).astype(int)
    is_upper = np.array([1, 0, 1, 0, 1] + [0] * 5 + [1] * 5, bool)
    ink = coloured(image, (255, 255, 255))
    assert (ink[top, fifths] == is_upper).all() and (ink[287, fifths] != is_upper).all()

    if labels:
        context.remove_shape(scale)
        for i, label in enumerate(labels.split()):
            u = (left + i * width / 3) / 400
            context.add_shape(tovel2.text_new_with_screen_position(label, 0.5, 1, u, 0, 0, top - 2))
        expected = render(context)[:top]
        assert image[:top].sum() == pytest.approx(expected.sum(), rel=0.01)
        assert extent(drawn(image[:top])) == pytest.approx(extent(drawn(expected)), abs=1)
