import Korvane as K
import numpy as np
import pytest
from scipy.spatial.transform import Rotation

from toolkit.oracle import dense_solution, evaluate

TRANSFORM = {2: K.transformrbf2, 3: K.transformrbf3}
TURN2 = np.array([[0.6, -0.8], [0.8, 0.6]])
TURN3 = Rotation.from_rotvec([0.3, -1.1, 0.7]).as_matrix()


def affine(linear):
    matrix = np.eye(len(linear) + 1)
    matrix[:-1, :-1] = linear
    matrix[:-1, -1] = [5, -3, 2][:len(linear)]
    return matrix


def sample_solution(dim, **kernel):
    rng = np.random.default_rng(1)
    return dense_solution(rng.random((25, dim)), rng.random(25), **kernel)


@pytest.mark.parametrize("linear", [TURN2, 2 * TURN2, TURN3, TURN3 * [1, 1, -1]],
                         ids=["turn 2-D", "scale 2-D", "turn 3-D", "mirror 3-D"])
@pytest.mark.parametrize("kind, param, degree", [
    (K.BIHARMONIC, (0, 0), 1),
    (K.BIHARMONIC, (0, 0), 2),
    (K.TRIHARMONIC, (0, 0), 2),
    (K.MULTIQUADRIC, (0.1, 1), 0),
    (K.MULTIQUADRIC, (0.1, 3), 1),
    (K.MULTIQUADRIC, (0.2, -3), -1),
    (K.APPROXSPHERICAL, (0.5, -3), 1),
])
def test_the_function_moves_with_its_data(linear, kind, param, degree):
    dim = len(linear)
    solution = sample_solution(dim, kind=kind, param=param, degree=degree)
    matrix = affine(linear)
    moved = TRANSFORM[dim](solution, matrix)

    points = np.random.default_rng(2).random((50, dim))
    np.testing.assert_allclose(evaluate(moved, points @ linear.T + matrix[:-1, -1]),
                               evaluate(solution, points), atol=1e-9)
    np.testing.assert_array_equal(moved["datamin"], moved["centres"].min(0))
    np.testing.assert_array_equal(moved["datamax"], moved["centres"].max(0))


ROTATION_AND_SCALE = "^transformation matrix is not a rotation with a uniform scale, or scales"


@pytest.mark.parametrize("linear, words", [
    *[(linear, ROTATION_AND_SCALE) for linear in [
        np.diag([1, -1]), np.diag([1, 2]), np.zeros((2, 2)), 1e-170 * TURN2,
        np.diag([1e-13, -1e-13])]],
    # An invertible matrix, which is not enough.
    (2 * TURN3, "^transformation matrix is not a rotation or reflection$"),
    (np.nan * TURN3, "'matrix' is not finite")])
def test_other_matrices_are_refused(linear, words):
    with pytest.raises(ValueError, match=words):
        TRANSFORM[len(linear)](sample_solution(len(linear)), affine(linear))


def test_a_dictionary_survives_the_round_trip():
    solution = sample_solution(3) | {"indices": np.arange(25), "version": "v" * 40}
    copy = K.transformrbf3(solution, np.eye(4).ravel())
    np.testing.assert_equal(copy, solution | {"version": "v" * 31})


@pytest.mark.parametrize("change, error, text", [
    ({"coeffs": np.zeros(5000)}, RuntimeError, "internal error in Korvane library"),
    ({"centres": np.zeros((25, 2))}, ValueError, "argument array has incorrect size"),
    ({"indices": [1, 2]}, ValueError, "argument array has incorrect size"),
    ({"indices": np.full(25, 2**32)}, OverflowError, "does not fit"),
    ({"polybase": (0, "x", 0)}, TypeError, "expected a double for solution['polybase'][1]"),
    ({"basicfuncparam": 1.0}, TypeError, "expected a 2-tuple for solution['basicfuncparam']"),
    ({"degree": 1.0}, TypeError, "expected an int for solution['degree']"),
    ({"version": 1}, TypeError, "expected a string for solution['version']"),
    ({"rho": ..., "fittype": ...}, KeyError, "solution['rho']"),
])
def test_a_faulty_dictionary_is_explained(change, error, text):
    solution = {k: v for k, v in (sample_solution(3) | change).items() if v is not ...}
    with pytest.raises(error) as raised:
        K.transformrbf3(solution, np.eye(4))
    assert text in raised.value.args[0]
