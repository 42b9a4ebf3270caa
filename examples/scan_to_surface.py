"""From a scan to a closed, measured mesh.

Takes a PTO, PTX, OBJ or "x y z" text file, or else makes a sample scan of a known shape and checks
the result against it. Every length is set as a fraction of the scan's size.
"""

import argparse
import importlib.util
import pathlib
import sys
import time
from concurrent.futures import ThreadPoolExecutor, wait

import Korvane as K
import numpy as np

import sample_limb
from radial_slices import measure_rings

ACCURACY = 1 / 2000  # of the fit; keep it above the scanner's noise
RESOLUTION = 1 / 250  # of the mesh
NORMAL_LENGTH = 1 / 60  # how far the points that say "inside" and "outside" may lie off the surface

feedback = K.Feedback(K.LEVEL_WARNING, lambda level, text: level > 0 and print("  warning:", text))


def stage(name, function, *arguments):
    """Runs one step on a thread of its own, shows its progress, and aborts it on Ctrl-C."""
    start = time.perf_counter()
    with ThreadPoolExecutor(1) as pool:
        job = pool.submit(function, *arguments)
        try:
            while wait([job], timeout=0.2).not_done:
                if sys.stdout.isatty() and feedback.runningfunc != "Complete":
                    print(f"{name:<22}{feedback.progress or 0:6.0%}", end="\r", flush=True)
        except KeyboardInterrupt:
            feedback.abort = True
            raise
    print(f"{name:<22}{time.perf_counter() - start:6.2f} s", flush=True)
    return job.result()


def read_scan(path):
    """The points, and for each the direction to its scanner if the file tells."""
    suffix = path.suffix.lower()
    with open(path, "rb") as file:
        if suffix in (".pto", ".ptx"):
            reader = K.import_pto if suffix == ".pto" else K.import_ptx
            origins, sizes, points = reader(file, feedback)[:3]
            return points, np.repeat(origins, sizes, axis=0) - points
        if suffix == ".obj":
            return K.import_obj(file, feedback)[:2]
        return K.import_txt(file, "%x %y %z", "#", feedback)[1], None


def clean(points, size):
    """The indices of the points that are neither repeats nor strays."""
    kept = np.arange(len(points))
    if (keep := K.unique3(points, ACCURACY * size / 10, 0, feedback)) is not None:
        kept = kept[keep != 0]
    if (keep := K.remove_outliers(points[kept], 6, 6.0, feedback)[0]) is not None:
        kept = kept[keep != 0]
    return kept


def estimate_normals(points, outward):
    if outward is not None:
        return K.normals_from_signs(points, outward, 0, 2.0, 0, 0, feedback)
    # Without a scanner to face, each call spreads its choice of side over one connected piece.
    normals = np.zeros_like(points)
    for _ in range(20):
        if (rest := ~normals.any(axis=1)).mean() < 0.03:
            break
        normals[rest] = K.normals_from_points(points[rest], None, 0, 2.0, 0, 0, feedback)
    return normals


def add_density(points, normals, size):
    """Adds points off the surface, and gives all their signed distance from it."""
    longest = NORMAL_LENGTH * size
    return K.density_from_normals(points, normals, longest / 10, longest, 0, 0, 0.5, 20, 0, 0.1,
                                  feedback)[:2]


def fit(points, values, size):
    attributes = dict(fittype=K.FIT_DIRECT, basicfunc=K.BIHARMONIC, basicfuncparam=(0, 0), degree=1,
                      rho=0, initial=0, reductionthresh=0.5, confidence=1, allowredundant=1,
                      fitaccfactor=0.01)
    return K.fit3(None, points, values, None, ACCURACY * size, 2000, 1, attributes, feedback)


def surface(solution, seeds, size):
    points, _, tris, _ = K.isosurf(
        solution, evalws=None, resolution=RESOLUTION * size, threshold=0, normals=0, invert=0,
        cap=K.ISOSURF_CLOSE_PLUS, mesh=K.ISOSURF_OPTIMAL, face=K.ISOSURF_TRI_ONLY,
        accuracy=ACCURACY * size / 10, smooth=0, min=solution["datamin"] - size / 20,
        max=solution["datamax"] + size / 20, fit=K.ISOSURF_FIT_NONE, orient=None, transformbbox=0,
        seedlimit=0, seeds=seeds, feedback=feedback)
    return points, tris


def simplify(points, tris, solution, size):
    accuracy = ACCURACY * size
    points, _, tris, _, _ = K.simplify(points, tris, None, solution, None, accuracy / 2, 0, 10,
                                       0, 0, 0, accuracy / 10, 0, feedback)
    return points, tris


def data_items(solution):
    for name, value in solution.items():
        if isinstance(value, str):
            yield name, value, K.MorvaFile_CHAR
        elif value is not None:
            whole = np.asarray(value).dtype.kind == "i"
            yield name, value, K.MorvaFile_INT if whole else K.MorvaFile_DOUBLE


def write_files(folder, points, tris, solution):
    with open(folder / "surface.obj", "wb") as file:
        K.export_obj(file, points, None, tris, None, None, None, None, 1, feedback)
    with open(folder / "surface.stl", "wb") as file:
        K.export_stl(file, points, tris, 0, feedback)
    with open(folder / "solution.morva", "wb") as file:
        K.morvafile_save(file, list(data_items(solution)))


def draw(folder, points, tris, rings):
    from picture import save_picture

    start = time.perf_counter()
    save_picture(folder / "surface.png", points, tris, rings)  # the viewer stays on one thread
    print(f"{'drawing':<22}{time.perf_counter() - start:6.2f} s")


def check_sample(closed, volume, rings):
    volume_error = abs(volume / sample_limb.volume() - 1)
    radius_error = np.abs(sample_limb.radial_errors(rings)).max()
    print(f"against the true shape: volume off by {volume_error:.2%}, "
          f"radii by at most {radius_error:.2%}")
    if not (closed and volume_error < 0.01 and radius_error < 0.01):
        sys.exit("The surface does not match the sample's shape.")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("scan", nargs="?", type=pathlib.Path)
    parser.add_argument("--output", type=pathlib.Path, default="build/demo", metavar="FOLDER")
    options = parser.parse_args()
    folder = options.output
    folder.mkdir(parents=True, exist_ok=True)
    path = options.scan or folder / "sample.pto"
    if not options.scan:
        stage("making a sample", sample_limb.write_scan, path)

    scanned, outward = stage("reading", read_scan, path)
    if scanned is None:
        sys.exit(f"error: {path} holds no points")
    size = np.linalg.norm(np.ptp(np.percentile(scanned, [0.5, 99.5], axis=0), axis=0))
    kept = stage("cleaning", clean, scanned, size)
    points = scanned[kept]
    normals = stage("estimating normals", estimate_normals, points,
                    None if outward is None else outward[kept])
    data, values = stage("adding density", add_density, points, normals, size)
    solution = stage("fitting", fit, data, values, size)
    fine = stage("surfacing", surface, solution, points[::100], size)
    vertices, tris = stage("simplifying", simplify, *fine, solution, size)
    check = stage("checking", K.check_mesh, vertices, tris, None, 0, feedback)
    area, volume = K.mesh_area_and_volume(vertices, tris, None)
    stage("writing", write_files, folder, vertices, tris, solution)
    radii, rings = stage("slicing", measure_rings, *fine)
    np.savetxt(folder / "radii.txt", radii, fmt="%.6g", header="a row per slice, every 3 degrees")
    if importlib.util.find_spec("tovel2"):
        draw(folder, vertices, tris, rings)

    closed = bool(check["properties"] & K.MESH_CLOSED)
    print(f"\n{len(scanned):,} points, of which {len(kept):,} kept; "
          f"{len(solution['centres']):,} centres, accurate to {solution['achievedacc']:.3g}")
    print(f"{len(tris):,} triangles (from {len(fine[1]):,}) in {check['numparts']} part(s), "
          f"{'closed' if closed else 'NOT closed'}; area {area:,.6g}, volume {volume:,.7g}")
    if not options.scan:
        check_sample(closed, volume, rings)
    print(f"The results are in {folder}/")


if __name__ == "__main__":
    try:
        main()
    except (K.Error, OSError) as error:
        sys.exit(f"error: {error}")
