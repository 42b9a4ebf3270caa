"""Scans whose true surface is known, and measures of a mesh against the scan and the truth.

Every shape is a closed form or a triangle mesh built here, so a reconstruction can be judged by
its distance from the true surface and not only from the points. Only NumPy and SciPy are used:
nothing here depends on the code that it measures.

A truth is an object with `distance(points)`, the unsigned distance of each point from the true
surface, and `sample(count, random)`, points spread evenly by area over it with their unit
normals, turned outward (upward for an open surface).
"""

import dataclasses
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import connected_components
from scipy.spatial import cKDTree

BLOCK = 1 << 15  # points per block in the distance searches, to bound the memory
THREADS = 4  # that measure distances at once


# Distances to triangles.

def _segment_distances(p, a, b):
    edge = b - a
    length = np.einsum("ij,ij->i", edge, edge)
    with np.errstate(divide="ignore", invalid="ignore"):
        t = np.where(length > 0, np.einsum("ij,ij->i", p - a, edge) / length, 0.0)
    nearest = a + np.clip(t, 0, 1)[:, None] * edge
    return np.linalg.norm(p - nearest, axis=1)


def triangle_distances(p, a, b, c):
    """The distance of each point p[i] from the triangle (a[i], b[i], c[i]), exactly.

    The nearest point is inside the face or on one of its edges: the face's plane is tried where
    the point projects inside it, every edge as a segment, so degenerate triangles need no case.
    """
    normal = np.cross(b - a, c - a)
    area2 = np.einsum("ij,ij->i", normal, normal)
    with np.errstate(divide="ignore", invalid="ignore"):
        height = np.einsum("ij,ij->i", p - a, normal) / area2
        foot = p - height[:, None] * normal
        # Inside when the foot is on the inner side of all three edges.
        inside = area2 > 0
        for u, v in ((a, b), (b, c), (c, a)):
            inside &= np.einsum("ij,ij->i", np.cross(v - u, foot - u), normal) >= 0
        face = np.where(inside, np.abs(height) * np.sqrt(area2), np.inf)
    return np.minimum.reduce([face, _segment_distances(p, a, b), _segment_distances(p, b, c),
                              _segment_distances(p, c, a)])


def triangle_areas(vertices, triangles):
    corners = vertices[triangles]
    return 0.5 * np.linalg.norm(np.cross(corners[:, 1] - corners[:, 0],
                                         corners[:, 2] - corners[:, 0]), axis=1)


def sample_triangles(vertices, triangles, count, random):
    """`count` points spread evenly by area over the triangles, the triangle of each, and each
    point's barycentric weights in it."""
    areas = triangle_areas(vertices, triangles)
    chosen = random.choice(len(triangles), count, p=areas / areas.sum())
    r1, r2 = random.random(count), random.random(count)
    fold = r1 + r2 > 1
    r1[fold], r2[fold] = 1 - r1[fold], 1 - r2[fold]
    a, b, c = (vertices[triangles[chosen, k]] for k in range(3))
    weights = np.column_stack([1 - r1 - r2, r1, r2])
    return a + r1[:, None] * (b - a) + r2[:, None] * (c - a), chosen, weights


class MeshDistance:
    """Distances from points to a triangle mesh.

    Every triangle is sampled on a barycentric grid fine enough that each of its points lies
    within half a median edge of one of its samples; a point's distance is the exact distance to
    the nearest of the triangles of its CANDIDATES nearest samples. The nearest triangle has a
    sample within that distance plus the cover, so it is among them unless as many samples of
    other triangles are nearer still; at worst the figure lies slightly above the truth (by a
    few parts in 10⁸ of the mean, on noisy points about a thin shape).
    """

    CANDIDATES = 16
    COVER = 0.5  # median edges

    def __init__(self, vertices, triangles):
        vertices = np.asarray(vertices, float)
        triangles = np.asarray(triangles, np.int64).reshape(-1, 3)
        if not len(triangles):
            raise ValueError("a mesh without triangles has no distance")
        self.corners = vertices[triangles]
        edges = np.linalg.norm(self.corners - np.roll(self.corners, 1, axis=1), axis=2)
        cover = max(self.COVER * float(np.median(edges)), 1e-12 * float(np.ptp(vertices)))
        # A grid of m steps along each edge leaves no point farther than edge / m from a sample.
        steps = np.maximum(1, np.ceil(edges.max(axis=1) / cover)).astype(np.int64)
        samples, owners = [], []
        for m in np.unique(steps):
            which = np.flatnonzero(steps == m)
            i, j = np.meshgrid(np.arange(m + 1), np.arange(m + 1), indexing="ij")
            keep = i + j <= m
            weights = np.column_stack([m - i[keep] - j[keep], i[keep], j[keep]]) / m
            samples.append(np.einsum("wk,tki->twi", weights, self.corners[which]).reshape(-1, 3))
            owners.append(np.repeat(which, len(weights)))
        self.owners = np.concatenate(owners)
        self.tree = cKDTree(np.concatenate(samples))

    def __call__(self, points):
        points = np.asarray(points, float)
        k = min(self.CANDIDATES, len(self.owners))

        def block(start):
            part = points[start:start + BLOCK]
            _, nearest = self.tree.query(part, k)
            candidates = self.owners[nearest.reshape(len(part), -1)]
            found = np.full(len(part), np.inf)
            for column in candidates.T:
                a, b, c = self.corners[column].transpose(1, 0, 2)
                found = np.minimum(found, triangle_distances(part, a, b, c))
            return found

        # The blocks are independent; NumPy and the tree's search let go of the interpreter's
        # lock, so a few threads share them.
        with ThreadPoolExecutor(THREADS) as pool:
            return np.concatenate([np.empty(0), *pool.map(block, range(0, len(points), BLOCK))])


# Truths.

class Torus:
    """The torus of radii `major` and `minor` about the z axis; its distance is a closed form."""

    def __init__(self, major=1.0, minor=0.35):
        self.major, self.minor = major, minor

    def distance(self, points):
        ring = np.hypot(points[:, 0], points[:, 1]) - self.major
        return np.abs(np.hypot(ring, points[:, 2]) - self.minor)

    def sample(self, count, random):
        # Angles round the tube by rejection, with the density of the area, R + r cos(v).
        v = np.empty(0)
        while len(v) < count:
            trial = random.uniform(0, 2 * np.pi, 2 * count)
            keep = random.random(2 * count) * (self.major + self.minor) < (
                self.major + self.minor * np.cos(trial))
            v = np.concatenate([v, trial[keep]])
        v = v[:count]
        u = random.uniform(0, 2 * np.pi, count)
        normals = np.column_stack([np.cos(v) * np.cos(u), np.cos(v) * np.sin(u), np.sin(v)])
        ring = np.column_stack([np.cos(u), np.sin(u), np.zeros(count)]) * self.major
        return ring + self.minor * normals, normals


class Box:
    """The surface of the box of these half sides about the origin, with its sharp edges."""

    def __init__(self, half):
        self.half = np.asarray(half, float)

    def distance(self, points):
        q = np.abs(points) - self.half
        outside = np.linalg.norm(np.maximum(q, 0), axis=1)
        inside = np.minimum(q.max(axis=1), 0)
        return np.abs(outside + inside)

    def sample(self, count, random):
        h = self.half
        # The faces normal to x, y and z, each pair by its area.
        areas = np.array([h[1] * h[2], h[0] * h[2], h[0] * h[1]]).repeat(2)
        face = random.choice(6, count, p=areas / areas.sum())
        axis, sign = face // 2, np.where(face % 2, 1.0, -1.0)
        points = random.uniform(-1, 1, (count, 3)) * h
        points[np.arange(count), axis] = sign * h[axis]
        normals = np.zeros((count, 3))
        normals[np.arange(count), axis] = sign
        return points, normals


class TriangleMesh:
    """A surface given as a triangle mesh; its distance is exact to the nearest triangle."""

    def __init__(self, vertices, triangles):
        self.vertices = np.asarray(vertices, float)
        self.triangles = np.asarray(triangles, np.int64)
        self._distance = None

    def vertex_normals(self):
        """Unit normals at the vertices, the mean of the faces' weighted by their areas."""
        corners = self.vertices[self.triangles]
        faces = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
        normals = np.zeros_like(self.vertices)
        for k in range(3):
            np.add.at(normals, self.triangles[:, k], faces)
        return normals / np.linalg.norm(normals, axis=1, keepdims=True)

    def distance(self, points):
        if self._distance is None:
            self._distance = MeshDistance(self.vertices, self.triangles)
        return self._distance(points)

    def sample(self, count, random):
        """Points on the faces, with the vertices' normals interpolated, as a scanner sees a
        smooth surface."""
        points, owners, weights = sample_triangles(self.vertices, self.triangles, count, random)
        normals = np.einsum("nk,nki->ni", weights, self.vertex_normals()[self.triangles[owners]])
        return points, normals / np.linalg.norm(normals, axis=1, keepdims=True)


def cube_sphere(subdivisions):
    """A closed mesh of the unit sphere: each face of a cube as a grid, pushed out onto the
    sphere. Its vertices are shared along the cube's edges, its triangles turned outward."""
    n = subdivisions
    grid = np.arange(n + 1)
    cells = (grid[:-1, None] * (n + 1) + grid[None, :-1]).ravel()
    quads = np.column_stack([cells, cells + 1, cells + n + 2, cells + n + 1])
    points, triangles = [], []
    for axis in range(3):
        for sign in (-1, 1):
            u, v = np.meshgrid(grid, grid, indexing="ij")
            face = np.empty((n + 1, n + 1, 3), np.int64)
            face[..., axis] = n if sign > 0 else 0
            face[..., (axis + 1) % 3], face[..., (axis + 2) % 3] = u, v
            offset = sum(map(len, points))
            faces = quads + offset
            if sign > 0:  # turned outward
                faces = faces[:, ::-1]
            points.append(face.reshape(-1, 3))
            triangles += [faces[:, [0, 1, 2]], faces[:, [0, 2, 3]]]
    unique, index = np.unique(np.concatenate(points), axis=0, return_inverse=True)
    triangles = index.ravel()[np.concatenate(triangles)]
    vertices = unique / (n / 2) - 1
    return vertices / np.linalg.norm(vertices, axis=1, keepdims=True), triangles


def animal(subdivisions=128, width=1.0, fin=False, relief=0.0):
    """A body with four legs and two ears, as one closed mesh.

    A star-shaped surface: the unit sphere pushed out along six directions (bumps of the radius
    narrow in angle, so legs and ears are thin), then stretched into a body. `width` scales the
    angles of legs and ears; with `fin`, a fin runs along the top of the back, its crest a sharp
    crease; `relief` is the height of bumps all over the skin, as a share of the radius, about
    0.6 across.
    """
    directions, triangles = cube_sphere(subdivisions)
    parts = [  # direction, length, width (the angle's variance)
        ((0.55, 0.45, -0.7), 1.1, 0.006), ((0.55, -0.45, -0.7), 1.1, 0.006),
        ((-0.55, 0.45, -0.7), 1.1, 0.006), ((-0.55, -0.45, -0.7), 1.1, 0.006),
        ((0.6, 0.35, 0.72), 0.55, 0.004), ((0.6, -0.35, 0.72), 0.55, 0.004),
    ]
    radius = np.ones(len(directions))
    for direction, length, angle in parts:
        axis = np.asarray(direction) / np.linalg.norm(direction)
        radius += length * np.exp(-(1 - directions @ axis) / (width * angle))
    if fin:  # a tent across y = 0, highest on top: its crest is a crease of the surface
        x, y, z = directions.T
        radius += (0.4 * np.maximum(0, 1 - np.abs(y) / 0.25) * np.maximum(0, z)
                   * np.clip(0.5 - x, 0, 1))
    if relief:
        radius *= 1 + relief * np.prod(np.sin(10 * directions), axis=1)
    vertices = directions * radius[:, None] * (1.5, 0.8, 0.8)
    return TriangleMesh(vertices, triangles)


class Sphere:
    """The sphere of this radius about the origin."""

    def __init__(self, radius=1.0):
        self.radius = radius

    def distance(self, points):
        return np.abs(np.linalg.norm(points, axis=1) - self.radius)

    def sample(self, count, random):
        normals = random.standard_normal((count, 3))
        normals /= np.linalg.norm(normals, axis=1, keepdims=True)
        return self.radius * normals, normals


class Curve:
    """A curve `at(t)` for t in [0, 1], at constant speed, so that even steps of t are even in
    length. Its distance is exact to a polyline of STEPS segments along it; it has no normals."""

    STEPS = 100_000

    def __init__(self, at):
        self.at = at
        self.polyline = at(np.linspace(0, 1, self.STEPS + 1))
        self.tree = cKDTree(self.polyline)

    def distance(self, points):
        _, nearest = self.tree.query(points)
        found = np.full(len(points), np.inf)
        for start in (nearest - 1, nearest):  # the segments on either side of the nearest vertex
            start = np.clip(start, 0, self.STEPS - 1)
            found = np.minimum(found, _segment_distances(points, self.polyline[start],
                                                         self.polyline[start + 1]))
        return found

    def sample(self, count, random):
        return self.at(random.random(count)), None


def circle(t):
    return np.column_stack([np.cos(2 * np.pi * t), np.sin(2 * np.pi * t), np.zeros_like(t)])


def helix(t):
    turns = 3
    return np.column_stack([np.cos(2 * np.pi * turns * t), np.sin(2 * np.pi * turns * t),
                            2 * t - 1])


def line(t):
    return np.column_stack([2 * t - 1, 0.5 * t, 0.2 * t])


def height_field(x0, x1, y0, y1, cells, height):
    """The grid of `cells` × `cells` squares over [x0, x1] × [y0, y1] at `height(x, y)`, each cut
    into two triangles turned upward."""
    x, y = np.meshgrid(np.linspace(x0, x1, cells + 1), np.linspace(y0, y1, cells + 1),
                       indexing="ij")
    vertices = np.column_stack([x.ravel(), y.ravel(), height(x, y).ravel()])
    index = np.arange((cells + 1) ** 2).reshape(cells + 1, cells + 1)
    a, b, c, d = index[:-1, :-1], index[1:, :-1], index[1:, 1:], index[:-1, 1:]
    triangles = np.column_stack([a.ravel(), b.ravel(), c.ravel(), a.ravel(), c.ravel(), d.ravel()])
    return vertices, triangles.reshape(-1, 3)


def compact(vertices, triangles):
    used, triangles = np.unique(triangles, return_inverse=True)
    return vertices[used], triangles.reshape(-1, 3)


def joined(*meshes):
    """One mesh of several (vertices, triangles) pairs, without the vertices that no triangle
    uses."""
    meshes = [compact(*mesh) for mesh in meshes]
    offsets = np.cumsum([0] + [len(vertices) for vertices, _ in meshes])
    return TriangleMesh(np.concatenate([vertices for vertices, _ in meshes]),
                        np.concatenate([triangles + offset for (_, triangles), offset in
                                        zip(meshes, offsets)]))


def terrain(cells=200):
    """An open height field over the square [-1, 1]², hills and a valley, seen from above."""
    def z(x, y):
        hill = np.exp(-((x - 0.3) ** 2 + (y + 0.2) ** 2) / 0.08)
        return 0.12 * np.sin(3 * x) * np.cos(2 * y) + 0.25 * hill

    return TriangleMesh(*height_field(-1, 1, -1, 1, cells, z))


# Houses as seen from above: x0, x1, y0, y1 of the walls, the height of the eaves, the ridge's
# height over them. Each ridge runs along x, in the middle of the house.
HOUSES = ((-0.8, -0.4, -0.7, -0.4, 0.25, 0.1), (-0.1, 0.5, -0.8, -0.5, 0.3, 0.15),
          (-0.7, -0.2, 0.2, 0.7, 0.2, 0.08), (0.3, 0.8, 0.1, 0.6, 0.35, 0.12))


def town(cells=100):
    """An airborne scan's truth: a gently sloping ground, and over it the gable roofs of four
    houses, each a component of its own. The ground under a roof is hidden from above, so it is
    left out; the walls are vertical, so they are not seen either."""
    def ground(x, y):
        return 0.05 * x + 0.03 * np.sin(2 * y)

    vertices, triangles = height_field(-1, 1, -1, 1, cells, ground)
    centres = vertices[triangles].mean(axis=1)
    under = np.zeros(len(triangles), bool)
    roofs = []
    for x0, x1, y0, y1, eaves, ridge in HOUSES:
        under |= ((centres[:, 0] > x0) & (centres[:, 0] < x1) & (centres[:, 1] > y0)
                  & (centres[:, 1] < y1))
        middle, half = (y0 + y1) / 2, (y1 - y0) / 2

        def roof(x, y, middle=middle, half=half, x0=x0, eaves=eaves, ridge=ridge):
            return ground(x0, middle) + eaves + ridge * (1 - np.abs(y - middle) / half)

        # An even number of rows across puts the ridge on grid lines: the crease stays sharp.
        roofs.append(height_field(x0, x1, y0, y1, 20, roof))
    return joined((vertices, triangles[~under]), *roofs)


def two_sheets(gap, cells=20):
    """Two flat squares of side 1, one over the other, `gap` apart."""
    def flat(level):
        return lambda x, y: np.full_like(x, level)

    return joined(height_field(-0.5, 0.5, -0.5, 0.5, cells, flat(0)),
                  height_field(-0.5, 0.5, -0.5, 0.5, cells, flat(gap)))


# Scans.

@dataclasses.dataclass
class KnownScan:
    name: str
    truth: object
    points: np.ndarray  # those on the surface first, then any outliers and strays
    normals: np.ndarray | None  # as a file would give them; None where the scan has none
    closed: bool  # whether the true surface is closed
    on_surface: int | None = None  # how many of the points are on the surface; None: all

    @property
    def surface_points(self):
        """The points on the true surface, which a mesh is held against."""
        return self.points[:self.on_surface]


def make_scan(name, truth, count, *, noise=0.0, normals="absent", closed=True, seed=0,
              sparser=1, outliers=0.0, strays=()):
    """`count` points on `truth`, moved along their normals by Gaussian noise of `noise` times
    the half diagonal of the shape's box (in every direction on a curve, which has no normals);
    with normals "right", "half flipped" (every other one reversed) or "absent".

    With `sparser` above 1, only one in that many of the points on the lower side of x = 0 is
    kept. Then `outliers` (a share of the count) are added, spread evenly over the box, and a
    stray for each of `strays`, at that many half diagonals from the box's centre; the normals
    of both point away from the centre. A stray's distance is in the largest distances of a
    point on the surface from the box's centre: in radii, on a sphere."""
    random = np.random.default_rng(seed)
    points, true_normals = truth.sample(count, random)
    half_diagonal = np.linalg.norm(np.ptp(points, axis=0)) / 2
    if noise and true_normals is None:
        points = points + noise * half_diagonal * random.standard_normal(points.shape)
    elif noise:
        points = points + (noise * half_diagonal * random.standard_normal(count))[:, None] \
            * true_normals
    if sparser > 1:
        keep = (points[:, 0] >= 0) | (random.random(len(points)) * sparser < 1)
        points, true_normals = points[keep], None if true_normals is None else true_normals[keep]
    on_surface = len(points)
    low, high = points.min(axis=0), points.max(axis=0)
    extra = [random.uniform(low, high, (round(outliers * count), 3))]
    centre = (low + high) / 2
    reach = np.linalg.norm(points - centre, axis=1).max()
    for distance in strays:
        direction = random.standard_normal(3)
        extra.append(centre + distance * reach * direction / np.linalg.norm(direction))
    extra = np.vstack(extra)
    if len(extra):
        points = np.concatenate([points, extra])
        if true_normals is not None:
            away = extra - centre
            true_normals = np.concatenate(
                [true_normals, away / np.linalg.norm(away, axis=1, keepdims=True)])
    given = None
    if normals == "right":
        given = true_normals
    elif normals == "half flipped":
        given = true_normals * np.where(np.arange(len(points)) % 2, -1.0, 1.0)[:, None]
    elif normals != "absent":
        raise ValueError(f"no such kind of normals: {normals}")
    return KnownScan(name, truth, points, given, closed,
                     on_surface if on_surface < len(points) else None)


def write_obj(path, vertices, triangles, normals, random):
    """Writes a mesh whose normals are listed in an order of their own, paired with the vertices
    only through the faces' v//vn indices. The order is a random permutation, so a reader that
    gives the i-th normal to the i-th vertex gets them all wrong."""
    order = random.permutation(len(vertices))  # normal j is that of vertex order[j]
    slot = np.empty_like(order)
    slot[order] = np.arange(len(order))
    with open(path, "w") as file:
        file.write("# vertices, then their normals in another order\n")
        np.savetxt(file, vertices, fmt="v %.9g %.9g %.9g")
        np.savetxt(file, normals[order], fmt="vn %.7g %.7g %.7g")
        v, n = triangles + 1, slot[triangles] + 1
        np.savetxt(file, np.column_stack([v[:, 0], n[:, 0], v[:, 1], n[:, 1], v[:, 2], n[:, 2]]),
                   fmt="f %d//%d %d//%d %d//%d")


def read_obj_normals(path):
    """The vertices of an OBJ file written with v//vn faces, and the normal that the faces pair
    with each (the mean where a vertex has several)."""
    vertices, normals, pairs = [], [], []
    with open(path) as file:
        for line in file:
            words = line.split()
            if not words:
                continue
            if words[0] == "v":
                vertices.append([float(w) for w in words[1:4]])
            elif words[0] == "vn":
                normals.append([float(w) for w in words[1:4]])
            elif words[0] == "f":
                for corner in words[1:]:
                    indices = corner.split("/")
                    if len(indices) == 3 and indices[2]:
                        pairs.append((int(indices[0]) - 1, int(indices[2]) - 1))
    vertices, normals = np.array(vertices), np.array(normals)
    pairs = np.array(pairs)
    paired = np.zeros_like(vertices)
    np.add.at(paired, pairs[:, 0], normals[pairs[:, 1]])
    return vertices, paired / np.linalg.norm(paired, axis=1, keepdims=True)


# Files of public scans, made into what the demo reads: text with a point, or a point and its
# normal, on each line.

def copied(file, path):
    path.write_bytes(file.read())


PLY_TYPES = {"char": "i1", "int8": "i1", "uchar": "u1", "uint8": "u1", "short": "i2",
             "int16": "i2", "ushort": "u2", "uint16": "u2", "int": "i4", "int32": "i4",
             "uint": "u4", "uint32": "u4", "float": "f4", "float32": "f4", "double": "f8",
             "float64": "f8"}


def ply_vertices(file):
    """A PLY file's vertices as x y z nx ny nz rows, from ASCII or binary little-endian; the
    vertices must be its first element, and other properties of theirs are passed over."""
    header = []
    while (line := file.readline()) and line.strip() != b"end_header":
        header.append(line.decode("ascii").split())
    formats = {"ascii": None, "binary_little_endian": "<"}
    if not line or header[:1] != [["ply"]] or len(header) < 2 or header[1][:1] != ["format"] \
            or header[1][1:2] not in ([name] for name in formats):
        raise ValueError("not an ASCII or binary little-endian PLY file")
    order = formats[header[1][1]]
    elements = [index for index, words in enumerate(header) if words[0] == "element"]
    if not elements or header[elements[0]][1] != "vertex":
        raise ValueError("a PLY file whose first element is not its vertices")
    count, fields = int(header[elements[0]][2]), []
    for words in header[elements[0] + 1:(elements[1:] or [len(header)])[0]]:
        if words[0] == "property":
            if words[1] not in PLY_TYPES:
                raise ValueError(f"a vertex property of type {words[1]}, which is not read here")
            fields.append((words[2], (order or "<") + PLY_TYPES[words[1]]))
    names = [name for name, _ in fields]
    wanted = ("x", "y", "z", "nx", "ny", "nz")
    if order is None:
        rows = np.array([file.readline().split()[:len(fields)] for _ in range(count)], float)
        return rows[:, [names.index(name) for name in wanted]]
    vertices = np.frombuffer(file.read(np.dtype(fields).itemsize * count), np.dtype(fields),
                             count)
    return np.column_stack([vertices[name].astype(float) for name in wanted])


def ply_as_text(file, path):
    """A PLY file's vertices, x y z nx ny nz, as lines of text (see `ply_vertices`)."""
    np.savetxt(path, ply_vertices(file), fmt="%.17g")


def off_vertices(file, path):
    """An OFF file's vertices, x y z, as lines of text."""
    lines = (line for line in file.read().decode("ascii").splitlines()
             if line.strip() and not line.startswith("#"))
    if next(lines).strip() != "OFF":
        raise ValueError("not an OFF file")
    count = int(next(lines).split()[0])
    np.savetxt(path, np.array([next(lines).split()[:3] for _ in range(count)], float),
               fmt="%.17g")


# Measures of a mesh.

def component_count(vertices, triangles):
    """The number of edge-connected components of the mesh, its vertices merged by position."""
    if not len(triangles):
        return 0
    scale = np.abs(vertices).max() or 1.0
    _, merged = np.unique(np.round(vertices / scale * 1e9), axis=0, return_inverse=True)
    t = merged.ravel()[triangles]
    rows = np.concatenate([t[:, 0], t[:, 1], t[:, 2]])
    columns = np.concatenate([t[:, 1], t[:, 2], t[:, 0]])
    size = merged.max() + 1
    graph = coo_matrix((np.ones(len(rows)), (rows, columns)), shape=(size, size))
    _, labels = connected_components(graph, directed=False)
    return len(np.unique(labels[t[:, 0]]))


@dataclasses.dataclass
class Figures:
    """A mesh held against its scan and the truth. Lengths are fractions of the scan's box
    diagonal."""
    to_points_mean: float  # from the scan's points to the mesh
    to_points_p95: float
    to_truth_mean: float  # from the mesh, sampled by area, to the true surface
    to_truth_p95: float
    far_share: float  # of the mesh's area, farther than FAR from every point
    components: int
    triangles: int


FAR = 0.02  # of the box diagonal


def measure(vertices, triangles, scan_points, truth=None, samples=200_000, seed=1):
    """The mesh held against the points on the surface, and against the truth if there is one
    (NaN if not)."""
    vertices = np.asarray(vertices, float)
    triangles = np.asarray(triangles, np.int64).reshape(-1, 3)
    diagonal = np.linalg.norm(np.ptp(scan_points, axis=0))
    if not len(triangles):
        return Figures(np.inf, np.inf, np.inf, np.inf, 1.0, 0, 0)
    to_mesh = MeshDistance(vertices, triangles)(scan_points) / diagonal
    on_mesh, _, _ = sample_triangles(vertices, triangles, samples, np.random.default_rng(seed))
    to_truth = (np.full(1, np.nan) if truth is None else truth.distance(on_mesh) / diagonal)
    to_points, _ = cKDTree(scan_points).query(on_mesh)
    return Figures(float(to_mesh.mean()), float(np.percentile(to_mesh, 95)),
                   float(to_truth.mean()), float(np.percentile(to_truth, 95)),
                   float(np.mean(to_points > FAR * diagonal)),
                   component_count(vertices, triangles), len(triangles))
