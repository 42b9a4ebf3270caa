import itertools

import Korvane as K
import numpy as np
import pytest
from scipy.spatial.transform import Rotation
from toolkit.oracle import dense_solution, evaluate
from toolkit.surface.meshes import (area_vectors, ball, euler_number, is_closed, isosurf,
                                    triangulate, volume, weld)


def recorder(level, on_message=lambda feedback, text: None):
    """A feedback object and the list that its messages go to."""
    lines = []

    def handler(_, text):
        lines.append(text)
        on_message(feedback, text)

    feedback = K.Feedback(level, handler)
    return feedback, lines


def test_a_fitted_ellipsoid_is_found_from_its_centres():
    directions = np.random.default_rng(0).normal(size=(150, 3))
    on_surface = directions / np.linalg.norm(directions, axis=1)[:, None] * [1, 0.8, 0.6]
    solution = dense_solution(np.vstack([on_surface, 1.2 * on_surface, 0.8 * on_surface]),
                              np.repeat([0, 0.2, -0.2], 150), K.TRIHARMONIC)
    workspace = K.EvalWS()
    points, normals, tris, quads = isosurf(solution, seeds=None, evalws=workspace)
    assert normals is None and quads is None and not workspace.empty
    assert is_closed(tris) and euler_number(points, tris) == 2
    assert np.abs(evaluate(solution, points)).max() < 0.02
    assert volume(points, tris) == pytest.approx(4 / 3 * np.pi * 0.48, rel=0.025)


@pytest.mark.parametrize("face", [K.ISOSURF_TRI_ONLY, K.ISOSURF_QUAD_ONLY, K.ISOSURF_TRI_AND_QUAD])
def test_faces_point_uphill_unless_inverted(face):
    # So fine that the output outgrows its first arrays.
    style = dict(face=face, mesh=K.ISOSURF_GRID, threshold=0.2, resolution=0.035, normals=1)
    points, normals, *faces = isosurf(ball(), **style)
    assert [f is None for f in faces] == [face == K.ISOSURF_QUAD_ONLY, face == K.ISOSURF_TRI_ONLY]
    assert volume(points, *faces) == pytest.approx(4 / 3 * np.pi * 1.2**3, rel=0.002)
    np.testing.assert_allclose(normals, points / np.linalg.norm(points, axis=1)[:, None], atol=1e-6)

    _, _, *inverted = isosurf(ball(), **style, invert=1)
    for plain, turned in zip(faces, inverted):
        assert plain is None or np.array_equal(plain[:, ::-1], turned)


@pytest.mark.parametrize("face", [K.ISOSURF_TRI_ONLY, K.ISOSURF_TRI_AND_QUAD])
@pytest.mark.parametrize("sign, cap", [(1, K.ISOSURF_CLOSE_PLUS), (-1, K.ISOSURF_CLOSE_MINUS)])
@pytest.mark.parametrize("angles", [(0, 0, 0), (0.5, 0.9, -0.3)])
def test_caps_get_vertices_of_their_own_with_flat_normals(sign, cap, face, angles):
    rotation = Rotation.from_rotvec(angles).as_matrix()
    orient = np.eye(4)
    orient[:3, :3], orient[3, :3] = rotation.T, [5, 0, 0]  # in column order
    low, high = np.array([4.4, -0.65, -0.6]), np.array([5.65, 0.6, 0.65])
    points, normals, *faces = isosurf(
        ball(sign), cap=cap, face=face, normals=1, orient=orient, transformbbox=0, min=low,
        max=high, threshold=-0.29 * sign, resolution=0.05, seeds=[[0.4, 0.4, 0.4] @ rotation])
    assert not is_closed(*faces) and is_closed(*weld(points, *faces)[1:])

    tris = triangulate(*faces)
    in_frame = (points @ rotation.T + [5, 0, 0])[tris]
    on_caps = np.zeros(len(tris), bool)
    for axis, (level, outward) in itertools.product(range(3), [(low, -1), (high, 1)]):
        on_cap = (np.abs(in_frame[..., axis] - level[axis]) < 1e-12).all(axis=1)
        assert on_cap.any()
        assert np.allclose(normals[tris[on_cap]], sign * outward * rotation[axis])
        on_caps |= on_cap
    assert np.allclose(np.cross(normals, points)[tris[~on_caps]], 0, atol=1e-6)
    assert (np.sum(area_vectors(points, tris) * normals[tris[:, 0]], axis=1) > 0).all()


def test_the_region_is_widened_to_hold_the_rotated_box():
    orient = np.eye(4)
    orient[:3, :3] = Rotation.from_rotvec([0, 0, np.pi / 4]).as_matrix()
    box = dict(min=[-0.9, -0.9, -1.5], max=[0.9, 0.9, 1.5], orient=orient, seeds=[[0, 0, 1]])
    assert is_closed(isosurf(ball(), **box)[2])
    assert not is_closed(isosurf(ball(), **box, transformbbox=0)[2])


def test_messages():
    feedback, lines = recorder(K.LEVEL_INFO)
    points, _, tris, _ = isosurf(ball(), feedback=feedback, normals=1, seedlimit=9, fit=5)
    assert [" ".join(line.split()) for line in lines[1:-2]] == [
        "Isosurfacing RBF", "Isosurface Value: 0", "Resolution: 0.1", "Region Min: -1.5 -1.5 -1.5",
        "Region Max: 1.5 1.5 1.5", "Number of RBF Centres: 1", "Using Passed Workspace: No",
        "Evaluation Accuracy: 1e-06", "Seed Limit: 1", "Seeds: 1 from list",
        "Mesh Style: Optimized", "Face Style: Triangles only", "Cap Style: Open",
        "Fit To Bounding Box: x and z", "Transform Bounding Box: Yes", "Returning Normals: Yes",
        "Calculating gradient at mesh vertices", "Finished isosurfacing RBF",
        f"Points: {len(points)}", f"Triangles: {len(tris)}", "Quadrilaterals: 0"]
    assert (feedback.maxlevel, feedback.progress) == (K.LEVEL_INFO, 1)


@pytest.mark.parametrize("moment, surface", [("Cap Style", "no"), ("Calculating", "partial")])
def test_an_abort_is_never_a_success(moment, surface):
    watched = []

    def abort_at_moment(feedback, text):
        if text.startswith(moment):
            feedback.abort = 1
            watched.append(feedback.isosurfprogress[1])

    feedback, _ = recorder(K.LEVEL_INFO, abort_at_moment)
    with pytest.raises(K.Abort, match=f"aborted by user, {surface} surface generated"):
        isosurf(ball(), feedback=feedback, normals=1, face=K.ISOSURF_TRI_AND_QUAD)
    assert (watched[0] > 0) == (surface == "partial")


@pytest.mark.parametrize("changes, message", [
    (dict(resolution=0), "Resolution argument is negative or zero: 0"),
    (dict(max=[1, np.nan, 1]), "'max' is not finite at index 1"),
    (dict(cap=3), "Invalid isosurface attributes"),
    (dict(orient=np.diag([1, 0, 1, 1])), "Invalid isosurface attributes"),
    (dict(orient=np.ones(16)), "Invalid isosurface attributes"),
    (dict(fit=8), "Fit-to-bounding-box attribute out of range"),
    (dict(seeds=np.empty((0, 3))), "Could not get seeds from pointlist"),
    (dict(threshold=-2), "Surface could not be found from any seed"),
    (dict(threshold=np.nan), "'threshold' is not finite"),
    (dict(resolution=np.inf), "'resolution' is not finite"),
    (dict(solution=ball() | {"defaultevalacc": 0}), "Default evaluation accuracy missing"),
    (dict(solution=ball() | {"degree": 2}), "."),
    (dict(solution=ball() | {"basicfunc": 9}), "Invalid basic function type"),
])
def test_errors(changes, message):
    with pytest.raises(ValueError if "finite" in message else K.Error, match=message):
        isosurf(**{"solution": ball(), "feedback": K.Feedback(1, None)} | changes)


@pytest.mark.parametrize("changes", [dict(resolution=1e-12), dict(max=[1e300] * 3)])
def test_a_lattice_beyond_all_indices(changes):
    with pytest.raises(MemoryError, match="Lattice of .* nodes along X is more than the limit"):
        isosurf(ball(), **changes)
