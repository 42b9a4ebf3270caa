"""Draws a mesh with axes, rings and points into a PNG file, with `tovel2`. It needs an X
display."""

import numpy as np
import tovel2
from gi.repository import GdkPixbuf

WIDTH, HEIGHT = 800, 560  # of each view
VIEWS = ((64, 24), (244, -24))  # azimuth and elevation, in degrees: one side, then the other
SHOWN_POINTS = 8000
MARGIN = 1.4  # room around the mesh for the axes' ticks and labels, and for perspective


def ring_lines(rings):
    """Closed loops through the points of `rings`, which is (rings, angles, 3)."""
    here = np.arange(rings[..., 0].size).reshape(rings.shape[:2])
    segments = np.stack([here, np.roll(here, -1, axis=1)], axis=-1)
    lines = tovel2.Lines(rings.reshape(-1, 3), segments.reshape(-1, 2))
    lines.set_draw_as_cylinders(True)
    lines.set_cylinder_radius(np.ptp(rings, axis=(0, 1)).max() / 500)
    lines.get_style().set_line_colour((1.0, 0.55, 0.1))
    return lines


def frame(camera, points):
    """Centres the camera on the mesh as it is seen, and widens its view until all of it fits.

    The camera keeps a circle of its radius in view, and the picture is wider than it is tall, so
    the radius is the larger of the seen height and the seen width scaled to the height.
    """
    low, high = points.min(axis=0), points.max(axis=0)
    corners = np.array([[(low, high)[(k >> axis) & 1][axis] for axis in range(3)]
                        for k in range(8)])
    across = np.asarray(camera.get_orient_matrix()).reshape(4, 4)[:3, :2]  # its x and y axes
    seen = corners @ across
    middle = (seen.min(axis=0) + seen.max(axis=0)) / 2
    half = (seen.max(axis=0) - seen.min(axis=0)) / 2
    depth = camera.get_view_vector() @ ((low + high) / 2)
    camera.set_centre(across @ middle + depth * np.asarray(camera.get_view_vector()))
    camera.set_radius(MARGIN * max(half[1], half[0] * HEIGHT / WIDTH))


def render(context, azimuth, elevation, points):
    camera = context.get_camera()
    camera.set_orient_azel(azimuth, elevation)
    frame(camera, points)
    context.event_expose()
    return context.capture_pixbuf(False)


def save_picture(path, points, tris, rings, scan=None):
    """The mesh, with its rings and the scan's points over it, from two opposite sides, side by
    side. The inside of the mesh, where it shows, is brown."""
    mesh = tovel2.Mesh(points, tris=tris)
    style = mesh.get_style()
    style.set_face_colour((0.62, 0.68, 0.74))
    style.set_backface_mode(tovel2.BACKFACE_SEPARATE)
    style.set_backface_separate_colour((0.55, 0.35, 0.2))
    axes = tovel2.Axes()
    axes.set_labels("x", "y", "z")
    axes.set_show_ticks(True)

    pbuffer = tovel2.Pbuffer(WIDTH, HEIGHT)
    context = pbuffer.context
    context.get_style().set_background_colour((0.1, 0.11, 0.15))
    shapes = [mesh, axes]
    if rings is not None:
        shapes.append(ring_lines(rings))
    if scan is not None:
        dots = tovel2.Points(scan[:: max(1, len(scan) // SHOWN_POINTS)])
        dots.get_style().set_point_colour((1.0, 0.8, 0.2))
        dots.get_style().set_point_size(2)
        shapes.append(dots)
    for shape in shapes:
        context.add_shape(shape)
    context.reset_camera()
    views = [render(context, azimuth, elevation, points)
             for azimuth, elevation in VIEWS]
    pbuffer.destroy()

    both = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, WIDTH * len(views), HEIGHT)
    for number, view in enumerate(views):
        view.copy_area(0, 0, WIDTH, HEIGHT, both, number * WIDTH, 0)
    both.savev(str(path), "png", [], [])
