#!/usr/bin/python3
"""Pictures of public scans of the benchmark: the demo's mesh beside Open3D's screened Poisson
mesh, drawn the same way from the same side, one PNG per scan, for docs/demo.md.

Both meshes are made as `bench_scans.py` makes them (the demo's steps with their own choices;
Poisson at the benchmark's depth on one thread, with the scan's normals where it has them, its
lowest densities trimmed), and measured as it measures them. Each picture is written into
docs/pictures/, and a line per scan gives the figures that its caption quotes. It needs a display:

    PYTHONPATH=$PWD/build/python scripts/headless /usr/bin/python3 bench/scan_pictures.py

`bench/scan_pictures.py radar half` draws those whose names hold either word.
"""

import os

os.environ["OMP_NUM_THREADS"] = "1"  # before Open3D starts its threads, as in the benchmark

import pathlib
import sys
import tempfile
import time

import numpy as np

import bench_scans
import known_scans as known
from harness import ROOT, demo_module, poisson, processor, runnable_clones, timed

# The scans drawn, by their benchmark names, with the file name of each picture and the angle of
# its view from the scan's thinnest axis towards its middle one (so that depth, and an open
# mesh's rim, show): a detailed figure, a part with sharp edges, a mechanical part whose own check
# refuses our mesh, and two open scans, one with wide gaps and one with slight noise.
DRAWN = {
    "armadillo.off, vertices": ("armadillo.png", 0.8),
    "fandisk.off, vertices": ("fandisk.png", 0.8),
    "cube.pwn, normals": ("cube-pwn.png", 0.8),
    "radar.xyz (gapped sphere)": ("radar.png", 0.8),
    "half.xyz (half a sphere)": ("half.png", 1.25),
}
FOLDER = ROOT / "docs" / "pictures"
SIDE = 450  # pixels: each mesh's square view
BAND = 24  # pixels at the top and at the foot of each view, for its two lines of text
COLOURS = 256  # in the saved PNG: shading in this many colours keeps each file small
MARGIN = 1.08  # room round the meshes' box
FONT = "Sans 9"
FACE, INSIDE = (0.62, 0.68, 0.74), (0.55, 0.35, 0.2)  # as the demo's own picture
LEGEND = "grey: outside, brown: inside"
BACKGROUND, TEXT = (0.1, 0.11, 0.15), (0.88, 0.9, 0.93)


def view_direction(points, tilt):
    """A direction that shows much of the points: from their thinnest principal axis, `tilt`
    radians towards the middle one, as the demo's own picture looks."""
    centred = points - points.mean(axis=0)
    _, _, axes = np.linalg.svd(centred[:: max(1, len(centred) // 20000)], full_matrices=False)
    return np.cos(tilt) * axes[2] + np.sin(tilt) * axes[1]


def facing(direction, vertices, triangles):
    """1 where the camera looking along `direction` sees more of the mesh's outside than of its
    inside, else -1: an open mesh is shown from the side it faces."""
    corners = vertices[np.asarray(triangles)]
    normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    return 1.0 if (normals @ direction).sum() <= 0 else -1.0


def aim(camera, direction, box):
    """Points the camera along `direction` (to the nearest angles that the demo's picture
    takes) at the box's middle, with all of the box in view between the bands."""
    from picture import angles_towards, corners_of  # the demo's picture, beside it

    camera.set_orient_azel(*angles_towards(camera, direction))
    low, high = box
    across = np.asarray(camera.get_orient_matrix()).reshape(4, 4)[:3, :2]
    seen = corners_of(box) @ across
    middle = (seen.min(axis=0) + seen.max(axis=0)) / 2
    half = (seen.max(axis=0) - seen.min(axis=0)).max() / 2
    depth = np.asarray(camera.get_view_vector()) @ ((low + high) / 2)
    camera.set_centre(across @ middle + depth * np.asarray(camera.get_view_vector()))
    camera.set_radius(MARGIN * half * SIDE / (SIDE - 2 * BAND))


def text(tovel2, words, x, y, xalign):
    from gi.repository import Pango

    shape = tovel2.text_new_with_screen_position("", xalign, 0.5, 0, 0, int(x), int(y))
    shape.set_string(words)
    shape.get_style().set_text_colour(TEXT)
    shape.get_style().set_font(Pango.FontDescription.from_string(FONT))
    return shape


def draw(path, meshes, points, tilt):
    """Saves `meshes`, each (vertices, triangles, title, foot), side by side, each alone in a
    square view from the same side with the same camera, in the box round all of them and the
    points; an open mesh's inside is brown."""
    import tovel2
    from gi.repository import GdkPixbuf
    from PIL import Image

    centre = (points.min(axis=0) + points.max(axis=0)) / 2
    unit = float(np.ptp(points, axis=0).max())
    # The viewer holds 32-bit numbers: it is given the scene about the origin, a unit across.
    inward = lambda p: (np.asarray(p, float) - centre) / unit  # noqa: E731
    everything = np.vstack([inward(points)] + [inward(v) for v, *_ in meshes])
    box = (everything.min(axis=0), everything.max(axis=0))
    direction = view_direction(inward(points), tilt)
    direction *= facing(direction, inward(meshes[0][0]), meshes[0][1])
    pbuffer = tovel2.Pbuffer(SIDE, SIDE)
    context = pbuffer.context
    context.get_style().set_background_colour(BACKGROUND)
    views = []
    for number, (vertices, triangles, title, foot) in enumerate(meshes):
        mesh = tovel2.Mesh(inward(vertices), tris=np.asarray(triangles, np.int32))
        style = mesh.get_style()
        style.set_face_colour(FACE)
        style.set_backface_mode(tovel2.BACKFACE_SEPARATE)
        style.set_backface_separate_colour(INSIDE)
        words = [text(tovel2, title, 8, BAND / 2, 0), text(tovel2, foot, 8, SIDE - BAND / 2, 0)]
        if number == len(meshes) - 1:
            words.append(text(tovel2, LEGEND, SIDE - 8, BAND / 2, 1))
        for shape in (mesh, *words):
            context.add_shape(shape)
        context.reset_camera()
        aim(context.get_camera(), direction, box)
        context.event_expose()
        views.append(context.capture_pixbuf(False))
        for shape in (mesh, *words):
            context.remove_shape(shape)
    pbuffer.destroy()
    both = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, SIDE * len(views), SIDE)
    for number, view in enumerate(views):
        view.copy_area(0, 0, SIDE, SIDE, both, number * SIDE, 0)
    with tempfile.TemporaryDirectory() as folder:
        full = pathlib.Path(folder) / "full.png"
        both.savev(str(full), "png", [], [])
        with Image.open(full) as image:
            image.convert("RGB").quantize(COLOURS).save(path, optimize=True)


def percent(value):
    return f"{100 * value:.2g}%" if np.isfinite(value) else "-"


def picture(demo, name, make, folder):
    """Both meshes of one scan, measured, drawn into its PNG; its figures come back as a line."""
    case = make(demo, folder)
    start = time.perf_counter()
    result = demo.reconstruct(case.scan, demo.Options())
    our_time = time.perf_counter() - start + case.seconds[0]
    seconds, (vertices, triangles) = timed(poisson, case.points, case.normals, bench_scans.DEPTH,
                                           bench_scans.TRIM)
    their_time = seconds + case.seconds[1]
    our = known.measure(result.vertices, result.triangles, case.surface, case.truth)
    their = known.measure(vertices, triangles, case.surface, case.truth)
    refused = "" if result.report.get("ok", True) else ", refused by its own check"
    kind = "closed" if result.closed else "open"
    meshes = [
        (result.vertices, result.triangles,
         f"ours: {kind}, {our.components} component{'s' * (our.components != 1)}{refused}",
         f"from the points {percent(our.to_points_mean)} of the diagonal; far area "
         f"{percent(our.far_share)}; {our_time:.1f} s"),
        (vertices, triangles,
         f"Poisson, depth {bench_scans.DEPTH}: {their.components} "
         f"component{'s' * (their.components != 1)}",
         f"from the points {percent(their.to_points_mean)} of the diagonal; far area "
         f"{percent(their.far_share)}; {their_time:.1f} s"),
    ]
    file, tilt = DRAWN[name]
    path = FOLDER / file
    draw(path, meshes, case.points, tilt)
    why = "" if result.report.get("ok", True) else f" (our check: {result.report.get('why')})"
    return (f"{name}: {len(case.points):,} points; from the points, mean, % of the diagonal: "
            f"{100 * our.to_points_mean:.3g} / {100 * their.to_points_mean:.3g}; far area, %: "
            f"{100 * our.far_share:.3g} / {100 * their.far_share:.3g}; components: "
            f"{our.components} / {their.components}; triangles: {our.triangles:,} / "
            f"{their.triangles:,}; time, s: {our_time:.2f} / {their_time:.2f}{why}; "
            f"{path.relative_to(ROOT)}, {path.stat().st_size / 1000:.0f} kB")


def main(words):
    if not os.environ.get("DISPLAY"):
        sys.exit("no display: run under scripts/headless")
    chosen = [(name, make) for name, make in bench_scans.scans() if name in DRAWN and
              (not words or any(word.lower() in name.lower() for word in words))]
    if not chosen:
        sys.exit(f"no drawn scan's name holds any of {words}; they are: {', '.join(DRAWN)}")
    demo = demo_module()
    processor_name, _ = processor()
    print(f"on {processor_name}, {runnable_clones()[-1]}; each figure ours / Poisson's")
    FOLDER.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        for name, make in chosen:
            print(picture(demo, name, make, folder), flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
