"""What the steps pass on: the options asked for, the choices made from the data, the mesh and the
result."""

import dataclasses

import numpy as np
from scipy.spatial import cKDTree


@dataclasses.dataclass
class Options:
    """The choices that the command line can make; None or "auto" leaves them to the data."""
    accuracy: float | None = None
    resolution: float | None = None
    normals: str = "auto"  # or "keep", "orient", "estimate"
    smoothing: str | float = "auto"  # or "none", or a length
    open: bool | None = None  # None: decided from the data


@dataclasses.dataclass
class Choices:
    size: float
    spacing: float
    noise: float
    neighbours: int  # points in the neighbourhoods that measured the noise
    flat: bool  # the scan lies in a plane
    noisy: bool
    accuracy: float
    smoothing: float
    smoothing_chosen: bool  # from the data, not asked for
    normal_length: float
    resolution: float
    resolution_chosen: bool  # from the data, not asked for
    tolerance: float
    far: float  # the largest distance from a point at which it still holds the mesh
    reach: np.ndarray  # that distance for each point
    tree: cKDTree  # over the points
    spanned: float  # the area that the points span (`spanned_area`)
    reasons: list
    unit: float = 1.0  # the file's length of one unit of the points, in which lengths are shown
    # The sides were the scanners': a room seen from inside is closed with its outside inwards.
    facing_scanners: bool = False
    # Each point's nearest points, itself first, as the measuring found them (`Neighbours`), for
    # the orienting; None once the normals are made, which is before the fit.
    nearest: np.ndarray | None = None
    accuracy_chosen: bool = True  # from the data, not asked for
    curvature: float = 0.0  # the largest that the mesh's edges follow (see `choose_resolution`)
    mean_curvature: float = 0.0  # the scan's on average, which tells how evenly it curves
    # How much the spread about quadrics grows from one neighbourhood to twice it (see
    # `measuring.measure_noise`): about 1 for noise, more across a crease.
    growth: float = 1.0
    # The points that a plane through a point's neighbours takes at least: on scan lines, enough
    # to reach the next lines either way (see `measuring.PLANE_GAPS`); 0 elsewhere.
    plane_neighbours: int = 0
    # The fit's evaluator, set up by the first step that evaluates it (`fitting.evaluator`).
    evaluator: tuple | None = None
    # The sides that the scan itself gives its points, which the mesh is held to (see
    # `checking.facing_away`): for each, which it is ("the side that the scanners give", ...), a
    # direction for each point (0 where it tells nothing), and whether the
    # normals that the fit was given face it (else the sides were chosen again, and it is the
    # file's alone). Empty where the steps chose every side from the points alone.
    seen_sides: list = dataclasses.field(default_factory=list)


@dataclasses.dataclass
class Mesh:
    vertices: np.ndarray
    triangles: np.ndarray
    closed: bool  # the choice between a closed surface and an open one
    fine: tuple  # the mesh before simplifying, and before trimming


@dataclasses.dataclass
class Result:
    vertices: np.ndarray
    triangles: np.ndarray
    solution: dict
    closed: bool
    timings: dict  # seconds per step
    report: dict  # the check's figures
    reasons: list  # every choice, with its reason
    points: np.ndarray  # those that the cleaning kept
    fine: tuple
    frame: "Frame | None" = None  # where the steps ran, for those that follow them there
