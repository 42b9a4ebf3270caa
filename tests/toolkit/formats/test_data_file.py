import errno
import io
import struct

import Korvane as K
import numpy as np
import pytest
from Korvane import MorvaFile_BOOL as BOOL
from Korvane import MorvaFile_CHAR as CHAR
from Korvane import MorvaFile_DOUBLE as DOUBLE
from Korvane import MorvaFile_INT as INT

ITEMS = [("on", [2, 0], BOOL), ("_a1", [[1, 2, 3], [4, 5, -6]], INT), ("none", "", CHAR),
         ("x", 1e20, DOUBLE), ("s", 'A\n"\0\x1b\xc8', CHAR)]
INDEX = (b"[index]\non Boolean 2;\n_a1 Integer 3 2;\nnone Character 0;\nx Double;\n"
         b"s Character 6;\n\n")
HEADER = b"%MORVA-1.0\n\n"


def saved(items, *options):
    file = io.BytesIO()
    K.morvafile_save(file, items, *options)
    return file.getvalue()


def loaded(content):
    return K.morvafile_load(io.BytesIO(content))


def binary_file(order):
    return HEADER + INDEX + b"[binary]" + struct.pack(
        order + "Id2B6id6s", 0x00F00FFF, 1.23456789, 2, 0, 1, 2, 3, 4, 5, -6, 1e20,
        b'A\n"\0\x1b\xc8')


def test_exact_bytes():
    assert saved(ITEMS) == binary_file("<")
    assert saved(ITEMS, 1, "two\nlines") == (
        HEADER + b"[comment]\ntwo\nlines\n\n" + INDEX
        + b'[ascii]\nTRUE\nFALSE\n1\n2\n3\n4\n5\n-6\n""\n'
        + b'1e+020\n"A\\n\\"\\0.\\27.\\4294967240."\n')


def test_the_other_byte_order():
    np.testing.assert_equal(loaded(binary_file(">")), ITEMS)


@pytest.mark.parametrize("ascii", [0, 1])
def test_round_trip(ascii):
    rng = np.random.default_rng(0)
    doubles = rng.normal(size=(40, 30, 5)) * 10.0 ** rng.integers(-99, 99, (40, 30, 5))
    doubles[0, 0, :2] = np.finfo(float).min, np.finfo(float).max
    items = [
        ("n" * 5000, rng.integers(-2**31, 2**31, 5000).astype(np.int32), INT),
        ("bytes", bytes(range(256)).decode("latin-1") * 40, CHAR),
        ("table", np.array([list("abc"), list("def")], "S1"), CHAR),
        ("empty", np.zeros((0, 3)), DOUBLE),
        ("flag", True, BOOL),
        ("count", -7, INT),
    ]
    *back, last = loaded(saved([*items, ("doubles", doubles, DOUBLE)], ascii, "c" * 20_000))
    np.testing.assert_equal(back, items)
    assert [type(item[1]) for item in back] == [type(item[1]) for item in items]
    np.testing.assert_allclose(last[1], doubles, rtol=1e-14 * ascii)


def test_liberal_ascii():
    text = ('%MORVA-1.00[index]a\tDouble2;b\r\nCharacter 5;c Boolean;'
            '[ascii]3-2.5E+1"\\0\\7\\q""\\200.\n"TRUE?')
    expected = [("a", [3, -25], DOUBLE), ("b", "\x007q\xc8\n", CHAR), ("c", True, BOOL)]
    np.testing.assert_equal(K.morvafile_load(io.StringIO(text)), expected)


@pytest.mark.parametrize("content, message", [
    (b" " + HEADER, "file is not in MORVA data file format"),
    (b"%MORVA-1.1\n", "unsupported MORVA data file format version 1.1"),
    (b"%MORVA-4294967297.0\n", "unsupported MORVA data file format version 2147483647.0"),
    (HEADER + b"[index]\na Double\nb Double;", "syntax error on line 5"),
    (HEADER + b"[index] a Double 4294967297;", "syntax error on line 3"),
    (HEADER + b"[index] a Double 65536 65536;", "syntax error on line 3"),
    (HEADER + b"[index] a Double;[ascii]\n.5", "syntax error on line 4"),
    (HEADER + b"[index] a Double 9999999;[ascii] 1\n", "unexpected end-of-file on line 4"),
    (HEADER + b"[index] a Integer;[ascii] 1.0", "ASCII data item has the wrong type, on line 3"),
    (HEADER + b"[index] a Integer;[ascii] 2147483648", "has the wrong type, on line 3"),
    (HEADER + b"[index] a Double" + b" 1" * 99 + b";[ascii]", "too many dimensions, item is 99D"),
    (HEADER + b"[index][binary]" + bytes(12), "binary data is unreadable or corrupt"),
], ids=lambda value: ascii(value[-24:]))
def test_faulty_files(content, message):
    with pytest.raises(K.Error, match=message):
        loaded(content)


# An ASCII body may end in a word without its line end, which no cut leaves whole; a number or a
# text may not, since a cut inside the last one (1234.5678 to 12, or an escape to its first digit)
# would leave a shorter one.
@pytest.mark.parametrize("content", [
    saved(ITEMS), saved(ITEMS + [("last", 0, BOOL)], 1).strip(), saved(ITEMS, 1),
    saved([("x", [1, 1234.5678], DOUBLE)], 1), saved([("n", -1234, INT)], 1),
], ids=["binary", "ascii word", "ascii text", "ascii double", "ascii integer"])
def test_a_file_cut_anywhere_is_refused(content):
    loaded(content)
    for size in range(len(content)):
        with pytest.raises(K.Error):
            loaded(content[:size])


@pytest.mark.parametrize("ending", [b"\n", b"\r\n", b"\r", b" \t\n"], ids=ascii)
def test_the_last_line_may_end_in_any_way(ending):
    number = HEADER + b"[index]\nx Double;\n\n[ascii]\n1234.5678"
    assert loaded(number + ending) == (("x", 1234.5678, DOUBLE),)
    text = HEADER + b'[index]\ns Character 1;\n\n[ascii]\n"A"'
    assert loaded(text + ending) == (("s", "A", CHAR),)


@pytest.mark.parametrize("arguments, error", [
    (([("a-b", 1, INT)],), ValueError),
    (([], 0, "an [index]"), ValueError),
    (([("a", np.nan, DOUBLE)], 1), ValueError),
    (([("a", "€", CHAR)],), ValueError),
    (([("a", 2**31, INT)],), OverflowError),
    (([("a", 1, 4)],), TypeError),
    (([("a", None, DOUBLE)],), TypeError),
    ((7,), TypeError),
])
def test_nothing_is_written_for_faulty_items(arguments, error):
    file = io.BytesIO()
    with pytest.raises(error):
        K.morvafile_save(file, *arguments)
    assert not file.getvalue()


def test_a_binary_body_is_not_read_in_text_mode():
    content = io.BytesIO(saved([("carriage_return", 13, INT)]))
    with pytest.raises(TypeError, match="binary mode"):
        K.morvafile_load(io.TextIOWrapper(content, "utf-8", "surrogateescape"))


def test_stream_failures():
    with open("/dev/full", "wb", buffering=0) as file:
        with pytest.raises(OSError) as raised:
            K.morvafile_save(file, ITEMS)
        assert raised.value.errno == errno.ENOSPC
        with pytest.raises(OSError):
            K.morvafile_load(file)
