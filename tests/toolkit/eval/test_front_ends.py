"""Arguments, messages and the `EvalWS` workspace."""

import Korvane as K
import numpy as np
import pytest

from toolkit import oracle

POINTEVAL = {2: K.pointeval2, 3: K.pointeval3}

OTHER_RBF = "Workspace does not match RBF. Discarding."
OTHER_FUNCTION = "Workspace does not match basic function. Discarding."
TOO_COARSE = "Workspace does not provide sufficient accuracy. Discarding."


def random_solution(n, dim, kind=K.BIHARMONIC, param=(0.0, 0)):
    rng = np.random.default_rng(n)
    coeffs = rng.normal(size=n + (6 if dim == 2 else 10))
    return oracle.make_solution(rng.random((n, dim)), coeffs, kind, param, degree=2)


def recorder(maxlevel):
    """A feedback object, and the list of the messages it is sent without the markers."""
    lines = []
    return K.Feedback(maxlevel, lambda level, text: level > 0 and lines.append(text)), lines


@pytest.mark.parametrize("dim, kind", [(2, K.BIHARMONIC), (3, K.BIHARMONIC), (3, K.TRIHARMONIC)])
def test_one_workspace_through_changes(dim, kind):
    solution = random_solution(5000, dim, kind)
    inside = np.random.default_rng(1).random((900, dim))
    outside = 1.5 * inside - 0.3
    workspace = K.EvalWS()
    assert workspace.empty == 1

    def warnings(points, accuracy, gradients=0):
        feedback, lines = recorder(K.LEVEL_WARNING)
        # Fresh arrays of equal content must not count as another solution.
        copy = solution | {key: solution[key].copy() for key in ("centres", "coeffs")}
        values, slopes = POINTEVAL[dim](copy, workspace, points, accuracy, 0, gradients, feedback)
        assert values[:60] == pytest.approx(oracle.evaluate(solution, points[:60]), abs=accuracy)
        if gradients:
            _, direct = POINTEVAL[dim](solution, None, points[:9], accuracy, 0, 1, None)
            assert slopes[:9] == pytest.approx(direct, abs=100 * accuracy)
        return [line for line in lines if line.startswith("Workspace")]

    assert warnings(inside, 1e-2) == []
    assert workspace.empty == 0
    assert warnings(inside, 1e-7) == [TOO_COARSE]
    assert warnings(inside[:1], 1e-7) == []
    assert warnings(inside, 1e-7, gradients=1) == []
    assert warnings(outside, 1e-2) == []
    # Only a quadtree is confined, and its expansions were formed again for the coarse request.
    assert warnings(inside, 1e-7) == ([TOO_COARSE] if dim == 2 else [])

    for key, index in ("coeffs", 3), ("coeffs", -1), ("centres", 3):
        solution[key][index] += 0.25
        assert warnings(inside, 1e-7, gradients=1) == [OTHER_RBF]
    solution["polybase"] += 1
    assert warnings(inside, 1e-7) == []
    solution = random_solution(6000, dim, kind)
    assert warnings(inside, 1e-7) == [OTHER_RBF]
    solution |= {"basicfunc": K.MULTIQUADRIC, "basicfuncparam": (0.1, 1)}
    assert warnings(inside, 1e-7) == [OTHER_FUNCTION]
    dim = 5 - dim
    solution = random_solution(20, dim)
    assert warnings(np.ones((2, dim)), 1e-7) == [OTHER_RBF]


@pytest.mark.parametrize("dim, kind", [(2, K.BIHARMONIC), (3, K.BIHARMONIC), (3, K.TRIHARMONIC)])
def test_workspace_survives_an_abort(dim, kind):
    solution = random_solution(3000, dim, kind)
    points = solution["centres"]
    workspace = K.EvalWS()
    feedback, lines = recorder(K.LEVEL_WARNING)
    feedback.abort = 1
    with pytest.raises(K.Abort):
        POINTEVAL[dim](solution, workspace, points, 1e-5, 0, 0, feedback)
    feedback.abort = 0
    values, _ = POINTEVAL[dim](solution, workspace, points, 1e-5, 0, 0, feedback)
    assert values[:60] == pytest.approx(oracle.evaluate(solution, points[:60]), abs=1e-5)
    assert (lines, feedback.progress) == ([OTHER_RBF], 1)


def test_workspace_serves_one_call_at_a_time():
    solution = random_solution(20, 3)
    workspace = K.EvalWS()
    errors = []

    def evaluate(feedback=None):
        return K.pointeval3(solution, workspace, [(0, 0, 0)], 0, 0, 0, feedback)[0]

    def reenter(level, text):
        with pytest.raises(RuntimeError) as error:
            evaluate()
        errors.append(error)

    assert evaluate(K.Feedback(K.LEVEL_NONE, reenter)) == evaluate()
    assert len(errors) == 2


def test_workspace_object():
    with pytest.raises(AttributeError, match="^size$"):
        K.EvalWS().size
    with pytest.raises(TypeError):
        type(K.EvalWS())()
    values, gradients = K.pointeval2(random_solution(20, 2), 7, [(0, 0)], 0, 0, 0, None)
    assert (values.shape, gradients) == ((1,), None)


def test_transcripts():
    solution = random_solution(20, 3)
    workspace = K.EvalWS()
    feedback, lines = recorder(K.LEVEL_INFO)
    K.pointeval3(solution, workspace, np.ones((2, 3)), 0, 0.5, 0, feedback)
    K.grideval3(solution, workspace, None, (2, 3, 5), (0, 0, -1), (1, 1, 1), 0.01, 0.5, 0, feedback)
    assert [line.partition(":")[0] if line.startswith(("Peak", "Time")) else line
            for line in lines] == [
        "Evaluating RBF at points",
        "Number of RBF Centres:   20",
        "Using Passed Workspace:  No",
        "Number of Eval Points:   2",
        "Evaluation Accuracy:     1e-06",
        "Low Pass Filter Width:   0.5",
        "Finished evaluating RBF at points",
        "Peak Memory Used",
        "Time Taken",
        "Evaluating RBF on grid",
        "Number of RBF Centres:   20",
        "Using Passed Workspace:  Yes",
        "Evaluation Accuracy:     0.01",
        "Low Pass Filter Width:   0.5",
        "Grid Min:                 0  0 -1",
        "Grid Max:                 1  1  1",
        "Grid Spacing:             1  0.5  0.5",
        "Grid Size:               2 3 5",
        "Finished evaluating RBF on grid",
        "Peak Memory Used",
        "Time Taken",
    ]


@pytest.mark.parametrize("dim, kind, param, gradients, warning", [
    (2, K.BIHARMONIC, (0, 0), 0, None),
    (2, K.BIHARMONIC, (0, 0), 1, "No fast gradient methods"),
    (2, K.TRIHARMONIC, (0, 0), 0, "No fast methods"),
    (2, K.APPROXSPHERICAL, (1, -3), 1, None),
    (3, K.TRIHARMONIC, (0, 0), 1, None),
])
def test_warning_of_direct_sums(dim, kind, param, gradients, warning):
    feedback, lines = recorder(K.LEVEL_WARNING)
    solution = random_solution(20, dim, kind, param)
    POINTEVAL[dim](solution, None, np.ones((1, dim)), 0, 0, gradients, feedback)
    ending = " for specified basic function.  Order N^2 work required"
    assert lines == ([warning + ending] if warning else [])


@pytest.mark.parametrize("changes, points, error, text", [
    ({"defaultevalacc": 0}, np.ones((1, 3)), K.Error, "Invalid default accuracy"),
    ({"coeffs": np.ones(5)}, np.ones((1, 3)), K.Error, None),
    ({"centres": np.ones((0, 3))}, np.ones((1, 3)), K.Error, None),
    ({"basicfunc": 4}, np.ones((1, 3)), K.Error, None),
    ({"basicfunc": K.APPROXSPHERICAL, "basicfuncparam": (1e-12, -33)}, np.ones((1, 3)), K.Error,
     "out of range"),
    ({}, np.ones((0, 3)), K.Error, None),
    ({}, np.ones((1, 2)), ValueError, None),
])
def test_bad_point_arguments(changes, points, error, text):
    solution = random_solution(20, 3)
    workspace = K.EvalWS()
    before, _ = K.pointeval3(solution, workspace, [(0, 0, 0)], 0, 0, 0, None)
    with pytest.raises(error, match=text):
        K.pointeval3(solution | changes, workspace, points, 0, 0, 0, recorder(K.LEVEL_ERROR)[0])
    assert K.pointeval3(solution, workspace, [(0, 0, 0)], 0, 0, 0, None)[0] == before


@pytest.mark.parametrize("spacing, size, low, high, error", [
    ((1, 1), (2, 2), (0, 0), (1, 1), K.Error),
    (None, (2, 2), (0, 0), None, K.Error),
    ((1, 1), (2, 0), (0, 0), None, K.Error),
    ((1, 1), (2, 2, 2), (0, 0), None, ValueError),
    ((1, 1), (100_000, 100_000), (0, 0), None, K.Error),
])
def test_bad_grid_arguments(spacing, size, low, high, error):
    with pytest.raises(error):
        K.grideval2(random_solution(20, 2), None, spacing, size, low, high, 0, 0, 0, None)
