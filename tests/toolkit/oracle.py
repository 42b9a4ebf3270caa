"""Radial basis functions by dense NumPy arithmetic, to judge the toolkit by."""

import itertools

import Korvane as K
import numpy as np
from scipy.spatial.distance import cdist
from scipy.special import xlogy


def phi(r, dim, kind, param):
    c, k = param
    if kind == K.BIHARMONIC:
        return r if dim == 3 else xlogy(r**2, r)
    if kind == K.TRIHARMONIC:
        return r**3 if dim == 3 else xlogy(r**4, r)
    if kind == K.MULTIQUADRIC:
        return (c**2 + r**2) ** (k / 2)
    core = c / np.sqrt(1 - k)
    tail = (1 + (r / c) ** 2) ** (k / 2) / 2 / ((2 - k) / (1 - k)) ** (k / 2 - 1)
    return np.where(r <= core, 1 + r * k / (2 * c * np.sqrt(1 - k)), tail)


def phi_extended(r, dim, kind, param):
    """phi in long double, where NumPy's long double is wider than double."""
    r = np.asarray(r, np.longdouble)
    if kind in (K.BIHARMONIC, K.TRIHARMONIC) and dim == 2:
        logs = np.log(np.where(r > 0, r, 1))
        return (r**2 if kind == K.BIHARMONIC else r**4) * logs
    if kind == K.MULTIQUADRIC:
        c, k = param
        return (np.longdouble(c) ** 2 + r**2) ** (np.longdouble(k) / 2)
    return phi(r, dim, kind, param)


def monomials(offsets, degree):
    """One column per polynomial coefficient, in the order of a solution's `coeffs`."""
    exponents = [e[::-1] for e in itertools.product(range(degree + 1), repeat=offsets.shape[1])
                 if sum(e) <= degree]
    return np.prod(offsets[:, None] ** np.reshape(exponents, (-1, offsets.shape[1])), axis=2)


def evaluate(solution, points):
    """The solution's values at the points, by the direct sum."""
    centres, coeffs = solution["centres"], solution["coeffs"]
    n, dim = centres.shape
    values = monomials(points - solution["polybase"], solution["degree"]) @ coeffs[n:]
    for start in range(0, n, 1000):
        r = cdist(points, centres[start:start + 1000])
        kernel = phi(r, dim, solution["basicfunc"], solution["basicfuncparam"])
        values += kernel @ coeffs[:n][start:start + 1000]
    return values


def evaluate_extended(solution, points):
    """`evaluate` in long double, for solutions whose terms are too large for double sums."""
    centres = solution["centres"].astype(np.longdouble)
    coeffs = solution["coeffs"].astype(np.longdouble)
    points = points.astype(np.longdouble)
    n, dim = centres.shape
    values = monomials(points - solution["polybase"], solution["degree"]) @ coeffs[n:]
    for start in range(0, n, 500):
        offsets = points[:, None, :] - centres[None, start:start + 500]
        r = np.sqrt((offsets**2).sum(axis=2))
        kernel = phi_extended(r, dim, solution["basicfunc"], solution["basicfuncparam"])
        values += kernel @ coeffs[:n][start:start + 500]
    return values


def evaluate_compensated(solution, points):
    """`evaluate_extended` with each point's sum compensated, so that it rounds little more than
    its terms, however much larger than the sum they are; and a bound on that rounding, at each
    point: some units of long double of each term."""
    centres = solution["centres"].astype(np.longdouble)
    coeffs = solution["coeffs"].astype(np.longdouble)
    points = points.astype(np.longdouble)
    n, dim = centres.shape
    polynomial = monomials(points - solution["polybase"], solution["degree"]) * coeffs[n:]
    total = np.zeros(len(points), np.longdouble)
    carried = np.zeros_like(total)
    magnitude = np.zeros_like(total)
    for start in range(0, n, 500):
        offsets = points[:, None, :] - centres[None, start:start + 500]
        r = np.sqrt((offsets**2).sum(axis=2))
        kernel = phi_extended(r, dim, solution["basicfunc"], solution["basicfuncparam"])
        terms = kernel * coeffs[:n][start:start + 500]
        if start == 0:
            terms = np.c_[terms, polynomial]
        magnitude += np.abs(terms).sum(axis=1)
        for term in terms.T:
            following = total + term
            carried += np.where(np.abs(total) >= np.abs(term), (total - following) + term,
                                (term - following) + total)
            total = following
    return total + carried, 16 * np.finfo(np.longdouble).eps * magnitude


def make_solution(centres, coeffs, kind=K.BIHARMONIC, param=(0.0, 0), degree=1):
    low, high = centres.min(0), centres.max(0)
    return {
        "centres": centres, "coeffs": coeffs, "indices": None,
        "achievedacc": 0.0, "defaultevalacc": 1e-6,
        "polybase": (low + high) / 2, "datamin": low, "datamax": high, "version": "test",
        "basicfunc": kind, "basicfuncparam": param, "degree": degree,
        "rho": 0.0, "fittype": K.FIT_DIRECT,
    }


def dense_solution(points, values, kind=K.BIHARMONIC, param=(0.0, 0), degree=1, diagonal=0.0):
    """The interpolant, from the bordered system; `diagonal` smooths it."""
    solution = make_solution(points, None, kind, param, degree)
    border = monomials(points - solution["polybase"], degree)
    n, terms = border.shape
    kernel = phi(cdist(points, points), points.shape[1], kind, param) + diagonal * np.eye(n)
    system = np.block([[kernel, border], [border.T, np.zeros((terms, terms))]])
    return solution | {"coeffs": np.linalg.solve(system, np.r_[values, np.zeros(terms)])}
