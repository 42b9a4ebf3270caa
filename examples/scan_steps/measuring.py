"""Measuring: the noise, the size and the spacing, and every length that follows from them."""

import os
import pathlib
import resource

import numpy as np

from .reading import ScanError
from .choices import Choices, Options
from .cleaning import (NOISE_SAMPLE, SHEET, mean_spacing, nearest_points, sample, scan_size,
                       twinned)


def local_frames(neighbourhoods):
    """The centroids, and the axes of least to most spread (normal last in the columns' order)."""
    centres = neighbourhoods.mean(axis=1)
    offsets = neighbourhoods - centres[:, None]
    _, axes = np.linalg.eigh(np.einsum("nki,nkj->nij", offsets, offsets))
    return centres, axes  # axes[:, :, 0] is the normal


def quadric_spread(neighbourhoods):
    """Each neighbourhood's spread about the height field z = a x² + b xy + c y² + d x + e y + f
    that fits it best in its own frame, and the largest principal curvature of that field."""
    centres, axes = local_frames(neighbourhoods)
    local = np.einsum("nki,nij->nkj", neighbourhoods - centres[:, None], axes)
    height, x, y = local[..., 0], local[..., 1], local[..., 2]
    scale = np.sqrt((x**2 + y**2).mean(axis=1))[:, None] + 1e-300
    x, y = x / scale, y / scale
    design = np.stack([x * x, x * y, y * y, x, y, np.ones_like(x)], axis=-1)
    normal = np.einsum("nki,nkj->nij", design, design) + 1e-12 * np.eye(6)
    coefficients = np.linalg.solve(normal, np.einsum("nki,nk->ni", design, height))
    residuals = height - np.einsum("nki,ni->nk", design, coefficients)
    freedom = neighbourhoods.shape[1] - 6
    variance = (residuals**2).sum(axis=1) / freedom
    a, b, c = (coefficients[:, :3] / scale**2).T
    # The size of the Hessian's largest eigenvalue.
    curvature = np.abs(a + c) + np.sqrt((a - c) ** 2 + b**2)
    return variance, curvature, freedom


# Noise: the spread about a second-order surface fitted to each neighbourhood of a bounded sample
# (NOISE_SAMPLE points).
NEIGHBOURHOODS = (12, 40, 120)  # points in one; wider ones for noisier scans
GROWTH = 8  # how much a shape's spread about a quadric grows from one neighbourhood to twice it

WIDE_ENOUGH = 4  # a neighbourhood's radius, in noise levels, for its plane to be sure
CURVED = 0.95  # the share of neighbourhoods whose curvature the mesh's edges must follow


def measure_noise(points, tree):
    """The noise, how much the spread grows from the neighbourhood that measured it to one twice
    as large, that neighbourhood's size and radius, the curvature that the mesh must follow and
    the mean curvature, each neighbourhood's up to that; all from a bounded sample of
    neighbourhoods.

    A quadric through a neighbourhood leaves the noise and the shape that it cannot follow. The
    noise's spread is the same in a neighbourhood twice as large; the shape's grows with the cube
    of the points' count (the square of the next, third-order term's reach), so the spreads in the
    two tell them apart: v(k) = noise² + shape² (k / k₁)³ at k₁ and 2 k₁ points. Where the shape
    is creased, or detailed at the scale of the spacing, what a quadric misses grows more slowly,
    down to once the count across a crease, and what is measured as noise is partly shape: the
    growth v(2 k₁) / v(k₁), about 1 for noise, says how much may be."""
    chosen = points[sample(len(points), NOISE_SAMPLE)]
    for count in NEIGHBOURHOODS:
        count = min(count, len(points) // 2)
        distances, near = tree.query(chosen, 2 * count)
        spreads = []
        for size in (count, 2 * count):
            variance, curvature, freedom = quadric_spread(points[near[:, :size]])
            # The median of a chi-square variable over its degrees of freedom is about this.
            median_share = (1 - 2 / (9 * freedom)) ** 3
            spreads.append(np.median(variance) / median_share)
            if size == count:
                bends = curvature
        noise = float(np.sqrt(max(0.0, (GROWTH * spreads[0] - spreads[1]) / (GROWTH - 1))))
        radius = float(np.median(distances[:, count - 1]))
        if radius >= WIDE_ENOUGH * noise or 2 * count >= len(points) // 2:
            break
    growth = float(spreads[1] / spreads[0]) if spreads[0] > 0 else 1.0
    curvature = float(np.quantile(bends, CURVED))
    # The mesh's faces follow no more than that curvature, however much more a neighbourhood
    # across a sharp edge seems to curve: the mean counts each at most that much, so that a few
    # creases do not make a surface of flat faces seem to curve evenly (see WORTH_SIMPLIFYING).
    return noise, growth, count, radius, curvature, float(np.mean(np.minimum(bends, curvature)))


CURVE_NEIGHBOURHOODS = (40, 120)
CURVE = 0.3  # a neighbourhood's second spread over its first, below which it follows a curve


def along_curves(points, tree):
    """Whether the points trace curves rather than span a surface: their neighbourhoods spread
    along one direction only, across the noise, at the two widths tried."""
    chosen = points[sample(len(points), NOISE_SAMPLE)]
    thinnest = 1.0
    nearest = tree.query(chosen, min(max(CURVE_NEIGHBOURHOODS), len(points)))[1]
    for count in CURVE_NEIGHBOURHOODS:
        around = points[nearest[:, :count]]
        offsets = around - around.mean(axis=1)[:, None]
        spread = np.sqrt(np.maximum(np.linalg.eigvalsh(np.einsum("nki,nkj->nij", offsets, offsets)),
                                0))
        thinnest = min(thinnest, float(np.median(spread[:, 1] / (spread[:, 2] + 1e-300))))
    return thinnest < CURVE


# Scan lines: a line scanner's or an airborne scanner's points lie along lines side by side, far
# nearer one another along a line than across to the next, and span the surface between them;
# points on a curve, a circle or a few curves do not. The lines' points follow curves in their
# nearest neighbourhoods (SPACED + 1 points, as the spacing is measured), but a point's next line
# lies across its own: its nearest point more than WIDTHS times its line's width off the line,
# and farther across it than along. Where most points have one, within LINE_REACH neighbours, the
# scan spans a surface if neighbourhoods of SEVERAL gaps round a point spread over an area (their
# second spread over their first at least CURVE, the share below which they follow a curve) but
# lie along a surface (their third spread under SHEET times their second), and the scan holds
# SIDE_BY_SIDE lines across at least: a circle's, a helix's or two curves' nearest points across
# lie on the far side of the whole figure.
LINE_SAMPLE = 500
LINE_REACH = 400
WIDTHS = 3
SEVERAL = 3
SIDE_BY_SIDE = 6
LINE_BALLS = 100  # of the sample: the neighbourhoods of SEVERAL gaps looked at
# Lines: points to each spacing that a plane through a point's neighbours takes, at least, so
# that it reaches the next lines either way (see `Choices.plane_neighbours`).
PLANE_GAPS = 1.5


def spreads_and_axes(neighbourhoods):
    """The square roots of each neighbourhood's spreads about its centroid (least first, as in
    `local_frames`), and their axes."""
    offsets = neighbourhoods - neighbourhoods.mean(axis=1)[:, None]
    spread, axes = np.linalg.eigh(np.einsum("nki,nkj->nij", offsets, offsets))
    return np.sqrt(np.maximum(spread, 0)), axes


def line_gap(points, near):
    """The gap between the scan's lines, where its points lie along lines side by side that span
    a surface between them (see LINE_REACH); None where they do not. `near`: the points'
    `Neighbours`."""
    count = len(points)
    chosen = sample(count, LINE_SAMPLE)
    around = near.indices[chosen]
    around = np.where(around < count, around, chosen[:, None])  # a neighbour too far to be found
    spread, axes = spreads_and_axes(points[around])
    if not np.median(spread[:, 1] / (spread[:, 2] + 1e-300)) < CURVE:
        return None  # the nearest neighbourhoods already spread over a surface
    width = WIDTHS * spread[:, 1] / np.sqrt(around.shape[1])  # root mean square across
    distances, nearest = near.tree.query(points[chosen], min(LINE_REACH, count))
    offsets = points[np.minimum(nearest, count - 1)] - points[chosen][:, None]
    along = np.abs(np.einsum("nki,ni->nk", offsets, axes[:, :, 2]))
    across = np.sqrt(np.maximum(np.einsum("nki,nki->nk", offsets, offsets) - along**2, 0))
    side = (across > along) & (across > width[:, None]) & (nearest < count)
    gaps = np.where(side, distances, np.inf).min(axis=1)
    if not np.mean(np.isfinite(gaps)) > 0.5:
        return None
    gap = float(np.median(gaps))
    # The width across the lines of points spread evenly over it, from its spread.
    if extents(points)[1] * np.sqrt(12) < SIDE_BY_SIDE * gap:
        return None
    balls = near.tree.query_ball_point(points[chosen[:LINE_BALLS]], SEVERAL * gap)
    spread = np.array([spreads_and_axes(points[ball][None])[0][0] for ball in balls])
    if not (np.median(spread[:, 1] / (spread[:, 2] + 1e-300)) >= CURVE and
            np.median(spread[:, 0] / (spread[:, 1] + 1e-300)) < SHEET):
        return None
    return gap


def extents(points):
    """The spreads of the points along their principal axes, largest first."""
    chosen = points[sample(len(points), 20_000)]
    return np.linalg.svd(chosen - chosen.mean(axis=0), compute_uv=False) / np.sqrt(len(chosen))


# The least that a shape's spread grows (see GROWTH): across a crease, where what a quadric
# misses grows only with the radius. Noise's spread stays, give or take a tenth over the sample;
# where it grows as much as this, the noise that was measured may all be shape.
CREASE_GROWTH = 2

# Noise that does not grow with the neighbourhood (see CREASE_GROWTH), above this fraction of the
# size, is smoothed: a fit through the points would follow it.
SMOOTHED_NOISE = 1 / 10_000

# A noisy scan is smoothed (the fit misses each value by the smoothing times its coefficient),
# from SMOOTHING * noise down (the fit chooses from a ladder below it), and solved to half the
# noise; a quiet one is reduced to few centres, to three times its noise.
SMOOTHING = 64


def choose_smoothing(noise, size, noisy, options, growth=1.0):
    if options.smoothing == "auto":
        stays = growth < CREASE_GROWTH
        if noisy:
            return (SMOOTHING * noise,
                    f"{SMOOTHING} x noise: the noise is {noise / size:.2%} of the size" +
                    (f", and its spread grows only {growth:.2g} times from one neighbourhood to "
                     "twice it, as noise's does" if stays else ""))
        if not stays and noise > SMOOTHED_NOISE * size:
            return 0.0, (f"none: the noise is {noise / size:.3%} of the size, but its spread grows "
                         f"{growth:.2g} times from one neighbourhood to twice it, as a shape's "
                         "does, so that it may be shape")
        return 0.0, (f"none: the noise is {noise / size:.3%} of the size, which the fit can "
                     "follow")
    if options.smoothing == "none":
        return 0.0, "none, as asked (--smoothing)"
    return float(options.smoothing), "as asked (--smoothing)"


NOISY_ACCURACY = 0.5  # times the noise: the accuracy of a noisy scan's fit (see SMOOTHING)
QUIET_ACCURACY = 3  # times the noise: that of a quiet one's
CLOSE_FIT = 1 / 50  # of the spacing: the least accuracy of a quiet scan, which it interpolates


def choose_accuracy(noise, spacing, smoothing, options, growth=1.0):
    """The larger of what the noise and the spacing allow, unless one is asked for: never the
    size, which holds the gaps between separate objects too.

    A quiet fit misses the points by up to QUIET_ACCURACY times the noise; but where the spread
    about quadrics grows with the neighbourhood (`growth`, from `measure_noise`) at least as
    across a crease, the noise may be shape that the quadrics missed, and the fit follows it:
    then it misses them by no more than the noise."""
    if options.accuracy:
        return options.accuracy, "as asked (--accuracy)"
    if smoothing > 0:
        candidates = [(NOISY_ACCURACY * noise, f"{NOISY_ACCURACY} x noise, as the smoothing does "
                                               "the rest")]
    elif growth >= CREASE_GROWTH:
        candidates = [(noise, f"1 x noise, as its spread grows {growth:.2g} times from one "
                              "neighbourhood to twice it, as a shape's does, and may be shape")]
    else:
        candidates = [(QUIET_ACCURACY * noise, f"{QUIET_ACCURACY} x noise")]
    candidates += [(CLOSE_FIT * spacing, f"1/{1 / CLOSE_FIT:.0f} of the spacing, which the noise "
                                         "is below")]
    return max(candidates, key=lambda candidate: candidate[0])


def choose_tolerance(accuracy):
    """The simplifier's tolerance, which is also the depth that the mesh's edges may cut into
    curves, and why: the fit runs within its accuracy of the points, and the edges' chords and the
    simplifier each add up to half of it again, so that the points stay within about the accuracy
    of the mesh."""
    return accuracy / 2, "half the accuracy"


EDGES = (0.5, 2.5)  # the shortest and longest edges of the mesh, in spacings

# The mesher's faces at a resolution of e have their corners up to this many e from their centre
# (the root mean square, on 95% of them): at a curvature k, the centre of a face lies about
# k (CORNERS e)^2 / 2 inside the surface, which the simplifier holds to its tolerance.
CORNERS = 0.58

# Simplifying is worth its time only where it removes at least this share of the vertices (see
# `meshing.simplified_share`). Edges that keep the faces' centres within the tolerance where the
# surface curves most leave the simplifier the share of them that the rest, curved less, does not
# need: about 1 - (mean curvature) / (that curvature), as the area that a face of the simplified
# mesh holds goes with one over the curvature under it.
WORTH_SIMPLIFYING = 0.25

# The mesher makes about this many triangles per point at edges of one spacing, and simplifying
# takes most of the time on dense scans: where it is worth it, their shortest edges keep the fine
# mesh about this size.
TRIANGLES_PER_POINT = 6.4
FINE_TRIANGLES = 64_000


def shortest_edges(count):
    """The shortest edges that a mesh to be simplified of a scan of `count` points gets, in
    spacings: EDGES[0], or longer where that would make more than FINE_TRIANGLES before
    simplifying."""
    return float(np.clip(np.sqrt(TRIANGLES_PER_POINT * count / FINE_TRIANGLES), EDGES[0],
                         EDGES[1]))


# Spacings: the edges of a smoothed fit's mesh before the fit is made, which follow what the noise
# lets it keep; finer ones cost time and change nothing, even where the smoothing is stepped down.
SMOOTHED_EDGES = 1.25


def chord_edges(chord, curvature):
    """The mesher's resolution whose edges' chords cut no deeper than `chord` into a curve of this
    curvature: a chord of length e cuts e² / 8r inside a curve of radius r, and the mesher's
    edges are up to about 1.5 times its resolution."""
    return float(np.sqrt(8 * chord / max(curvature, 1e-300)) / 1.5)


def choose_resolution(spacing, curvature, mean_curvature, chord, smoothing, count, options,
                      unit=1.0, fitted=None, noise=0.0):
    """The mesher's resolution, and why: on a quiet scan, edges whose chords cut no deeper than
    `chord` into a surface as curved as CURVED of the scan's neighbourhoods are at most
    (`curvature`), from EDGES[0] to EDGES[1] spacings, and no shorter than `shortest_edges`, as
    the mesh is simplified where it curves less. On one that curves about evenly, so that
    simplifying would not be worth its time (see WORTH_SIMPLIFYING), the mesh is kept as made,
    and the shortest give way to those that keep the faces' centres within `chord` of the surface
    where it curves that much: as long as the simplifier would make them, at any count.

    A smoothed fit's edges are SMOOTHED_EDGES until it is made; then those of the chord rule on
    the curvature of its own zero level (`fitted`, see `fitted_curvature`), which holds what the
    smoothing kept of the noisy points, no shorter than `shortest_edges`: the simplifier keeps
    fewer faces than edges that long make, and finer ones would only be thrown away. They are no
    longer than EDGES[1] spacings or WIDE_ENOUGH times the `noise`, whichever is longer: no plane
    of the points is sure over less, so that the smoothing keeps no finer detail of theirs where
    its zero level curves more than CURVED of it does, as round a smoothed crease."""
    if options.resolution:
        return options.resolution, "as asked (--resolution)"
    least = shortest_edges(count)
    if smoothing > 0:
        if fitted is None:
            edges = max(SMOOTHED_EDGES, least)
            return edges * spacing, f"{edges:.3g} spacings, as the smoothing keeps no finer detail"
        bend = 1 / max(fitted, 1e-300)
        longest = max(EDGES[1], WIDE_ENOUGH * noise / spacing)
        edges = float(np.clip(chord_edges(chord, fitted) / spacing, least, longest))
        why_longest = (f" ({WIDE_ENOUGH} x noise, over less of which the smoothing keeps no "
                       "detail)" if longest > EDGES[1] else "")
        return edges * spacing, (f"{edges:.3g} spacings, so that edges cut no deeper than "
                                 f"{chord * unit:.3g} into the fit's curves of radius "
                                 f"{bend * unit:.3g} ({CURVED:.0%} of its surface curves less), "
                                 f"between {least:.2g} and {longest:.2g} spacings{why_longest}")
    bend = 1 / max(curvature, 1e-300)
    even = mean_curvature / max(curvature, 1e-300)
    kept = max(np.sqrt(2 * chord * bend) / CORNERS / spacing, EDGES[0])
    why_least = ""
    if 1 - even < WORTH_SIMPLIFYING and kept < least:
        least = kept
        why_least = (f" (the shortest as long as keep the faces' centres within {chord * unit:.3g} "
                     "of such curves, as the simplifier would, on a surface that curves about "
                     "evenly)")
    resolution = float(np.clip(chord_edges(chord, curvature), least * spacing,
                               EDGES[1] * spacing))
    return resolution, (f"{resolution / spacing:.2g} spacings, so that edges cut no deeper than "
                        f"{chord * unit:.3g} into curves of radius {bend * unit:.3g} "
                        f"({CURVED:.0%} of the surface curves less, on average {even:.2g} times "
                        f"as much), and between {least:.2g} and {EDGES[1]} spacings{why_least}")


def edges_again(choices, count, fitted=None):
    """Chooses the simplifier's tolerance, and the mesh's edges where they were not asked for,
    once more for the smoothing and the accuracy that the choices now hold, after the fit chose
    them, and a smoothed fit's curvature (`fitted`); the reasons for those that change."""
    tolerance, why_tolerance = choose_tolerance(choices.accuracy)
    reasons = []
    if choices.resolution_chosen:
        resolution, why = choose_resolution(choices.spacing, choices.curvature,
                                            choices.mean_curvature, tolerance, choices.smoothing,
                                            count, Options(), choices.unit, fitted,
                                            choices.noise)
        if resolution != choices.resolution:
            choices.resolution = resolution
            reasons.append(f"resolution {resolution * choices.unit:.4g}: {why}")
    if tolerance != choices.tolerance:
        choices.tolerance = tolerance
        reasons.append(f"simplify   to within {tolerance * choices.unit:.4g}: {why_tolerance}")
    return reasons


# A scan whose thinnest extent is below this fraction of its longest one encloses nothing.
FLAT = 1e-3

# Noise of any kind above this fraction of the size and this share of the spacing is smoothed too.
QUIET = 1 / 1000
NOISY_SPACING = 0.25
# The size that the noise is weighed against is at most SCANNED times the square root of the area
# that the points span (`spanned_area`): on each scan of the benchmark, made or public, the
# scan's size is 0.6 to 1.8 times that root (a cylinder a hundred times as long as it is wide
# would be 4 times); where objects lie far apart, the scan's box holds far more room than they do
# (two unit spheres a thousand radii apart, 200 times), and their noise would seem slight.
SCANNED = 10

NORMAL_LENGTH = 4  # noise levels beyond the surface, and at least OFFSET_SPACINGS
OFFSET_SPACINGS = 1  # spacings: off-surface points no nearer, and no farther on a thin part


def measure(scan, spacing=None, options=None, near=None):
    """Every length that the later steps need, from the spacing (measured where None) and the
    noise, with the reasons. `near`: the points' `Neighbours`, if known, or as the cleaning
    hands them on (`cleaning.handed_on`)."""
    options = options or Options()
    points = scan.points
    near = nearest_points(points, near)
    if spacing is None:
        spacing = mean_spacing(points, near)
    spread = extents(points)
    if spread[1] < FLAT * spread[0]:
        raise ScanError("the points lie on a line, so no surface can be made from them")
    flat = bool(spread[2] < FLAT * spread[0])
    if flat and options.open is False:
        raise ScanError("the points lie in a plane, too thin to enclose anything, so no closed "
                        "mesh can be made (leave out --closed for an open sheet)")
    size = scan_size(points)
    tree = near.tree
    gap = line_gap(points, near)
    if gap is None and along_curves(points, tree):
        raise ScanError("the points lie along curves, not over a surface, so no surface can be "
                        "made from them")
    spanned = spanned_area(near.distances)
    plane_neighbours = 0
    if gap is not None:
        # Lines: the spacing is that of points as dense spread evenly, which the reach of a
        # point must hold half the gap within, and planes reach the next lines either way.
        along, spacing = spacing, float(np.sqrt(spacing * gap))
        if gap / 2 > FAR * spacing:
            raise ScanError(
                f"the points lie along lines {gap * scan.unit:.3g} apart, {gap / along:.0f} times "
                "as far apart as the points along them: too far apart for a surface between "
                "them to be made")
        spanned = max(spanned, len(points) * spacing**2)
        plane_neighbours = int(np.pi * (PLANE_GAPS * gap / spacing) ** 2)
    noise, growth, neighbours, radius, curvature, mean_curvature = measure_noise(points, tree)
    # The noise is weighed against the size of what was scanned, not of the room between objects.
    scanned = min(size, SCANNED * np.sqrt(spanned))
    noisy = ((noise > SMOOTHED_NOISE * scanned and growth < CREASE_GROWTH) or
             (noise > QUIET * scanned and noise > NOISY_SPACING * spacing))
    smoothing, why_smoothing = choose_smoothing(noise, scanned, noisy, options, growth)
    if scanned < size and options.smoothing == "auto":
        why_smoothing += (f" ({scanned * scan.unit:.3g}, {SCANNED} times the square root of the "
                          "area that the points span: the scan's box holds the room between "
                          "objects far apart)")
    accuracy, why_accuracy = choose_accuracy(noise, spacing, smoothing, options, growth)
    normal_length = min(max(NORMAL_LENGTH * noise, OFFSET_SPACINGS * spacing), size / 10)
    tolerance, why_tolerance = choose_tolerance(accuracy)
    resolution, why_resolution = choose_resolution(spacing, curvature, mean_curvature, tolerance,
                                                   smoothing, len(points), options, scan.unit)
    unit = scan.unit
    reasons = list(scan.notes) + [
        (f"spacing    {spacing * unit:.4g}: that of points as dense spread evenly, as they lie "
         f"along lines side by side, {gap * unit:.4g} apart, {gap / along:.2g} times as far as "
         "the points along them" if gap is not None else
         f"spacing    {spacing * unit:.4g}: the mean distance to the nearest point" +
         (", past its twins: most points have one far nearer than the others, as where the "
          "scan is registered twice" if twinned(near.distances) else "")),
        f"noise      {noise * unit:.4g}: the spread about second-order surfaces that stays from "
        f"{neighbours} to {2 * neighbours} neighbours ({radius / spacing:.1f} spacings)" +
        drowned_text(radius, noise, neighbours),
        f"smoothing  {smoothing * unit:.4g}: {why_smoothing}",
        f"accuracy   {accuracy * unit:.4g}: {why_accuracy}",
        f"offsets    {normal_length * unit:.4g}: for the off-surface points, beyond the noise band "
        f"({NORMAL_LENGTH} x noise) and {OFFSET_SPACINGS} spacing",
        f"resolution {resolution * unit:.4g}: {why_resolution}",
        f"simplify   to within {tolerance * unit:.4g}: {why_tolerance}"]
    reach = far_reach(near, spacing, noise, size)
    choices = Choices(size, spacing, noise, neighbours, flat, noisy, accuracy, smoothing,
                      options.smoothing == "auto", normal_length, resolution,
                      not options.resolution, tolerance, float(reach.max()), reach, tree,
                      spanned, reasons, unit, nearest=near.indices,
                      accuracy_chosen=not options.accuracy, curvature=curvature,
                      mean_curvature=mean_curvature, plane_neighbours=plane_neighbours,
                      growth=growth)
    refuse_too_large(choices, len(points))
    return choices


def drowned_text(radius, noise, neighbours):
    """What the noise line adds where even the widest neighbourhoods tried reach under
    WIDE_ENOUGH noise levels: their least spread, which measures the noise, is then partly the
    spread of the noise itself across their width, and the noise may be far larger (a sphere of
    10,000 points with noise of 0.3 of its radius measures 0.088, with 0.1, 0.070)."""
    if radius >= WIDE_ENOUGH * noise:
        return ""
    return (f"; at least: the widest neighbourhoods tried, of {neighbours} points, reach only "
            f"{radius / noise:.1f} noise levels, under the {WIDE_ENOUGH} that make a plane through "
            "them sure, so the noise may be larger, and the surface less sure")


# For points spread at random over a surface, the disc round each out to its k-th neighbour, over
# k, is on average the area per point, for any k. Few neighbours keep the discs of a small scan
# within its rim, past which they count up to 2.7 times its area on 20 points (1.4 times on 100,
# 1.1 on 1000; evenly spread points 0.8 times). A mesh whose area is under COVERED of it leaves
# most of the points' surface uncovered, as islands round them do.
COVERING = 4


def spanned_area(distances):
    """The area that the points span: each covers the disc round it out to its COVERING-th
    nearest neighbour, over that count. `distances`: those of the points' `Neighbours`."""
    count = min(COVERING + 1, distances.shape[1])
    return float(np.sum(np.pi * distances[:, count - 1] ** 2 / (count - 1)))


def machine_memory():
    """The bytes of memory that this process can have: the machine's, or its control group's
    limit where that is lower."""
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    limit = control_group("memory.max")
    return min(memory, limit) if limit is not None else memory


def control_group(name):
    """A figure of this process's control group, in bytes; None where there is none."""
    try:
        text = pathlib.Path("/sys/fs/cgroup", name).read_text().strip()
    except OSError:
        return None
    return int(text) if text.isdigit() else None


def free_memory():
    """The bytes of memory that this process can still take: what the machine has available,
    within what its control group's limit leaves, and within the address space that a limit on
    it (ulimit -v) leaves."""
    page = os.sysconf("SC_PAGE_SIZE")
    try:
        sizes = pathlib.Path("/proc/self/statm").read_text().split()
        address_space, resident = int(sizes[0]) * page, int(sizes[1]) * page
    except (OSError, IndexError, ValueError):
        address_space = resident = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss << 10
    free = machine_memory() - resident
    try:
        for line in pathlib.Path("/proc/meminfo").read_text().splitlines():
            if line.startswith("MemAvailable:"):
                free = min(free, int(line.split()[1]) << 10)
    except (OSError, IndexError, ValueError):
        pass
    limit, used = control_group("memory.max"), control_group("memory.current")
    if limit is not None and used is not None:
        free = min(free, limit - used)
    address_limit = resource.getrlimit(resource.RLIMIT_AS)[0]
    if address_limit != resource.RLIM_INFINITY:
        free = min(free, address_limit - address_space)
    return max(free, 0)


# The mesher makes about sqrt(3) triangles per resolution squared of the surface's area, and
# meshing, simplifying and checking hold about MESH_BYTES for each triangle of the fine mesh at
# their peak (on the unit sphere, 880 MB at 1.4 million triangles, 3.2 GB at 5.4 million). A fit
# holds at least FIT_BYTES for each of its points, those off the surface too (see
# `fitting.fit_memory`; at 1,000,000 points, its factors rounded to floats, the process held
# 2.25 GB),
# and the fit's memory is given back before the mesh is made. A run whose
# fit or mesh would need more memory than this process can still take is refused before the work.
TRIANGLES_PER_AREA = np.sqrt(3)
MESH_BYTES = 600
FIT_BYTES = 1_500
WITH_OFFSETS = 1.5  # the points of a fit, with those off the surface, for each point of the scan


def refuse_too_large(choices, points=0):
    """A ScanError where the fit of `points` (0 once it is made), with those off the surface, or
    the mesh at the choices' edges over the area that the points span (see MESH_BYTES), would
    need more memory than this process can still take."""
    triangles = TRIANGLES_PER_AREA * choices.spanned / choices.resolution**2
    mesh, fit = triangles * MESH_BYTES, points * WITH_OFFSETS * FIT_BYTES
    free = free_memory()
    if mesh > free:
        raise ScanError(
            f"the mesh at edges of {choices.resolution * choices.unit:.3g} over the area that "
            f"the points span, {choices.spanned * choices.unit**2:.3g}, would have about "
            f"{triangles:,.3g} triangles and need about {amount(mesh)} of memory, more than "
            f"this machine's {amount(free)} that this run can still take: ask for longer edges "
            "(--resolution)")
    if fit > free:
        raise ScanError(
            f"the fit of {points:,} points, with those off the surface, would need at least "
            f"{amount(fit)} of memory, more than this machine's {amount(free)} that this run "
            "can still take: give it fewer points (a thinned scan)")


def amount(count):
    """A count of bytes in megabytes, or in gigabytes from 10 GB."""
    return f"{count / 2**20:,.0f} MB" if count < 10 << 30 else f"{count / 2**30:,.3g} GB"


FAR = 4  # spacings: a part of the mesh farther than this from every point is not supported

FAR_SIZE = 0.05  # of the size: the most that FAR spacings may be
# Spacings: points spread at random over a surface leave all but 0.7% of it within this of one of
# them, so that FAR_SIZE cuts no reach shorter on a sparse scan, whose surface it would cut
# into islands between its points.
COVERING_SPACINGS = 2.5

UNEVEN = 1.5  # times the scan's median distance to as many, beyond which a part is sparser


def far_reach(near, spacing, noise, size):
    """How far from each point the mesh may run and still be held by it: FAR of the spacings
    round it, but at most FAR_SIZE of the size, so that a sparse scan's gaps do not hide a mesh
    off its points, unless that is under COVERING_SPACINGS of them; and three noise levels.

    The spacing round a point is the scan's mean spacing, unless the distances to the nearest
    SPACED points round it are over UNEVEN times the scan's median: then its part of the scan is
    sampled more sparsely, and the mean spacing scaled by that ratio holds there. `near`: the
    points' `Neighbours`."""
    distances, near = near.distances, near.indices
    reach = distances[:, -1]
    local = np.median(reach[near], axis=1) / max(float(np.median(reach)), 1e-300)
    spacings = spacing * np.maximum(1.0, local / UNEVEN)
    return (np.minimum(FAR * spacings, np.maximum(FAR_SIZE * size, COVERING_SPACINGS * spacings))
            + 3 * noise)
