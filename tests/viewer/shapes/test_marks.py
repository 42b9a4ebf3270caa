"""Landmarks, Watermark and Teapot."""

import numpy as np
import pytest
import tovel2

from viewer.annotation_support import coloured, drawn, extent, make, near, show
from viewer.support import drag, exactly, look_down_z, render

END, END_POLYGON, END_CONTOUR = (-3, 0), (-2, 0), (-1, 0)


def rectangle(left, top, right, bottom):
    return [(left, top), (right, top), (right, bottom), (left, bottom)]


def test_landmarks_are_a_list_with_default_and_own_colours(log):
    far = np.full(3, 1e9)
    landmarks = tovel2.Landmarks()
    landmarks.append(far)
    landmarks.append(far + 0.25, (1, 0, 0))
    landmarks.append(far + 0.5, None)
    landmarks.append(far + 0.75)
    landmarks.setitem(-1, far + 1, (0, 1, 0, 0.5))
    landmarks.setitem(1, far + 2)
    landmarks.delitem(0)
    landmarks.set_default_colour((0, 0, 1))

    for index in (3, -4):
        with log.expect(f"landmark index out of range ({index})", 3):
            landmarks.delitem(index)
            landmarks.setitem(index, far)
            with pytest.raises(IndexError):
                landmarks.getitem(index)
    with pytest.raises(TypeError):
        landmarks.append(far, (2, 0, 0))

    items = [landmarks.getitem(i) for i in range(landmarks.count())]
    assert [(point[0] - 1e9, tuple(colour)) for point, colour in items] == [
        (2, (1, 0, 0, 1)), (0.5, (0, 0, 1, 1)), (1, (0, 1, 0, 0.5))]
    assert (landmarks.get_origin() == far).all()
    landmarks.clear()
    assert landmarks.count() == 0


@pytest.mark.parametrize("size, quality, side, area", [
    (10, tovel2.QUALITY_LOW, 10, 100), (50, tovel2.QUALITY_NORMAL, 20, 100 * np.pi)])
def test_landmarks_are_drawn_picked_and_tinted(context, size, quality, side, area):
    landmarks = make(tovel2.Landmarks, size=size, default_colour=(0, 0, 1))
    landmarks.get_style().set_quality_normal(quality)
    landmarks.get_style().set_light_level_specular(0)
    landmarks.append((-0.5, 0.5, 0))
    landmarks.append((0.5, 0, 0))
    show(context, landmarks)
    look_down_z(context)
    plain = render(context)
    half = side / 2
    assert extent(drawn(plain)) == pytest.approx((50 - half, 50 - half, 150 + half, 100 + half),
                                                 abs=1)
    assert drawn(plain).sum() == pytest.approx(2 * area, rel=0.1)
    assert context.pick_top((150, 100, 1, 1))[:2] == (landmarks, 0)

    context.get_selection().select(landmarks, 1)
    tinted = render(context)
    assert (tinted[:, :100] == plain[:, :100]).all()
    assert coloured(near(tinted, 150, 100), (127, 0, 127), 10).all()


def test_watermark_fits_its_width_and_has_holes(make_pbuffer):
    context = make_pbuffer(300, 200).context
    data = [*rectangle(10, 10, 20, 14), END_CONTOUR, *rectangle(11, 11, 13, 12), END_POLYGON,
            *rectangle(18, 13, 20, 14), END, (np.nan, np.nan)]
    show(context, tovel2.Watermark(data))
    image = render(context)

    def shade(x, y):
        along, down = (x - 15) * 20, (y - 12) * 20
        u, v = 150 + (along + down) / 2 ** 0.5, 100 + (down - along) / 2 ** 0.5
        return image[int(v), int(u), 0]

    places = [(15, 12), (10.2, 10.2), (12, 11.5), (12, 12.5), (19, 13.5), (9.8, 12), (15, 14.2)]
    assert [shade(*place) for place in places] == pytest.approx([85, 85, 0, 85, 142, 0, 0], abs=2)


@pytest.mark.parametrize("data", [
    rectangle(0, 0, 1, 1), [(0, 0), (1, 1), END], np.full((5, 3), -3), [0, 1, 2, -3]])
def test_watermark_refuses_bad_data(data):
    with pytest.raises(ValueError):
        tovel2.Watermark(data)
    with pytest.raises(ValueError):
        tovel2.Watermark().set_from_data(data)


def test_watermark_markers_must_differ_and_subclasses_draw(context, log):
    class Counted(tovel2.Watermark):
        frames = 0

        def do_draw(self, params):
            self.frames += 1
            tovel2.Watermark.do_draw(self, params)

    data = [*rectangle(0, 0, 1, 1), (9, 9)]
    watermark = Counted(data, end_marker=9)
    with log.expect("end_marker != end_contour_marker", 2):
        watermark.set_from_data([(9, 9)] * 4, 9, 8, 9)
        with pytest.raises(RuntimeError, match=exactly("could not create TovelWatermark object")):
            tovel2.Watermark(data, 9, 8, 9)
    show(context, watermark)
    assert drawn(render(context)).any() and watermark.frames == 1


def test_teapot_has_the_classic_outline_and_faces_outwards(context):
    teapot = make(tovel2.Teapot, size=2, centre=(1, 2, 3))
    assert teapot.get_bbox().tolist() == [[-1, 0, 1], [3, 4, 5]]
    scene = tovel2.Shape()
    scene.set_bbox(((-3, -2, -1), (5, 6, 7)))
    show(context, scene, teapot)
    look_down_z(context, 4, (1, 2, 3))
    outline = 100 + 25 * np.array([-3, -1.65, 3.43, 1.5])
    assert extent(drawn(render(context))) == pytest.approx(outline, abs=1)

    # Back faces show only through the spout and around the lid.
    teapot.get_style().set_backface_mode(tovel2.BACKFACE_HIGHLIGHT)
    for view in [(0, 0), (180, 0), (40, -60), (220, 20)]:
        context.get_camera().set_orient_azel(*view)
        image = render(context)
        assert (image[..., 1] > image[..., 0] + 20).sum() < 0.02 * drawn(image).sum()
        assert near(image, 100, 100).min() > 60


def test_teapot_reports_its_handle_and_shows_its_selection(context, capfd):
    teapot = tovel2.Teapot()
    show(context, teapot)
    render(context)
    drag(context, (100, 100))
    drag(context, (100, 100), (120, 100))
    assert capfd.readouterr().out.splitlines() == [
        "teapot clicked", "teapot drag start", "teapot drag move", "teapot drag end"]
    context.get_selection().select(teapot, 0)
    red, green, blue = render(context)[110, 80]
    assert red == green > blue + 100
