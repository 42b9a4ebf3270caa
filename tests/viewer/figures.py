"""Small figures for the data shapes' tests, and ways to show and measure them."""

import numpy as np
import tovel2
from viewer.support import look_down_z, render

RED, GREEN, BLUE, WHITE, BLACK = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255,) * 3, (0,) * 3
SQUARE = np.array([(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)]) * 0.8
SQUARE_TRIS = np.array([(0, 1, 2), (0, 2, 3)])
SQUARE_QUAD = np.array([(0, 1, 2, 3)])


def _revolve(radius, height, closed, steps=64):
    """The points and triangles swept by a profile that rises on the outside, about the z axis."""
    angle = np.arange(steps)[:, None] * 2 * np.pi / steps
    points = np.stack([radius * np.cos(angle), radius * np.sin(angle), height + 0 * angle], -1)
    index = np.arange(steps * len(radius)).reshape(steps, -1)
    ahead = np.roll(index, -1, 0)
    quads = np.stack([index, ahead, np.roll(ahead, -1, 1), np.roll(index, -1, 1)], -1)
    quads = (quads if closed else quads[:, :-1]).reshape(-1, 4)
    return points.reshape(-1, 3), np.concatenate([quads[:, :3], quads[:, [0, 2, 3]]])


def sphere(radius=0.8):
    """Its poles, on the z axis, are tiny holes."""
    latitude = np.linspace(-1, 1, 41) * (np.pi / 2 - 1e-3)
    return _revolve(radius * np.cos(latitude), radius * np.sin(latitude), closed=False)


def torus(major=0.6, minor=0.25):
    angle = np.arange(48) * 2 * np.pi / 48
    return _revolve(major + minor * np.cos(angle), minor * np.sin(angle), closed=True)


def layers(*heights):
    """Squares above one another: 4 points and 2 triangles for each."""
    points = np.concatenate([SQUARE + (0, 0, z) for z in heights])
    return points, np.concatenate([SQUARE_TRIS + 4 * i for i in range(len(heights))])


def pose_about_y(degrees, offset=(0, 0, 0), scale=1):
    """For `set_pose`, which takes columns."""
    cos, sin = np.cos(np.radians(degrees)) * scale, np.sin(np.radians(degrees)) * scale
    return [(cos, 0, -sin, 0), (0, scale, 0, 0), (sin, 0, cos, 0), (*offset, 1)]


def steps_colourmap(*colours):
    return tovel2.Colourmap(np.array(colours, np.uint8), is_smooth=False)


def restyle(shape, **settings):
    for name, value in settings.items():
        getattr(shape.get_style(), f"set_{name}")(value)


def show(context, shape, centre=(0, 0, 0), **settings):
    """Draws `shape` alone, unlit unless told otherwise, with x and y from -1 to 1 in view."""
    restyle(shape, **{"light_enabled": False, **settings})
    room = tovel2.Shape()  # the depth range fits the boxes, which leave out poses and radii
    room.set_bbox([np.subtract(centre, 2), np.add(centre, 2)])
    context.remove_all_shapes()
    context.add_shape(room)
    context.add_shape(shape)
    look_down_z(context, centre=centre)
    return render(context)


def pixel_of(x, y):
    """The (u, v) that `show` gives a point in the 200 x 200 scene."""
    return int(100 + 100 * x), int(100 - 100 * y)


def assert_colour(image, x, y, expected):
    u, v = pixel_of(x, y)
    np.testing.assert_allclose(image[v, u], expected, atol=3)


def where(image, colour=None):
    """The (x, y) of the pixels of that colour, or else of all that are not black."""
    v, u = np.nonzero(image.any(-1) if colour is None else abs(image - colour).max(-1) <= 3)
    return np.column_stack([u + 0.5 - 100, 100 - 0.5 - v]) / 100


def area(image, colour=None):
    return len(where(image, colour)) / 100**2


def assert_extent(points, low, high):
    """To within two pixels."""
    np.testing.assert_allclose([points.min(0), points.max(0)], [low, high], atol=0.02)


def composite(*colours):
    """RGBA bytes blended over black, the first given being the first drawn."""
    result = np.zeros(3)
    for *rgb, alpha in colours:
        result += (rgb - result) * alpha / 255
    return result


def record(shape, *signals):
    """A list that gathers the names of these signals as they are emitted."""
    seen = []
    for signal in signals:
        shape.connect(signal, lambda *_, signal=signal: seen.append(signal))
    return seen
