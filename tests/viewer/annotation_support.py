"""Helpers for the tests of the annotation shapes and the renderers."""

import numpy as np
import tovel2


def show(context, *shapes):
    for shape in shapes:
        context.add_shape(shape)


def make(cls, **properties):
    """An instance with the properties written in the order given."""
    instance = cls()
    for name, value in properties.items():
        instance.set_property(name, value)
    return instance


def record(instance, *signals):
    """A list that collects the names of the notified properties and of the emitted `signals`."""
    events = []
    instance.connect("notify", lambda _, spec: events.append(spec.name))
    for signal in signals:
        instance.connect(signal, lambda _, name=signal: events.append(name))
    return events


def drawn(image):
    """Where the image is not black."""
    return image.any(axis=2)


def coloured(image, colour, tolerance=3):
    return (abs(image - colour) <= tolerance).all(axis=2)


def extent(mask):
    """(left, top, right, bottom) of the set pixels; right and bottom lie just outside them."""
    v, u = np.nonzero(mask)
    return u.min(), v.min(), u.max() + 1, v.max() + 1


def near(image, u, v, reach=1):
    """The pixels within `reach` of the one that holds (u, v)."""
    u, v = int(u), int(v)
    return image[v - reach:v + reach + 1, u - reach:u + reach + 1]


def pixel_of(context, point):
    return np.array(context.object_to_screen(point))[:2]


def rotation(axis, degrees):
    """A 3 x 3 rotation about coordinate axis 0, 1 or 2. The viewer takes its transpose, `.T`."""
    i, j = (axis + 1) % 3, (axis + 2) % 3
    matrix = np.eye(3)
    matrix[i, i] = matrix[j, j] = np.cos(np.radians(degrees))
    matrix[j, i] = np.sin(np.radians(degrees))
    matrix[i, j] = -matrix[j, i]
    return matrix


def texture_of(pixels):
    """An unsmoothed texture of rows x columns x 3 or 4 bytes."""
    pixels = np.asarray(pixels, np.uint8)
    height, width, channels = pixels.shape
    layout = tovel2.TEXTURE_RGBA if channels == 4 else tovel2.TEXTURE_RGB
    return tovel2.texture2d_new_from_data(pixels.tobytes(), layout, False, width, height, 1)
