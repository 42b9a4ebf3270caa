"""What must hold for all of the toolkit's functions, whatever they are given and whoever calls."""

import inspect
import io
import os
import pathlib
import shutil
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import Korvane as K
import numpy as np
import pytest

import hostile
from toolkit.calls import LEFT_OUT, call, can_abort, working_calls

CALLS = working_calls()
# Large enough for the fitter to iterate, and for the fast evaluators.
LARGE_CALLS = working_calls(2100)
SWEPT = CALLS | {f"{label} large": LARGE_CALLS[label]
                 for label in ("fit2", "pointeval2", "pointeval3", "grideval2")}


def test_the_table_has_every_function():
    functions = {name for name, value in vars(K).items() if isinstance(value, type(len))}
    assert functions - {label.split()[0] for label in CALLS} == {"lower_current_thread_priority"}


def comparable(result):
    """What stays the same from one call to the next: objects by their text, files without the
    lines that tell the time."""
    if isinstance(result, K.FeedbackType):
        return str(result), result.maxlevel, result.msghandler
    if isinstance(result, type(K.EvalWS())):
        return result.empty
    if isinstance(result, bytes) and result.startswith(b"Iges"):
        return result.splitlines()[6:]
    return result


@pytest.mark.parametrize("named", ["all", "the last half, backwards"])
@pytest.mark.parametrize("label", CALLS)
def test_arguments_by_name_give_what_they_give_by_position(label, named):
    count = len(CALLS[label])
    by_name = range(count) if named == "all" else range(count - 1, count // 2 - 1, -1)
    expected = comparable(call(label, CALLS[label], None))
    np.testing.assert_equal(comparable(call(label, CALLS[label], None, by_name=by_name)), expected)


DEFAULTS = [(label, at, parameter.default) for label in CALLS for at, parameter in enumerate(
    inspect.signature(getattr(K, label.split()[0])).parameters.values())
    if parameter.default is not parameter.empty]


@pytest.mark.parametrize("label, at, default", DEFAULTS)
def test_a_default_that_the_signature_shows_is_the_one_used(label, at, default):
    given = [*CALLS[label][:at], default, *CALLS[label][at + 1:]]
    left_out = [*CALLS[label][:at], LEFT_OUT, *CALLS[label][at + 1:]]
    expected = comparable(call(label, given, None))
    for by_name in range(at, len(given)), ():  # by name behind the gap, and all by position
        if by_name or at == len(given) - 1:
            result = call(label, left_out, None, by_name=by_name)
            np.testing.assert_equal(comparable(result), expected)


FIT = dict(zip(inspect.signature(K.fit3).parameters, CALLS["fit3"][:-1])) | {"feedback": None}


@pytest.mark.parametrize("arguments, keywords, words", [
    ([None, FIT["points"]], {"points": None}, r"^fit3\(\) got multiple values for argument 'points'$"),
    ([], FIT | {"point": None}, r"^fit3\(\) got an unexpected keyword argument 'point'$"),
    ([None, FIT["points"]], {}, r"^fit3\(\) missing required argument 'values' \(pos 3\)$"),
    ([*FIT.values(), None, None], {}, r"^fit3\(\) takes at most 10 arguments \(11 given\)$"),
    ([], FIT | {"accuracy": "fine"}, "^accuracy: must be real number, not str$"),
    ([*FIT.values()][:5], {k: v for k, v in FIT.items() if k not in list(FIT)[:5]} |
     {"no_partial": "1"}, "^no_partial: 'str' object cannot be interpreted as an integer$"),
])
def test_arguments_that_do_not_fit_are_refused_by_name(arguments, keywords, words):
    with pytest.raises(TypeError, match=words):
        K.fit3(*arguments, **keywords)


class SmallFile(io.BytesIO):
    def write(self, data):
        if self.tell() > 1_000_000:
            raise OSError("full")
        return super().write(data)


class Watchdog(threading.Thread):
    """Aborts a call that has been asked for a vast amount of work, which then must end."""

    def __init__(self):
        super().__init__(daemon=True)
        self.feedback, self.done = None, threading.Event()

    def run(self):
        seen = None
        while not self.done.wait(0.2):
            if (feedback := self.feedback) is seen and feedback:
                feedback.abort = True
            seen = feedback


def replacements(good):
    """Also spoils what a dictionary, a tuple or a list holds, with fewer values for each item."""
    yield from hostile.replacements(good)
    if isinstance(good, dict):
        for key, item in good.items():
            yield {k: v for k, v in good.items() if k != key}
            yield from (good | {key: value} for value in inner_replacements(item))
    elif isinstance(good, (tuple, list)):
        yield from map(type(good), hostile.variations(good, inner_replacements))


def inner_replacements(good):
    yield from (None, "", *hostile.FLOATS, -1, 0, 2, hostile.INT_MAX, hostile.INT_MIN + 1)
    if isinstance(good, np.ndarray):
        yield from (good[:0], good[:-1], *hostile.spoilt_contents(good))
    elif isinstance(good, tuple):
        yield from hostile.variations(good, inner_replacements)


@pytest.mark.parametrize("label", SWEPT)
def test_hostile_arguments(label, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # where a file written by mistake would show
    call(label, SWEPT[label], None)
    watchdog = Watchdog()
    watchdog.start()
    with hostile.confined():
        for arguments in hostile.variations(SWEPT[label], replacements):
            watchdog.feedback = K.Feedback(K.LEVEL_DEBUG, lambda level, text: None)
            hostile.attempt(call, label, arguments, watchdog.feedback, SmallFile)
    watchdog.done.set()
    assert not list(tmp_path.iterdir())


@pytest.mark.parametrize("label", [label for label in CALLS if can_abort(label, CALLS[label])])
def test_another_thread_aborts(label):
    def abort():
        feedback.abort = True

    def handler(level, text):
        # `mcubes` sends only the markers, and `remove_outliers` forgets an abort from before it
        # began, so every message renews the request.
        pool.submit(abort).result()

    feedback = K.Feedback(K.LEVEL_INFO, handler)
    with ThreadPoolExecutor(1) as pool, pytest.raises(K.Abort):
        call(label, CALLS[label], feedback)


def test_threads_side_by_side_get_the_results_of_one():
    labels = ["fit3", "fit3 reducing", "isosurf", "simplify", "normals_from_points", "import_obj"]

    def run(label):
        own = [K.EvalWS() if type(argument) is type(K.EvalWS()) else argument
               for argument in LARGE_CALLS[label]]
        return call(label, own, None)

    expected = [run(label) for label in labels]
    with ThreadPoolExecutor(4) as pool:
        results = pool.map(run, [label for label in labels for _ in range(4)])
        for index, result in enumerate(results):
            np.testing.assert_equal(result, expected[index // 4])


def files_and_messages():
    lines = []
    feedback = K.Feedback(K.LEVEL_INFO, lambda level, text: lines.append(text))
    results = [call(label, arguments, feedback) for label, arguments in CALLS.items()
               if label.startswith(("import", "export", "morvafile"))]
    # Without the lines that tell the time.
    results = [r.splitlines()[6:] if isinstance(r, bytes) and r.startswith(b"Iges") else r
               for r in results]
    return results, [line for line in lines if not line.startswith("Time")]


def test_files_ignore_a_locale_with_a_decimal_comma(tmp_path):
    if not shutil.which("localedef"):
        pytest.skip("no locale can be made here")
    plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(["localedef", "-i", "de_DE", "-f", "ISO-8859-1", tmp_path / "de_DE"], env=plain,
                   check=True)
    script = """if True:
        import importlib.util, locale
        from toolkit.test_every_function import files_and_messages, np
        before = files_and_messages()
        if importlib.util.find_spec("tovel2"):
            import tovel2  # GTK takes the user's locale
        else:
            locale.setlocale(locale.LC_ALL, "")
        assert locale.localeconv()["decimal_point"] == ","
        np.testing.assert_equal(files_and_messages(), before)
    """
    subprocess.run([sys.executable, "-c", script], cwd=pathlib.Path(hostile.__file__).parent,
                   env=os.environ | {"LOCPATH": str(tmp_path), "LC_ALL": "de_DE"}, check=True)
