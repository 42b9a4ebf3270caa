"""Image, and the shapes anchored in pixels: ScreenImage and Text."""

import numpy as np
import pytest
import tovel2
from gi.repository import GdkPixbuf

from viewer.annotation_support import (coloured, drawn, extent, make, pixel_of, record, show,
                                       texture_of)
from viewer.support import exactly, look_down_z, pixbuf_array, render

TEXELS = np.random.default_rng(1).integers(1, 256, (5, 6, 3))


def test_image_spans_its_corners_with_row_0_at_the_top(context):
    image = tovel2.Image()
    assert image.get_bbox().tolist() == [[-1, -1, 0], [1, 1, 0]]
    image.set_corners((99.7, 0.5, 0), (100.3, 0.5, 0), (99.7, 0, 0))
    show(context, image)
    look_down_z(context, centre=(100, 0, 0))
    assert extent(coloured(render(context), (255, 255, 255))) == (70, 50, 130, 100)

    texture = texture_of(TEXELS)
    image.set_texture(texture)
    assert image.get_texture() is texture
    assert (render(context)[55:100:10, 75:130:10] == TEXELS).all()

    image.props.top_right = (100.3, 0.75, 1)
    assert image.get_corners()[1].tolist() == [100.3, 0.75, 1]
    assert image.get_bbox() == pytest.approx(np.array([(99.7, 0, 0), (100.3, 0.75, 1)]))


@pytest.mark.filterwarnings("ignore:use image.set_texture")
def test_image_owns_the_texture_of_a_pixbuf():
    image = tovel2.Image()
    with pytest.deprecated_call():
        image.set_pixbuf(GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 6, 5))
    alive = image.get_texture().weak_ref()
    with pytest.raises(TypeError, match=exactly("pixbuf should be a GdkPixbuf or None")):
        image.set_pixbuf(3)
    assert alive() is not None
    image.set_pixbuf(None)
    assert alive() is None and image.get_texture() is None


@pytest.mark.parametrize("place, alignment, corner", [
    (lambda shape: shape.set_screen_position(), (0, 0), (0, 0)),
    (lambda shape: shape.set_screen_position(0.5, 0.25, 3, -20), (1, 0.5), (109, 32)),
    (lambda shape: shape.set_object_position((0.3, -0.4, 0), -5, 2), (0, 0), (125, 142)),
])
def test_screen_image_is_copied_texel_for_pixel(context, place, alignment, corner):
    image = tovel2.ScreenImage(texture=texture_of(TEXELS))
    image.set_object_position((9, 9, 9))
    place(image)
    image.set_alignment(*alignment)
    show(context, image)
    look_down_z(context)
    expected = np.zeros((200, 200, 3))
    expected[corner[1]:corner[1] + 5, corner[0]:corner[0] + 6] = TEXELS
    assert (render(context) == expected).all()

    enlarged = pixbuf_array(tovel2.Tiler(context).draw_to_pixbuf(200, 200, 2, False))
    assert abs(enlarged - expected).max() <= 2


@pytest.mark.parametrize("writing, texel, writes", [
    (None, (9, 9, 9), False), (None, (9, 9, 9, 128), True), (None, (9, 9, 9, 0), False),
    (tovel2.DEPTH_ALWAYS, (9, 9, 9), True), (tovel2.DEPTH_NEVER, (9, 9, 9, 128), False)])
def test_screen_image_depth_writing(context, writing, texel, writes):
    image = make(tovel2.ScreenImage, texture=texture_of([[texel]]), w=0.25)
    if writing is not None:
        image.set_depth_writing(writing)
    show(context, image)
    render(context)
    assert context.read_depth(0, 0) == (pytest.approx(0.25) if writes else None)


def test_text_is_aligned_about_its_anchor(context):
    text = tovel2.text_new_with_screen_position("HHH", 1, 1, 0.5, 0.5, v_pixels=10)
    text.get_style().set_text_colour((1, 0, 0))
    show(context, text)
    image = render(context)
    left, _, right, bottom = extent(drawn(image))
    assert (right, bottom) == pytest.approx((99, 110), abs=1.5) and not image[..., 1:].any()

    text.set_alignment(0.5, 1)
    text.set_object_position((0.5, 0.5, 0.5))
    for azimuth in (0, 130):
        context.get_camera().set_orient_azel(azimuth, 20)
        left, _, right, bottom = extent(drawn(render(context)))
        assert ((left + right) / 2, bottom) == pytest.approx(pixel_of(context, [0.5] * 3), abs=2)


def test_markup_lasts_until_a_plain_string_is_set(context, log):
    text = tovel2.Text()
    show(context, text)
    assert text.props.string is None and not render(context).any()
    text.set_string("H")
    plain = render(context)
    text.set_markup("<span>H</span>")
    assert (render(context) == plain).all()
    text.props.string = text.props.string
    with log.expect("string != NULL", 1):
        text.props.string = None
    assert extent(drawn(render(context)))[2] > 50


def test_pixels_announce_only_what_matters(log):
    text = tovel2.text_new_with_object_position("a", 0.25, 0.5, (1, 2, 3), 4, -5)
    position, *offsets = text.get_object_position()
    assert text.get_use_object_position() and (position.tolist(), offsets) == ([1, 2, 3], [4, -5])

    events = record(text, "changed")
    text.props.u_relative = 0.5
    text.props.v_pixels = -20
    text.set_alignment(0.25, 1)
    with log.expect("yalign >= 0 && yalign <= 1", 1):
        text.set_alignment(0, 2)
    assert events == ["u-relative", "changed", "v-pixels", "yalign", "changed"]
    assert (text.get_screen_position(), text.get_alignment()) == ((0.5, 0, 4, -20, 0), (0.25, 1))
    with pytest.raises(TypeError):
        tovel2.Pixels()
