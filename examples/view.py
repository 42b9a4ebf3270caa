"""A window with a mesh, axes, a plane to drag, landmarks, text and a map scale.

    make && PYTHONPATH=build/python /usr/bin/python3 examples/view.py

Drag the background to turn the scene. Drag an arrow to move, resize, tilt or spin the plane: the
surface is cut where the plane lies.
"""

import argparse

import numpy as np
import tovel2  # before Gtk, as it selects the version
from gi.repository import GLib, Gtk


def surface_points(longitude, latitude):
    """Points of a lumpy ball some 100 units across, with z up."""
    radius = 50 + 6 * np.cos(3 * longitude) * np.cos(latitude) ** 2 + 4 * np.sin(4 * latitude)
    direction = [np.cos(latitude) * np.cos(longitude), np.cos(latitude) * np.sin(longitude),
                 np.sin(latitude)]
    return np.stack([radius * component for component in direction], axis=-1)


def make_mesh(rows=120, columns=240):
    longitude, latitude = np.meshgrid(np.linspace(0, 2 * np.pi, columns, endpoint=False),
                                      np.linspace(-np.pi / 2, np.pi / 2, rows))
    here = np.arange(rows * columns).reshape(rows, columns)
    east = np.roll(here, -1, axis=1)
    tris = np.stack([here[:-1], east[:-1], east[1:], here[:-1], east[1:], here[1:]], axis=-1)
    mesh = tovel2.Mesh(surface_points(longitude, latitude).reshape(-1, 3), tris=tris.reshape(-1, 3))
    style = mesh.get_style()
    style.set_face_colour((0.85, 0.6, 0.35))
    style.set_backface_mode(tovel2.BACKFACE_SEPARATE)
    style.set_backface_separate_colour((0.6, 0.25, 0.2))
    style.set_slice_show_line(True)
    return mesh


def make_plane(slicer):
    """A plane that takes `slicer` with it."""
    def follow(plane):
        slicer.set_centre(plane.get_centre())
        slicer.set_orient(plane.get_orient().T)  # the slicer's matrix maps the other way

    plane = tovel2.Plane()
    plane.set_width(130)
    plane.set_height(130)
    plane.get_style().item_set("Plane.colour", (0.5, 0.6, 0.8, 0.2))
    plane.connect("changed", follow)
    plane.set_centre((0, 0, 30))
    return plane


def make_landmarks():
    """The landmarks, and a label for each."""
    landmarks = tovel2.Landmarks()
    landmarks.set_default_colour((0.2, 0.9, 0.4))
    landmarks.set_size(12)
    labels = []
    for name, angles in {"A": (-120, 0), "B": (-80, -20), "C": (-150, -25)}.items():
        point = surface_points(*np.radians(angles))
        landmarks.append(point)
        labels.append(tovel2.text_new_with_object_position(name, 0, 0.5, 1.15 * point, 8))
    return [landmarks, *labels]


def make_axes():
    axes = tovel2.Axes()
    axes.set_labels("x (mm)", "y (mm)", "z (mm)")
    axes.set_show_ticks(True)
    axes.set_show_grid(True)
    return axes.create_sides()


def build_scene(context):
    """Fills `context`, and returns the shapes that annotate the mesh."""
    slicer = tovel2.Slicer()
    context.set_slicer(slicer)
    context.get_style().set_background_colour((0.1, 0.11, 0.15))

    plane = make_plane(slicer)
    hint = tovel2.text_new_with_screen_position("", 0, 0, 0, 0, 12, 10)
    hint.set_markup("<b>Drag an arrow</b> to move the cut; click the plane to get them back")
    annotations = [plane, hint, tovel2.MapScale(), *make_axes(), *make_landmarks()]
    for shape in [make_mesh(), *annotations]:
        context.add_shape(shape)
    context.get_selection().select(plane, 0)

    camera = context.get_camera()
    camera.set_up(tovel2.UP_Z)
    context.reset_camera()
    camera.set_radius(1.15 * camera.get_radius())
    return annotations


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--screenshot", metavar="PNG", help="save the window's picture and quit")
    arguments = parser.parse_args()

    view = tovel2.GtkWidget()
    build_scene(view.context)
    window = Gtk.Window(title="tovel2")
    window.set_default_size(900, 700)
    window.add(view)
    window.connect("destroy", lambda window: Gtk.main_quit())
    window.show_all()

    def save_and_quit():
        try:
            view.context.capture_pixbuf(False).savev(arguments.screenshot, "png", [], [])
        finally:
            window.destroy()

    def on_first_expose(view, event):
        view.disconnect(handler)
        GLib.idle_add(save_and_quit)

    if arguments.screenshot:
        handler = view.connect("expose-event", on_first_expose)
    Gtk.main()


if __name__ == "__main__":
    main()
