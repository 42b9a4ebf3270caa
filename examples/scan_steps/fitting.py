"""Fitting: the function whose zero level runs through the points."""

import re

import Korvane as K
import numpy as np
from scipy.spatial import cKDTree

from .reading import ScanError, feedback
from . import measuring
from .cleaning import sample


def add_density(points, normals, choices):
    """Adds points off the surface, and gives all their signed distance from it."""
    longest = choices.normal_length
    return K.density_from_normals(points, normals, longest / 10, longest, 0, 0, 0.5, 20, 0, 0.1,
                                  feedback)[:2]


# From LARGE_FIT points on (with those off the surface), a reduced fit that would keep more than
# REDUCED_SHARE of them as centres takes longer, in its many passes, than one fit with all of
# them, which meets the accuracy at every point too (on 75,000 points of a cube, 9 s against 3 s;
# on 30,000 of a torus, as long). That holds while the fit of all may store its factors, about
# WHOLE_FIT_BYTES a point (the fitter's "Max memory desired": 12.8 to 14 kB from 120,000 to
# 300,000 points), in what it is given (`fit_memory`); else they are made again at each step,
# and it takes longer than the reduced fit (on 180,000 points of a figure with legs and ears
# given 2,000 MB, 22 s where it is 21 s with its factors stored). It holds up to WHOLE_FIT_MOST
# points too: the fit of all takes longer a point as it grows, and the reduced fit does not (on
# that figure, 27 s against 29 s at 225,000 points, 57 s against 44 s at 300,000, in twice the
# memory, 4.0 GB against 2.1). Elsewhere the toolkit's usual share holds.
LARGE_FIT = 50_000
WHOLE_FIT_MOST = 225_000
REDUCED_SHARE = 0.3
USUAL_SHARE = 0.5
WHOLE_FIT_BYTES = 13_500
# A fit runs fastest where it may store up to about FAST_BYTES for each point (a reduced fit's
# own evaluations, and its inner fits' factors: 18 kB at 225,000 points); it is given that, within
# what the process can still take less a SPARE share of it, for what the fitter does not count.
FAST_BYTES = 20_000
SPARE = 0.25
# A smoothed fit takes all the points as centres and stores as many of its factors as it is
# given room for; past SMOOTHED_BYTES a point they gain it little (300,000 points of a torus with
# 0.5% noise: 39 s in 2.6 GB at 6,000 bytes a point, 36 s in 3.8 GB at 9,000, 35 s in 6.1 GB at
# 20,000), where they would hold several times the memory of the rest of the run.
SMOOTHED_BYTES = 6_000


def fit_memory(count, smoothed=False):
    """The bytes that a fit of `count` points is given: what it runs fastest with, or nearly so
    where it is smoothed, within what this process can still take (see SPARE)."""
    wanted = (SMOOTHED_BYTES if smoothed else FAST_BYTES) * count
    return int(min(wanted, (1 - SPARE) * measuring.free_memory()))


ALL_CENTRES = "Significant centre reduction unlikely"  # the fitter's warning when it takes them all
# The fitter's warning that it undid a step that made its error larger: a turn of its own course,
# which the fit's outcome already tells, and nothing that a user can act on.
UNDONE_STEP = re.compile(r"Iteration \d+ discarded")


def fit_once(data, values, choices):
    """One fit at the choices' accuracy and smoothing. An unsmoothed fit keeps as centres only the
    points that it needs, unless it finds that it would keep more than its share of them
    (REDUCED_SHARE on a large fit, USUAL_SHARE elsewhere): all the points are then centres, and
    the fitter's warning that says so becomes a reason."""
    memory = fit_memory(len(data), choices.smoothing > 0)
    whole_fit_pays = (LARGE_FIT <= len(data) <= WHOLE_FIT_MOST and
                      len(data) * WHOLE_FIT_BYTES <= memory)
    share = REDUCED_SHARE if whole_fit_pays else USUAL_SHARE

    def note(level, text):
        if UNDONE_STEP.fullmatch(text):
            return None
        if ALL_CENTRES not in text:
            return level > 0 and print("  warning:", text)
        reason = (f"centres    all {len(data):,} points, as a reduced fit would keep more than "
                  f"{share:.0%} of them, in more time than one fit of all takes")
        if reason not in choices.reasons:
            choices.reasons.append(reason)

    attributes = dict(fittype=K.FIT_DIRECT if choices.smoothing > 0 else K.FIT_REDUCE,
                      basicfunc=K.BIHARMONIC, basicfuncparam=(0, 0), degree=1,
                      rho=choices.smoothing, initial=0, reductionthresh=share, confidence=1,
                      allowredundant=1, fitaccfactor=0.1)
    # The steps' own feedback, so that the fit's progress is shown and Ctrl-C aborts it; its
    # messages go through `note` meanwhile.
    handler, feedback.msghandler = feedback.msghandler, note
    try:
        return K.fit3(None, data, values, None, choices.accuracy, -(-memory >> 20), 1, attributes,
                      feedback)
    except K.Error as error:
        raise ScanError(f"no function could be fitted to the points ({error})") from error
    finally:
        feedback.msghandler = handler


SHARED_NEIGHBOURS = 12  # the neighbours whose mean residual a point's is held against (see SHARED)
OUTLYING = 4  # spreads: residuals beyond it are clipped there

RESIDUAL_SAMPLE = 5000  # points whose residuals are measured
MEDIAN_TO_DEVIATION = 1.4826  # a normal variable's deviation over its median absolute deviation


def residuals(solution, points, choices):
    """The distances of a sample of the points from the fit's zero level, signed, as its values
    over its gradients give them; their spread (robust to outliers); and how much of them
    neighbouring points share: the correlation of each point's distance with the mean of its
    SHARED_NEIGHBOURS nearest sampled neighbours' along the zero level. Noise is not shared, and
    averages away over the neighbours; shape that the fit missed is shared, and stays."""
    chosen = points[sample(len(points), RESIDUAL_SAMPLE)]
    values, gradients = K.pointeval3(solution, None, chosen, choices.accuracy / 10, 0, 1,
                                     feedback)
    slopes = np.maximum(np.linalg.norm(gradients, axis=1), 1e-300)
    distances = values / slopes
    middle = np.median(distances)
    spread = float(MEDIAN_TO_DEVIATION * np.median(np.abs(distances - middle)))
    # Neighbours on the zero level, where the points' offsets from it do not bring them together.
    feet = chosen - (distances / slopes)[:, None] * gradients
    count = min(SHARED_NEIGHBOURS + 1, len(chosen))
    nearest = cKDTree(feet).query(feet, count)[1][:, 1:]
    # Outliers clipped to a few spreads, so that one does not decide the correlation.
    centred = np.clip(distances - middle, -OUTLYING * spread, OUTLYING * spread)
    shared = float(np.mean(centred * centred[nearest].mean(axis=1)) /
                   max(np.mean(centred**2), 1e-300))
    return spread, shared


# The correlation of a point's residual with its neighbours' mean, above which they are not noise:
# for noise it is zero, give or take about 1 / sqrt(SHARED_NEIGHBOURS * RESIDUAL_SAMPLE), 0.004.
SHARED = 0.01
PLAINLY_SHARED = 0.1  # above it, shape is missed however thick the noise

TELLS = 0.5  # of the spacing: the noise below which neighbours' residuals tell shape from noise
FOLLOWS = 0.9  # times the noise: a fit that leaves less at the points follows the noise


def too_smooth(spread, shared, choices):
    """Whether what a smoothed fit leaves at the points is more than noise: plainly shared by
    neighbours; or shared beyond chance, and not yet so much less than the measured noise that
    the fit follows it. Only where the noise is well below the spacing does a little sharing tell
    missed shape apart: in a thicker cloud a fit smoothed less follows the noise across
    neighbours, which then share some of it too."""
    if shared > PLAINLY_SHARED:
        return True
    return (choices.noise < TELLS * choices.spacing and shared > SHARED and
            spread > FOLLOWS * choices.noise)


LESS = 4  # the step to less smoothing, where a smoothed fit leaves more than the noise
SMOOTHING_STEPS = 3  # the most steps to less smoothing that a fit takes


def fit(points, normals, choices):
    """The function whose zero level runs through the points, positive outside.

    A smoothed fit starts from SMOOTHING times the noise and is smoothed less, a step of LESS at
    a time, while what it leaves at the points is shared by neighbours, as the shape that the
    smoothing takes away is (`too_smooth`)."""
    data, values = add_density(points, normals, choices)
    solution = fit_once(data, values, choices)
    if choices.smoothing > 0 and choices.smoothing_chosen:
        for _ in range(SMOOTHING_STEPS):
            spread, shared = residuals(solution, points, choices)
            if not too_smooth(spread, shared, choices):
                break
            choices.smoothing /= LESS
            choices.reasons.append(
                f"smoothing  {choices.smoothing * choices.unit:.4g}: "
                f"{spread / choices.noise:.2g} x noise was left at the points, {shared:.0%} "
                "shared by neighbours")
            solution = fit_once(data, values, choices)
    return solution
