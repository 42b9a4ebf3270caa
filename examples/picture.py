"""Draws a mesh with axes, rings and points into a PNG file, with `tovel2`. It needs an X
display."""

import numpy as np
import tovel2
from gi.repository import GdkPixbuf

WIDTH, HEIGHT = 800, 560  # of each view
TILT = 0.45  # radians from the scan's thinnest axis towards its middle one, so that depth shows
SHOWN_POINTS = 8000
MARGIN = 1.25  # room around the axes' box for their numbers and labels, and for perspective
PADDING = 0.55  # of the middle side of the mesh's box, between it and the axes' box


def ring_lines(rings):
    """Closed loops through the points of `rings`, which is (rings, angles, 3)."""
    here = np.arange(rings[..., 0].size).reshape(rings.shape[:2])
    segments = np.stack([here, np.roll(here, -1, axis=1)], axis=-1)
    lines = tovel2.Lines(rings.reshape(-1, 3), segments.reshape(-1, 2))
    lines.set_draw_as_cylinders(True)
    lines.set_cylinder_radius(np.ptp(rings, axis=(0, 1)).max() / 500)
    lines.get_style().set_line_colour((1.0, 0.55, 0.1))
    return lines


def padded_box(points):
    """The points' box, widened on every side so that the axes along its edges, and their numbers,
    stand clear of the mesh seen from its broad side."""
    low, high = points.min(axis=0), points.max(axis=0)
    pad = PADDING * np.median(high - low)
    return [low - pad, high + pad]


def frame(camera, points):
    """Centres the camera on the points' box as it is seen, and widens its view until all of it
    fits.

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


def broad_side(points):
    """The direction from which the points show the most of themselves: near their thinnest
    principal axis, tilted a little towards the middle one. A sheet is seen face on, a limb from its
    side."""
    centred = points - points.mean(axis=0)
    _, _, axes = np.linalg.svd(centred[:: max(1, len(centred) // 20000)], full_matrices=False)
    return np.cos(TILT) * axes[2] + np.sin(TILT) * axes[1]


def angles_towards(camera, direction):
    """The azimuth and elevation, to a degree, whose view vector is nearest `direction`."""
    best = None
    for azimuth in range(-179, 181, 3):
        for elevation in range(-87, 88, 3):
            camera.set_orient_azel(azimuth, elevation)
            match = float(np.dot(camera.get_view_vector(), direction))
            if best is None or match > best[0]:
                best = match, azimuth, elevation
    return best[1:]


def render(context, direction, points):
    camera = context.get_camera()
    camera.set_orient_azel(*angles_towards(camera, direction))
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
    box = padded_box(points if scan is None else np.vstack([points, scan]))
    axes.set_is_auto(False)
    axes.set_manual_bbox(box)
    axes.set_bbox(box)  # which the camera's depth range then holds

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
    side = broad_side(points if scan is None else scan)
    views = [render(context, towards, np.array(box)) for towards in (side, -side)]
    pbuffer.destroy()

    both = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, WIDTH * len(views), HEIGHT)
    for number, view in enumerate(views):
        view.copy_area(0, 0, WIDTH, HEIGHT, both, number * WIDTH, 0)
    both.savev(str(path), "png", [], [])
