"""The steps in order, from a scan to a checked mesh, with a finer try after a check that fails."""

import dataclasses
import time

import numpy as np

from .reading import ScanError
from .choices import Options, Result
from .cleaning import kept_points, picked, scan_size
from .measuring import CLOSE_FIT, measure
from .orienting import orient
from .fitting import LESS, add_density, fit, fit_once
from .meshing import OPEN_SHARE, mesh
from .checking import FAR_POINTS, MATCH, check
from .frame import frame_of, framed_options, in_frame, solution_in_units


class Steps:
    """Runs each step, through `run(name, step, *arguments)` if given, and times it."""

    def __init__(self, run=None):
        self.run, self.timings = run, {}

    def __call__(self, name, function, *arguments):
        start = time.perf_counter()
        result = self.run(name, function, *arguments) if self.run else function(*arguments)
        self.timings[name] = time.perf_counter() - start
        return result


RETRIES = 1  # finer tries after a check that fails


def run_steps(scan, options, step, strays=None):
    """Runs the steps from a cleaned scan to a checked mesh: measure, orient, fit, mesh, check.
    The check holds the mesh against the `strays` that the cleaning dropped as well."""
    choices = step("measure", measure, scan, None, options)
    normals = step("orient", orient, scan, choices, options)
    choices.nearest = None  # given back before the fit
    if choices.flat and across_the_plane(scan.points, normals):
        raise ScanError("the points lie along curves, not over a surface, so no surface can be "
                        "made from them: they lie in a plane, and their normals in it too")
    solution = step("fit", fit, scan.points, normals, choices)
    made = step("mesh", mesh, solution, scan.points, choices, options)
    report = step("check", check, made.vertices, made.triangles, scan.points, choices, options,
                  strays)
    for _ in range(RETRIES):
        if report["ok"] or not report["mendable"] or not finer(choices, report):
            break
        if choices.smoothing_chosen and choices.smoothing > 0:
            solution = step("fit", fit_again, scan.points, normals, choices)
        made = step("mesh", mesh, solution, scan.points, choices, options)
        report = step("check", check, made.vertices, made.triangles, scan.points, choices,
                      options, strays)
    return Result(made.vertices, made.triangles, solution, made.closed, step.timings, report,
                  choices.reasons, scan.points, made.fine)


def reconstruct(scan, options=None, run=None):
    """Runs the steps from a scan to a checked mesh: clean, measure, orient, fit, mesh, check.

    The steps run on the scan moved and scaled to about one unit across (`Frame`), so that every
    length is relative to its size; the mesh, the fit, the points and the check's lengths come
    back in the scan's units, and `frame` says where the steps ran.
    `run(name, step, *arguments)`, if given, runs each step, to show its progress."""
    options = options or Options()
    if not np.isfinite(scan.points).all():
        raise ScanError("the scan holds coordinates that are not finite")
    outward = scan.outward
    if outward is not None:  # only its direction counts: to about 1, as the points
        longest = np.abs(outward).max(axis=1, keepdims=True)
        outward = np.divide(outward, longest, out=np.zeros_like(outward), where=longest > 0)
        scan = dataclasses.replace(scan, outward=outward)
    # Cleaned in a first frame, round all but the outermost points; the steps then run in the
    # frame of the points that the cleaning kept, which strays do not move.
    step = Steps(run)
    kept, strays = step("clean", kept_points, in_frame(scan, frame_of(scan.points)))
    dropped = scan.points[strays]
    scan = picked(scan, kept)
    frame = frame_of(scan.points)
    framed = in_frame(scan, frame)
    size = scan_size(framed.points)
    result = run_steps(framed, framed_options(options, size, frame.unit), step,
                       frame.inward(dropped))
    vertices = frame.outward(result.vertices)
    if not np.isfinite(vertices).all():
        raise ScanError("the surface reaches beyond the largest number in double precision, "
                        f"{np.finfo(float).max:.3g}")
    report = result.report | {name: result.report[name] * frame.unit
                              for name in ("mean", "median", "p95", "far", "expected",
                                           "strays_median", "chords")}
    return dataclasses.replace(
        result, vertices=vertices, solution=solution_in_units(result.solution, frame),
        report=report, points=frame.outward(result.points),
        fine=(frame.outward(result.fine[0]), result.fine[1]), frame=frame)


def across_the_plane(points, normals):
    """Whether most normals of points that lie in a plane lie nearer that plane than its normal:
    the surface that they give crosses the plane along curves, and no fit can tell which way it
    runs off it."""
    offsets = points - points.mean(axis=0)
    across = np.linalg.eigh(offsets.T @ offsets)[1][:, 0]
    return bool(np.median(np.abs(normals @ across)) < np.sqrt(0.5))


FINEST = 0.5  # spacings: the shortest edges that a retry goes to


def finer(choices, report):
    """Makes the choices that were not asked for finer, after a check that failed: less
    smoothing, shorter edges and a closer simplification. Whether any could be, and could mend
    what the check found."""
    smoothing, resolution, tolerance = choices.smoothing, choices.resolution, choices.tolerance
    changed = []
    if choices.smoothing_chosen and smoothing > 0:
        smoothing /= LESS
        changed.append(f"smoothing {smoothing * choices.unit:.4g}")
    if choices.resolution_chosen and resolution > FINEST * choices.spacing:
        resolution = max(resolution / 2, FINEST * choices.spacing)
        changed.append(f"resolution {resolution * choices.unit:.4g}")
    if tolerance > CLOSE_FIT * choices.spacing / 2:
        tolerance /= 2
        changed.append(f"simplifying to within {tolerance * choices.unit:.4g}")
    if not changed:
        return False
    least, allowed = mended(report, choices, resolution, tolerance)
    if smoothing == choices.smoothing and least > allowed:
        choices.reasons.append(
            f"again      not: finer edges would still leave the points at least "
            f"{least * choices.unit:.3g} from the mesh on average, where "
            f"{allowed * choices.unit:.3g} is allowed: only {report['chords'] * choices.unit:.3g} "
            "of that mean lies within half an edge of it, which finer edges shrink")
        return False
    choices.smoothing, choices.resolution, choices.tolerance = smoothing, resolution, tolerance
    choices.reasons.append(f"again      as {report['why']}: " + ", ".join(changed))
    return True


def mended(report, choices, resolution, tolerance):
    """The least mean distance of the points from a mesh of the same fit at these edges and this
    tolerance, after a check that only that mean failed, and the most that the check allows; 0
    where the check found more than the mean.

    A point's distance from the mesh of a fit through it is what the edges' chords cut, which
    goes with their length squared on a smooth surface (and with their length across a sharp
    edge of it), and what the simplifier leaves, which goes with its tolerance. A chord cuts no
    deeper than half its length: beyond that, a point lies off the mesh where the mesh has
    missed a part of the surface, and stays there. The new mean is then at least the old one
    less the share of that part within half an edge (`chord_part`) that shrinks."""
    allowed = MATCH * max(choices.noise, choices.accuracy, tolerance)
    if report["far_points"] > FAR_POINTS or report["far_share"] > OPEN_SHARE:
        return 0.0, allowed
    shrink = min((resolution / choices.resolution) ** 2, tolerance / choices.tolerance)
    return report["mean"] - (1 - shrink) * report["chords"], allowed


def fit_again(points, normals, choices):
    """The fit once more, at the smoothing that the choices now hold."""
    return fit_once(*add_density(points, normals, choices), choices)
