"""Plane and AxisPlane: what they show, and dragging their handles far from the origin."""

import numpy as np
import pytest
import tovel2

from viewer.annotation_support import (coloured, drawn, extent, make, near, pixel_of, record,
                                       rotation, show)
from viewer.support import drag, look_down_z, pixbuf_array, render

CENTRE = np.array([1000.0, -2000.0, 500.0])
ORIENT = rotation(2, 20) @ rotation(0, 25)
HALF_WIDTH, HALF_HEIGHT = 1.2, 0.9


class Stage:
    """A selected plane in a perspective view, and the geometry to predict its drags."""

    def __init__(self, context, plane, frame):
        self.context, self.plane, self.frame = context, plane, frame
        plane.set_centre(CENTRE)
        plane.set_width(2 * HALF_WIDTH)
        plane.set_height(2 * HALF_HEIGHT)
        scene = tovel2.Shape()
        scene.set_bbox((CENTRE - 1.2, CENTRE + 1.2))
        show(context, scene, plane)
        context.get_camera().set_up(tovel2.UP_Z)
        context.reset_camera()
        context.get_camera().set_orient_azel(25, 50)
        context.get_selection().select(plane, 0)
        render(context)

    def pixel(self, x, y, z=0):
        point = CENTRE + self.frame @ (x * HALF_WIDTH, y * HALF_HEIGHT, z)
        return pixel_of(self.context, point).round().astype(int)

    def grab(self, handle, x, y):
        """A pixel of the handle near the place (x, y), where the edges count as -1 and 1."""
        offsets = sorted(((du, dv) for du in range(-48, 49, 4) for dv in range(-48, 49, 4)),
                         key=lambda offset: np.hypot(*offset))
        pixels = (self.pixel(x, y) + offset for offset in offsets)
        return next(p for p in pixels if self.context.find_handle(*p) == (self.plane, handle))

    def hit(self, pixel, normal):
        """From the centre to where the pixel's ray meets the plane with that normal."""
        start, end = (self.context.screen_to_object((*pixel, w)) - CENTRE for w in (0, 1))
        return start - (end - start) * (start @ normal) / ((end - start) @ normal)

    def turn(self, handle, x, y, target, normal):
        """Drags a handle to `target`; gives the degrees turned anticlockwise about `normal`."""
        start = self.grab(handle, x, y)
        drag(self.context, start, target)
        a, b = self.hit(start, normal), self.hit(target, normal)
        return np.degrees(np.arctan2(np.cross(a, b) @ normal, a @ b))


def dip_frame(dip, azimuth):
    return rotation(2, -azimuth) @ rotation(0, -dip)


@pytest.fixture
def free(make_pbuffer):
    plane = make(tovel2.Plane, orient=ORIENT.T)
    return Stage(make_pbuffer(400, 400).context, plane, ORIENT)


@pytest.fixture
def geological(make_pbuffer):
    plane = make(tovel2.AxisPlane, dip=30, dip_azimuth=110)
    return Stage(make_pbuffer(400, 400).context, plane, dip_frame(30, 110))


def orient_of(plane):
    return plane.get_orient()[:3, :3].T


@pytest.mark.parametrize("kind, place", [("free", (-1, -1)), ("geological", (0, 0))])
def test_move_keeps_the_depth_and_commits_at_the_end(request, kind, place):
    stage = request.getfixturevalue(kind)
    context, plane = stage.context, stage.plane
    before, start = context.object_to_screen(CENTRE), stage.grab(1, *place)
    events = record(plane, "changed", "changed-front")

    context.event_button_press(0, 0, tovel2.BUTTON_LEFT, *start)
    for _ in range(2):
        context.event_mouse_move(100, 0, *(start + (30, -20)))
    assert set(events) == {"changed-front"}
    context.event_expose()
    outline = coloured(pixbuf_array(context.capture_pixbuf(False)), (255, 255, 255), 0)
    assert near(outline, *(stage.pixel(1, 0.5) + (30, -20)), 5).any()

    context.event_button_release(200, 0, tovel2.BUTTON_LEFT, *(start + (30, -20)))
    assert events[-3:] == ["centre", "changed", "changed-front"]
    after = context.object_to_screen(plane.get_centre())
    assert after - before == pytest.approx((30, -20, 0), abs=1e-4)


@pytest.mark.parametrize("kind", ["free", "geological"])
@pytest.mark.parametrize("corner", [(0.6, 1.2), (-0.3, 0.5)])
def test_resize_puts_the_corner_under_the_pointer(request, kind, corner):
    stage = request.getfixturevalue(kind)
    target = stage.pixel(*corner)
    drag(stage.context, stage.grab(2, 1, 1), target)
    size = np.maximum(2 * stage.frame.T @ stage.hit(target, stage.frame[:, 2]), 0)
    assert (stage.plane.get_width(), stage.plane.get_height()) == pytest.approx(size[:2], abs=1e-4)


def test_spin_turns_about_the_normal(free):
    angle = free.turn(7, 1, -1, free.pixel(0.5, 0.9), ORIENT[:, 2])
    assert orient_of(free.plane) == pytest.approx(ORIENT @ rotation(2, angle), abs=1e-4)


@pytest.mark.parametrize("target", [(0.3, -0.8), (-0.5, 0.9)])
def test_pitch_line_follows_the_pointer(free, target):
    angle = free.turn(8, 0.2, 0, free.pixel(*target), ORIENT[:, 2])
    assert free.plane.get_pitch() == pytest.approx((90 - angle) % 360, abs=1e-4)


@pytest.mark.parametrize("handle, x, y, axis, sign", [
    (3, 1, 0, 1, 1), (4, 0, 1, 0, -1), (5, -1, 0, 1, -1), (6, 0, -1, 0, 1)])
@pytest.mark.parametrize("elevation", [10, 45])
def test_tilt_is_half_a_degree_a_pixel_the_edge_s_way(free, elevation, handle, x, y, axis, sign):
    free.context.get_camera().set_orient_azel(25, elevation)
    render(free.context)
    edge, raised = (pixel_of(free.context, CENTRE + ORIENT @ (f * x * HALF_WIDTH,
                                                              f * y * HALF_HEIGHT, z))
                    for f, z in [(1, 0), (0.9, HALF_WIDTH)])
    way = (edge - raised) / np.linalg.norm(edge - raised)
    start = free.grab(handle, x, y)
    drag(free.context, start, start + (8, 40))
    expected = ORIENT @ rotation(axis, sign * 0.5 * way @ (8, 40))
    assert orient_of(free.plane) == pytest.approx(expected, abs=1e-4)


def test_dip_azimuth_and_pitch_follow_the_pointer(geological):
    stage, plane = geological, geological.plane
    angle = stage.turn(5, 0, 0.8, stage.pixel(0.5, 0.5), stage.frame[:, 2])
    assert plane.get_pitch() == pytest.approx(90 - angle, abs=1e-4) and angle < -20

    angle = stage.turn(4, 1, 0, stage.pixel(1, -0.3), (0, 0, 1))
    azimuth = plane.get_dip_azimuth()
    assert azimuth == pytest.approx(110 - angle, abs=1e-4) and abs(angle) > 5

    stage.frame = dip_frame(30, azimuth)
    render(stage.context)
    angle = stage.turn(3, 0, 1, stage.pixel(0, -0.1, -0.9), stage.frame[:, 0])
    assert 30 - angle > 100  # past the vertical, so the plane now dips the other way
    assert plane.get_dip() == pytest.approx(180 - (30 - angle), abs=1e-4)
    assert plane.get_dip_azimuth() == pytest.approx(azimuth + 180)


def test_a_drag_along_an_edge_on_plane_changes_nothing(context):
    plane = make(tovel2.Plane, orient=rotation(0, 90).T)
    show(context, plane)
    look_down_z(context)
    context.get_selection().select(plane, 0)
    render(context)
    assert context.find_handle(150, 100)[0] is plane
    context.connect("mouse-drag-start-command",
                    lambda _, command: context.mouse_drag_attach_to_handle(plane, 2, command))
    drag(context, (150, 100), (170, 60))
    assert (plane.get_width(), plane.get_height()) == (1, 1)


def test_a_plane_removed_in_mid_drag_forgets_the_drag(free):
    context, before, start = free.context, render(free.context), free.grab(1, -1, -1)
    context.event_button_press(0, 0, tovel2.BUTTON_LEFT, *start)
    for _ in range(2):
        context.event_mouse_move(100, 0, *(start + 30))
    context.remove_shape(free.plane)
    context.add_shape(free.plane)
    assert (render(context) == before).all()


def test_any_dip_is_stored_as_the_same_plane(log):
    for dip in [*range(-360, 721, 30), -1e-20]:
        plane = make(tovel2.AxisPlane, dip_azimuth=70)
        plane.set_dip(width=dip)
        assert 0 <= plane.get_dip() <= 90 and plane.get_dip_azimuth() in (70, 250)
        normal = dip_frame(plane.get_dip(), plane.get_dip_azimuth())[:, 2]
        assert abs(normal @ dip_frame(dip, 70)[:, 2]) == pytest.approx(1)
    for given, stored in [(200, 180), (300, 0), (-90, 180), (400, 40)]:
        plane.set_pitch(given)
        assert plane.get_pitch() == stored
    plane.set_dip_azimuth(height=-30)
    with log.expect("assertion", 2):
        plane.set_dip(np.inf), plane.set_dip_azimuth(np.nan)
    assert (plane.get_dip(), plane.get_dip_azimuth()) == (0, 330)


@pytest.mark.parametrize("cls, pitch, line", [
    (tovel2.Plane, 90, (100, 100, 160, 100)),
    (tovel2.Plane, 210, (77, 100, 100, 140)),
    (tovel2.AxisPlane, 90, (100, 60, 100, 100)),
    (tovel2.AxisPlane, 10, (40, 89, 100, 100)),
])
def test_rectangle_and_pitch_line(context, cls, pitch, line):
    plane = make(cls, width=1.2, height=0.8, pitch=pitch)
    show(context, plane)
    look_down_z(context)
    image = render(context)
    assert extent(drawn(image)) == pytest.approx((40, 60, 160, 140), abs=1)
    assert image[125, 140] == pytest.approx([64] * 3, abs=2)
    assert extent(coloured(image, (0, 255, 0))) == pytest.approx(line, abs=1)
    assert context.pick_top((140, 125, 1, 1))[0] is plane
    assert context.find_handle(160, 60)[0] is None  # until it is selected


def test_strike_line_is_horizontal_and_pitch_line_is_wide_to_grab(context):
    orient = rotation(0, 40) @ rotation(2, 30)
    plane = make(tovel2.Plane, width=1.6, height=1.6, orient=orient.T, pitch=30)
    show(context, plane)
    look_down_z(context)
    context.get_style().set_background_colour((1, 1, 1))
    reach = 80 / np.cos(np.radians(30))
    strike = coloured(render(context), (0, 0, 0))
    assert extent(strike) == pytest.approx((100 - reach, 100, 100 + reach, 100), abs=1.5)
    context.get_selection().select(plane, 0)
    assert [context.find_handle(u, 90)[1] for u in (92, 96, 103, 108)] == [0, 8, 8, 0]


@pytest.mark.parametrize("cls", [tovel2.Plane, tovel2.AxisPlane])
def test_slice_line_is_faint_where_hidden(context, cls):
    plane = make(cls, width=1.6, height=1.6)
    plane.get_style().item_set("Plane.colour", (0, 0, 0, 0))
    plane.get_style().item_set("Plane.edge_colour", (1, 0, 0))
    screen = tovel2.Image()  # in front of the left half
    screen.set_corners((-1, 1, 0.3), (0, 1, 0.3), (-1, -1, 0.3))
    show(context, screen, plane)
    look_down_z(context)
    slicer = make(tovel2.Slicer, orient=rotation(0, 90), centre=(0, -0.405, 0))
    context.set_slicer(slicer)
    context.get_style().set_slice_show_line(True)

    row = render(context)[140:141]
    assert coloured(row[:, 105:175], (255, 0, 0)).sum() == pytest.approx(35, abs=5)
    assert coloured(row[:, 25:95], (255, 170, 170)).sum() == pytest.approx(35, abs=5)
    slicer.set_centre((0, -0.9, 0))
    assert not drawn(render(context)[110:175, 105:175]).any()
