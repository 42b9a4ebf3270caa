"""Reading scans: PTO and PTX with their scanners, OBJ with its normals paired through its faces,
and text with a point, or a point and a normal, on each line."""

import dataclasses
import pathlib

import Korvane as K
import numpy as np

LEAST_POINTS = 20

feedback = K.Feedback(K.LEVEL_WARNING, lambda level, text: level > 0 and print("  warning:", text))


class ScanError(Exception):
    """A scan that cannot be used, with the reason in one line."""


@dataclasses.dataclass
class Scan:
    points: np.ndarray
    outward: np.ndarray | None = None  # towards the scanner, if the file tells
    normals: np.ndarray | None = None  # as the file gives them, maybe not oriented; zero if none
    notes: list = dataclasses.field(default_factory=list)  # what the reading found, in lines


def numbers_per_line(file):
    for line in file:
        if (words := line.split()) and not words[0].startswith(b"#"):
            return len(words)
    return 0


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
        if suffix in (".pto", ".ptx"):
            reader = K.import_pto if suffix == ".pto" else K.import_ptx
            origins, sizes, points = reader(file, feedback)[:3]
            return Scan(points, np.repeat(origins, sizes, axis=0) - points)
        if suffix == ".obj":
            points = K.import_obj(file, feedback)[0]
            file.seek(0)
            normals, note = obj_normals(file, 0 if points is None else len(points))
            return Scan(points, None, normals, [note] if note else [])
        with_normals = numbers_per_line(file) >= 6
        file.seek(0)
        _, points, _, _, normals, _ = K.import_txt(
            file, "%x %y %z %dx %dy %dz" if with_normals else "%x %y %z", "#", feedback)
        return Scan(points, None, normals)


def read(path):
    """The scan in the file, or a ScanError that says why there is none."""
    path = pathlib.Path(path)
    try:
        scan = read_file(path)
    except (K.Error, OSError, ValueError, UnicodeError, MemoryError) as error:
        raise ScanError(f"cannot read {path}: {error}") from None
    if scan.points is None or len(scan.points) < LEAST_POINTS:
        raise ScanError(f"{path} holds {0 if scan.points is None else len(scan.points)} points, "
                        "too few for a surface")
    if not np.isfinite(scan.points).all():
        raise ScanError(f"{path} holds coordinates that are not finite")
    return scan
