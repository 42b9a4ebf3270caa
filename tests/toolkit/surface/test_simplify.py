import Korvane as K
import numpy as np
import pytest
from toolkit import oracle
from toolkit.surface.meshes import (area_vectors, ball, bow_tie_quads, directed_edges, euler_number,
                                    face_lists, is_closed_surface, isosurf, linear, open_edges,
                                    volume)


def simplify(mesh, solution=ball(), error_limit=0.01, colours=None, threshold=0, angle=10,
             points_limit=0, faces_limit=0, inverted=0, feedback=None):
    points, _, tris, quads = mesh
    front = (points, tris, quads, solution, None, error_limit)
    back = (threshold, angle, points_limit, faces_limit, inverted, -1, 0, feedback)
    return K.simplifyRGB(*front, colours, *back) if colours else K.simplify(*front, *back)


def sphere_error(points, *faces):
    return max(np.abs(np.linalg.norm(points[f].mean(axis=1), axis=1) - 1).max()
               for f in face_lists(*faces))


@pytest.fixture(scope="module")
def sphere():
    return isosurf(ball())


@pytest.mark.parametrize("style", [
    {}, dict(mesh=K.ISOSURF_GRID, face=K.ISOSURF_TRI_AND_QUAD), dict(face=K.ISOSURF_QUAD_ONLY)])
@pytest.mark.parametrize("error_limit", [0.015, 10])
def test_a_sphere_stays_a_sphere_within_the_error_limit(style, error_limit):
    mesh = isosurf(ball(), **style)
    points, normals, *faces, error = simplify(mesh, error_limit=error_limit)
    assert normals is None and is_closed_surface(*faces) and euler_number(points, *faces) == 2
    assert len(points) < 0.45 * len(mesh[0])
    assert error == pytest.approx(sphere_error(points, *faces)) and error <= error_limit


@pytest.mark.parametrize("scale", [2.0**40, 2.0**100, 2.0**-330, 1e12, 1e30, 1e-100])
def test_every_scale_simplifies_alike(sphere, scale):
    """The sphere of radius `scale`, |x| - scale, meshed and simplified in lengths times `scale`.
    At a power of two every step is the same; at others, rounding makes other choices."""
    ball_at_scale = oracle.make_solution(np.zeros((1, 3)), np.array([1.0, -scale]), degree=0)
    mesh = isosurf(ball_at_scale, resolution=0.1 * scale, min=[-1.5 * scale] * 3,
                   max=[1.5 * scale] * 3, seeds=[[-0.5 * scale, -0.6 * scale, -0.6 * scale]])
    points, _, tris, _, error = simplify(mesh, ball_at_scale, error_limit=0.01 * scale)
    unit_points, _, unit_tris, _, _ = simplify(sphere)
    exact = np.frexp(scale)[0] == 0.5
    assert len(tris) == pytest.approx(len(unit_tris), rel=0 if exact else 0.05)
    assert error == pytest.approx(scale * sphere_error(points / scale, tris), rel=1e-6)
    assert error <= 0.01 * scale


@pytest.fixture(scope="module", params=range(3))
def fitted_sphere(request):
    """A sphere fitted to scattered points on it and on two shells either side."""
    directions = np.random.default_rng(request.param).normal(size=(900, 3))
    directions /= np.linalg.norm(directions, axis=1)[:, None]
    offsets = np.array([0, 0.05, -0.05])
    attributes = dict(fittype=K.FIT_DIRECT, basicfunc=K.BIHARMONIC, basicfuncparam=(0, 0), degree=1,
                      rho=0, initial=0, reductionthresh=0, confidence=1, allowredundant=0,
                      fitaccfactor=0.01)
    return K.fit3(None, np.vstack([directions * (1 + offset) for offset in offsets]),
                  offsets.repeat(len(directions)), None, 1e-4, -1, 1, attributes, None)


@pytest.mark.parametrize("style", [
    dict(face=K.ISOSURF_QUAD_ONLY), dict(face=K.ISOSURF_QUAD_ONLY, resolution=0.07),
    dict(face=K.ISOSURF_TRI_AND_QUAD), dict(mesh=K.ISOSURF_GRID, face=K.ISOSURF_TRI_AND_QUAD)])
@pytest.mark.parametrize("limits", [dict(error_limit=0.015), dict(error_limit=0, faces_limit=30)])
def test_quads_stay_a_closed_surface(fitted_sphere, style, limits):
    points, _, *faces, error = simplify(isosurf(fitted_sphere, **style), fitted_sphere, **limits)
    assert is_closed_surface(*faces) and euler_number(points, *faces) == 2


SMOOTH_SHAPES = {
    "ellipsoid": lambda p: np.linalg.norm(p / [1.2, 0.8, 0.6], axis=1) - 1,
    "bumpy sphere": lambda p: np.linalg.norm(p, axis=1) - 1 - 0.1 * np.sin(
        5 * p / np.linalg.norm(p, axis=1)[:, None]).prod(axis=1),
    "rounded cube": lambda p: (p**4).sum(axis=1) ** 0.25 - 1,
    "peanut": lambda p: np.linalg.norm(p / [1.3, 0.7, 0.7], axis=1) - 1 + 0.5 * np.exp(
        -4 * p[:, 0] ** 2),
}


@pytest.fixture(scope="module", params=SMOOTH_SHAPES)
def fitted_shape(request):
    """A fit to 800 points on a star-shaped surface, and on two shells either side; and the points."""
    inside = SMOOTH_SHAPES[request.param]
    n = 800
    height = (np.arange(n) + 0.5) * 2 / n - 1
    turn = np.arange(n) * np.pi * (3 - np.sqrt(5))
    rays = np.column_stack([np.sqrt(1 - height**2) * np.cos(turn),
                            np.sqrt(1 - height**2) * np.sin(turn), height])
    near, far = np.zeros(n), np.full(n, 3.0)
    for _ in range(60):
        middle = (near + far) / 2
        within = inside(rays * middle[:, None]) < 0
        near, far = np.where(within, middle, near), np.where(within, far, middle)
    points = rays * near[:, None]
    step = 1e-6
    normals = np.column_stack([inside(points + step * axis) - inside(points - step * axis)
                               for axis in np.eye(3)])
    normals /= np.linalg.norm(normals, axis=1)[:, None]
    offsets = np.array([0, 0.02, -0.02])
    attributes = dict(fittype=K.FIT_DIRECT, basicfunc=K.BIHARMONIC, basicfuncparam=(0, 0), degree=1,
                      rho=0, initial=0, reductionthresh=0, confidence=1, allowredundant=0,
                      fitaccfactor=0.01)
    solution = K.fit3(None, np.vstack([points + offset * normals for offset in offsets]),
                      offsets.repeat(n), None, 1e-4, -1, 1, attributes, None)
    return solution, points


@pytest.mark.parametrize("resolution", [0.2, 0.15])
@pytest.mark.parametrize("mode", [K.ISOSURF_GRID, K.ISOSURF_OPTIMAL, K.ISOSURF_PLANE])
@pytest.mark.parametrize("by_count", [False, True])
def test_quads_stay_simple(fitted_shape, resolution, mode, by_count):
    solution, points = fitted_shape
    mesh = isosurf(solution, resolution=resolution, mesh=mode, face=K.ISOSURF_QUAD_ONLY,
                   min=[-1.6] * 3, max=[1.6] * 3, transformbbox=0, seeds=points[::10])
    limits = dict(error_limit=0, faces_limit=len(mesh[3]) // 4) if by_count else {}
    points, _, *faces, _ = simplify(mesh, solution, **limits)
    assert len(bow_tie_quads(points, faces[1])) == 0
    assert is_closed_surface(*faces) and euler_number(points, *faces) == 2
    if by_count:  # a collapse may take away two faces, or turn a quad into a triangle
        assert len(mesh[3]) // 4 - 2 <= sum(map(len, face_lists(*faces))) <= len(mesh[3]) // 4


@pytest.mark.parametrize("face", [K.ISOSURF_TRI_ONLY, K.ISOSURF_QUAD_ONLY])
@pytest.mark.parametrize("limits", [dict(error_limit=0.003), dict(error_limit=0, faces_limit=300)])
def test_the_error_is_that_of_the_centroids(fitted_sphere, face, limits):
    points, _, *faces, error = simplify(isosurf(fitted_sphere, face=face, resolution=0.05),
                                        fitted_sphere, **limits)
    centroids = np.vstack([points[f].mean(axis=1) for f in face_lists(*faces)])
    step = 1e-5
    gradients = np.column_stack([oracle.evaluate(fitted_sphere, centroids + step * axis) -
                                 oracle.evaluate(fitted_sphere, centroids - step * axis)
                                 for axis in np.eye(3)]) / (2 * step)
    distances = np.abs(oracle.evaluate(fitted_sphere, centroids)) / np.linalg.norm(gradients, axis=1)
    assert error == pytest.approx(distances.max(), rel=0.03)


def test_size_limits_stop_it_exactly(sphere):
    assert len(simplify(sphere, error_limit=0, points_limit=300)[0]) == 300
    assert len(simplify(sphere, error_limit=0, faces_limit=401)[2]) == 400


def test_orientation_and_threshold():
    mesh = isosurf(ball(), threshold=-0.2, invert=1)
    assert len(simplify(mesh, threshold=-0.2)[0]) == len(mesh[0])
    points, _, tris, _, _ = simplify(mesh, threshold=-0.2, inverted=1)
    assert len(points) < len(mesh[0]) * 0.7
    np.testing.assert_allclose(np.linalg.norm(points, axis=1), 0.8, atol=0.01)


@pytest.mark.parametrize("cap", [K.ISOSURF_OPEN, K.ISOSURF_CLOSE_PLUS])
def test_what_lies_on_the_box_stays_on_it(cap):
    low = np.array([-0.3, -0.4, -0.2])
    mesh = isosurf(ball(), cap=cap, min=low, resolution=0.06, seeds=[[0.6, 0.6, 0.6]])
    points, _, tris, _, error = simplify(mesh)
    on_box = np.abs(points - low) < 1e-12
    curved = tris[~on_box[tris].all(axis=1).any(axis=1)]
    assert error == pytest.approx(sphere_error(points, curved)) and error <= 0.01
    assert len(points) < len(mesh[0]) / 3 and (on_box.sum(axis=1) >= 2).sum() >= 3
    assert euler_number(points, tris) == euler_number(mesh[0], mesh[2])
    assert on_box[open_edges(tris)].all(axis=1).any(axis=1).all()
    assert len(open_edges(tris)) <= len(open_edges(mesh[2])) * 0.7
    for axis in range(3):
        assert (area_vectors(points, tris[on_box[tris, axis].all(axis=1)])[:, axis] < 1e-12).all()
    if cap != K.ISOSURF_OPEN:
        assert volume(points, tris) == pytest.approx(volume(mesh[0], mesh[2]), rel=0.03)


def test_the_rim_of_a_hole_does_not_move(sphere):
    points, _, tris, _ = sphere
    holed = tris[points[tris].mean(axis=1) @ [1, 1, 1] < 1.5]
    new_points, _, new_tris, _, _ = simplify((points, None, holed, None))
    assert len(new_points) == len(np.unique(new_tris)) < len(points) / 2
    np.testing.assert_array_equal(np.unique(new_points[open_edges(new_tris)], axis=0),
                                  np.unique(points[open_edges(holed)], axis=0))


def test_colour_steps_are_limited(sphere):
    gradients = np.diag([1.0, 0.5, 0.1])

    def largest_step(points, _, tris, *rest):
        ends = points[directed_edges(tris).T] @ gradients
        return np.linalg.norm(ends[0] - ends[1], axis=1).max()

    def run(limit):
        return simplify(sphere, error_limit=1, colours=(*map(linear, gradients), limit, -1, 0))

    limited = run(0.3)
    assert largest_step(*sphere) < largest_step(*limited) <= 0.3 < largest_step(*run(0))
    assert len(limited[0]) < len(sphere[0]) / 2


def test_messages_and_abort(sphere):
    lines = []

    def handler(_, text):
        lines.append(text.split(":  ")[0])
        feedback.abort = text == "Simplifying mesh: simplifying" and len(lines) > 30

    feedback = K.Feedback(K.LEVEL_INFO, handler)
    simplify(sphere, faces_limit=2000, feedback=feedback)
    statistics = ["points", "faces", "angle min", "XYZ error"]
    assert lines[1:-2] == [
        "Simplifying mesh", "Input min", "Input max", "Faces limit", "Angle limit", "Error limit",
        "Simplifying mesh: initialising centroid data", *(f"Initial {s}" for s in statistics),
        "Simplifying mesh: simplifying", *(f"Final {s}" for s in statistics),
        "Finished simplifying mesh"]
    with pytest.raises(K.Abort, match="Function aborted by user"):
        simplify(sphere, faces_limit=2000, feedback=feedback)


def test_a_limit_above_the_size_gives_nothing(sphere):
    assert simplify(sphere, points_limit=10**6) == (None, None, None, None, -1)


def small_mesh(*tris, points=np.eye(4, 3)):
    return points, None, np.reshape(tris, (-1, 3)).astype(int), None


@pytest.mark.parametrize("changes, message", [
    (dict(angle=90), "Minimum enclosed angle limit must be < 90 and > 0"),
    (dict(error_limit=0), "No constraints specified."),
    (dict(threshold=np.inf), "Threshold is not finite"),
    (dict(mesh=small_mesh()), "No input faces, cannot simplify"),
    (dict(mesh=small_mesh([0, 1, 4])), "FaceList structure is invalid"),
    (dict(mesh=small_mesh([0, 1, 2], [0, 1, 3])), "Mesh is not manifold."),
    (dict(mesh=small_mesh([0, 1, 1])), "Mesh is not manifold."),
    (dict(mesh=small_mesh([0, 1, 2], points=np.full((3, 3), np.nan))), "not finite"),
    (dict(solution=ball() | {"degree": 2}), "."),
    (dict(solution=ball() | {"defaultevalacc": 0}), "Invalid default accuracy"),
    (dict(colours=(ball(), ball(), ball() | {"degree": 2}, 0, -1, 0)), "."),
])
def test_errors(sphere, changes, message):
    with pytest.raises(K.Error, match=message):
        simplify(**{"mesh": sphere, "feedback": K.Feedback(1, None)} | changes)
