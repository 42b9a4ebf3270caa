#!/usr/bin/python3
"""Text points against NumPy, and meshes against meshio."""

import pathlib
import tempfile

import Korvane as K
import meshio
import numpy as np

from harness import best_time, report


def on_file(path, mode, action):
    def run():
        with open(path, mode) as file:
            action(file)
    return best_time(run)


def text_points(path, points):
    ours = on_file(path, "wb", lambda f: K.export_txt3(f, points, None, None, None, None,
                                                       r"%x %y %z\n", None))
    peer = best_time(lambda: np.savetxt(path, points, fmt="%.10g"), repeat=1)
    report("1,000,000 lines: numpy.savetxt / export_txt3", peer / ours, at_least=2,
           promise="text points")
    ours = on_file(path, "rb", lambda f: K.import_txt(f, "%x %y %z", "#", None))
    peer = best_time(lambda: np.loadtxt(path))
    report("1,000,000 lines: import_txt / numpy.loadtxt", ours / peer, at_most=1.5,
           promise="text points")


def mesh_format(path, mesh, export, import_, written_at_most, **options):
    name = path.suffix[1:].upper()
    peer = best_time(lambda: meshio.write(path, mesh, **options), repeat=1)
    report(f"1,000,000 faces, {name} written: ours / meshio", on_file(path, "wb", export) / peer,
           at_most=written_at_most, promise="mesh files")
    peer = best_time(lambda: meshio.read(path), repeat=1)
    report(f"1,000,000 faces, {name} read: ours / meshio",
           on_file(path, "rb", lambda f: import_(f, None)) / peer, at_most=0.1,
           promise="mesh files")


points = np.random.default_rng(0).normal(size=(1_000_000, 3))
vertices = points[:500_000]
tris = ((np.arange(1_000_000)[:, None] // 2 + [0, 1, 700]) % len(vertices)).astype(np.int32)
mesh = meshio.Mesh(vertices, [("triangle", tris)])
with tempfile.TemporaryDirectory() as name:
    folder = pathlib.Path(name)
    text_points(folder / "points.txt", points)
    mesh_format(folder / "mesh.obj", mesh,
                lambda f: K.export_obj(f, vertices, None, tris, None, None, None, None, 1, None),
                K.import_obj, 0.1)
    # Binary STL is 50 bytes a face, as meshio writes it too: most of the time is the file
    # system's taking the 50 MB.
    mesh_format(folder / "mesh.stl", mesh, lambda f: K.export_stl(f, vertices, tris, 0, None),
                K.import_stl, 1 / 3.5, binary=True)
