"""Helpers for the viewer's tests: `from viewer.support import render`."""

import contextlib
import re

import numpy as np
import tovel2
from gi.repository import GLib


class Log:
    """Collects GLib's warnings and criticals, and the exceptions that callbacks print."""

    DOMAINS = (None, "Tovel", "GLib", "GLib-GObject", "Gdk", "GdkPixbuf", "Gtk", "Pango")
    LEVELS = GLib.LogLevelFlags.LEVEL_WARNING | GLib.LogLevelFlags.LEVEL_CRITICAL

    def __enter__(self):
        self.messages = []
        self._handlers = [GLib.log_set_handler(domain, self.LEVELS, self._add)
                          for domain in self.DOMAINS]
        return self

    def __exit__(self, *exception):
        for domain, handler in zip(self.DOMAINS, self._handlers):
            GLib.log_remove_handler(domain or "", handler)

    def _add(self, domain, level, message):
        self.messages.append(message)

    def add_exception(self, kind, value, traceback):
        self.messages.append(f"{kind.__name__}: {value}")

    @contextlib.contextmanager
    def expect(self, text, count=None):
        """Claims the block's messages that contain `text`: `count` of them, or at least one."""
        start = len(self.messages)
        yield
        new = self.messages[start:]
        others = [message for message in new if text not in message]
        found = len(new) - len(others)
        assert found > 0 if count is None else found == count, f"{text!r} in {new}"
        self.messages[start:] = others


def exactly(text):
    """For `pytest.raises(..., match=exactly(text))`."""
    return f"^{re.escape(text)}$"


def pixbuf_array(pixbuf):
    """A pixbuf's pixels as height x width x channels ints, the top row first."""
    shape = pixbuf.get_height(), pixbuf.get_width(), pixbuf.get_n_channels()
    strides = pixbuf.get_rowstride(), shape[2], 1
    return np.ndarray(shape, np.uint8, pixbuf.get_pixels(), strides=strides).astype(int)


def render(context, alpha=False):
    """Draws the scene afresh and returns its pixels; `image[v, u]` is the colour at (u, v)."""
    context.changed()
    context.event_expose()
    return pixbuf_array(context.capture_pixbuf(alpha))


def save_png(context, path):
    """Saves the last frame, to look at while working on a test."""
    context.capture_pixbuf(False).savev(str(path), "png", [], [])


def look_down_z(context, radius=1.0, centre=(0, 0, 0)):
    """An orthographic view with x to the right and y up, `radius` from its middle to its top."""
    camera = context.get_camera()
    camera.set_is_perspective(False)
    camera.set_orient_matrix(np.eye(3))
    camera.set_centre(centre)
    camera.set_radius(radius)


class Probe(tovel2.Shape):
    """A shape without a box that calls `action(params)` when it is drawn."""

    def __init__(self, action):
        super().__init__()
        self.action = action

    def do_draw(self, params):
        self.action(params)


def draw_params(context):
    """The parameters of a fresh frame, which Python cannot construct."""
    seen = []
    probe = Probe(seen.append)
    context.add_shape(probe)
    render(context)
    context.remove_shape(probe)
    return seen[0]


def drag(context, *path, button=tovel2.BUTTON_LEFT, modifiers=0):
    """Presses at the first (u, v), moves through the others and releases; one alone is a click."""
    context.event_button_press(0, modifiers, button, *map(int, path[0]))
    for u, v in path[1:2] + path[1:]:  # the first motion only starts the drag
        context.event_mouse_move(100, modifiers, int(u), int(v))
    context.event_button_release(200, modifiers, button, *map(int, path[-1]))
