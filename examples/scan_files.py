"""Reading scans: PTO and PTX with their scanners, OBJ with its normals paired through its faces,
and text with a point, or a point and a normal, on each line."""

import dataclasses
import itertools
import pathlib
import re

import Korvane as K
import numpy as np

LEAST_POINTS = 20
# A line of numbers is far shorter: a longer one is not a scan, and an endless one would take all
# the memory.
LONGEST_LINE = 1 << 20  # bytes
BLOCK = 1 << 22  # bytes read at a time while the lines' lengths are checked
LINE_END = re.compile(rb"\r\n|\r|\n")
BOM = b"\xef\xbb\xbf"  # a byte-order mark, which text editors may put before the text
BINARY_PROBE = 4096  # bytes at the start of a file in which a NUL byte shows binary data
READ = "PTO, PTX and OBJ files, and text with x y z, or x y z nx ny nz, on each line"
# Formats that the demo does not read, by how their files begin.
OTHER_FORMATS = [(re.compile(start), name) for start, name in (
    (rb"ply\s", "a PLY"), (rb"solid\s", "an STL"), (rb"(?:ST)?C?N?4?OFF\s", "an OFF"),
    (rb"LASF", "a LAS"), (rb"ASTM-E57", "an E57"), (rb"(?:# \.PCD|VERSION\s)", "a PCD"))]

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
    time, and leaves the file at its start. A line ends at LF, CR LF or CR."""
    number, carried, after_cr = 1, 0, False  # the block's first line, its bytes before the block
    while block := file.read(BLOCK):
        if after_cr and block.startswith(b"\n"):  # the rest of a CR LF split between blocks
            block = block[1:]
        after_cr = block.endswith(b"\r")
        # Each CR and each LF taken for a line's end: a CR LF leaves an empty line between.
        codes = np.frombuffer(block, np.uint8)
        ends = np.flatnonzero((codes == ord("\n")) | (codes == ord("\r")))
        lengths = np.diff(ends, prepend=-1, append=len(block)) - 1
        lengths[0] += carried
        if lengths.max() > LONGEST_LINE:
            lengths = list(map(len, LINE_END.split(block)))  # counted as lines are
            lengths[0] += carried
            long = next(i for i, length in enumerate(lengths) if length > LONGEST_LINE)
            raise ValueError(f"line {number + long:,} is over {LONGEST_LINE:,} bytes long, which "
                             "no line of numbers is")
        crlf = (np.diff(ends) == 1) & (codes[ends[:-1]] == ord("\r")) & \
            (codes[ends[1:]] == ord("\n"))
        number += len(ends) - int(crlf.sum())
        carried = int(lengths[-1])
    file.seek(0)


def lines_of(data):
    """The lines of a file's bytes, which end at LF, CR LF or CR alone, each without a
    byte-order mark at its start (where files were joined, one may start any line)."""
    if b"\r" in data:
        data = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
    lines = data.split(b"\n")
    return [line.removeprefix(BOM) for line in lines] if BOM in data else lines


def refuse_other_formats(data):
    """Raises ValueError, in one sentence, for a file in a format that the demo does not read,
    known by its first line, or for binary data."""
    first = data[:256].lstrip().removeprefix(BOM)
    for start, name in OTHER_FORMATS:
        if start.match(first):
            raise ValueError(f"it is {name} file, which the demo does not read; it reads {READ}")
    if data.startswith((b"\xff\xfe", b"\xfe\xff")):
        raise ValueError(f"it is text in UTF-16, which the demo does not read; it reads {READ}, "
                         "in ASCII or UTF-8")
    if b"\0" in data[:BINARY_PROBE]:
        raise ValueError(f"it holds binary data, not lines of text; the demo reads {READ}")


def shown_word(word):
    text = word.decode("utf-8", "replace")
    return repr(text if len(text) <= 40 else text[:40] + "...")


def is_number(word):
    try:
        float(word)
    except ValueError:
        return False
    return b"_" not in word  # which Python's numbers allow between digits, and files do not


def not_a_number(lines):
    """A ValueError that names the first line with a word that is not a number, and the word."""
    for number, words in enumerate(lines, 1):
        if bad := next((word for word in words if not is_number(word)), None):
            comma = " (decimals take a point, and blanks part numbers)" if b"," in bad else ""
            return ValueError(f"line {number:,} holds {shown_word(bad)}, which is not a "
                              f"number{comma}")
    return ValueError("a word is not a number")


def numbers_of(data):
    """The numbers of each line of text, as one array, and how many each line holds; a `#`
    starts a comment to the line's end. ValueError, naming the line, for a word that is not a
    number: a decimal comma, say, which would otherwise be read as the number before it."""
    if b"#" in data or BOM in data:
        lines = [line.split(b"#", 1)[0].split() if b"#" in line else line.split()
                 for line in lines_of(data)]
        words, counts = itertools.chain.from_iterable(lines), np.fromiter(map(len, lines), np.intp)
    else:  # the same words and counts, without a list of words for each line
        lines, words, counts = None, data.split(), words_in_lines(data)
    try:
        if b"_" in data:
            raise ValueError
        values = np.fromiter(map(float, words), float, int(counts.sum()))
    except ValueError:
        raise not_a_number(lines or (line.split() for line in lines_of(data))) from None
    return values, counts


SCAN_BLOCK = 1 << 18  # bytes whose words are found at once, which stay in the cache


def words_in_lines(data):
    """How many words each line of the text (see `lines_of`) holds: those that start in it."""
    codes = np.frombuffer(data, np.uint8)
    starts, ends = [], []
    for first in range(0, len(codes), SCAN_BLOCK):
        # The block with the byte before it (a blank at the start) and the one after it.
        part = codes[max(first - 1, 0):first + SCAN_BLOCK + 1]
        blank = parting(part)
        if first == 0:
            blank = np.concatenate([[True], blank])
            part = np.concatenate([[ord(" ")], part])
        inner = part[1:-1] if first + SCAN_BLOCK < len(codes) else part[1:]
        starts.append(np.flatnonzero(blank[:len(inner)] & ~blank[1:len(inner) + 1]) + first)
        following = part[2:len(inner) + 2]
        lf_after = np.zeros(len(inner), bool)
        lf_after[:len(following)] = following == ord("\n")
        ends.append(np.flatnonzero((inner == ord("\n")) |
                                   ((inner == ord("\r")) & ~lf_after)) + first)
    starts, ends = (np.concatenate(found or [np.zeros(0, np.intp)]) for found in (starts, ends))
    return np.diff(np.searchsorted(starts, ends), prepend=0, append=len(starts))


def parting(codes):
    """Which bytes part words, as `bytes.split()` takes them: blanks, and tabs to CRs."""
    return (codes == ord(" ")) | ((codes >= ord("\t")) & (codes <= ord("\r")))


def read_text(file):
    """The points of every line, and the normals of those lines that give exactly six numbers.
    A line of more or other numbers gives its point by the first three. A first line of one
    whole number, as laser scanners write the count of their points, is skipped."""
    data = file.read()
    refuse_other_formats(data)
    values, counts = numbers_of(data)
    starts = np.cumsum(counts) - counts
    used = np.flatnonzero(counts)
    if len(used) and counts[used[0]] == 1 and float(values[starts[used[0]]]).is_integer():
        used = used[1:]  # a count
    if len(used) and (short := counts[used] < 3).any():
        line = used[np.argmax(short)]
        raise ValueError(f"line {line + 1:,} holds {counts[line]} number"
                         f"{'s' if counts[line] > 1 else ''}, where a point takes three, x y z")
    points = values[starts[used, None] + np.arange(3)]
    notes, widths = [], np.unique(counts[used])
    if len(others := widths[(widths != 3) & (widths != 6)]):
        lines = int(np.isin(counts[used], others).sum())
        named = ", ".join(map(str, others[:-1])) + (" or " if len(others) > 1 else "") + \
            str(others[-1])
        notes.append(f"{lines:,} {'line holds' if lines == 1 else 'lines hold'} {named} numbers: "
                     "each gives its point by the first three, and the rest is not read, as only "
                     "a line of six numbers gives a normal")
    six = counts[used] == 6
    if not six.any():
        return Scan(points, notes=notes)
    normals = np.zeros_like(points)
    normals[six] = values[starts[used[six], None] + np.arange(3, 6)]
    usable = np.isfinite(normals).all(axis=1) & normals.any(axis=1)
    normals[~usable] = 0
    count = int(usable.sum())
    if count < len(points):
        notes.append(f"{count:,} of the {len(points):,} points have a normal in the file; the "
                     "others are estimated from their neighbours")
    return Scan(points, None, normals if count else None, notes)


def unit_vectors(vectors):
    """Each row over its length, and zero where it is zero or not finite. Lengths of any size
    are used: each row is first scaled by a power of two that brings its largest component
    near 1, so that no square overflows or underflows."""
    vectors = np.asarray(vectors, float)
    finite = np.isfinite(vectors).all(axis=1)
    largest = np.where(finite, np.abs(np.where(finite[:, None], vectors, 0)).max(axis=1), 0)
    scaled = np.ldexp(np.where(finite[:, None], vectors, 0),
                      -np.frexp(largest)[1][:, None])
    lengths = np.linalg.norm(scaled, axis=1, keepdims=True)
    return np.divide(scaled, lengths, out=np.zeros_like(scaled), where=lengths > 0)


def obj_index(word, count):
    """A 0-based index from an OBJ index, which counts from 1, or back from the last if below 0."""
    index = int(word)
    return count + index if index < 0 else index - 1


def obj_normals(file, vertex_count):
    """The normals of an OBJ file's vertices, by the vertex and normal indices of its faces
    (`v//vn`, `v/vt/vn`); a vertex in faces with several normals takes their mean. A file of
    vertices and normals alone pairs them in order. Returns (normals or None, a note or None).
    Its lines are read as the toolkit's reader reads them: a line may start with blanks or tabs,
    or a byte-order mark, and end at LF, CR LF or CR alone."""
    normals, pairs, vertices, faces = [], [], 0, 0
    for line in lines_of(file.read()):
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
    unit = unit_vectors(normals)
    paired = np.zeros((vertex_count, 3))
    np.add.at(paired, pairs[:, 0], unit[pairs[:, 1]])
    uses = np.bincount(pairs[:, 0], minlength=vertex_count)
    paired /= np.maximum(uses, 1)[:, None]
    unpaired = int((uses == 0).sum())
    note = (f"{unpaired:,} of the file's vertices have no normal in its faces" if unpaired else
            None)
    return paired, note


def ptx_positions(file, count):
    """The scanner's position of each of a PTX file's `count` stations, where the file gives the
    points already in the common frame: a station whose matrix is the identity and whose position
    line is not at the origin stood there, not at the matrix's origin. Elsewhere NaN, for the
    matrix's own (the reader's); all NaN for a file whose headers cannot be walked."""
    positions = np.full((count, 3), np.nan)
    try:
        for station in range(count):
            columns, rows = (int(file.readline().split()[0]) for _ in range(2))
            position = np.array(file.readline().split()[:3], float)
            for _ in range(3):
                file.readline()
            matrix = np.array([file.readline().split()[:4] for _ in range(4)], float)
            if np.array_equal(matrix, np.eye(4)) and position.any():
                positions[station] = position
            for _ in itertools.islice(file, max(columns, 0) * max(rows, 0)):
                pass
    except (ValueError, IndexError):
        return np.full((count, 3), np.nan)
    return positions


def read_file(path):
    suffix = path.suffix.lower()
    with open(path, "rb") as file:
        check_lines(file)
        if suffix in (".pto", ".ptx"):
            reader = K.import_pto if suffix == ".pto" else K.import_ptx
            origins, sizes, points = reader(file, feedback)[:3]
            if suffix == ".ptx":
                file.seek(0)
                given = ptx_positions(file, len(origins))
                origins = np.where(np.isnan(given), origins, given)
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
