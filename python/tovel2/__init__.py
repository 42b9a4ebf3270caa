"""An OpenGL viewer for meshes, lines and points, in a GTK+ 2 widget or off screen."""


def _select_gtk_2():
    import warnings

    try:
        import gi
    except ImportError as error:
        raise ImportError("could not import gobject") from error
    try:
        gi.require_versions({"Gtk": "2.0", "Gdk": "2.0"})
        with warnings.catch_warnings():
            # PyGObject warns of GTK 2 and of its own importer; our caller can act on neither.
            warnings.simplefilter("ignore", RuntimeWarning)
            warnings.simplefilter("ignore", ImportWarning)
            from gi.repository import Gdk, GdkPixbuf, GLib, GObject, Gtk, Pango  # noqa: F401
    except (ImportError, ValueError) as error:
        raise ImportError("could not import gtk") from error


_select_gtk_2()

from ._tovel import *  # noqa: E402, F403
from ._tovel import __version__, _win32_get_version, _win32_make_topmost  # noqa: E402, F401
