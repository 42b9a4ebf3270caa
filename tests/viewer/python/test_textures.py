"""Colourmaps and textures: the arrays and bytes that they copy, share and keep alive."""

import weakref

import numpy as np
import pytest
import tovel2
from gi.repository import GdkPixbuf, GLib
from viewer.support import exactly, pixbuf_array

TABLE = np.arange(16, dtype=np.uint8).reshape(4, 4)


def as_pixbuf(image, rowstride):
    """An RGB pixbuf whose last row ends without padding."""
    rows = [row.tobytes().ljust(rowstride, b"\xff") for row in image]
    data = GLib.Bytes(b"".join(rows[:-1]) + image[-1].tobytes())
    return GdkPixbuf.Pixbuf.new_from_bytes(data, GdkPixbuf.Colorspace.RGB, False, 8,
                                           image.shape[1], len(image), rowstride)


def test_colourmap_from_each_kind_of_data():
    class Own(tovel2.Colourmap):
        pass

    rgb = TABLE[:, :3]
    for data, table in [(TABLE.T, TABLE.T), (rgb.tolist(), rgb), (as_pixbuf(rgb[None], 12), rgb)]:
        colourmap = Own(data, is_smooth=[])
        assert colourmap.__gtype__ == Own.__gtype__ != tovel2.Colourmap.__gtype__
        assert colourmap.get_is_smooth() is False
        np.testing.assert_array_equal(colourmap.get_data(), table)
        np.testing.assert_array_equal(pixbuf_array(colourmap.get_data_as_pixbuf(False))[0], table)
    with pytest.warns(DeprecationWarning, match=r"use Colourmap\('jet'\)"):
        old = tovel2.colourmap_builtin_jet()
    np.testing.assert_array_equal(tovel2.Colourmap("JET").get_data(), old.get_data())


def test_bad_colourmap_data(log):
    for arguments, kind, text in [
        ((None, 1), TypeError, "'is_smooth' cannot be set when 'data' is not"),
        (("jet", 0), TypeError, "'is_smooth' cannot be set for builtin colourmaps"),
        ((TABLE[:3, :2],), ValueError, "number of columns must be 3 or 4"),
        ((TABLE[:3],), ValueError, "number of rows must be a power of 2 and >= 2"),
        ((TABLE / 16,), TypeError, "safe"),
        (((TABLE / 16).tolist(),), TypeError, "safe"),
        (([(0, 0, 256)] * 2,), OverflowError, "between 0 and 255"),
        (("plasma",), ValueError, None),
    ]:
        with pytest.raises(kind, match=text):
            tovel2.Colourmap(*arguments)
    with log.expect("assertion"), pytest.raises(MemoryError):
        tovel2.Colourmap(as_pixbuf(TABLE[None, :3, :3], 12))


def test_static_colourmap_data_is_checked_and_copied():
    colourmap, data = tovel2.Colourmap(), TABLE.tobytes()
    with pytest.raises(ValueError):
        colourmap.set_from_static_data(data, 2**30, True, True)
    colourmap.set_from_static_data(data, 4, True, True)
    colourmap.add_alpha(99)
    assert data == TABLE.tobytes()
    np.testing.assert_array_equal(colourmap.get_data(), np.c_[TABLE[:, :3], [99] * 4])


def test_texture_shares_its_array_and_a_view_outlives_both_names():
    image = np.zeros((2, 3, 2), np.uint8)
    texture = tovel2.texture2d_new_from_array(
        format=image, is_smooth=tovel2.TEXTURE_LUMINANCE_ALPHA, array=True)
    assert (texture.get_size(), texture.get_is_smooth()) == ((3, 2), True)
    view = texture.get_pixels_array()
    view[1, 2] = 7
    assert image.sum() == 14

    alive = weakref.ref(image)
    del image, texture
    assert view.sum() == 14 and alive() is not None
    del view
    assert alive() is None


def test_pixels_of_padded_and_immutable_textures():
    image = np.arange(18, dtype=np.uint8).reshape(2, 3, 3)
    padded = b"".join(row.tobytes() + bytes(3) for row in image)
    image.flags.writeable = False
    for texture, pixels, writable in [
        (tovel2.texture2d_new_from_data(padded, tovel2.TEXTURE_RGB, 0, 3, 2, 4), padded, False),
        (tovel2.texture2d_new_from_pixbuf(as_pixbuf(image, 12), 0), padded, True),
        (tovel2.texture2d_new_from_array(image, tovel2.TEXTURE_RGB, 0), image.tobytes(), False),
    ]:
        assert texture.get_pixels() == pixels
        view = texture.get_pixels_array()
        np.testing.assert_array_equal(view, image)
        assert view.flags.writeable is writable
    with pytest.raises(ValueError):
        view.flags.writeable = True


def test_bad_texture_data():
    from_array, from_data = tovel2.texture2d_new_from_array, tovel2.texture2d_new_from_data
    too_short = "data length ({}) is less that implied by width, height and aligment".format
    for make, arguments, text in [
        (from_array, ([[[1, 2, 3]]], 1, 0), "rgba texture array must have shape (N, M, 4)"),
        (from_array, ([[1, 2, 3]], 0, 0), "rgb texture array must have shape (N, M, 3)"),
        (from_array, ([[[1]]], 2, 0), "alpha texture array must have shape (N, M)"),
        (from_array, ([[1]], 99, 0), "invalid texture format (99)"),
        (from_data, (b"x", 2, 0, 0, 1, 1), "invalid texture size (0, 1)"),
        (from_data, (b"x", 2, 0, 1, 1, 8), "alignment must be 1, 2, or 4 (not 8)"),
        (from_data, (bytes(23), 0, 0, 3, 2, 4), too_short(23)),
        (from_data, (bytes(4), 1, 0, 2**15, 2**15, 1), too_short(4)),
        (from_data, (bytes(4), 1, 0, 2**31 - 1, 2**31 - 1, 4), too_short(4)),
    ]:
        with pytest.raises(ValueError, match=exactly(text)):
            make(*arguments)
    with pytest.raises(TypeError, match=exactly("data must be a string")):
        from_data("x", 2, 0, 1, 1, 1)


def test_channel_bytes():
    assert [tovel2.rgba_double_to_uchar(x) for x in (-1, 0.5, 1)] == [b"\0", b"\x80", b"\xff"]
    assert tovel2.rgba_uchar_to_double(b"\xff") == 1
