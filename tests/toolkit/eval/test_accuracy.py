"""The fast evaluators meet the accuracy they are asked for, judged by dense sums."""

import Korvane as K
import numpy as np
import pytest
from scipy.spatial.distance import cdist

from toolkit import oracle

POINTEVAL = {2: K.pointeval2, 3: K.pointeval3}
GRIDEVAL = {2: K.grideval2, 3: K.grideval3}

# Dimension, kind and (c, k) for data in the unit cube.
KERNELS = {
    "biharmonic2": (2, K.BIHARMONIC, (0.0, 0)),
    "biharmonic3": (3, K.BIHARMONIC, (0.0, 0)),
    "triharmonic": (3, K.TRIHARMONIC, (0.0, 0)),
    "mq1": (3, K.MULTIQUADRIC, (0.02, 1)),
    "mq5": (3, K.MULTIQUADRIC, (0.02, 5)),
    "mq-1": (3, K.MULTIQUADRIC, (0.02, -1)),
    "mq-3": (3, K.MULTIQUADRIC, (0.1, -3)),
    "spherical-3": (3, K.APPROXSPHERICAL, (0.02, -3)),
    "spherical-9": (3, K.APPROXSPHERICAL, (0.02, -9)),
    "spherical-33": (3, K.APPROXSPHERICAL, (0.3, -33)),
}
ONE_OF_EACH = ["biharmonic2", "biharmonic3", "mq1", "spherical-3"]
N = 6000


@pytest.fixture
def rng():
    return np.random.default_rng(3)


def solution_of(kernel, centres, coeffs, scale=1.0, polynomial=0.0):
    dim, kind, (c, k) = KERNELS[kernel]
    terms = polynomial * np.arange(1, 7 if dim == 2 else 11)
    return oracle.make_solution(centres, np.r_[coeffs, terms], kind, (c * scale, k), degree=2)


def random_solution(kernel, rng, n=N):
    centres = rng.random((n, KERNELS[kernel][0]))
    return solution_of(kernel, centres, rng.normal(size=n), polynomial=1.0)


def targets(centres, rng):
    """Enough for a fast method: scattered centres, a dense cloud, and points ever farther out."""
    low, size = centres.min(0), np.ptp(centres, axis=0).max() or 1.0
    dim = centres.shape[1]
    cloud = 0.4 + 0.1 * rng.random((300, dim))
    distances = np.geomspace(0.3, 1 if dim == 2 else 20, 100)
    outside = 0.5 + rng.normal(size=(100, dim)) * distances[:, None]
    return np.r_[centres[:300], low + size * cloud, low + size * outside]


def kernel_matrix(solution, points):
    r = cdist(points, solution["centres"])
    return oracle.phi(r, points.shape[1], solution["basicfunc"], solution["basicfuncparam"])


def assert_accurate(solution, points, accuracy, matrix):
    """For a solution without a polynomial."""
    dim = points.shape[1]
    coeffs = solution["coeffs"][:matrix.shape[1]]
    values, _ = POINTEVAL[dim](solution, None, points, accuracy, 0, 0, None)
    allowed = accuracy + 1e-14 * (np.abs(matrix) @ np.abs(coeffs))
    assert np.max(np.abs(values - matrix @ coeffs) / allowed) <= 1


@pytest.mark.parametrize("kernel", KERNELS)
def test_values(kernel, rng):
    centres = rng.random((N, KERNELS[kernel][0]))
    points = targets(centres, rng)
    matrix = kernel_matrix(solution_of(kernel, centres, []), points)
    for coeffs in rng.normal(size=N), np.ones(N), np.sign(centres[:, 0] - 0.5):
        for accuracy in 1, 1e-2, 1e-5, 1e-8:
            assert_accurate(solution_of(kernel, centres, coeffs), points, accuracy, matrix)


def test_one_signed_lattice_does_not_add_up_errors(rng):
    """Equal panels err alike, and there are enough centres for expansions to be translated."""
    centres = np.mgrid[0:1:36j, 0:1:36j, 0:1:36j].reshape(3, -1).T.copy()
    points = rng.random((120, 3)) * 1.4 - 0.2
    matrix = cdist(points, centres)
    for coeffs in np.ones(len(centres)), np.sign(centres[:, 0] - 0.5):
        for accuracy in 1, 1e-2, 1e-5:
            assert_accurate(solution_of("biharmonic3", centres, coeffs), points, accuracy, matrix)


@pytest.mark.parametrize("kernel", ["biharmonic2", "triharmonic", "mq1", "mq-1", "spherical-3"])
@pytest.mark.parametrize("clumps", [2, 5])
def test_one_signed_clumps_at_coarse_accuracies(kernel, clumps, rng):
    """Clumps sit on the rims of their panels, where the terms left out are largest."""
    dim = KERNELS[kernel][0]
    centres = np.floor(clumps * rng.random((1000, dim))) / (clumps - 1)
    points = 0.5 + rng.uniform(-1, 1, (1000, dim)) * (0.6 if dim == 2 else 4)
    solution = solution_of(kernel, centres, np.ones(1000))
    matrix = kernel_matrix(solution, points)
    for accuracy in np.geomspace(1e-5, 100, 22):
        assert_accurate(solution, points, accuracy, matrix)


@pytest.mark.parametrize("kernel", ONE_OF_EACH)
@pytest.mark.parametrize("scale, offset", [(1e-6, 0), (1e6, 0), (1, 1e6)])
def test_scaled_and_distant_data(kernel, scale, offset, rng):
    centres = rng.random((N, KERNELS[kernel][0])) * scale + offset
    solution = solution_of(kernel, centres, rng.normal(size=N), scale)
    points = targets(centres, rng)
    power = {"biharmonic2": 2, "spherical-3": 0}.get(kernel, 1)
    assert_accurate(solution, points, 1e-5 * scale**power, kernel_matrix(solution, points))


def kernel_degree(dim, kind, param):
    """The k of phi(s r) = s^k phi(r), but for a logarithm's share in 2-D."""
    return {K.BIHARMONIC: 1 if dim == 3 else 2, K.TRIHARMONIC: 3 if dim == 3 else 4,
            K.MULTIQUADRIC: param[1]}[kind]


def scaled_by(solution, s):
    """The same function in units s times as small, with values s^(k/2) times as large, so that
    its coefficients stay within double precision: what a fit made in those units would be. The
    2-D polyharmonic kernels r^k ln r gain ln(s) r^k, which the function keeps."""
    centres, coeffs = solution["centres"], solution["coeffs"]
    n, dim = centres.shape
    k = kernel_degree(dim, solution["basicfunc"], solution["basicfuncparam"])
    degrees = np.log2(oracle.monomials(np.full((1, dim), 2.0), solution["degree"])[0])
    power = lambda e: np.float64(np.longdouble(s) ** np.longdouble(e))  # noqa: E731
    factors = np.r_[np.full(n, power(k / 2 - k)), [power(k / 2 - d) for d in degrees]]
    c, k_param = solution["basicfuncparam"]
    return solution | {"centres": centres * s, "coeffs": coeffs * factors,
                       "polybase": solution["polybase"] * s, "basicfuncparam": (c * s, k_param)}, \
        power(k / 2)


def with_log_share(solution, s, points):
    """The values that `scaled_by` keeps, in the units of `solution`, and their magnitude."""
    dim = points.shape[1]
    n = len(solution["centres"])
    matrix = kernel_matrix(solution, points)
    coeffs = solution["coeffs"][:n]
    values, magnitude = oracle.evaluate(solution, points), np.abs(matrix) @ np.abs(coeffs)
    if dim == 2 and solution["basicfunc"] in (K.BIHARMONIC, K.TRIHARMONIC):
        powers = cdist(points, solution["centres"]) ** (2 if solution["basicfunc"] == K.BIHARMONIC
                                                        else 4)
        values = values + np.log(s) * (powers @ coeffs)
        magnitude = magnitude + abs(np.log(s)) * (powers @ np.abs(coeffs))
    return values, magnitude


# Far beyond the range in which squared distances fit a double (1e154), at the scales that a scan
# in metres or in light years gives, each as far as its function can be held: a 2-D triharmonic's
# values at 1e160 would need coefficients of 1e-320.
@pytest.mark.parametrize("dim, kind, param, degree, scales", [
    (2, K.BIHARMONIC, (0.0, 0), 1, (1e160, 1e-170, 1e-200)),
    (2, K.TRIHARMONIC, (0.0, 0), 2, (1e150, 1e-150)),
    (2, K.MULTIQUADRIC, (0.1, 3), 1, (1e160, 1e-200)),
    (3, K.BIHARMONIC, (0.0, 0), 2, (1e160, 1e-170, 1e-200)),
    (3, K.TRIHARMONIC, (0.0, 0), 1, (1e160, 1e-200)),
    (3, K.MULTIQUADRIC, (0.02, 1), 1, (1e160, 1e-200)),
    (3, K.MULTIQUADRIC, (0.1, -1), 1, (1e160, 1e-200)),
], ids=["biharmonic2", "triharmonic2", "mq3 2-D", "biharmonic3", "triharmonic3", "mq1", "mq-1"])
def test_extreme_scales(dim, kind, param, degree, scales, rng):
    centres = rng.random((N, dim))
    terms = oracle.monomials(centres[:1], degree).shape[1]
    solution = oracle.make_solution(centres, rng.normal(size=N + terms), kind, param, degree)
    points = targets(centres, rng)[::3]
    size = np.full(dim, 4)
    nodes = 0.1 + 0.25 * np.indices(size[::-1]).reshape(dim, -1).T[:, ::-1]
    step = 1e-6 * np.eye(dim)
    for s in scales:
        scaled, value_scale = scaled_by(solution, s)
        assert np.all(np.abs(scaled["coeffs"]) > np.finfo(float).tiny)
        exact, magnitude = with_log_share(solution, s, points)
        values, gradients = POINTEVAL[dim](scaled, None, points * s, 1e-9 * value_scale, 0, 1,
                                           None)
        assert np.all(np.abs(values / value_scale - exact) <= 1e-9 + 1e-14 * magnitude)

        slopes = np.transpose([(with_log_share(solution, s, points + e)[0]
                                - with_log_share(solution, s, points - e)[0]) / 2e-6
                               for e in step])
        error = np.linalg.norm(gradients * s / value_scale - slopes, axis=1)
        assert np.all(error <= 1e-3 + 1e-6 * np.linalg.norm(slopes, axis=1))

        grid = GRIDEVAL[dim](scaled, None, None, size, 0.1 * s * np.ones(dim),
                             0.85 * s * np.ones(dim), 1e-9 * value_scale, 0, 0, None)
        exact, magnitude = with_log_share(solution, s, nodes)
        assert np.all(np.abs(grid["value"].ravel() / value_scale - exact)
                      <= 1e-9 + 1e-14 * magnitude)


@pytest.mark.parametrize("kernel", ONE_OF_EACH)
def test_coefficients_whose_squares_underflow(kernel, rng):
    centres = rng.random((N, KERNELS[kernel][0]))
    solution = solution_of(kernel, centres, 1e-200 * rng.normal(size=N))
    points = targets(centres, rng)
    assert_accurate(solution, points, 1e-204, kernel_matrix(solution, points))


@pytest.mark.parametrize("kernel", ONE_OF_EACH)
@pytest.mark.parametrize("layout", ["coincident", "collinear", "flat", "clumps"])
def test_degenerate_centres(kernel, layout, rng):
    centres = rng.random((N, KERNELS[kernel][0]))
    centres = {
        "coincident": 0 * centres,
        "collinear": centres[:, :1] * np.arange(1, centres.shape[1] + 1) / 3,
        "flat": centres * [0, 1, 1][:centres.shape[1]],
        "clumps": np.repeat(centres[:4], N // 4, axis=0) + 1e-3 * centres * (centres[:, :1] > 0.8),
    }[layout]
    points = targets(centres, rng)
    matrix = kernel_matrix(solution_of(kernel, centres, []), points)
    half_silent = rng.normal(size=N) * (centres[:, 1] <= np.median(centres[:, 1]))
    for coeffs in half_silent, np.zeros(N):
        assert_accurate(solution_of(kernel, centres, coeffs), points, 1e-5, matrix)


@pytest.mark.parametrize("kernel", ONE_OF_EACH)
@pytest.mark.parametrize("bad", [np.nan, np.inf])
def test_numbers_that_are_not_finite(kernel, bad, rng):
    solution = random_solution(kernel, rng)
    points = targets(solution["centres"], rng)
    dim = points.shape[1]

    def evaluate(solution, points):
        return POINTEVAL[dim](solution, None, points, 1e-3, 0, 0, None)[0]

    def spoilt(array):
        array = array.copy()
        array.flat[7] = bad
        return array

    values = evaluate(solution | {"coeffs": spoilt(solution["coeffs"])}, points)
    assert not np.isfinite(values).any()
    try:
        evaluate(solution | {"centres": spoilt(solution["centres"])}, points)
    except K.Error:
        assert dim == 2

    if dim == 2:
        with pytest.raises(K.Error):
            evaluate(solution, spoilt(points))
    else:
        agree = np.abs(evaluate(solution, spoilt(points)) - evaluate(solution, points)) <= 2e-3
        assert np.flatnonzero(~agree).tolist() == [2]


@pytest.mark.parametrize("kernel", ["biharmonic2", "biharmonic3"])
def test_far_points_leave_the_others_alone(kernel, rng):
    """Points a thousand and a million sizes of the data away, and one whose own value overflows."""
    dim = KERNELS[kernel][0]
    centres = rng.random((N, dim))
    solution = solution_of(kernel, centres, rng.normal(size=N))
    far = np.zeros((3, dim)) + 0.5
    far[:, 0] = 1e3, -1e6, 1e160
    points = np.r_[targets(centres, rng), far]
    values, _ = POINTEVAL[dim](solution, None, points, 1e-5, 0, 0, None)
    matrix, coeffs = kernel_matrix(solution, points[:-1]), solution["coeffs"][:N]
    allowed = 1e-5 + 1e-14 * (np.abs(matrix) @ np.abs(coeffs))
    assert np.max(np.abs(values[:-1] - matrix @ coeffs) / allowed) <= 1


@pytest.mark.parametrize("kernel", KERNELS)
def test_gradients(kernel, rng):
    solution = random_solution(kernel, rng)
    # Off the centres, where some kernels have a cusp, but inside the spherical function's core.
    points = targets(solution["centres"], rng) + 1e-3
    dim = points.shape[1]
    values, gradients = POINTEVAL[dim](solution, None, points, 1e-5, 0, 1, None)

    sample = slice(0, None, 12)
    exact = oracle.evaluate(solution, points[sample])
    assert values[sample] == pytest.approx(exact, abs=1e-5, rel=1e-11)
    slopes = [(oracle.evaluate(solution, points[sample] + step)
               - oracle.evaluate(solution, points[sample] - step)) / 2e-6
              for step in 1e-6 * np.eye(dim)]
    error = np.linalg.norm(gradients[sample] - np.transpose(slopes), axis=1)
    assert np.all(error <= 1e-3 + 1e-6 * np.linalg.norm(slopes, axis=0))


@pytest.mark.parametrize("kernel", ONE_OF_EACH)
@pytest.mark.parametrize("n, size", [(N, (13, 11, 7)), (N, (1, 700, 1)), (10, (3, 2, 4))])
def test_grids(kernel, n, size, rng):
    solution = random_solution(kernel, rng, n)
    dim = KERNELS[kernel][0]
    size = np.array(size[:dim])
    spacing, start = [1.2, -1.1, 0.9][:dim] / size, [-0.1, 1.0, 0.2][:dim]
    nodes = start + spacing * np.indices(size[::-1]).reshape(dim, -1).T[:, ::-1]
    exact = oracle.evaluate(solution, nodes)

    for with_gradients in 0, 1:
        grid = GRIDEVAL[dim](solution, None, spacing, size, start, None, 1e-6, 0, with_gradients,
                             None)
        assert grid["value"].shape == tuple(size[::-1])
        assert grid["value"].ravel() == pytest.approx(exact, abs=2e-6)
        assert ("gradient" in grid) == with_gradients
    _, gradients = POINTEVAL[dim](solution, None, nodes, 1e-6, 0, 1, None)
    assert grid["gradient"].reshape(-1, dim) == pytest.approx(gradients, abs=1e-4)
    assert grid["max"] == pytest.approx(nodes[-1])


def test_close_2d_pairs_count_when_the_accuracy_equals_the_coefficients(rng):
    centres = 3 * rng.random((N, 2))
    solution = solution_of("biharmonic2", centres, np.ones(N))
    assert_accurate(solution, centres[:300], 1.0, kernel_matrix(solution, centres[:300]))


def test_smoothing_width_rounds_the_kernel_off(rng):
    solution = random_solution("biharmonic3", rng, 1000)
    points = rng.random((300, 3))
    smoothed = solution | {"basicfunc": K.MULTIQUADRIC, "basicfuncparam": (0.1, 1)}
    values, _ = K.pointeval3(solution, None, points, 1e-4, 0.1, 0, None)
    assert values == pytest.approx(oracle.evaluate(smoothed, points), abs=1e-4)


@pytest.mark.parametrize("kernel", ["biharmonic3", "triharmonic"])
def test_coefficients_of_many_magnitudes_between_panels(kernel, rng):
    """Coefficients from 1e-8 to 1e8 side by side, judged on the planes that cut a lattice of
    centres into panels, at the centres, and ever farther out, where each shorter series takes
    over from a longer one."""
    centres = np.mgrid[0:1:24j, 0:1:24j, 0:1:24j].reshape(3, -1).T.copy()
    n = len(centres)
    coeffs = rng.choice([-1, 1], n) * 10 ** rng.uniform(-8, 8, n)
    planes = rng.random((600, 3))
    planes[np.arange(600), rng.integers(0, 3, 600)] = rng.choice([0.25, 0.5, 0.75], 600)
    directions = rng.normal(size=(300, 3))
    outside = 0.5 + directions / np.linalg.norm(directions, axis=1)[:, None] * \
        np.geomspace(0.6, 30, 300)[:, None]
    points = np.r_[planes, centres[::50], outside]
    solution = solution_of(kernel, centres, coeffs)
    matrix = kernel_matrix(solution, points)
    for accuracy in 1e3, 1.0, 1e-3:
        assert_accurate(solution, points, accuracy, matrix)
