"""Draws a mesh with axes and rings into a PNG file, with `tovel2`. It needs an X display."""

import numpy as np
import tovel2


def ring_lines(rings):
    """Closed loops through the points of `rings`, which is (rings, angles, 3)."""
    here = np.arange(rings[..., 0].size).reshape(rings.shape[:2])
    segments = np.stack([here, np.roll(here, -1, axis=1)], axis=-1)
    lines = tovel2.Lines(rings.reshape(-1, 3), segments.reshape(-1, 2))
    lines.set_draw_as_cylinders(True)
    lines.set_cylinder_radius(np.ptp(rings, axis=(0, 1)).max() / 500)
    lines.get_style().set_line_colour((1.0, 0.55, 0.1))
    return lines


def save_picture(path, points, tris, rings):
    mesh = tovel2.Mesh(points, tris=tris)
    mesh.get_style().set_face_colour((0.62, 0.68, 0.74))
    axes = tovel2.Axes()
    axes.set_labels("x", "y", "z")
    axes.set_show_ticks(True)

    pbuffer = tovel2.Pbuffer(1000, 560)
    context = pbuffer.context
    context.get_style().set_background_colour((0.1, 0.11, 0.15))
    for shape in (mesh, ring_lines(rings), axes):
        context.add_shape(shape)
    context.reset_camera()
    camera = context.get_camera()
    camera.set_orient_azel(64, 24)
    camera.set_radius(0.72 * camera.get_radius())

    context.event_expose()
    context.capture_pixbuf(False).savev(str(path), "png", [], [])
    pbuffer.destroy()
