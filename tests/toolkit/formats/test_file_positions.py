# Every reader leaves a seekable file just after the last byte it used, whether it succeeds or
# fails, so that whatever follows can be read. The byte counts come from the content itself.
import gzip
import io
import struct

import Korvane as K
import numpy as np
import pytest
from Korvane import MorvaFile_CHAR as CHAR
from Korvane import MorvaFile_DOUBLE as DOUBLE
from Korvane import MorvaFile_INT as INT

ITEMS = [("n", np.arange(5, dtype=np.int32), INT), ("x", 0.25, DOUBLE), ("text", "é\n", CHAR),
         ("none", "", CHAR)]
# Enough that what is read ahead spans several blocks.
LARGE = [("x", np.arange(30_000) / 4, DOUBLE), ("text", "ab", CHAR)]
PREFIX, TRAILER = b"prefix", "TRAILER é\n".encode()


def saved(items, ascii, comment=None):
    file = io.BytesIO()
    K.morvafile_save(file, items, ascii, comment)
    return file.getvalue()


def stl(count):
    file = io.BytesIO()
    points = np.random.default_rng(count).random((3 * count, 3))
    K.export_stl(file, points, np.arange(3 * count).reshape(-1, 3), 0, None)
    return file.getvalue()


def stl_size(content):
    return 84 + 50 * struct.unpack_from("<I", content, 80)[0]


def end_of_line(content, text):
    return content.index(text) + content[content.index(text):].index(b"\n") + 1


def data_files(items):
    def load_two(file):
        for _ in range(2):
            np.testing.assert_equal([value for _, value, _ in K.morvafile_load(file)],
                                    [value for _, value, _ in items])
    return load_two


def fails(load):
    def failing(file):
        with pytest.raises(K.Error):
            load(file)
    return failing


TWO_STLS = stl(3) + stl(1)
CORRUPT_INDEX = b"%MORVA-1.0\n[index]\n1x Integer;\n[ascii]\n"
OBJ = b"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
BAD_OBJ = OBJ + b"f 1 2\nv 0 0 1\n"
PTO = b"2 0 0 0\n1 2 3 4\n5 6 7 8\n1 0 0 0\n9 9 9\n1 1 1 1\n"
PTX = b"1\n1\n" + b"0 0 0\n" * 4 + b"1 0 0 0\n" * 3 + b"1 2\n"

# (content, reader, bytes used, whether a file in text mode may hold it)
CASES = {
    "two binary data files": (saved(ITEMS, 0) * 2, data_files(ITEMS), 2 * len(saved(ITEMS, 0)),
                              False),
    "two ascii data files": (saved(ITEMS, 1, "ü") * 2, data_files(ITEMS),
                             2 * len(saved(ITEMS, 1, "ü")), True),
    "two large ascii data files": (saved(LARGE, 1, "ü") * 2, data_files(LARGE),
                                   2 * len(saved(LARGE, 1, "ü")), True),
    "a corrupt index": (CORRUPT_INDEX, fails(K.morvafile_load), CORRUPT_INDEX.index(b"1x"), True),
    "two stl meshes": (TWO_STLS, lambda f: [K.import_stl(f, None) for _ in "12"],
                       stl_size(TWO_STLS) + stl_size(TWO_STLS[stl_size(TWO_STLS):]), False),
    "obj": (OBJ, lambda f: K.import_obj(f, None), None, True),
    "a bad obj face": (BAD_OBJ, fails(lambda f: K.import_obj(f, None)),
                       end_of_line(BAD_OBJ, b"f 1 2\n"), True),
    "a short pto point": (PTO, fails(lambda f: K.import_pto(f, None)),
                          end_of_line(PTO, b"9 9 9"), True),
    "a bad ptx matrix": (PTX, fails(lambda f: K.import_ptx(f, None)),
                         end_of_line(PTX, b"1 2"), True),
    "text points": (b"1 2\n3 4\n", lambda f: K.import_txt(f, "%x %y", "", None), None, True),
}


def binary(content, tmp_path, buffering=-1):
    (tmp_path / "file").write_bytes(content)
    return open(tmp_path / "file", "rb", buffering=buffering)


FILES = {
    "memory": lambda content, _: io.BytesIO(content),
    "file": binary,
    "unbuffered file": lambda content, tmp_path: binary(content, tmp_path, 0),
    "compressed": lambda content, _: gzip.GzipFile(fileobj=io.BytesIO(gzip.compress(content))),
    "text file": lambda content, tmp_path: io.TextIOWrapper(
        binary(content, tmp_path), "utf-8", "surrogateescape"),
    "text in memory": lambda content, _: io.StringIO(content.decode("utf-8", "surrogateescape")),
}


@pytest.mark.parametrize("kind", FILES)
@pytest.mark.parametrize("case", CASES)
def test_a_reader_leaves_the_rest(case, kind, tmp_path):
    content, reader, used, in_text = CASES[case]
    text_mode = kind.startswith("text")
    if text_mode and not in_text:
        return
    # A text reader that succeeds takes the lines that follow too.
    whole = PREFIX + content + TRAILER
    used = len(content + TRAILER) if used is None else used
    with FILES[kind](whole, tmp_path) as file:
        file.read(len(PREFIX))
        reader(file)
        rest = whole[len(PREFIX) + used:]
        if text_mode:
            assert file.read() == rest.decode("utf-8", "surrogateescape")
        else:
            assert file.tell() == len(PREFIX) + used
            assert file.read() == rest

