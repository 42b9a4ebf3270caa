import io
import re

import Korvane as K
import numpy as np
import pytest


def load(text, format, comments="#", feedback=None):
    file = io.BytesIO(text.encode())
    return K.import_txt(file, format, comments, feedback or K.Feedback(1, None))


def save(format, values, sets=None):
    file = io.StringIO()
    location = np.column_stack([values, values])
    K.export_txt2(file, location, None, None, None, sets, format, K.Feedback(1, None))
    return file.getvalue()


def test_every_field_survives_a_round_trip(tmp_path):
    rng = np.random.default_rng(0)
    table = rng.normal(size=(30_000, 12)) * 10.0 ** rng.integers(-300, 300, (30_000, 12))
    fields = [table[:, :3], table[:, 3], table[:, 4], table[:, 5:8]]
    sets = (("heat", table[:, 8], None, None), ("Flow_2", None, None, table[:, 9:]))
    names = "x y z v a dx dy dz <heat>v <Flow_2>dx <Flow_2>dy <Flow_2>dz".split()
    path = tmp_path / "points.txt"
    with open(path, "w") as file:
        K.export_txt3(file, *fields, sets, " ".join("%(.17g)" + n for n in names) + r"\n", None)

    np.testing.assert_array_equal(np.loadtxt(path), table)
    with open(path) as file:
        loaded = K.import_txt(file, " ".join("%" + n for n in names), "", None)
    np.testing.assert_equal(loaded, (3, *fields, sets))


@pytest.mark.parametrize("conversion", [
    ".10g", "g", "G", "#g", ".0f", "#.0f", "+.3f", " 012.2f", "-30.20e", "+016E", ".g", ".1500f",
    ".1500e", ".1500g", "#.1200g", "2000f"])
def test_numbers_are_printf_s_with_three_digit_exponents(conversion):
    values = [0.0, -0.0, 1, -0.5, 1 / 3, 123456789.5, 3e-20, 1e100, 5e-324, -1.7e308]
    flags, width, rest = re.fullmatch(r"([-+ #0]*)(\d*)(.*)", conversion).groups()

    def expected(value):
        narrower = f"%{flags}{max(int(width or 1) - 1, 1)}{rest}" % value
        text, widened = re.subn(r"(?i)(e[-+])(\d\d)\b", r"\g<1>0\2", narrower)
        return text if widened else f"%{conversion}" % value

    assert save(f"%({conversion})x|", values).split("|")[:-1] == [expected(v) for v in values]


def test_text_around_the_fields_is_written_as_it_stands():
    assert save(r"100%%: %x\t\101\045y é\n\000gone", [1, 2]) == "100%: 1\tA1 é\n100%: 2\tA2 é\n"
    assert save("é€%x\\", [1] * 20_000) == "é€1\\" * 20_000  # characters straddle the blocks


@pytest.mark.parametrize("format, line, expected", [
    ("%x %y", "  +1.5 \t -2e3 trailing", (1.5, -2000)),
    ("%x%y", ".5-7.\r\n", (0.5, -7)),
    ("%xe+%y", "1e+ 2", (1, 2)),
    ("%(d)x%(*s) %(x)y", "12abc 0xff", (12, 255)),
    ("%(i)x %(u)y", "-010 -1", (-8, 4294967295)),
    ("%(2d)x%(3f)y", "123456", (12, 345)),
    ("%(*[^,]),%x%(*2c)%y%(*n)", "a b,1;;2", (1, 2)),
    ("%(*[]a-c-])%x %* %y", "]b-c4 5 6", (4, 6)),
    ("50%% %x %(99999999999999999999f)y", "50% 1 1e-999", (1, 0)),
    ("%x %y", "1e999 1", None),
    ("%x %y", "1" + " " * 200_000 + "2", (1, 2)),
    (r"%x %y\n", "1 2 3", None),
    ("%x %y", "nan inf", None),
    ("%x %y", "0x10 1", None),
    ("%x %y", "+ .", None),
], ids=lambda value: str(value)[:30])
def test_matching(format, line, expected):
    if expected is None:
        with pytest.raises(K.Error, match="all lines failed to match"):
            load(line, format)
    else:
        np.testing.assert_equal(load(line, format), (2, np.array([expected]), None, None, None, ()))


def test_skipped_lines_are_counted_and_reported():
    lines = []
    names = ["a" * 30, "b" * 60, "c" * 18, "d"]
    text = "1 2 3 4 5 6\n\n  ! " + "9 " * 3000 + "\nbad\n7 8 9 0 1 2"
    format = "%x %y" + "".join(f" %<{name}>v" for name in names)
    points = load(text, format, "#!", K.Feedback(5, lambda level, text: lines.append(text)))[1]
    assert points.tolist() == [[1, 2], [7, 8]]
    assert "1 of 3 lines failed to match" in lines
    assert "Lines:                   good=2, blank=1, comment=1, bad=1" in lines
    assert [line[25:] for line in lines if line.startswith("Attributes")] == [
        names[1], f"{names[0]}, {names[2]}", "d"]


@pytest.mark.parametrize("format, message", [
    ("%x %y %", "invalid format: missing character after %"),
    ("%x %y %n", "invalid format: invalid format '%n'"),
    (r"%x %y \045s", "invalid format: invalid format '%s'"),
    ("%(5)x", "invalid format: invalid character ')' inside %(...)"),
    ("%(dd)x", "invalid format: invalid charater 'd' inside %(...)"),
    ("%(", "invalid format: unmatched %( in format"),
    ("%(*3", "invalid format: unterminated scanf field after %(*"),
    ("%(*[]", "invalid format: unmatched %(*[ in format"),
    ("%(f)", "invalid format: missing point list field"),
    ("%<t", "invalid format: unmatched '<' in format"),
    ("%<t>x", "invalid format: invalid altarray field 'x', expecting v, a, l, u, dx, dy or dz"),
    ("%d", "invalid format: expecting dx, dy or dz, found 'd'"),
    ("%dw", "invalid format: expecting dx', dy or dz, found 'dw'"),
    (r"%x\n%y", r"'\n' is valid only at the end of the format"),
    ("", "text import must provide x and y fields"),
    ("%x %y %z %<n>dx %<n>dy", "'n' gradient is missing 'dz' field"),
    ("%x %y %dx %dy %dz", "Cannot use 'dz' format with 2D data"),
    ("%x %y %<9>v", "Specified alt-array (index or name) does not exist or is invalid"),
    ("%x %y", "all lines were either blank or comments"),
])
def test_input_errors(format, message):
    with pytest.raises(K.Error) as raised:
        load("# nothing\n", format)
    assert str(raised.value) == message


@pytest.mark.parametrize("format, message", [
    (r"%\%", "Format string doesn't contain any fields"),
    ("%x%n", "Invalid type 'n' (0x6e)"),
    ("%x%", "Invalid type '' (0x0)"),
    ("%dq", "Invalid type 'dq'"),
    ("%(g", "Unmatched '%(' in format string"),
    ("%(s)x", "Unknown format character 's' (0x73)"),
    ("%(*g)x", "Unknown format character '*' (0x2a)"),
    ("%(.3)x", "Type character missing from format"),
    ("%(fg)x", "Extra character at end of format 'f' (0x66)"),
    ("%(4294967297f)x", "Width or precision in format is too large"),
    ("%z", "Cannot use 'z' format with a 2D point list"),
    ("%<s>dz", "Cannot use 'dz' format with 2D data"),
    ("%<s>x", "Cannot use 'x' format with an alternate array"),
    ("%<t>v", "No alt-array with name 't'"),
    ("%<>v", "No alt-array with name ''"),
    ("%v", "'%v' invalid; value field is missing"),
    ("%<s>a", "'%<s>a' invalid; 's' accuracy field is missing"),
])
def test_output_errors(format, message):
    with pytest.raises(K.Error) as raised:
        save(format, [1], [("s", None, None, [[0, 0]])])
    assert str(raised.value) == message
