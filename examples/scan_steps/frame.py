"""The frame: where the steps see a scan, moved and scaled to about one unit across."""

import dataclasses

import Korvane as K
import numpy as np

from .reading import ScanError


@dataclasses.dataclass
class Frame:
    """Where the steps see a scan: moved and scaled to about one unit across, so that the lengths,
    areas and volumes that they compute stay far from the limits of double precision however
    small or large the scan. A point p of the file lies at (p - centre) / unit in the frame."""
    centre: np.ndarray
    unit: float

    def inward(self, points):
        with np.errstate(over="ignore"):
            return (points - self.centre) / self.unit

    def outward(self, points):
        with np.errstate(over="ignore"):
            return points * self.unit + self.centre


def frame_of(points):
    """The frame in which the box round all but the outermost points spans -1 to 1 along its
    longest side, or a ScanError where double precision cannot hold the scan's lengths."""
    # Coordinates of points, not values between them, halved before they are subtracted: nothing
    # here overflows.
    low, high = np.percentile(points, [0.5, 99.5], axis=0, method="nearest")
    if not (high > low).any():  # most points in one place: the box round all
        low, high = points.min(axis=0), points.max(axis=0)
    centre, unit = low / 2 + high / 2, float((high / 2 - low / 2).max())
    if unit == 0:
        raise ScanError(f"all {len(points):,} points lie at one place, so no surface can be made "
                        "from them")
    if unit < np.finfo(float).tiny:
        raise ScanError(f"the scan is {2 * unit:.3g} across, too small for double precision, "
                        f"which holds lengths of full precision down to {np.finfo(float).tiny:.3g}")
    if unit > np.finfo(float).max / 16:
        raise ScanError(f"the scan is {2 * unit:.3g} across, too large for the areas and lengths "
                        f"round it in double precision, which ends at {np.finfo(float).max:.3g}")
    return Frame(centre, unit)


def in_frame(scan, frame):
    """The scan as the steps see it in this frame."""
    points = frame.inward(scan.points)
    if not (finite := np.isfinite(points).all(axis=1)).all():
        raise ScanError(f"{(~finite).sum():,} points lie more than {np.finfo(float).max:.3g} "
                        "times the scan's size from it, beyond double precision")
    return dataclasses.replace(scan, points=points, unit=frame.unit)


ROUNDING = np.finfo(float).eps  # of a coordinate, relative to the scan's size


def framed_options(options, size, unit):
    """The options' lengths in a frame of this unit, on a scan of this size there."""
    lengths = {}
    for name in ("accuracy", "resolution", "smoothing"):
        value = getattr(options, name)
        if value is None or isinstance(value, str):
            continue
        with np.errstate(over="ignore", under="ignore"):
            lengths[name] = value / unit
        if not np.isfinite(lengths[name]):
            raise ScanError(f"--{name} {value:.3g} is too long for double precision on a scan "
                            f"{size * unit:.3g} across")
    if "accuracy" in lengths and lengths["accuracy"] < ROUNDING * size:
        raise ScanError(f"--accuracy {options.accuracy:.3g} is finer than double precision "
                        f"resolves on a scan {size * unit:.3g} across, whose coordinates round by "
                        f"up to {ROUNDING * size * unit:.3g}")
    return dataclasses.replace(options, **lengths)


def solution_in_units(solution, frame):
    """The fit in the frame as the same function of the file's points, in the file's units:
    s'(p) = unit * s((p - centre) / unit)."""
    if solution["basicfunc"] != K.BIHARMONIC or len(solution["centres"][0]) != 3:
        raise ValueError("only a biharmonic fit in 3-D can be moved back from the frame")
    unit, degree = frame.unit, solution["degree"]
    # With phi(r) = r, the kernel's coefficients stay; a polynomial term of order k in x gains
    # unit ** (1 - k), and the smoothing and the accuracies are lengths.
    orders = {-1: [], 0: [0], 1: [0, 1, 1, 1], 2: [0, 1, 2, 1, 2, 2, 1, 2, 2, 2]}[degree]
    coefficients = np.array(solution["coeffs"], float)
    terms = len(coefficients) - len(orders)
    coefficients[terms:] *= unit ** (1 - np.array(orders, float))
    return dict(solution, centres=frame.outward(np.asarray(solution["centres"])),
                coeffs=coefficients, polybase=frame.outward(np.asarray(solution["polybase"])),
                datamin=frame.outward(np.asarray(solution["datamin"])),
                datamax=frame.outward(np.asarray(solution["datamax"])),
                achievedacc=solution["achievedacc"] * unit,
                defaultevalacc=solution["defaultevalacc"] * unit, rho=solution["rho"] * unit)
