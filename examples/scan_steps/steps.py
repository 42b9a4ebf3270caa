"""The steps in order, from a scan to a checked mesh, with a finer try after a check that fails."""

import dataclasses
import time

import Korvane as K
import numpy as np

from .reading import LEAST_POINTS, ScanError, feedback
from .choices import Options, Result
from .cleaning import SHEET, kept_points, nearest_points, picked, sample, scan_size
from .measuring import CLOSE_FIT, EDGES, chord_edges, far_reach, measure
from .orienting import orient
from .fitting import LESS, add_density, evaluator, fit, fit_once
from .meshing import OPEN_SHARE, mesh, onto_zero_level
from .checking import (CHECK_SAMPLE, FAR_POINTS, MATCH, check, chord_part,
                       distances_to_mesh, expected_distance, sampled_distances)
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


def run_steps(scan, options, step, strays=None, near=None):
    """Runs the steps from a cleaned scan to a checked mesh: measure, orient, fit, mesh, check,
    and one finer try after a check that fails (and one at halved edges, see `finer`).
    The check holds the mesh against the `strays` that the cleaning dropped as well; `near`: the
    points' neighbours, if the cleaning found them (see `measure`)."""
    choices = step("measure", measure, scan, None, options, near)
    normals = step("orient", orient, scan, choices, options)
    choices.nearest = None  # given back before the fit
    if choices.flat and across_the_plane(scan.points, normals):
        raise ScanError("the points lie along curves, not over a surface, so no surface can be "
                        "made from them: they lie in a plane, and their normals in it too")
    solution = step("fit", fit, scan.points, normals, choices)
    points, strays = taken_back(solution, scan.points, strays, choices)
    made = step("mesh", mesh, solution, points, choices, options,
                foresight(solution, points, choices))
    report = step("check", check, made.vertices, made.triangles, points, choices, options,
                  strays)
    tried, halved = ((False, None) if report["ok"] or not report["mendable"] else
                     finer(choices, report, made.fine, points))
    if tried:
        if choices.smoothing_chosen and choices.smoothing > 0:
            solution = step("fit", fit_again, scan.points, normals, choices)
        made = step("mesh", mesh, solution, points, choices, options)
        report = step("check", check, made.vertices, made.triangles, points, choices,
                      options, strays)
        if halved and not report["ok"] and report["mendable"]:
            # Edges chosen coarser than halved ones failed: the halved ones that would have
            # been tried are tried after all.
            changes = halved[0] != choices.resolution, halved[1] != choices.tolerance
            choices.resolution, choices.tolerance = halved
            choices.reasons.append(f"again      as {report['why']}: halved after all, " +
                                   edges_text(choices, *changes))
            made = step("mesh", mesh, solution, points, choices, options)
            report = step("check", check, made.vertices, made.triangles, points, choices,
                          options, strays)
    return Result(made.vertices, made.triangles, solution, made.closed, step.timings, report,
                  choices.reasons, points, made.fine)


def taken_back(solution, points, strays, choices):
    """The points that the mesh is to hold, and the strays left: those of the `strays` that the
    fit of the other points foresees are taken back, as points of a sparse part of the surface.

    A stray is judged against the density round it, before any fit: a lone point of a sparsely
    scanned part has its neighbours far, as one off the surface has. The fit, which never saw it,
    tells them apart: within the box of the points, a point of the surface lies on its zero level
    to within a small share (SHEET, the share below which a neighbourhood lies along a surface)
    of its distance from the nearest point, where a stray off the surface lies about that distance
    from it."""
    if strays is None or len(strays) == 0:
        return points, strays
    low, high = np.asarray(solution["datamin"]), np.asarray(solution["datamax"])
    inside = np.flatnonzero((strays >= low).all(axis=1) & (strays <= high).all(axis=1))
    if len(inside) == 0:
        return points, strays
    values, gradients = K.pointeval3(solution, evaluator(choices, solution), strays[inside],
                                     choices.accuracy / 10, 0, 1, feedback)
    slopes = np.linalg.norm(gradients, axis=1)
    apart = choices.tree.query(strays[inside])[0]
    with np.errstate(divide="ignore", invalid="ignore"):
        on = np.abs(values) <= SHEET * apart * slopes
    if not on.any():
        return points, strays
    back = np.zeros(len(strays), bool)
    back[inside[on]] = True
    points = np.concatenate([points, strays[back]])
    near = nearest_points(points)
    choices.tree, choices.reach = near.tree, far_reach(near, choices.spacing, choices.noise,
                                                      choices.size)
    choices.far = float(choices.reach.max())
    choices.reasons.append(
        f"strays     {back.sum():,} of the {len(strays):,} points dropped as strays taken back: "
        f"they lie on the fit of the others, which never saw them, within {SHEET} times their "
        "distance from the nearest point, as the points of a sparsely scanned part do")
    return points, strays[~back]


def checked(scan):
    """The scan with its points, and any normals and directions towards the scanner, as arrays
    of numbers, one row of three for each point; or a ScanError that says what is amiss."""
    def array(values, name):
        try:
            values = np.asarray(values, dtype=float)
        except (TypeError, ValueError):
            raise ScanError(f"the scan's {name} are not numbers") from None
        if values.ndim != 2 or values.shape[1] != 3:
            raise ScanError(f"the scan's {name} are not rows of three coordinates (their shape "
                            f"is {values.shape})")
        return values
    points = array(scan.points, "points")
    if len(points) < LEAST_POINTS:
        raise ScanError(f"the scan holds {len(points):,} points, too few for a surface")
    if not np.isfinite(points).all():
        raise ScanError("the scan holds coordinates that are not finite")
    given = {}
    for field, name in (("normals", "normals"), ("outward", "directions towards the scanner")):
        if (values := getattr(scan, field)) is not None:
            values = array(values, name)
            if len(values) != len(points):
                raise ScanError(f"the scan has {len(values):,} {name} for its {len(points):,} "
                                "points")
            given[field] = values
    return dataclasses.replace(scan, points=points, **given)


def reconstruct(scan, options=None, run=None):
    """Runs the steps from a scan to a checked mesh: clean, measure, orient, fit, mesh, check.

    The steps run on the scan moved and scaled to about one unit across (`Frame`), so that every
    length is relative to its size; the mesh, the fit, the points and the check's lengths come
    back in the scan's units, and `frame` says where the steps ran.
    `run(name, step, *arguments)`, if given, runs each step, to show its progress."""
    options = options or Options()
    scan = checked(scan)
    outward = scan.outward
    if outward is not None:  # only its direction counts: to about 1, as the points
        longest = np.abs(outward).max(axis=1, keepdims=True)
        with np.errstate(invalid="ignore"):  # an infinite one is none: it tells no side
            outward = np.divide(outward, longest, out=np.zeros_like(outward), where=longest > 0)
        scan = dataclasses.replace(scan, outward=outward)
    step = Steps(run)
    framed, frame, dropped, near = cleaned(scan, step)
    size = scan_size(framed.points)
    result = run_steps(framed, framed_options(options, size, frame.unit), step, dropped, near)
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


def cleaned(scan, step):
    """The scan cleaned (`kept_points`, run by `step`) in a first frame, round all but its
    outermost points, and seen in the frame of the points kept, which strays do not move, where
    the steps then run: the scan in that frame, the frame, the strays in it, and the kept points'
    neighbours as the cleaning found them (`handed_on`), without their tree and distances where
    the frame is another."""
    first = frame_of(scan.points)
    kept, strays, near = step("clean", kept_points, in_frame(scan, first))
    dropped = scan.points[strays]
    scan = picked(scan, kept)
    frame = frame_of(scan.points)
    if frame.unit != first.unit or (frame.centre != first.centre).any():
        near.tree = near.distances = None  # to be made and measured again in this frame
    return in_frame(scan, frame), frame, frame.inward(dropped), near


def across_the_plane(points, normals):
    """Whether most normals of points that lie in a plane lie nearer that plane than its normal:
    the surface that they give crosses the plane along curves, and no fit can tell which way it
    runs off it."""
    offsets = points - points.mean(axis=0)
    across = np.linalg.eigh(offsets.T @ offsets)[1][:, 0]
    return bool(np.median(np.abs(normals @ across)) < np.sqrt(0.5))


def finer(choices, report, fine, points):
    """Makes the choices that were not asked for finer, after a check that failed: less
    smoothing, shorter edges and a closer simplification; whether any could be, and could mend
    what the check found, and the halved edges and tolerance where those chosen are coarser
    (else None).

    Each is made as fine as halving it makes it, unless only the points' mean distance failed
    and only the mesh is made again: then the edges (and the tolerance) are as long as the mean
    that they leave is foreseen to be well within what the check allows (`enough`)."""
    smoothing, resolution, tolerance = choices.smoothing, choices.resolution, choices.tolerance
    if choices.smoothing_chosen and smoothing > 0:
        smoothing /= LESS
    if choices.resolution_chosen and resolution > EDGES[0] * choices.spacing:
        resolution = max(resolution / 2, EDGES[0] * choices.spacing)
    if tolerance > CLOSE_FIT * choices.spacing / 2:
        tolerance /= 2
    if (smoothing, resolution, tolerance) == (choices.smoothing, choices.resolution,
                                              choices.tolerance):
        return False, None
    least, allowed = mended(report, choices, resolution, tolerance)
    if smoothing == choices.smoothing and least > allowed:
        choices.reasons.append(
            f"again      not: finer edges would still leave the points at least "
            f"{least * choices.unit:.3g} from the mesh on average, where "
            f"{allowed * choices.unit:.3g} is allowed: only {report['chords'] * choices.unit:.3g} "
            "of that mean lies within half an edge of it, which finer edges shrink")
        return False, None
    halved, foreseen = (resolution, tolerance), ""
    if smoothing == choices.smoothing and report["mean_only"] and resolution < choices.resolution:
        resolution, tolerance, mean = enough(report, choices, fine, points, *halved)
        if (resolution, tolerance) != halved:
            foreseen = (f" (for a mean of about {mean * choices.unit:.3g}; halving gives "
                        f"{halved[0] * choices.unit:.4g})")
    changed = [f"smoothing {smoothing * choices.unit:.4g}"] * (smoothing != choices.smoothing)
    changes = resolution != choices.resolution, tolerance != choices.tolerance
    choices.smoothing, choices.resolution, choices.tolerance = smoothing, resolution, tolerance
    changed.append(edges_text(choices, *changes) + foreseen)
    choices.reasons.append(f"again      as {report['why']}: " + ", ".join(filter(None, changed)))
    return True, (halved if (resolution, tolerance) != halved else None)


def foresight(solution, points, choices):
    """What the mesh step is shown its mesh with before simplifying it (see `meshing.mesh`), or
    None where the edges may not change: the check's own foresight, applied before the work
    that a failed check would throw away.

    The simplifier keeps the faces within its tolerance of the fit: where the points lie farther
    from the mesh before it is simplified, its vertices moved onto the fit's zero level, than the
    check allows, they lie about as far after it (on a mechanical part's sharp edges, 0.92 times
    as far). There the edges are foreseen at once, as after a check that failed only on that
    mean (`enough`, the simplifier's part nothing), and the mesh is made again at those before
    anything is simplified; elsewhere, or where no finer edges could mend the mean (`mended`),
    the check says, as it would have. Only edges longer than the chord rule asks
    (`measuring.choose_resolution`), as the shortest that keep a dense scan's mesh small may be,
    are measured: shorter ones cut no deeper than the tolerance into the surface where it curves
    most."""
    if not choices.resolution_chosen or (choices.smoothing_chosen and choices.smoothing > 0):
        return None  # a smoothed fit's retry lowers the smoothing, which no edges foresee
    if choices.resolution <= chord_edges(choices.tolerance, choices.curvature):
        return None  # its chords cut no deeper than the tolerance where the surface curves most

    def measured(vertices, triangles):
        distances = sampled_distances(points, vertices, triangles, choices)[1]
        return float(distances.mean()), chord_part(distances, choices)

    def foresee(vertices, triangles):
        halved = max(choices.resolution / 2, EDGES[0] * choices.spacing)
        if not halved < choices.resolution:
            return None
        # Its vertices are moved onto the zero level only where the points lie too far from it
        # as it was made: the move brings the mesh nearer them.
        allowed = expected_distance(choices)
        if not measured(vertices, triangles)[0] > allowed:
            return None
        vertices = onto_zero_level(vertices, solution, choices)
        mean, chords = measured(vertices, triangles)
        report = dict(mean=mean, chords=chords, far_points=0.0, far_share=0.0)
        if not mean > allowed or mended(report, choices, halved, choices.tolerance)[0] > allowed:
            return None
        resolution, _, foreseen = longest_edges(report, choices, halved, choices.tolerance, 0.0)
        if not resolution < choices.resolution:
            return None
        made, choices.resolution = choices.resolution, resolution
        unit = choices.unit
        return (f"resolution {resolution * unit:.4g}: {resolution / choices.spacing:.2g} spacings, "
                f"as the mesh at {made / choices.spacing:.2g} left the points "
                f"{mean * unit:.3g} from it on average before it was simplified, where the check "
                f"allows {allowed * unit:.3g}: " +
                (f"edges foreseen to leave about {foreseen * unit:.3g} (halving gives "
                 f"{halved * unit:.4g})" if np.isfinite(foreseen) else
                 "halved, as no longer edges are foreseen to leave it within that"))
    return foresee


def edges_text(choices, resolution, tolerance):
    """The edges and the tolerance that the choices now hold, where asked for."""
    changed = []
    if resolution:
        changed.append(f"resolution {choices.resolution * choices.unit:.4g} "
                       f"({choices.resolution / choices.spacing:.2g} spacings)")
    if tolerance:
        changed.append(f"simplifying to within {choices.tolerance * choices.unit:.4g}")
    return ", ".join(changed)


MARGIN = 0.8  # of what the check allows: the mean that a retry's edges are chosen to leave
NOISE_MEAN = np.sqrt(2 / np.pi)  # the mean distance of normal noise from its surface, in noise


def enough(report, choices, fine, points, halved, halved_tolerance):
    """The longest edges, and the tolerance, that leave the points' mean distance from the mesh
    foreseen within MARGIN of what the check allows, after a check that only that mean failed:
    never shorter than `halved` nor closer than `halved_tolerance`; and the mean foreseen.

    Of the mean, the part within half an edge of the mesh (`chord_part`) is what its edges' chords
    cut, which goes with their length squared on a smooth surface and with their length across a
    sharp edge, and what the simplifier left, which goes with its tolerance: the same points'
    mean distance from the mesh before it was simplified tells that apart, where it is less.
    The scan checks the foresight: the mesh at these edges is checked again, and halved ones are
    tried where it fails."""
    tolerances = dict.fromkeys((choices.tolerance, halved_tolerance))
    # The edges foreseen are longest where the simplifier left nothing, unless halving its
    # tolerance could mend more than the mean's excess: where even those are halved ones, the
    # mesh before simplifying need not be measured.
    if longest_edges(report, choices, halved, halved_tolerance, 0.0)[0] <= halved and all(
            report["mean"] - aim_of(choices, tolerance) >
            (1 - tolerance / choices.tolerance) * report["chords"] for tolerance in tolerances):
        return halved, halved_tolerance, np.inf
    distances = distances_to_mesh(points[sample(len(points), CHECK_SAMPLE)], *fine)
    simplified = min(max(report["mean"] - float(distances.mean()), 0.0), report["chords"])
    return longest_edges(report, choices, halved, halved_tolerance, simplified)


def aim_of(choices, tolerance):
    """The mean distance that edges are chosen to leave at this tolerance: MARGIN of what the
    check allows."""
    return MARGIN * MATCH * max(choices.noise, choices.accuracy, tolerance)


def longest_edges(report, choices, halved, halved_tolerance, simplified):
    """The longest edges, and the tolerance, foreseen to leave the points' mean distance from the
    mesh (`report["mean"]`, of which `report["chords"]` lies within half an edge of it, see
    `chord_part`) within MARGIN of what the check allows, where `simplified` of that mean is what
    the simplifier left: never shorter than `halved` nor closer than `halved_tolerance`; and the
    mean foreseen (infinite where halved ones are all that is foreseen).

    The chords' part is foreseen to shrink only linearly with the edges' length, as across a
    sharp edge (on a smooth surface it shrinks faster), down to the noise's mean distance, which
    no edge mends."""
    mean, chords, floor = report["mean"], report["chords"], NOISE_MEAN * choices.noise
    best = halved, halved_tolerance, np.inf
    shrinking = max(chords - simplified - floor, 0.0)
    for tolerance in dict.fromkeys((choices.tolerance, halved_tolerance)):
        aim = aim_of(choices, tolerance)
        left = mean - simplified * (1 - tolerance / choices.tolerance)
        share = 1 - (left - aim) / shrinking if shrinking > 0 else 1.0
        if share <= 0 or (share >= 1 and (left > aim or tolerance == choices.tolerance)):
            continue  # no edges foreseen to do, or nothing that would change
        share = min(share, 1.0)
        if share * choices.resolution > best[0]:
            best = share * choices.resolution, tolerance, left - (1 - share) * shrinking
    return best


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
    return fit_once(*add_density(points, normals, choices)[:2], choices)
