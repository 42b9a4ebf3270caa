"""A limb-like shape that is known exactly, and an imperfect scan of it. Lengths are millimetres."""

import numpy as np

LENGTH = 400
NOISE = 0.05
SCANNERS = [(900 * np.cos(a), 900 * np.sin(a), z)
            for a, z in zip(np.arange(6) * np.pi / 3, [-500, 900] * 3)]


def radius(z, angle):
    """The distance of the surface from the z axis, for z from 0 to LENGTH."""
    calf = np.exp(-(((z - 270) / 85) ** 2))
    rounded_ends = np.sqrt(np.maximum(0, 1 - (2 * z / LENGTH - 1) ** 8))
    section = 1 + 0.06 * np.cos(2 * angle + z / 150) + 0.12 * calf * np.cos(angle)
    return (34 + 22 * calf) * rounded_ends * section


def volume():
    z, angle = np.meshgrid((np.arange(4000) + 0.5) * LENGTH / 4000, np.arange(90) * np.pi / 45)
    return np.pi * LENGTH * np.mean(radius(z, angle) ** 2)


def radial_errors(points):
    """How far each point lies off the surface, as a fraction of the radius there."""
    x, y, z = points.reshape(-1, 3).T
    return np.hypot(x, y) / radius(z, np.arctan2(y, x)) - 1


def surface(latitude, angle):
    z = LENGTH / 2 * (1 + np.sin(latitude))
    r = radius(z, angle)
    return np.column_stack([r * np.cos(angle), r * np.sin(angle), z])


def sample_evenly(count, rng):
    """Points spread evenly by area, with their unit normals."""
    latitude, angle = rng.uniform([-np.pi / 2, 0], [np.pi / 2, 2 * np.pi], (4 * count, 2)).T
    points, step = surface(latitude, angle), 1e-5
    normals = np.cross(surface(latitude, angle + step) - points,
                       surface(latitude + step, angle) - points)
    areas = np.linalg.norm(normals, axis=1)
    chosen = rng.choice(len(points), count, replace=False, p=areas / areas.sum())
    return points[chosen], normals[chosen] / areas[chosen, None]


def write_scan(path, count=50_000):
    """Writes a PTO file with noise, repeated points, stray points and a patch that no view saw."""
    rng = np.random.default_rng(0)
    points, normals = sample_evenly(count, rng)
    seen = np.linalg.norm(points - surface(0.3, 4.0), axis=1) > 18
    points, normals = points[seen], normals[seen]
    strays = rng.random(len(points)) < 0.001
    offsets = np.where(strays, rng.uniform(10, 40, len(points)), rng.normal(0, NOISE, len(points)))
    points += offsets[:, None] * normals

    rays = SCANNERS - points[:, None]
    facing = np.einsum("psk,pk->ps", rays, normals) / np.linalg.norm(rays, axis=2)
    with open(path, "w") as file:
        for view, scanner in enumerate(SCANNERS):
            rows = np.column_stack([points, facing[:, view]])[facing.argmax(axis=1) == view]
            rows = np.vstack([rows, rows[:20]])
            print(len(rows), *scanner, file=file)
            np.savetxt(file, rows, fmt="%.4f")
