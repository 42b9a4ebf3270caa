"""Fitting: the function whose zero level runs through the points."""

import dataclasses
import re

import Korvane as K
import numpy as np
from scipy.spatial import cKDTree

from .reading import ScanError, feedback
from . import measuring
from .choices import Options
from .cleaning import sample


# From LARGE_FIT points on (with those off the surface), a reduced fit that would keep more than
# REDUCED_SHARE of them as centres takes longer, in its many passes, than one fit with all of
# them, which meets the accuracy at every point too (on 75,000 points of a cube, 9 s against 3 s;
# on 30,000 of a torus, as long). That holds while the fit of all may store its factors, about
# WHOLE_FIT_BYTES a point (the fitter's "Max memory desired": 7.0 kB at 150,000 points of a
# torus), in what it is given (`fit_memory`); else they are made again at each step, and it
# takes longer than the reduced fit (on 180,000 points of a figure with legs and ears, 22 s where
# it is 21 s with its factors stored). It holds up to WHOLE_FIT_MOST points too: the fit of all
# takes longer a point as it grows, and the reduced fit does not (on that figure, 27 s against
# 29 s at 225,000 points, 57 s against 44 s at 300,000, in twice the memory). Elsewhere the
# toolkit's usual share holds.
LARGE_FIT = 50_000
WHOLE_FIT_MOST = 225_000
REDUCED_SHARE = 0.3
USUAL_SHARE = 0.5
WHOLE_FIT_BYTES = 7_000
# A fit runs fastest where it may store up to about FAST_BYTES for each point (a reduced fit's
# own evaluations, and its inner fits' factors, which grow with the centres that it keeps: 1.7 to
# 1.8 kB a point on a torus of 100,000 to 300,000 points, where it keeps a fifth to a quarter of
# them; a fit of all, WHOLE_FIT_BYTES); it is given that, within what the process can still take
# less a SPARE share of it, for what the fitter does not count, and holds only what it needs.
# On larger scans a reduced fit needs less a point: it keeps fewer of them as centres, and spends
# more of its time evaluating, which stored factors do not speed up (the demo on a torus of
# 1,000,000 points peaks at 2.3 GB, 1.5 kB for each of its 1.5 million points with those off the
# surface). How many centres it keeps, and so what it needs, is known only once it is fitted.
FAST_BYTES = 20_000
SPARE = 0.25
# A smoothed fit takes all the points as centres and stores as many of its factors as it is
# given room for; past SMOOTHED_BYTES a point they gain it a tenth or so (the demo on 300,000
# points of a torus with 0.5% noise: 36 s in 1.3 GB at 3,000 bytes a point, 32 s in 2.5 GB at
# 6,000, 31 s in 3.1 GB at 9,000; on 100,000, 21 s in 0.5 GB and 18 s in 0.9 GB), where they
# would hold several times the memory of the rest of the run.
SMOOTHED_BYTES = 3_000
# A small fit is given at least LEAST_MEMORY: below it, a smoothed fit of a thousand points cannot
# store its factors (and the fitter warns that it is too little for its speed).
LEAST_MEMORY = 16 << 20


def fit_memory(count, smoothed=False):
    """The bytes that a fit of `count` points is given: what it runs fastest with, or nearly so
    where it is smoothed, within what this process can still take (see SPARE)."""
    wanted = max((SMOOTHED_BYTES if smoothed else FAST_BYTES) * count, LEAST_MEMORY)
    return int(min(wanted, (1 - SPARE) * measuring.free_memory()))


ALL_CENTRES = "Significant centre reduction unlikely"  # the fitter's warning when it takes them all


# The fit of all from the start: where the spread about quadrics grows with the neighbourhood as
# a shape's does, the accuracy follows that spread as shape (`measuring.choose_accuracy`), and the
# surface holds detail as fine as the spacing. A reduced fit saves centres only where the surface
# is smoother than its points: on such a scan its trial passes find that it would keep nearly all
# of them (on every one of the benchmark's, the vertices of meshes), and it then fits them all,
# after passes that took longer than that fit itself (armadillo's 26,000 vertices: 4.2 s in all,
# where the fit of all takes 1.3 s). There the fit takes all the points as centres at once,
# wherever a reduced fit would fall back on that (see LARGE_FIT).
def follows_detail(choices):
    """Whether the fit follows detail as fine as the spacing: on a quiet scan whose spread about
    quadrics grows as a shape's does, it is fitted within that spread, as shape (see
    `measuring.choose_accuracy`), unless an accuracy was asked for."""
    return (not choices.noisy and choices.smoothing == 0 and choices.accuracy_chosen and
            choices.growth >= measuring.CREASE_GROWTH and choices.accuracy <= choices.noise)


# The fitter's warning that it undid a step that made its error larger: a turn of its own course,
# which the fit's outcome already tells, and nothing that a user can act on.
UNDONE_STEP = re.compile(r"Iteration \d+ discarded")
# The fitter's warning that it was given less memory than its best speed asks: the demo gives it
# that on purpose (`fit_memory`), so it is a reason, and nothing that a user can act on.
TOO_LITTLE = re.compile(r"Memory limit \((\d+)Mb\) is too small for optimal speed\.")
# The fitter's error where every value that it is given lies within its accuracy of zero: the
# off-surface points' offsets, at most a tenth of the size, are within what noise that thick asks
# the fit to miss the points by, so that nothing in the data tells a surface from the noise.
TRIVIAL = "trivial solution"


def fit_once(data, values, choices, shown=True):
    """One fit at the choices' accuracy and smoothing. An unsmoothed fit keeps as centres only the
    points that it needs, unless it finds that it would keep more than its share of them
    (REDUCED_SHARE on a large fit, USUAL_SHARE elsewhere): all the points are then centres, and
    the fitter's warning that says so becomes a reason. The fitter's other warnings are printed
    where `shown`: a trial fit's are not, as they tell nothing of the fit that the run keeps."""
    choices.evaluator = None  # the last fit's, given back before this one
    memory = fit_memory(len(data), choices.smoothing > 0)
    whole_fit_fits = len(data) <= WHOLE_FIT_MOST and len(data) * WHOLE_FIT_BYTES <= memory
    whole_fit_pays = LARGE_FIT <= len(data) and whole_fit_fits
    share = REDUCED_SHARE if whole_fit_pays else USUAL_SHARE
    # A fit that follows detail as fine as the spacing keeps all the points as centres without
    # the reduced fit's trial passes first (see `follows_detail`), where it would take all of them.
    direct = choices.smoothing > 0 or (follows_detail(choices) and
                                       (len(data) < LARGE_FIT or whole_fit_fits))
    if direct and choices.smoothing == 0:
        reason = (f"centres    all {len(data):,} points, as the fit follows detail as fine as "
                  "the spacing, for which a reduced fit keeps nearly every point, in more time "
                  "than one fit of all takes")
        if reason not in choices.reasons:
            choices.reasons.append(reason)

    def note(level, text):
        if UNDONE_STEP.fullmatch(text):
            return None
        if little := TOO_LITTLE.fullmatch(text):
            reason = (f"memory     {int(little[1]):,} MB for the fit, less than its best speed "
                      f"asks: a smoothed fit gains little past {SMOOTHED_BYTES:,} bytes a point, "
                      f"and no fit is given over {1 - SPARE:.0%} of what the process can still "
                      "take")
        elif ALL_CENTRES in text:
            reason = (f"centres    all {len(data):,} points, as a reduced fit would keep more "
                      f"than {share:.0%} of them, in more time than one fit of all takes")
        else:
            return level > 0 and shown and print("  warning:", text)
        if reason not in choices.reasons:
            choices.reasons.append(reason)

    attributes = dict(fittype=K.FIT_DIRECT if direct else K.FIT_REDUCE,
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
        if TRIVIAL in str(error):
            raise ScanError(
                f"the noise, {choices.noise * choices.unit:.3g}, is so large against the scan's "
                f"size, {choices.size * choices.unit:.3g}, that no surface stands out of it: give "
                "a scan with less noise") from None
        raise ScanError(f"no function could be fitted to the points ({error})") from error
    finally:
        feedback.msghandler = handler


# The smoothing is chosen by how well fits predict points held out of them. The points are held
# out whole, with the points set off from them along their normals: a fit that follows thick
# noise crumples, and the extra sheets that it puts through the noise cross the surface's off-
# surface points, which then lie on the wrong side of it; a fit smoothed more than the points
# allow misses the shape that they hold, and puts off-surface points where the shape turns on the
# wrong side too. The share of held-out off-surface points on the wrong side scores each smoothing
# of the ladder. It does not see a smoothing that rounds off shape by less than the off-surface
# points' offset: of the smoothings that it cannot tell from the best, the residuals at the
# points choose (`fit`). Fits of all the points would cost the ladder's length in full fits each
# time: the points are held out of up to PATCHES patches of the scan, of PATCH points each, which
# keep its density, on which the smoothing that a fit needs depends, in FOLDS parts of a patch's
# inner half in turn, away from its rim, which its fit does not see past. A scan of no more than
# PATCH points is one patch, without a rim; a larger one has a patch for each PATCH points it
# holds, up to PATCHES, so that the cost grows with the scan instead of jumping eightfold past
# PATCH points (0.1 s at 1,000 points, 1.5 s at 1,001 with eight patches, 0.4 s with two). (On a
# figure with legs and ears, 100,000 points with noise of 1.4 spacings, the patches keep 64 times
# the noise alone, which the truth prefers.)
PATCHES = 8
PATCH = 1000
FOLDS = 2
BOTH_SIDES = 2.0  # off-surface points for each held-out point: one on each side, to score
FIT_OFFSETS = 0.5  # off-surface points of a fit, for each point (see `add_density`)


def add_density(points, normals, choices, share=FIT_OFFSETS):
    """Adds points off the surface, and gives all their signed distance from it, and the point
    that each was made from; `share` of them for each point, up to one on each side."""
    longest = choices.normal_length
    return K.density_from_normals(points, normals, longest / 10, longest, 0, 0, share, 20, 0,
                                  0.1, feedback)


def ladder_of(choices):
    """The smoothings that a noisy scan's fit may take: from where it starts down by LESS at a
    time, SMOOTHING_STEPS times, and none."""
    return [choices.smoothing / LESS**step for step in range(SMOOTHING_STEPS + 1)] + [0.0]


def accuracy_at(choices, smoothing):
    """The accuracy of a fit at this smoothing: the choices' own, unless it is no smoothing and
    the accuracy was not asked for, where it is what the measuring chooses for a quiet scan."""
    if smoothing > 0 or not choices.accuracy_chosen:
        return choices.accuracy
    return measuring.choose_accuracy(choices.noise, choices.spacing, 0.0, Options(),
                                     choices.growth)[0]


def fit_at(data, values, choices, smoothing):
    """A trial fit of these points at this smoothing, at its accuracy (`accuracy_at`)."""
    trial = dataclasses.replace(choices, smoothing=smoothing,
                                accuracy=accuracy_at(choices, smoothing), reasons=[])
    return fit_once(data, values, trial, shown=False), trial


def patches_of(count):
    """The patches that points are held out of on a scan of `count` points (see PATCHES)."""
    return int(min(PATCHES, -(-count // PATCH)))


def wrong_sides(points, normals, choices, ladder):
    """For each smoothing of the ladder, whether each held-out off-surface point lies on the
    wrong side of the fit of the others (see PATCHES), as an array per smoothing."""
    random = np.random.default_rng(0)
    whole = len(points) <= PATCH
    count = min(len(points), PATCH)
    wrong = [[] for _ in ladder]
    for centre in [0] if whole else random.choice(len(points), patches_of(len(points)),
                                                  replace=False):
        patch = np.arange(count) if whole else choices.tree.query(points[centre], count)[1]
        data, values, sources = add_density(points[patch], normals[patch], choices, BOTH_SIDES)
        part = random.integers(0, FOLDS, count)
        if not whole:
            part[count // 2:] = -1  # its rim (the query gives the nearest first) is not held out
        offset = np.arange(len(data)) >= count
        # The fits are given as many off-surface points as a fit of the scan is.
        given = ~offset | (random.random(len(data)) < FIT_OFFSETS / BOTH_SIDES)
        for fold in range(FOLDS):
            held = (part == fold)[sources]
            scored = held & offset
            if not scored.any():
                continue
            for tried, smoothing in zip(wrong, ladder):
                solution, trial = fit_at(data[given & ~held], values[given & ~held], choices,
                                         smoothing)
                predicted = K.pointeval3(solution, None, data[scored], trial.accuracy / 10, 0, 0,
                                         feedback)[0]
                tried.append(np.sign(predicted) != np.sign(values[scored]))
    return [np.concatenate(tried).astype(float) if tried else np.zeros(0) for tried in wrong]


def within_error(scores):
    """The places of the scores (each an array over the same held-out points, less is better)
    whose mean exceeds the least mean by no more than one standard error of the difference."""
    best = scores[int(np.argmin([score.mean() for score in scores]))]
    return [place for place, score in enumerate(scores)
            if (score - best).mean() <= (score - best).std() / np.sqrt(len(score))]


def held_out(points, normals, choices, ladder):
    """The steps of the ladder that held-out points cannot tell from the best: those whose share
    of held-out off-surface points on the wrong side (`wrong_sides`) is within a standard error
    of the least (`within_error`); and the reason, which lists what each scored."""
    wrong = wrong_sides(points, normals, choices, ladder)
    if not len(wrong[0]):
        return list(range(len(ladder))), ("held out   none: no off-surface point could be held "
                                          "out of a fit")
    kept = within_error(wrong)
    scores = ", ".join(f"{smoothing_name(smoothing, choices)} {tried.mean():.1%}"
                       for smoothing, tried in zip(ladder, wrong))
    where = "the whole scan" if len(points) <= PATCH else f"{patches_of(len(points))} patches"
    return kept, (f"held out   {len(wrong[0]):,} off-surface points, of fits in {where}, on the "
                  f"wrong side at {scores}: within a standard error of the fewest, " +
                  ", ".join(smoothing_name(ladder[step], choices) for step in kept))


def smoothing_name(smoothing, choices):
    return f"{smoothing / choices.noise:.3g} x noise" if smoothing else "none"


def evaluator(choices, solution):
    """The workspace that evaluates `solution` at a tenth of the choices' accuracy, as the steps
    after the fit do: kept with the choices, so that the evaluation is set up once for all of
    them (at 300,000 points, a quarter of a second for each), and made anew for another solution
    or accuracy."""
    accuracy = choices.accuracy / 10
    if choices.evaluator is None or choices.evaluator[:2] != (id(solution), accuracy):
        # The solution is held with it, so that no other takes its id.
        choices.evaluator = (id(solution), accuracy, K.EvalWS(), solution)
    return choices.evaluator[2]


CURVATURE_SAMPLE = 2000  # points at whose feet on the fit's zero level its curvature is measured


def fitted_curvature(solution, points, choices):
    """The curvature that measuring.CURVED of the fit's zero level stays below, near a sample of
    the points: at each point's foot on it, the turn of the fit's normal over a spacing along two
    directions across it, the larger of the two."""
    chosen = points[sample(len(points), CURVATURE_SAMPLE)]

    def normals_at(at):
        values, gradients = K.pointeval3(solution, evaluator(choices, solution), at,
                                         choices.accuracy / 10, 0, 1, feedback)
        slopes = np.maximum(np.linalg.norm(gradients, axis=1), 1e-300)
        return values / slopes, gradients / slopes[:, None]

    distances, normals = normals_at(chosen)
    feet = chosen - distances[:, None] * normals
    _, normals = normals_at(feet)
    # Two directions across each normal.
    across = np.cross(normals, np.eye(3)[np.argmin(np.abs(normals), axis=1)])
    across /= np.maximum(np.linalg.norm(across, axis=1), 1e-300)[:, None]
    turns = []
    for direction in (across, np.cross(normals, across)):
        step = choices.spacing * direction
        turns.append(np.abs(np.sum((normals_at(feet + step)[1] - normals) * direction, axis=1)) /
                     choices.spacing)
    return float(np.quantile(np.maximum(*turns), measuring.CURVED))


SHARED_NEIGHBOURS = 12  # the neighbours whose mean residual a point's is held against (see SHARED)
OUTLYING = 4  # spreads: residuals beyond it are clipped there

RESIDUAL_SAMPLE = 5000  # points whose residuals are measured
MEDIAN_TO_DEVIATION = 1.4826  # a normal variable's deviation over its median absolute deviation


def shared_residuals(solution, points, choices):
    """How much of what the fit leaves at a sample of the points neighbouring points share: the
    correlation of each point's distance from the fit's zero level (signed, as its values over
    its gradients give them) with the mean of its SHARED_NEIGHBOURS nearest sampled neighbours'
    along the zero level. Noise is not shared, and averages away over the neighbours; shape that
    the fit missed is shared, and stays."""
    chosen = points[sample(len(points), RESIDUAL_SAMPLE)]
    values, gradients = K.pointeval3(solution, evaluator(choices, solution), chosen,
                                     choices.accuracy / 10, 0, 1, feedback)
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
    return float(np.mean(centred * centred[nearest].mean(axis=1)) /
                 max(np.mean(centred**2), 1e-300))


# The correlation of a point's residual with its neighbours' mean, above which they are not noise:
# for noise it is zero, give or take about 1 / sqrt(SHARED_NEIGHBOURS * RESIDUAL_SAMPLE), 0.004.
SHARED = 0.01

LESS = 4  # the step from one smoothing of the ladder to the next
SMOOTHING_STEPS = 3  # the steps of the ladder below where it starts


def fit(points, normals, choices):
    """The function whose zero level runs through the points, positive outside.

    A noisy scan's smoothing is chosen from a ladder, SMOOTHING times the noise down by LESS at a
    time, and none. Points held out of fits keep the smoothings that predict them as well as the
    best one does (`held_out`): a fit that follows thick noise, or that smooths away plain shape,
    is dropped. Of those kept, the fit takes the most smoothing that leaves nothing shared by
    neighbours at the points (`shared_residuals`), or else the least smoothing kept; no
    smoothing only where held-out points keep nothing else."""
    data, values, _ = add_density(points, normals, choices)
    if not (choices.smoothing > 0 and choices.smoothing_chosen):
        return fit_once(data, values, choices)
    ladder = ladder_of(choices)
    kept, reason = held_out(points, normals, choices, ladder)
    choices.reasons.append(reason)
    steps = [step for step in kept if ladder[step] > 0] or kept
    why = "the most that held-out points keep"
    for step in steps:
        accuracy = accuracy_at(choices, ladder[step])
        if ladder[step] != choices.smoothing:
            choices.reasons.append(f"smoothing  {ladder[step] * choices.unit:.4g} "
                                   f"({smoothing_name(ladder[step], choices)}): {why}" +
                                   (f", at accuracy {accuracy * choices.unit:.4g}"
                                    if accuracy != choices.accuracy else ""))
        choices.smoothing, choices.accuracy = ladder[step], accuracy
        solution = fit_once(data, values, choices)
        if step == steps[-1]:
            break
        shared = shared_residuals(solution, points, choices)
        if shared <= SHARED:
            break
        why = (f"at {smoothing_name(ladder[step], choices)}, {shared:.0%} of what the fit left "
               "at the points was shared by neighbours")
    # The edges and the tolerance follow the fit made: without smoothing, the curvature and the
    # accuracy, as it keeps what the points hold; with it, the curvature of its own zero level,
    # which that of the noisy points overstates.
    if choices.smoothing == 0:
        choices.reasons.extend(measuring.edges_again(choices, len(points)))
    elif choices.resolution_chosen:
        choices.reasons.extend(measuring.edges_again(
            choices, len(points), fitted_curvature(solution, points, choices)))
    return solution
