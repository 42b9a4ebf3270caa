"""From a scan to a closed, measured mesh.

Takes a PTO, PTX or OBJ file, or text with "x y z" or "x y z nx ny nz" on each line, or else makes
a sample scan of a known shape and checks the result against it.

The point spacing and the noise are measured on the scan, and every other length follows from
them: the fit's accuracy and type, how far the off-surface points lie, the mesh's edges and the
simplifier's tolerance. Each choice is printed with its reason; --accuracy and --resolution
override the two that matter most.
"""

import argparse
import dataclasses
import importlib.util
import pathlib
import sys
import time
from concurrent.futures import ThreadPoolExecutor, wait

import Korvane as K
import numpy as np

import sample_limb
from radial_slices import measure_rings

# Neighbourhoods for the normals, in point spacings: the smallest that gives most points a plane.
NORMAL_RADII = (3, 6, 12, 24, 48)
NORMAL_SHARE = 0.9
FLATNESS = 2.0
PIECE_GAP = 5  # spacings between pieces of the scan, at the least
SIDED_SAMPLE = 20_000  # points to search for the nearest with a side
MAD_TO_SIGMA = 1 / 0.6745  # the median of |N(0, s)| is 0.6745 s

# Noise below this fraction of the size is rounding and curvature, not noise.
QUIET = 1 / 1000
# A noisy scan is smoothed (the fit misses each value by SMOOTHING * noise times its coefficient),
# and solved to half the noise; a quiet one is reduced to a few centres, to three times its noise.
SMOOTHING = 250
NOISY_ACCURACY = 0.5
QUIET_ACCURACY = 3
LEAST_ACCURACY = 1 / 20000  # of the size
NORMAL_LENGTH = 4  # noise levels beyond the surface, and at least two spacings
EDGE = 2.5  # spacings per edge of the mesh

feedback = K.Feedback(K.LEVEL_WARNING, lambda level, text: level > 0 and print("  warning:", text))


class ScanError(Exception):
    """A scan that cannot be used, with the reason in one line."""


@dataclasses.dataclass
class Options:
    """The choices that the command line can make; None or "auto" leaves them to the data."""
    accuracy: float | None = None
    resolution: float | None = None
    normals: str = "auto"  # or "keep", "orient", "estimate"
    smoothing: str | float = "auto"  # or "none", or a length
    open: bool | None = None  # None: decided from the data


@dataclasses.dataclass
class Scan:
    points: np.ndarray
    outward: np.ndarray | None = None  # towards the scanner, if the file tells
    normals: np.ndarray | None = None  # as the file gives them, maybe not oriented


@dataclasses.dataclass
class Choices:
    size: float
    spacing: float
    noise: float
    normal_radius: float
    normals: np.ndarray  # from neighbourhoods of that radius; zero where none was flat
    noisy: bool
    accuracy: float
    smoothing: float
    normal_length: float
    resolution: float
    tolerance: float
    reasons: list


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


def numbers_per_line(file):
    for line in file:
        if (words := line.split()) and not words[0].startswith(b"#"):
            return len(words)
    return 0


def read_file(path):
    suffix = path.suffix.lower()
    with open(path, "rb") as file:
        if suffix in (".pto", ".ptx"):
            reader = K.import_pto if suffix == ".pto" else K.import_ptx
            origins, sizes, points = reader(file, feedback)[:3]
            return Scan(points, np.repeat(origins, sizes, axis=0) - points, None)
        if suffix == ".obj":
            points, normals = K.import_obj(file, feedback)[:2]
            return Scan(points, None, normals)
        with_normals = numbers_per_line(file) >= 6
        file.seek(0)
        _, points, _, _, normals, _ = K.import_txt(
            file, "%x %y %z %dx %dy %dz" if with_normals else "%x %y %z", "#", feedback)
        return Scan(points, None, normals)


def read(path):
    """The scan in the file, or a ScanError that says why there is none."""
    path = pathlib.Path(path)
    try:
        scan = read_file(path)
    except (K.Error, OSError, ValueError, UnicodeError, MemoryError) as error:
        raise ScanError(f"cannot read {path}: {error}") from None
    if scan.points is None or len(scan.points) < 20:
        raise ScanError(f"{path} holds {0 if scan.points is None else len(scan.points)} points, "
                        "too few for a surface")
    if not np.isfinite(scan.points).all():
        raise ScanError(f"{path} holds coordinates that are not finite")
    return scan


def dedupe_and_despeckle(points, size):
    """The indices of the points that are neither repeats nor strays, and their mean spacing."""
    kept = np.arange(len(points))
    if (keep := K.unique3(points, size * 1e-6, 0, feedback)) is not None:
        kept = kept[keep != 0]
    keep, spacing, _ = K.remove_outliers(points[kept], 6, 6.0, feedback)
    if keep is not None:
        kept = kept[keep != 0]
    return kept, spacing


def scan_size(points):
    """The diagonal of the box round all but the outermost points."""
    return float(np.linalg.norm(np.ptp(np.percentile(points, [0.5, 99.5], axis=0), axis=0)))


def clean(scan):
    """The scan without repeated points and strays, and the mean spacing of what is left."""
    kept, spacing = dedupe_and_despeckle(scan.points, scan_size(scan.points))
    return Scan(scan.points[kept], None if scan.outward is None else scan.outward[kept],
                None if scan.normals is None else scan.normals[kept]), spacing
def plane_spread(points, outward, spacing):
    """The smallest neighbourhood in which most points lie on a plane, and their spread about it.

    Noise widens a neighbourhood's spread and makes small ones round, so the radius grows until
    most points have a plane. Curvature adds a little to the spread, about radius² / 7 for a unit
    of curvature.
    """
    best = None
    for factor in NORMAL_RADII:
        radius = factor * spacing
        normals, distances = K.normals_from_signs(points, outward, radius, FLATNESS, 1, -1,
                                                  feedback)
        found = distances >= 0
        if best is None or found.mean() > best[3].mean():
            best = radius, normals, distances, found
        if found.mean() >= NORMAL_SHARE:
            break
    radius, normals, distances, found = best
    if not found.any():
        raise ScanError("no part of the scan is flat enough for a normal")
    return radius, normals, MAD_TO_SIGMA * float(np.median(distances[found]))


def choose(points, outward, spacing, size, options):
    """Sets every length from the spacing and the noise, and says why."""
    radius, normals, noise = plane_spread(points, outward, spacing)
    noisy = noise > QUIET * size
    reasons = [f"spacing    {spacing:.4g}: the mean distance to the nearest point",
               f"noise      {noise:.4g}: the spread about the local planes, within {radius:.3g} "
               f"({radius / spacing:.0f} spacings)"]
    if noisy:
        accuracy = NOISY_ACCURACY * noise
        smoothing = SMOOTHING * noise
        reasons.append(f"fit        smoothed, {smoothing:.3g} = {SMOOTHING} x noise: the noise is "
                       f"{noise / size:.2%} of the size, and an error-bar or reduced fit would "
                       "follow it")
        why_accuracy = f"{NOISY_ACCURACY} x noise, as the smoothing does the rest"
    else:
        accuracy = max(QUIET_ACCURACY * noise, LEAST_ACCURACY * size)
        smoothing = 0.0
        reasons.append(f"fit        reduced to few centres: the noise is {noise / size:.3%} of the "
                       "size, which the fit can follow")
        why_accuracy = f"{QUIET_ACCURACY} x noise, above it"
    if options.accuracy:
        accuracy, why_accuracy = options.accuracy, "as asked (--accuracy)"
    reasons.append(f"accuracy   {accuracy:.4g}: {why_accuracy}")

    normal_length = min(max(NORMAL_LENGTH * noise, 2 * spacing), size / 10)
    reasons.append(f"offsets    {normal_length:.4g}: for the off-surface points, beyond the "
                   f"noise band ({NORMAL_LENGTH} x noise) and two spacings")
    resolution, why = EDGE * spacing, f"{EDGE} spacings"
    if options.resolution:
        resolution, why = options.resolution, "as asked (--resolution)"
    reasons.append(f"resolution {resolution:.4g}: {why}")
    tolerance = accuracy / 2
    reasons.append(f"simplify   to within {tolerance:.4g}: half the accuracy")
    return Choices(size, spacing, noise, radius, normals, noisy, accuracy, smoothing, normal_length,
                   resolution, tolerance, reasons)


def measure(scan, spacing, options=None):
    """Every length that the later steps need, from the spacing and the noise, with the reasons."""
    options = options or Options()
    size = scan_size(scan.points)
    outward = scan.outward if scan.outward is not None else rough_outward(scan.points, spacing)
    return choose(scan.points, outward, spacing, size, options)


def nearest(points, among):
    """The index in `among` of the point nearest to each of `points`, by brute force in blocks."""
    block = max(1, 2**22 // len(among))
    lengths = (among**2).sum(axis=1)
    found = [np.argmin(lengths - 2 * part @ among.T, axis=1)
             for part in np.array_split(points, -(-len(points) // block))]
    return np.concatenate(found)


def with_sides_everywhere(points, normals):
    """Gives each point without a normal that of a near neighbour with one.

    The neighbour is the nearest of at most SIDED_SAMPLE points, which bounds the work, and is
    still within a few spacings.
    """
    if (rest := ~normals.any(axis=1)).any() and not rest.all():
        sided = np.flatnonzero(~rest)
        sided = sided[:: -(-len(sided) // SIDED_SAMPLE)]
        normals[rest] = normals[sided[nearest(points[rest], points[sided])]]
    return normals


def rough_outward(points, spacing):
    """Normals turned outward, from the smallest neighbourhoods that are flat.

    Each call spreads its choice of side over one connected patch. Points that it leaves near the
    patch take their side from it; those far from it are other pieces, which get a call of their
    own, since their nearest neighbours on this one may well face the other way.
    """
    normals = np.zeros_like(points)
    rest = np.arange(len(points))
    for _ in range(20):
        if len(rest) < 20:
            break
        try:
            normals[rest] = K.normals_from_points(points[rest], None, 0, FLATNESS, 0, 0, feedback)
        except K.Error:  # none of the rest is outermost and flat
            break
        sided = normals.any(axis=1)
        if sided.all() or not sided[rest].any():  # done, or no further
            break
        near = K.trim3(points[~sided], points[sided], PIECE_GAP * spacing, feedback)
        rest = np.flatnonzero(~sided)[[] if near is None else near == 0]
    return with_sides_everywhere(points, normals)


def orient(scan, choices, options=None):
    """A unit normal for every point, turned outward.

    Those of the measured neighbourhoods are wide enough to average the noise.
    """
    points, given = scan.points, scan.normals
    normals = with_sides_everywhere(points, choices.normals.copy())
    if given is not None and len(given) == len(points):
        # Normals in the file are better than ours, but may not be turned outward.
        lengths = np.linalg.norm(given, axis=1)
        usable = lengths > 0
        turned = np.where((np.einsum("ij,ij->i", given, normals) < 0)[:, None], -given, given)
        normals[usable] = turned[usable] / lengths[usable, None]
    return normals


def add_density(points, normals, choices):
    """Adds points off the surface, and gives all their signed distance from it."""
    longest = choices.normal_length
    return K.density_from_normals(points, normals, longest / 10, longest, 0, 0, 0.5, 20, 0, 0.1,
                                  feedback)[:2]


def fit(points, normals, choices):
    """The function whose zero level runs through the points, outside positive."""
    data, values = add_density(points, normals, choices)
    attributes = dict(fittype=K.FIT_DIRECT if choices.noisy else K.FIT_REDUCE,
                      basicfunc=K.BIHARMONIC, basicfuncparam=(0, 0), degree=1,
                      rho=choices.smoothing, initial=0, reductionthresh=0.5, confidence=1,
                      allowredundant=1, fitaccfactor=0.1)
    return K.fit3(None, data, values, None, choices.accuracy, 2000, 1, attributes, feedback)


def surface(solution, seeds, choices):
    size = choices.size
    points, _, tris, _ = K.isosurf(
        solution, evalws=None, resolution=choices.resolution, threshold=0, normals=0, invert=0,
        cap=K.ISOSURF_CLOSE_PLUS, mesh=K.ISOSURF_OPTIMAL, face=K.ISOSURF_TRI_ONLY,
        accuracy=choices.accuracy / 10, smooth=0, min=solution["datamin"] - size / 20,
        max=solution["datamax"] + size / 20, fit=K.ISOSURF_FIT_NONE, orient=None, transformbbox=0,
        seedlimit=0, seeds=seeds, feedback=feedback)
    return points, tris


def simplify(points, tris, solution, choices):
    points, _, tris, _, _ = K.simplify(points, tris, None, solution, None, choices.tolerance, 0, 10,
                                       0, 0, 0, choices.accuracy / 10, 0, feedback)
    return points, tris


@dataclasses.dataclass
class Mesh:
    vertices: np.ndarray
    triangles: np.ndarray
    closed: bool  # the choice between a closed surface and an open one
    fine: tuple  # the mesh as it was before simplifying


def mesh(solution, points, choices, options=None):
    """The zero level of the fit as a simplified triangle mesh."""
    seeds = points[:: max(1, len(points) // 1000)]
    fine = surface(solution, seeds, choices)
    vertices, triangles = simplify(*fine, solution, choices)
    return Mesh(vertices, triangles, True, fine)


def check(vertices, triangles, points, choices):
    """How well the mesh matches the points it came from."""
    found = K.check_mesh(vertices, triangles, None, 0, feedback)
    return dict(ok=True, parts=found["numparts"],
                closed=bool(found["properties"] & K.MESH_CLOSED))


@dataclasses.dataclass
class Result:
    vertices: np.ndarray
    triangles: np.ndarray
    solution: dict
    closed: bool
    timings: dict
    report: dict
    reasons: list
    points: np.ndarray  # those kept by the cleaning
    fine: tuple  # the mesh before simplifying


def timed(name, function, *arguments):
    start = time.perf_counter()
    result = function(*arguments)
    print(f"{name:<22}{time.perf_counter() - start:6.2f} s", flush=True)
    return result


def reconstruct(scan, options=None, run=None):
    """Runs the steps from a scan to a checked mesh; `run(name, step, *arguments)` runs each."""
    options = options or Options()
    timings = {}

    def step(name, function, *arguments):
        start = time.perf_counter()
        result = (run or (lambda _, f, *a: f(*a)))(name, function, *arguments)
        timings[name] = time.perf_counter() - start
        return result

    scan, spacing = step("clean", clean, scan)
    choices = step("measure", measure, scan, spacing, options)
    normals = step("orient", orient, scan, choices, options)
    solution = step("fit", fit, scan.points, normals, choices)
    made = step("mesh", mesh, solution, scan.points, choices, options)
    report = step("check", check, made.vertices, made.triangles, scan.points, choices)
    return Result(made.vertices, made.triangles, solution, made.closed, timings, report,
                  choices.reasons, scan.points, made.fine)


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


def largest_part(points, tris):
    """The part of the mesh with the most faces: rings about one axis measure one piece."""
    parts = K.extract_mesh_parts(points, None, tris, None, K.NON_MANIFOLD_JOIN, None, None, feedback)
    part = max(parts, key=lambda part: len(part[2]) if part[2] is not None else 0)
    return part[0], part[2]


def draw(folder, points, tris, rings):
    from gi.repository import GLib
    from picture import save_picture

    start = time.perf_counter()
    try:
        save_picture(folder / "surface.png", points, tris, rings)  # the viewer stays on one thread
    except GLib.Error as error:  # no display, or none that draws off screen
        print(f"  no picture: {error.message}")
        return
    print(f"{'drawing':<22}{time.perf_counter() - start:6.2f} s")


def check_sample(closed, volume, rings):
    volume_error = abs(volume / sample_limb.volume() - 1)
    radius_error = np.abs(sample_limb.radial_errors(rings)).max()
    print(f"against the true shape: volume off by {volume_error:.2%}, "
          f"radii by at most {radius_error:.2%}")
    if not (closed and volume_error < 0.01 and radius_error < 0.01):
        sys.exit("The surface does not match the sample's shape.")


def positive(text):
    if not (value := float(text)) > 0:
        raise argparse.ArgumentTypeError(f"{text} is not a positive length")
    return value


def parse_options():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scan", nargs="?", type=pathlib.Path,
                        help="the scan; without one, a sample is made and checked")
    parser.add_argument("--output", type=pathlib.Path, default="build/demo", metavar="FOLDER",
                        help="where the results go (default: %(default)s)")
    parser.add_argument("--accuracy", type=positive, metavar="LENGTH",
                        help="the fit's accuracy, in the scan's units, in place of the one "
                             "chosen from the noise")
    parser.add_argument("--resolution", type=positive, metavar="LENGTH",
                        help="the length of the mesh's edges, in place of the one chosen from "
                             "the spacing")
    return parser.parse_args()


def main():
    arguments = parse_options()
    options = Options(arguments.accuracy, arguments.resolution)
    folder = arguments.output
    folder.mkdir(parents=True, exist_ok=True)
    path = arguments.scan or folder / "sample.pto"
    if not arguments.scan:
        stage("making a sample", sample_limb.write_scan, path)

    scan = stage("reading", read, path)
    result = reconstruct(scan, options, run=lambda name, *rest: stage(STEP_NAMES[name], *rest))
    print(*(f"  {reason}" for reason in result.reasons), sep="\n")
    vertices, tris, solution = result.vertices, result.triangles, result.solution
    area, volume = K.mesh_area_and_volume(vertices, tris, None)
    stage("writing", write_files, folder, vertices, tris, solution)
    radii, rings = stage("slicing", measure_rings, *largest_part(*result.fine))
    np.savetxt(folder / "radii.txt", radii, fmt="%.6g", header="a row per slice, every 3 degrees")
    if importlib.util.find_spec("tovel2"):
        draw(folder, vertices, tris, rings)

    closed = result.report["closed"]
    print(f"\n{len(scan.points):,} points, of which {len(result.points):,} kept; "
          f"{len(solution['centres']):,} centres, accurate to {solution['achievedacc']:.3g}")
    print(f"{len(tris):,} triangles (from {len(result.fine[1]):,}) in "
          f"{result.report['parts']} part(s), {'closed' if closed else 'NOT closed'}; "
          f"area {area:,.6g}, volume {volume:,.7g}")
    if not arguments.scan:
        check_sample(closed, volume, rings)
    print(f"The results are in {folder}/")


STEP_NAMES = dict(clean="cleaning", measure="measuring", orient="orienting normals",
                  fit="fitting", mesh="meshing", check="checking")


if __name__ == "__main__":
    try:
        main()
    except ScanError as error:
        sys.exit(f"error: {error}")
    except (K.Error, OSError, MemoryError) as error:
        sys.exit(f"error: {error}")
