#!/usr/bin/python3
"""The viewer's data shapes: the cost of a frame, of building a mesh, and of slicing and sorting."""

import importlib.util
import itertools

import numpy as np
from harness import best_time, report


def torus(around, across):
    """The points, normals and triangles of a torus with `around` x `across` vertices."""
    u, v = np.meshgrid(*(np.arange(n) * 2 * np.pi / n for n in (around, across)), indexing="ij")
    outward = np.stack([np.cos(u), np.sin(u), 0 * u], -1)
    normals = outward * np.cos(v)[..., None] + np.sin(v)[..., None] * (0, 0, 1)
    index = np.arange(around * across).reshape(around, across)
    ahead = np.roll(index, -1, 0)
    above, beyond = np.roll(index, -1, 1), np.roll(ahead, -1, 1)
    tris = np.stack([index, ahead, beyond, index, beyond, above], -1).reshape(-1, 3)
    return (outward + 0.4 * normals).reshape(-1, 3), normals.reshape(-1, 3), tris


def alternating_best(*actions, repeat=7):
    """The best time of each action; taking turns gives them the same share of the noise."""
    return np.min([[best_time(action, 1) for action in actions] for _ in range(repeat)], axis=0)


def frame(context, shape, before=lambda: None):
    """An action that draws `shape` alone and waits for the picture."""
    if shape not in context.get_shapes():
        context.add_shape(shape)
    shape.hide()

    def action():
        before()
        shape.show()
        context.event_expose()
        context.read_depth(0, 0)
        shape.hide()

    return action


def bare_shape(points, normals, tris):
    """A shape that sets the default style's state and makes one glDrawElements call."""
    import tovel2
    from OpenGL import GL

    arrays = points.astype(np.float32), normals.astype(np.float32), tris.astype(np.uint32)

    class Bare(tovel2.Shape):
        def do_draw(self, params):
            self.get_style().draw_general(params)
            self.get_style().draw_face(params)
            GL.glEnableClientState(GL.GL_VERTEX_ARRAY)
            GL.glEnableClientState(GL.GL_NORMAL_ARRAY)
            GL.glVertexPointer(3, GL.GL_FLOAT, 0, arrays[0])
            GL.glNormalPointer(GL.GL_FLOAT, 0, arrays[1])
            GL.glDrawElements(GL.GL_TRIANGLES, tris.size, GL.GL_UNSIGNED_INT, arrays[2])

    shape = Bare()
    shape.set_bbox([points.min(0), points.max(0)])
    return shape


def measure_frames(context, points, normals, tris):
    import tovel2

    bare, mesh, plain_tris = alternating_best(
        frame(context, bare_shape(points, normals, tris)),
        frame(context, tovel2.Mesh(points, normals, tris)),
        frame(context, tovel2.Tris(points, tris, normals)))
    report("frame of a 500,000-triangle Mesh / bare glDrawElements", mesh / bare, at_most=1.5,
           promise="drawing")
    report("the same as Tris / bare glDrawElements", plain_tris / bare)
    report("frame of a 500,000-triangle Mesh", 1e3 * mesh, "ms")


def measure_caches(context, points, normals, tris):
    """The faces are hidden, so that a frame costs little but the slicing and sorting in it."""
    import tovel2

    context.set_slicer(tovel2.Slicer())
    heights = itertools.cycle([0.1, 0.2])
    mesh = tovel2.Mesh(points, normals, tris)
    for name, shape in [("Mesh", mesh), ("Tris", tovel2.Tris(points, tris, normals))]:
        shape.get_style().set_properties(face_visible=False, slice_show_line=True)
        moved, unchanged = alternating_best(
            frame(context, shape, lambda: context.get_slicer().set_centre((0, 0, next(heights)))),
            frame(context, shape))
        report(f"{name}: frame with a new slice", 1e3 * moved, "ms")
        report(f"{name}: unchanged frame / frame with a new slice", unchanged / moved, at_most=0.75,
               promise="viewer")

    turns = itertools.cycle([10, 20])
    shape.get_style().set_properties(slice_show_line=False, face_colour=(1, 1, 1, 0.5))
    turned, unchanged = alternating_best(
        frame(context, shape, lambda: context.get_camera().set_orient_azel(next(turns), 30)),
        frame(context, shape))
    report("Tris: frame with a new depth order", 1e3 * turned, "ms")
    report("Tris: unchanged frame / frame with a new depth order", unchanged / turned, at_most=0.75,
           promise="viewer")


def measure_building():
    import tovel2

    def build(points, _, tris):
        return lambda: tovel2.Mesh(points, tris=tris)

    small, large = alternating_best(build(*torus(500, 200)), build(*torus(2000, 500)))
    report("building a Mesh of 1,000,000 vertices / of 100,000", large / small, at_most=12,
           promise="in step")
    report("building a Mesh of 1,000,000 vertices and 2,000,000 triangles", 1e3 * large, "ms")


def main():
    if importlib.util.find_spec("tovel2") is None:
        print("  the viewer is not built")
        return
    import tovel2

    measure_building()
    for measure in measure_frames, measure_caches:
        pbuffer = tovel2.Pbuffer(512, 512)
        pbuffer.context.get_camera().set_radius(1.5)
        measure(pbuffer.context, *torus(1000, 250))
        pbuffer.destroy()


if __name__ == "__main__":
    main()
