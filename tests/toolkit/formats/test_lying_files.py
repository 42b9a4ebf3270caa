# File objects that say one thing and do another. A reader gives what an honest file of the same
# bytes gives, or raises an error that names what the object did wrong: never other values, and
# never a reader's error that hides the cause.
import io
import re

import Korvane as K
import numpy as np
import pytest

DOUBLES = [("x", np.arange(20_000) / 4, K.MorvaFile_DOUBLE), ("n", np.arange(3), K.MorvaFile_INT)]
TRAILER = b"other data\n" * 100


def saved(ascii):
    file = io.BytesIO()
    K.morvafile_save(file, DOUBLES, ascii)
    return file.getvalue()


def stl():
    file = io.BytesIO()
    points = np.random.default_rng(1).random((3000, 3))
    K.export_stl(file, points, np.arange(3000).reshape(-1, 3), 0, None)
    return file.getvalue()


# name: (content, reader, whether it seeks on this content, whether it needs binary content)
READERS = {
    "stl": (stl() + TRAILER, lambda f: K.import_stl(f, None), True, True),
    "binary data file": (saved(0) + TRAILER, K.morvafile_load, True, True),
    "ascii data file": (saved(1) + TRAILER, K.morvafile_load, True, False),
    "obj": (b"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", lambda f: K.import_obj(f, None), False,
            False),
    "pto": (b"1 0 0 0\n1 2 3 4\n", lambda f: K.import_pto(f, None), False, False),
    "ptx": (b"1\n1\n" + b"0 0 0\n" * 4 + b"1 0 0 0\n" * 4 + b"1 2 3 0.5\n",
            lambda f: K.import_ptx(f, None), False, False),
    "text points": (b"1 2 3\n4 5 6\n", lambda f: K.import_txt(f, "%x %y %z", "#", None), False,
                    False),
}


class Honest:
    """A seekable file over bytes. Each way of lying overrides one method."""

    def __init__(self, content):
        self.file = io.BytesIO(content)

    def read(self, size=-1):
        return self.file.read(size)

    def seekable(self):
        return True

    def tell(self):
        return self.file.tell()

    def seek(self, position, whence=0):
        return self.file.seek(position, whence)


class SeekStays(Honest):
    def seek(self, position, whence=0):
        return position


class SeekOffByOne(Honest):
    def seek(self, position, whence=0):
        return self.file.seek(position + 1, whence) - 1


class SeekMovesAndRaises(Honest):
    def seek(self, position, whence=0):
        self.file.seek(0)
        raise ValueError("gave up")


class TellNearTheEnd(Honest):
    """Counts from just under 2**63, which no position beyond the first few bytes fits."""
    START = 2**63 - 100

    def tell(self):
        return self.START + self.file.tell()

    def seek(self, position, whence=0):
        return self.START + self.file.seek(position - self.START if whence == 0 else position,
                                           whence)


class ReadsText(Honest):
    def read(self, size=-1):
        return self.file.read(size).decode("latin-1")


SAME = None
# lie: what a reader that seeks gives, what one that needs binary content gives, beside SAME
LIES = {
    SeekStays: (SAME, SAME),
    SeekOffByOne: ((OSError, r"seek\(.*did not move there"), SAME),
    SeekMovesAndRaises: ((ValueError, "gave up"), SAME),
    TellNearTheEnd: ((OSError, r"tell\(\) said 9223372036854775708"), SAME),
    ReadsText: (SAME, (TypeError, "opened in binary mode")),
}


def same(one, other):
    if isinstance(one, (tuple, list)):
        return len(one) == len(other) and all(map(same, one, other))
    if isinstance(one, np.ndarray):
        return np.array_equal(one, other)
    return one == other


@pytest.mark.parametrize("reader", READERS)
@pytest.mark.parametrize("lie", LIES, ids=lambda lie: lie.__name__)
def test_a_lying_file_gives_the_same_values_or_says_what_it_did(lie, reader):
    content, read, seeks, needs_binary = READERS[reader]
    when_seeking, when_binary = LIES[lie]
    expected = (when_seeking if seeks else SAME) or (when_binary if needs_binary else SAME)
    if expected is SAME:
        assert same(read(lie(content)), read(io.BytesIO(content)))
    else:
        # The object's own exception may come as the cause of the reader's.
        with pytest.raises(Exception) as raised:
            read(lie(content))
        error = raised.value if isinstance(raised.value, expected[0]) else raised.value.__cause__
        assert isinstance(error, expected[0]) and re.search(expected[1], str(error)), raised.value


def test_an_honest_file_is_left_after_what_was_read():
    content = stl()
    file = Honest(content * 2)
    for _ in range(2):
        assert same(K.import_stl(file, None), K.import_stl(io.BytesIO(content), None))
    assert file.tell() == 2 * len(content)


def test_a_binary_data_file_refuses_text_that_has_already_been_read():
    text = saved(0).decode("latin-1")
    with pytest.raises(TypeError, match="opened in binary mode"):
        K.morvafile_load(ReadsText(saved(0)))
    assert same(K.morvafile_load(io.StringIO(saved(1).decode())), K.morvafile_load(
        io.BytesIO(saved(1))))
    with pytest.raises(TypeError, match="opened in binary mode"):
        K.morvafile_load(io.StringIO(text))


class UnevenText(Honest):
    """A text file whose reads give all that is asked and a few characters by turns."""
    encoding = "utf-8"

    def __init__(self, content):
        self.file, self.reads = io.StringIO(content.decode()), 0

    def read(self, size=-1):
        self.reads += 1
        return self.file.read(size if self.reads % 2 else min(size, 10))


@pytest.mark.parametrize("reads_before", [0, 1])
def test_text_that_comes_in_other_parts_when_read_again_is_left_after_the_data(reads_before):
    file = UnevenText(saved(1) + TRAILER)
    file.reads = reads_before
    assert same(K.morvafile_load(file), K.morvafile_load(io.BytesIO(saved(1))))
    assert file.file.read() == TRAILER.decode()
