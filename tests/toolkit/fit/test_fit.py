"""fit2 and fit3, judged by dense solves and direct sums."""

import os
import pathlib
import pickle
import re
import subprocess
import sys
import threading

import Korvane as K
import numpy as np
import pytest

from toolkit.oracle import dense_solution, evaluate, evaluate_compensated, monomials


ATTRIBUTES = {
    "fittype": K.FIT_DIRECT, "reductionthresh": 0.5, "basicfunc": K.BIHARMONIC,
    "basicfuncparam": (0.0, 1), "rho": 0.0, "confidence": 1.0, "degree": 1, "allowredundant": 1,
    "fitaccfactor": 0.1, "initial": 0,
}
LOWER, UPPER, BOTH = 1, 2, 3

# Dimension, basic function, its parameters, degree, and the sign of its smoothing term.
FUNCTIONS = [
    (3, K.BIHARMONIC, (0.0, 1), 0, -1),
    (3, K.BIHARMONIC, (0.0, 1), 1, -1),
    (3, K.TRIHARMONIC, (0.0, 1), 2, 1),
    (3, K.MULTIQUADRIC, (0.05, 1), 1, -1),
    (3, K.MULTIQUADRIC, (0.05, -1), -1, 1),
    (3, K.APPROXSPHERICAL, (0.2, -3), 0, 1),
    (2, K.BIHARMONIC, (0.0, 1), 1, 1),
    (2, K.TRIHARMONIC, (0.0, 1), 2, -1),
    (2, K.MULTIQUADRIC, (0.01, 1), 0, -1),
]


def fit(points, values, accuracy, *, start=None, accuracies=None, megabytes=1000, no_partial=1,
        feedback=None, types=None, **attributes):
    function = K.fit3 if points.shape[1] == 3 else K.fit2
    attributes = ATTRIBUTES | {"initial": int(start is not None)} | attributes
    return function(start, points, values, accuracies, accuracy, megabytes, no_partial, attributes,
                    feedback or K.Feedback(K.LEVEL_ERROR, None), types)


def samples(n, dim=3, noise=0.0):
    random = np.random.default_rng(n)
    points = random.random((n, dim))
    smooth = np.sin(5 * points[:, 0]) * np.cos(3 * points[:, 1]) + points[:, -1] ** 2
    return points, smooth + noise * random.uniform(-1, 1, n)


def listener(level=K.LEVEL_INFO):
    lines = []
    return K.Feedback(level, lambda *message: lines.append(" ".join(message[-1].split()))), lines


def kernel_coeffs(solution):
    return solution["coeffs"][:len(solution["centres"])]


def largest_miss(solution, points, values):
    return np.abs(evaluate(solution, points) - values).max()


def true_miss(solution, points, values):
    """The least that the largest miss can be, for all that the oracle's own sums round. With huge
    coefficients, sums in double precision round by a few units of the sum of their terms' sizes,
    differently in each order of summing, which NumPy's chooses by processor."""
    sums, rounding = evaluate_compensated(solution, points)
    return np.max(np.abs(sums - values) - rounding)


def assert_side_conditions(solution):
    basis = monomials(solution["centres"] - solution["polybase"], solution["degree"])
    coeffs = kernel_coeffs(solution)
    assert np.all(np.abs(coeffs @ basis) <= 1e-8 * np.abs(coeffs).sum())


@pytest.mark.parametrize("rho", [0.0, 0.1])
@pytest.mark.parametrize("dim, kind, param, degree, sign", FUNCTIONS)
def test_small_fit_equals_the_bordered_system(dim, kind, param, degree, sign, rho):
    points, values = samples(300, dim)
    solution = fit(points, values, 1e-3, basicfunc=kind, basicfuncparam=param, degree=degree,
                   rho=rho)
    expected = dense_solution(points, values, kind, param, degree, sign * rho)
    between = samples(100, dim)[0]
    assert largest_miss(solution, between, evaluate(expected, between)) < 1e-7


@pytest.mark.parametrize("dim, kind, param, degree, sign", FUNCTIONS)
def test_iterated_fit_solves_the_smoothed_system(dim, kind, param, degree, sign):
    points, values = samples(1500, dim)
    solution = fit(points, values, 1e-5, basicfunc=kind, basicfuncparam=param, degree=degree,
                   rho=1e-3)
    assert largest_miss(solution, points, values - sign * 1e-3 * kernel_coeffs(solution)) < 1e-5
    assert_side_conditions(solution)


@pytest.mark.parametrize("n, dim", [(850, 3), (851, 3), (10_000, 3), (10_000, 2)])
def test_direct_fit_meets_the_accuracy(n, dim):
    points, values = samples(n, dim, noise=0.01)
    solution = fit(points, values, 1e-5)
    assert largest_miss(solution, points, values) < 1e-5
    assert_side_conditions(solution)
    every = max(n // 1000, 1)
    assert 0 < true_miss(solution, points[::every], values[::every]) <= solution["achievedacc"]
    assert solution["achievedacc"] < 1e-5
    assert np.array_equal(solution["centres"], points) and solution["indices"] is None
    assert np.allclose(solution["polybase"], (points.min(0) + points.max(0)) / 2)
    assert solution["defaultevalacc"] == pytest.approx(1e-7)
    assert solution["version"] == "Korvane V 1.4.1"


@pytest.mark.parametrize("fittype", [K.FIT_DIRECT, K.FIT_REDUCE, K.FIT_ERROR_BAR])
def test_lattice_reproduces_a_polynomial(fittype):
    points = np.mgrid[:11, :11, :11].reshape(3, -1).T / 10 + 100
    between = samples(100)[0] + 100
    solution = fit(points, points @ [1, -2, 1], 1e-6, fittype=fittype)
    assert largest_miss(solution, between, between @ [1, -2, 1]) < 1e-5


@pytest.mark.parametrize("fittype", [K.FIT_DIRECT, K.FIT_REDUCE, K.FIT_ERROR_BAR])
def test_quadratic_part_bears_large_coordinates(fittype):
    points, values = samples(2000, 2)
    points = 1e5 * points + [5e5, 4e6]
    solution = fit(points, values, 1e-4, fittype=fittype, degree=2)
    assert largest_miss(solution, points, values) < 1.02e-4


def around_a_scanner(n, dim):
    """Noisy samples that lie ever more densely towards the origin."""
    random = np.random.default_rng(0)
    points = random.normal(size=(n, dim))
    points *= 10 ** random.uniform(-2.5, 0, (n, 1)) / np.linalg.norm(points, axis=1, keepdims=True)
    return points, np.sin(5 * points[:, 0]) + random.uniform(-2e-3, 2e-3, n)


@pytest.mark.parametrize("n, dim, size, offset, attributes", [
    (4000, 3, 1, 0, {"basicfunc": K.TRIHARMONIC}),
    (1500, 3, 1e-8, 0, {"basicfunc": K.TRIHARMONIC}),
    (4000, 2, 1e3, 1e9, {"degree": 2})])
def test_direct_fit_bears_uneven_density_in_any_units(n, dim, size, offset, attributes):
    points, values = around_a_scanner(n, dim)
    points = size * points + offset
    assert largest_miss(fit(points, values, 1e-4, **attributes), points, values) < 1e-4


def test_quadratic_part_bears_straight_scan_lines():
    along, line = np.divmod(np.arange(8000), 15)
    points = np.c_[line / 15, along / (8000 / 15)]
    values = np.sin(5 * points[:, 0]) * points[:, 1]
    points = 1e5 * (points + [1e5, 7e4])
    assert largest_miss(fit(points, values, 1e-4, degree=2), points[::9], values[::9]) < 1e-4


@pytest.mark.parametrize("n, gap, accuracy, fittype", [
    (800, 1e-5, 1e-9, K.FIT_DIRECT), (2000, 1e-6, 1e-6, K.FIT_DIRECT),
    (100, 1e-5, 1e-9, K.FIT_ERROR_BAR)])
def test_accuracy_lost_to_rounding_is_no_success(n, gap, accuracy, fittype):
    points, values = samples(n, 2, noise=2e-3)
    points[:50] = points[50:100] + gap
    values[:50] = values[50:100] + 2e-3
    try:
        solution = fit(1e-3 * points, values, accuracy, fittype=fittype)
    except K.Error:
        return
    assert largest_miss(solution, 1e-3 * points, values) < 1.02 * accuracy


@pytest.mark.parametrize("n, dim, kind, param, degree, accuracy", [
    (851, 2, K.MULTIQUADRIC, (0.05, 3), 1, 1e-5),
    (1500, 2, K.TRIHARMONIC, (0.0, 1), 2, 1e-6),
    (3000, 3, K.MULTIQUADRIC, (0.05, 1), 1, 1e-5),
    (3000, 3, K.BIHARMONIC, (0.0, 1), 1, 1e-6),
    (2000, 2, K.APPROXSPHERICAL, (0.2, -3), 0, 1e-4)])
def test_achieved_accuracy_bounds_the_true_residual(n, dim, kind, param, degree, accuracy):
    """With noise, smooth functions need huge coefficients, and double sums round by more than the
    fit's margin."""
    random = np.random.default_rng(5)
    points = random.random((n, dim))
    values = np.sin(6 * points[:, 0]) * np.cos(4 * points[:, 1]) + 0.04 * random.normal(size=n)
    solution = fit(points, values, accuracy, basicfunc=kind, basicfuncparam=param, degree=degree)
    assert true_miss(solution, points, values) <= solution["achievedacc"] < accuracy


@pytest.mark.parametrize("seed, noise, param, degree", [
    (22, 1e-3, (0.03162, 3), 1), (38, 3e-3, (0.03162, 3), 1), (56, 1e-2, (0.04743, 1), 0)])
def test_noisy_fits_that_a_dense_solve_meets_are_met(seed, noise, param, degree):
    """The largest residual rises for a dozen iterations and more before the fit converges; a
    dense solve meets 1e-4 by some 3e-6. Judged at every eighth point."""
    random = np.random.default_rng(seed)
    points = random.random((4000, 2))
    values = np.sin(6 * points[:, 0]) * np.cos(4 * points[:, 1])
    values += noise * random.standard_normal(4000)
    solution = fit(points, values, 1e-4, basicfunc=K.MULTIQUADRIC, basicfuncparam=param,
                   degree=degree)
    sums, rounding = evaluate_compensated(solution, points[::8])
    assert np.max(np.abs(sums - values[::8]) + rounding) <= solution["achievedacc"] < 1e-4


def franke(x, y):
    return (0.75 * np.exp(-((9 * x - 2) ** 2 + (9 * y - 2) ** 2) / 4)
            + 0.75 * np.exp(-((9 * x + 1) ** 2) / 49 - (9 * y + 1) / 10)
            + 0.5 * np.exp(-((9 * x - 7) ** 2 + (9 * y - 3) ** 2) / 4)
            - 0.2 * np.exp(-(9 * x - 4) ** 2 - (9 * y - 7) ** 2))


@pytest.mark.parametrize("param, accuracy", [((0.3, 1), 1e-6), ((0.3, -1), 1e-6), ((0.15, 1), 1e-2)])
def test_wide_multiquadrics_fit_where_a_dense_solve_does(param, accuracy):
    """c of seven to fourteen spacings: the matrices of the subdomains are definite only in exact
    arithmetic, and factoring them would take longer than factoring the whole system."""
    points = np.random.default_rng(1010).random((2000, 2))
    values = franke(points[:, 0], points[:, 1])
    feedback, lines = listener(K.LEVEL_SUCCESS)
    solution = fit(points, values, accuracy, basicfunc=K.MULTIQUADRIC, basicfuncparam=param,
                   feedback=feedback)
    sums, rounding = evaluate_compensated(solution, points)
    assert np.max(np.abs(sums - values) + rounding) <= solution["achievedacc"] < accuracy
    assert "Solving the 2000 points directly: that is quicker than factoring their subdomains" in lines


def test_a_stalled_fit_says_why_after_a_few_iterations():
    """A residual a thousand times the accuracy, falling by less than 1% an iteration, would take
    hundreds of iterations: the fit stops at once, saying how fast it fell."""
    random = np.random.default_rng(11)
    points = random.random((6000, 2))
    values = np.sin(6 * points[:, 0]) * np.cos(4 * points[:, 1]) + 0.03 * random.normal(size=6000)
    feedback = K.Feedback(K.LEVEL_INFO, None)
    progress = []

    def note_progress(level, text):
        row = re.fullmatch(r"\s*\d+ +[\d.]+s .* (\d+)\s*", text)
        if row and int(row[1]) > 3000:  # of the finest level
            progress.append(feedback.progress)

    feedback.msghandler = note_progress
    with pytest.raises(K.Error) as failure:
        fit(points, values, 1e-3, basicfunc=K.MULTIQUADRIC, basicfuncparam=(0.05, 1),
            feedback=feedback)
    # The progress follows the residual, which has hardly fallen.
    assert 0 < len(progress) < 10 and max(progress) < 0.3
    match = re.search(r"The fit has stalled at a residual of \S+, falling by \S+% an iteration "
                      r"after (\d+) iterations:", str(failure.value))
    assert match and int(match[1]) < 10


def test_a_quadratic_fits_on_a_thin_slab():
    """Points 1e-4 thick fix a quadratic polynomial, though its terms in z are tiny."""
    points = np.random.default_rng(11).random((1500, 3)) * [1, 1, 1e-4]
    values = np.sin(6 * points[:, 0]) * np.cos(4 * points[:, 1])
    solution = fit(points, values, 1e-6, degree=2)
    sums, rounding = evaluate_compensated(solution, points)
    assert np.max(np.abs(sums - values) + rounding) <= solution["achievedacc"] < 1e-6


def test_reduced_fit_bounds_every_residual():
    """Its evaluations are fast and may err by a share of the accuracy; here, where the largest
    residual is, by more than the sums in double precision round."""
    points = np.random.default_rng(1).random((2000, 2))
    values = np.sin(6 * points[:, 0]) * np.cos(4 * points[:, 1])
    solution = fit(points, values, 1e-4, fittype=K.FIT_REDUCE, basicfunc=K.TRIHARMONIC, degree=2)
    sums, rounding = evaluate_compensated(solution, points)
    assert len(solution["centres"]) < 1000
    assert np.max(np.abs(sums - values) - rounding) <= solution["achievedacc"] < 1e-4


@pytest.mark.parametrize("level, shown", [
    (K.LEVEL_SUCCESS, []),
    (K.LEVEL_INFO, ["Itn Time Alpha Inf. Err Comp. Err Rate NumBad"]),
    # The history comes last iteration first, and then its heading.
    (K.LEVEL_DEBUG, ["Itn Time Alpha Inf. Err Comp. Err Rate NumBad", "Iteration Error",
                     "Error History:"]),
])
def test_feedback_shows_the_iterations_up_to_its_level(level, shown):
    points, values = samples(3000)
    feedback, lines = listener(level)
    fit(points, values, 1e-6, feedback=feedback)
    table = {"Itn Time Alpha Inf. Err Comp. Err Rate NumBad", "Error History:", "Iteration Error"}
    assert [line for line in lines if line in table] == shown
    rows = [line for line in lines if re.fullmatch(r"\d+ [\d.]+s [-\d.]+ \S+ \S+ [\d.]+ \d+", line)]
    assert bool(rows) == (level >= K.LEVEL_INFO)


@pytest.mark.parametrize("param", [(0.05, 1), (0.05, 3)])
def test_flat_multiquadrics_converge_on_close_points(param):
    """c is three spacings: each point's coefficient depends on neighbours that far away."""
    points = np.random.default_rng(0).random((4000, 2))
    values = np.sin(6 * points[:, 0]) * np.cos(4 * points[:, 1])
    solution = fit(points, values, 1e-5, basicfunc=K.MULTIQUADRIC, basicfuncparam=param)
    assert largest_miss(solution, points, values) < 1e-5


def test_a_fit_out_of_reach_says_why():
    """1% noise on 4,000 points needs coefficients whose sums round by about 1e-6: a direct solve
    reaches 1e-5 but not 1e-7."""
    random = np.random.default_rng(0)
    points = random.random((4000, 2))
    values = np.sin(6 * points[:, 0]) * np.cos(4 * points[:, 1]) + 0.01 * random.normal(size=4000)
    solution = fit(points, values, 1e-5, basicfunc=K.MULTIQUADRIC, basicfuncparam=(0.05, 1))
    assert true_miss(solution, points[::4], values[::4]) <= solution["achievedacc"] < 1e-5
    with pytest.raises(K.Error, match="^RBF fitter repeatedly failed convergence tests: The "
                       "accuracy is lost to rounding"):
        fit(points, values, 1e-7, basicfunc=K.MULTIQUADRIC, basicfuncparam=(0.05, 1))


def test_confidence_lets_some_points_miss():
    # Too little memory for the whole system, which a slow build might solve at once instead, and
    # so through every point.
    points, values = samples(3000, noise=0.1)
    for fittype in K.FIT_DIRECT, K.FIT_REDUCE, K.FIT_ERROR_BAR:
        accuracy = 1e-3 if fittype == K.FIT_DIRECT else 0.15
        solution = fit(points, values, accuracy, confidence=0.9, fittype=fittype, megabytes=20)
        assert 0.9 <= np.mean(np.abs(evaluate(solution, points) - values) < accuracy) < 1


def test_memory_limit_changes_neither_the_function_nor_later_fits():
    points, values = samples(3000)
    figures = []
    for megabytes in 4096, 0, 10, -1, 4096:
        feedback, lines = listener()
        solution = fit(points, values, 1e-4, megabytes=megabytes, feedback=feedback)
        assert largest_miss(solution, points, values) < 1e-4
        figures.append([line for line in lines if " memory " in line])
    assert figures[0] == figures[3] == figures[4] and len(figures[0]) == 2


def test_a_reduced_fit_gives_its_inner_fits_the_whole_limit():
    """The inner fits of a reduction hold everything in use to the caller's limit, the fitter's
    kept factors among it: none is told of a smaller one."""
    points, values = samples(20000)
    feedback, lines = listener(K.LEVEL_WARNING)
    solution = fit(points, values, 1e-4, fittype=K.FIT_REDUCE, megabytes=20, feedback=feedback)
    assert largest_miss(solution, points[::10], values[::10]) < 1e-4
    named = {int(limit) for line in lines for limit in re.findall(r"limit \((\d+)Mb\)", line)}
    assert named == {20}


def test_a_reduced_fit_holds_no_more_than_a_new_fit_of_its_centres():
    """The subdomain factors that a reduction edits from pass to pass take the room of their points
    only, and give back what they leave: its last fit needs about what a new fit of the same
    centres needs, which factors them afresh."""
    points, values = samples(20000)

    def desired(points, values, fittype):
        feedback, lines = listener()
        solution = fit(points, values, 1e-3, fittype=fittype, feedback=feedback)
        line = next(line for line in lines if line.startswith("Max memory desired"))
        return solution, float(re.search(r"([0-9.]+)Mb", line)[1])

    reduced, held = desired(points, values, K.FIT_REDUCE)
    place = {tuple(point): index for index, point in enumerate(points)}
    centres = [place[tuple(centre)] for centre in reduced["centres"]]
    assert len(centres) < len(points) / 2
    assert held <= 1.25 * desired(points[centres], values[centres], K.FIT_DIRECT)[1]


# For an interpreter of its own, whose heap has nothing to spare.
FIT_IN_EVER_MORE_MEMORY = """
import pickle, resource, sys
import Korvane as K
points, values, attributes = pickle.load(sys.stdin.buffer)
lines, solution = [], None
feedback = K.Feedback(K.LEVEL_WARNING, lambda *message: lines.append(message[-1]))
original = resource.getrlimit(resource.RLIMIT_DATA)
limit = int(open("/proc/self/status").read().split("VmData:")[1].split()[0]) << 10
while not solution:
    limit += 1 << 20
    resource.setrlimit(resource.RLIMIT_DATA, (limit, original[1]))
    try:
        solution = K.fit3(None, points, values, None, 1e-3, 1000, 1, attributes, feedback)
    except MemoryError:
        pass
resource.setrlimit(resource.RLIMIT_DATA, original)
pickle.dump((solution, lines), sys.stdout.buffer)
"""


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="needs the plain heap")
@pytest.mark.parametrize("fittype", [K.FIT_DIRECT, K.FIT_ERROR_BAR])
def test_lack_of_memory_raises_or_is_overcome(fittype):
    points, values = samples(8000)
    request = pickle.dumps((points, values, ATTRIBUTES | {"fittype": fittype}))
    solution, lines = pickle.loads(subprocess.check_output(
        [sys.executable, "-c", FIT_IN_EVER_MORE_MEMORY], input=request))
    assert "Memory allocation failed. MemLimit set to 0. Trying again" in lines
    assert largest_miss(solution, points[::5], values[::5]) < 1.02e-3


def test_direct_fit_starts_from_an_initial_solution():
    points, values = samples(2000)
    exact = fit(points, values, 1e-6)
    again = fit(points, values, 1e-3, start=exact)
    assert again["achievedacc"] < 1e-4 and again["defaultevalacc"] == pytest.approx(1e-5)

    starts = [
        fit(points, values, 1e-2, fittype=K.FIT_REDUCE),
        fit(points, values, 1e-2, degree=0),
        fit(*samples(500), 1e-2),
        fit(points[::-1], values[::-1], 1e-2),
        fit(*samples(2001), 1e-2),
        exact | {"coeffs": exact["coeffs"] * np.nan},
    ]
    between = 2 * samples(100)[0] - 0.5
    for start in starts:
        solution = fit(points, values, 1e-6, start=start)
        assert largest_miss(solution, between, evaluate(exact, between)) < 1e-4
        assert_side_conditions(solution)


@pytest.mark.parametrize("n, dim, size, offset, accuracy", [
    (20_000, 3, 1, 0, 3e-3), (5000, 3, 1, 50, 1e-2), (20_000, 2, 0.35, 3, 1e-4)])
def test_reduction_meets_the_accuracy_with_few_centres(n, dim, size, offset, accuracy):
    points, values = samples(n, dim)
    points = size * points + offset
    coarse = fit(points, values, 3 * accuracy, fittype=K.FIT_REDUCE)
    for start in None, coarse:
        solution = fit(points, values, accuracy, fittype=K.FIT_REDUCE, start=start)
        assert largest_miss(solution, points, values) < accuracy
        assert len(solution["centres"]) < n / 5 and solution["fittype"] == K.FIT_REDUCE
        assert np.array_equal(solution["centres"], points[solution["indices"]])
        assert_side_conditions(solution)


@pytest.mark.parametrize("fittype", [K.FIT_REDUCE, K.FIT_ERROR_BAR])
def test_each_point_has_its_own_accuracy(fittype):
    points, values = samples(3000)
    accuracies = np.where(points[:, 0] < 0.2, 0.0, 0.05)
    feedback, lines = listener(K.LEVEL_WARNING)
    solution = fit(points, values, 0.002, accuracies=accuracies, fittype=fittype, feedback=feedback)
    misses = np.abs(evaluate(solution, points) - values)
    assert np.all(misses < 1.02 * np.maximum(accuracies, 0.002)) and misses.max() > 0.02
    count = np.sum(accuracies == 0)
    assert f"{count} entries in Accuracy per point vector replaced with 0.002" in lines


@pytest.mark.parametrize("n, warning", [
    (99, "Centre reduction not supported for fewer than 100 points. Doing a direct fit."),
    (1500, "Significant centre reduction unlikely. Using all points as centres.")])
def test_reduction_falls_back_to_all_points(n, warning):
    points, values = samples(n, noise=1.0)
    feedback, lines = listener(K.LEVEL_WARNING)
    solution = fit(points, values, 1e-3, fittype=K.FIT_REDUCE, feedback=feedback)
    assert largest_miss(solution, points, values) < 1e-3
    assert len(solution["centres"]) == n and solution["fittype"] == K.FIT_DIRECT
    assert lines[1:-1] == [warning]


def test_smoothed_reduction_keeps_centres_that_matter_together():
    grid = np.mgrid[:51, :51].reshape(2, -1).T / 51
    plate = np.c_[grid, 0.02 * np.exp(-30 * ((grid - 0.5) ** 2).sum(1))]
    values = np.repeat([0, 0.005, -0.005], len(plate))
    points = np.tile(plate, (3, 1)) + np.outer(values, [0, 0, 1])
    solution = fit(points, values, 1e-3, fittype=K.FIT_REDUCE, rho=5.0)
    values[solution["indices"]] += 5.0 * kernel_coeffs(solution)
    assert largest_miss(solution, points, values) < 1e-3


@pytest.mark.parametrize("fittype", [K.FIT_REDUCE, K.FIT_ERROR_BAR])
def test_initial_solution_may_have_too_few_centres_for_the_degree(fittype):
    points, values = samples(300)
    start = dense_solution(points[:6], values[:6]) | {"indices": np.arange(6)}
    solution = fit(points, values, 1e-2, fittype=fittype, degree=2, start=start)
    assert largest_miss(solution, points, values) < 1.02e-2


def test_error_bars_bear_first_centres_in_one_plane():
    points = np.mgrid[:130, :130, :3].reshape(3, -1).T / [130, 130, 200]
    values = 2 + np.sin(5 * points[:, 0]) + 50 * points[:, 2]
    solution = fit(points, values, 0.02, fittype=K.FIT_ERROR_BAR)
    assert largest_miss(solution, points[::7], values[::7]) < 0.0204
    assert_side_conditions(solution)


def test_error_bars_escape_a_circle_of_removals_and_additions():
    points, values = samples(282, 2, noise=0.1)
    solution = fit(points, values, 0.08, fittype=K.FIT_ERROR_BAR, basicfunc=K.TRIHARMONIC, degree=2)
    assert largest_miss(solution, points, values) < 0.0816


@pytest.mark.parametrize("n, dim", [(40, 3), (5000, 3), (5000, 2)])
def test_error_bars_hold_and_centres_touch_them(n, dim):
    accuracy = 0.05
    points, values = samples(n, dim, noise=accuracy)
    types = np.resize([BOTH, LOWER, BOTH, UPPER], n)
    values += np.select([types == LOWER, types == UPPER], [-1, 1]) * (np.arange(n) % 3 == 0)
    start = None
    for _ in range(2):
        start = solution = fit(points, values, accuracy, types=types, start=start)
        above = (evaluate(solution, points) - values) / accuracy
        assert above[types != LOWER].max() < 1.02 and above[types != UPPER].min() > -1.02
        assert np.all(np.abs(above[solution["indices"]]) > 0.78)
        assert solution["achievedacc"] == pytest.approx(accuracy, rel=1e-3)
        assert solution["fittype"] == K.FIT_ERROR_BAR and len(solution["centres"]) < max(n / 3, 41)


def test_error_bars_without_redundant_centres_give_the_smoothest_function():
    points, values = samples(150, noise=0.1)
    solution = fit(points, values, 0.1, types=[BOTH] * 150, allowredundant=0, fitaccfactor=0.01)
    at_centres = evaluate(solution, solution["centres"])
    assert np.all(kernel_coeffs(solution) * (at_centres - values[solution["indices"]]) > 0)
    interpolant_energy = -kernel_coeffs(dense_solution(points, values)) @ values
    assert 0 < -kernel_coeffs(solution) @ at_centres < interpolant_energy


def test_abort_from_another_thread_returns_the_fit_so_far():
    points, values = samples(5000)
    feedback, lines = listener(K.LEVEL_WARNING)
    ended = threading.Event()

    def abort_after_an_iteration():
        while not ended.wait(0.001):
            centres, accuracy = feedback.fitprogress or (0, -1)
            if centres == len(points) and accuracy > 0:
                feedback.abort = 1

    watcher = threading.Thread(target=abort_after_an_iteration)
    watcher.start()
    try:
        solution = fit(points, values, 1e-12, megabytes=0, no_partial=0, feedback=feedback)
    finally:
        ended.set()
        watcher.join()
    assert abs(largest_miss(solution, points, values) - solution["achievedacc"]) < 1e-10
    assert lines[-1].startswith("Fit aborted, accuracy =")


@pytest.mark.parametrize("fittype", [K.FIT_DIRECT, K.FIT_REDUCE, K.FIT_ERROR_BAR])
@pytest.mark.parametrize("no_partial, text", [(0, "no useful solution"), (1, "aborted by user")])
def test_early_abort_raises(fittype, no_partial, text):
    points, values = samples(200)
    feedback = K.Feedback(K.LEVEL_ERROR, None)
    feedback.abort = 1
    with pytest.raises(K.Abort, match=text):
        fit(points, values, 1e-3, start=fit(points, -values, 1e-3), fittype=fittype,
            no_partial=no_partial, feedback=feedback)


def test_report():
    points = np.array([[0, 0], [1, 0], [0, 2], [1, 2], [0.5, 0.5]])
    feedback, lines = listener()
    fit(points, np.arange(5.0) ** 2, 0.01, accuracies=[0.1, 0.3, 0.1, 0.1, 0.1], rho=0.5,
        feedback=feedback)
    # Its times are the machine's: a busy one takes a hundredth of a second or more.
    *report, achieved = [re.sub(r"\d+\.\d+( ?s(ec)?)$", r"T\1", line) for line in lines[1:-3]]
    assert report == [
        "Fitting RBF", "Number of Points: 5", "Fitting Accuracy: 0.01", "Accuracy Per Point: Yes",
        "Basic Function: 2D Biharmonic", "Fit Type: Direct", "Rho Value: 0.5",
        "Polynomial Degree: 1", "Accuracy Confidence: 1", "Memory To Use: 1000MB", "Data Min: 0 0",
        "Data Max: 1 2",
        "Accuracy per point not supported for direct fitting. "
        "Using maximum value in accuracy vector.",
        "Fitting 5 points took T sec", "Memory requirements: min = 0.0Mb, max = 0.0Mb",
        "Fitting time was Ts", "Min memory required: 0Mb", "Max memory desired: 0Mb", "Finished fitting RBF",
        "Number of Centres: 5",
    ]
    assert re.fullmatch(r"Achieved Accuracy: \S+", achieved) and float(achieved[19:]) < 1e-12
    assert feedback.progress == 1


POINTS, VALUES = samples(900)
SOLUTION = dense_solution(POINTS[:10], VALUES[:10])


def changed(array, index, value):
    array = array.copy()
    array[index] = value
    return array


@pytest.mark.parametrize("arguments, error, text", [
    ({"points": changed(POINTS, (7, 1), np.inf)}, K.Error, "locations must be finite"),
    ({"values": changed(VALUES, 7, np.nan)}, K.Error, "values must be finite"),
    ({"values": VALUES * 1e300}, K.Error, "convergence tests"),
    ({"values": None}, K.Error, "Value"),
    ({"points": changed(POINTS, 7, POINTS[8])}, K.Error, "Duplicate points"),
    ({"points": POINTS * [1, 1, 0]}, K.Error, "linearly dependant"),
    ({"points": POINTS[:4], "values": VALUES[:4]}, K.Error, "Insufficient interpolation points"),
    ({"accuracy": 0.0}, K.Error, "Accuracy argument is negative or zero"),
    ({"accuracy": 0.0, "accuracies": changed(VALUES**2, 7, 0)}, K.Error, "1 negative values"),
    ({"accuracy": 5.0}, K.Error, "trivial solution"),
    ({"fittype": 3}, K.Error, "Invalid fit type"),
    ({"fitaccfactor": 0.20001}, K.Error, "FitAccFactor must be between"),
    ({"basicfunc": K.TRIHARMONIC, "degree": 0}, K.Error, "degree too low"),
    ({"rho": "none"}, TypeError, "rho"),
    ({"types": [BOTH] * 899}, ValueError, "incorrect size"),
    ({"types": [4] * 900}, K.Error, "invalid function call arguments"),
    ({"initial": 1}, RuntimeError, "Solution not provided"),
    ({"start": SOLUTION | {"indices": np.arange(10) + 891}}, K.Error, "indices out of range"),
])
def test_refusals(arguments, error, text):
    with pytest.raises(error, match=text):
        fit(**{"points": POINTS, "values": VALUES, "accuracy": 1e-3} | arguments)


def test_singular_system_is_not_reported_as_a_fit():
    points, values = samples(130, 2, noise=1.0)
    points[1:, 1] = 0.3
    for fittype in K.FIT_DIRECT, K.FIT_REDUCE, K.FIT_ERROR_BAR:
        with pytest.raises(K.Error, match="not definite"):
            fit(points, values, 1e-4, fittype=fittype, basicfunc=K.MULTIQUADRIC,
                basicfuncparam=(0.02, 1))


@pytest.mark.parametrize("feedback", [None, K.Feedback(K.LEVEL_DEBUG, lambda level, text: None)])
def test_a_multiquadric_wider_than_the_points_fits_and_writes_nothing(tmp_path, monkeypatch,
                                                                      feedback):
    """c twice the extent of the points: the subdomains would be nearly all of them, and their
    matrices are definite only in exact arithmetic."""
    monkeypatch.chdir(tmp_path)
    solution = K.fit3(None, POINTS, VALUES, None, 1e-3, 1000, 1,
                      ATTRIBUTES | {"basicfunc": K.MULTIQUADRIC, "basicfuncparam": (2.0, 1)},
                      feedback)
    assert true_miss(solution, POINTS, VALUES) <= solution["achievedacc"] < 1e-3
    assert list(tmp_path.iterdir()) == []
