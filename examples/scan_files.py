"""Reading scans: PTO and PTX with their scanners, OBJ with its normals paired through its faces,
and text with a point, or a point and a normal, on each line."""

import dataclasses
import pathlib

import Korvane as K
import numpy as np

LEAST_POINTS = 20
# A line of numbers is far shorter: a longer one is not a scan, and an endless one would take all
# the memory.
LONGEST_LINE = 1 << 20  # bytes
BLOCK = 1 << 22  # bytes read at a time while the lines' lengths are checked

feedback = K.Feedback(K.LEVEL_WARNING, lambda level, text: level > 0 and print("  warning:", text))


class ScanError(Exception):
    """A scan that cannot be used, with the reason in one line."""


@dataclasses.dataclass
class Scan:
    points: np.ndarray
    outward: np.ndarray | None = None  # towards the scanner, if the file tells
    normals: np.ndarray | None = None  # as the file gives them, maybe not oriented; zero if none
    notes: list = dataclasses.field(default_factory=list)  # what the reading found, in lines
    unit: float = 1.0  # the file's length of one unit of `points`, in which lengths are shown


def check_lines(file):
    """Raises ValueError at the first line longer than LONGEST_LINE bytes, reading a block at a
    time, and leaves the file at its start."""
    number, carried = 1, 0  # the line that the block starts in, and its bytes before the block
    while block := file.read(BLOCK):
        lengths = list(map(len, block.split(b"\n")))
        lengths[0] += carried
        if max(lengths) > LONGEST_LINE:
            long = next(i for i, length in enumerate(lengths) if length > LONGEST_LINE)
            raise ValueError(f"line {number + long:,} is over {LONGEST_LINE:,} bytes long, which "
                             "no line of numbers is")
        number += len(lengths) - 1
        carried = lengths[-1]
    file.seek(0)


def pair_normals(points, given_points, given_normals):
    """The normals that some lines give, put with those lines' points among the points of all
    lines, and zero elsewhere; or None if the lines cannot be told apart. The lines that give one
    are those whose points come in the same order in both."""
    normals = np.zeros_like(points)
    if np.array_equal(points, given_points):
        normals[:] = given_normals
        return normals
    rows, where, line = points.tolist(), np.empty(len(given_points), np.intp), 0
    try:
        for index, point in enumerate(given_points.tolist()):
            while rows[line] != point:
                line += 1
            where[index] = line
            line += 1
    except IndexError:
        return None
    normals[where] = given_normals
    return normals


def read_text(file):
    """The points of every line, and the normals of those lines that give six numbers."""
    points = K.import_txt(file, "%x %y %z", "#", feedback)[1]
    file.seek(0)
    try:
        _, given_points, _, _, given_normals, _ = K.import_txt(
            file, "%x %y %z %dx %dy %dz", "#", None)
    except K.Error:  # no line gives a normal
        return Scan(points)
    normals = pair_normals(points, given_points, given_normals)
    if normals is None:
        return Scan(points, notes=[f"the file's {len(given_normals):,} normals are left out: "
                                   "their lines cannot be told from the others"])
    usable = np.isfinite(normals).all(axis=1) & normals.any(axis=1)
    normals[~usable] = 0
    count = int(usable.sum())
    if count == len(points):
        return Scan(points, None, normals)
    note = (f"{count:,} of the {len(points):,} points have a normal in the file; the others are "
            "estimated from their neighbours")
    return Scan(points, None, normals if count else None, [note])


def obj_index(word, count):
    """A 0-based index from an OBJ index, which counts from 1, or back from the last if below 0."""
    index = int(word)
    return count + index if index < 0 else index - 1


def obj_normals(file, vertex_count):
    """The normals of an OBJ file's vertices, by the vertex and normal indices of its faces
    (`v//vn`, `v/vt/vn`); a vertex in faces with several normals takes their mean. A file of
    vertices and normals alone pairs them in order. Returns (normals or None, a note or None)."""
    normals, pairs, vertices, faces = [], [], 0, 0
    for line in file:
        words = line.split()
        if not words:
            continue
        if words[0] == b"v":
            vertices += 1
        elif words[0] == b"vn" and len(words) >= 4:
            normals.append([float(value) for value in words[1:4]])
        elif words[0] == b"f":
            faces += 1
            for corner in words[1:]:
                parts = corner.split(b"/")
                if len(parts) == 3 and parts[2]:
                    pairs.append((obj_index(parts[0], vertices), obj_index(parts[2], len(normals))))
    if not normals:
        return None, None
    if vertices != vertex_count:
        return None, (f"the file's {len(normals):,} normals are left out: {vertices:,} vertex "
                      f"lines, but {vertex_count:,} vertices read")
    normals = np.asarray(normals, float)
    if not pairs:
        if faces == 0 and len(normals) == vertex_count:
            return normals, None
        return None, (f"the file's {len(normals):,} normals are left out: no face pairs them with "
                      "the vertices")
    pairs = np.asarray(pairs)
    if (pairs < 0).any() or (pairs[:, 0] >= vertex_count).any() or \
            (pairs[:, 1] >= len(normals)).any():
        return None, ("the file's normals are left out: its faces index beyond its vertices or "
                      "normals")
    lengths = np.linalg.norm(normals, axis=1, keepdims=True)
    unit = np.divide(normals, lengths, out=np.zeros_like(normals), where=lengths > 0)
    paired = np.zeros((vertex_count, 3))
    np.add.at(paired, pairs[:, 0], unit[pairs[:, 1]])
    uses = np.bincount(pairs[:, 0], minlength=vertex_count)
    paired /= np.maximum(uses, 1)[:, None]
    unpaired = int((uses == 0).sum())
    note = (f"{unpaired:,} of the file's vertices have no normal in its faces" if unpaired else
            None)
    return paired, note


def read_file(path):
    suffix = path.suffix.lower()
    with open(path, "rb") as file:
        check_lines(file)
        if suffix in (".pto", ".ptx"):
            reader = K.import_pto if suffix == ".pto" else K.import_ptx
            origins, sizes, points = reader(file, feedback)[:3]
            return Scan(points, np.repeat(origins, sizes, axis=0) - points)
        if suffix == ".obj":
            points = K.import_obj(file, feedback)[0]
            file.seek(0)
            normals, note = obj_normals(file, 0 if points is None else len(points))
            return Scan(points, None, normals, [note] if note else [])
        return read_text(file)


def reason(error):
    """What went wrong, in words, also where the error gives none."""
    if text := str(error).strip():
        return text
    if isinstance(error, MemoryError):
        return "out of memory"
    return f"{type(error).__name__}, with no message"


def read(path):
    """The scan in the file, or a ScanError that says why there is none."""
    path = pathlib.Path(path)
    try:
        scan = read_file(path)
    except (K.Error, OSError, ValueError, UnicodeError, MemoryError) as error:
        raise ScanError(f"cannot read {path}: {reason(error)}") from None
    if scan.points is None or len(scan.points) < LEAST_POINTS:
        raise ScanError(f"{path} holds {0 if scan.points is None else len(scan.points)} points, "
                        "too few for a surface")
    if not np.isfinite(scan.points).all():
        raise ScanError(f"{path} holds coordinates that are not finite")
    return scan
