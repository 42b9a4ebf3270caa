import gc
import os
import re
import subprocess
import sys
import threading
import time
import weakref
from concurrent.futures import ThreadPoolExecutor

import Korvane as K
import numpy as np
import pytest

POINTS = [(0, 0, 0), (1, 0, 0), (0, 0, 0)]


def run(feedback, points=POINTS):
    return K.unique3(points, 0, 0, feedback)


@pytest.mark.parametrize("maxlevel", [0, 3, 5])
def test_transcript(maxlevel):
    lines = []
    feedback = K.Feedback(maxlevel, lambda level, text: lines.append((level, text)))
    assert (str(feedback), feedback.progress, feedback.starttime) == ("None -100%", None, None)
    run(feedback)
    expected = [
        (-1, "__start__"),
        (3, "Removing overlapping points"),
        (5, "Specified Distance:      1e-10"),
        (5, "Distance Type:           Relative"),
        (3, "Finished removing overlapping points"),
        (5, r"Peak Memory Used:        \d+MB"),
        (5, "Duplicate Points:        1"),
        (5, r"Time Taken:              0:00:\d\d\.\d\d \(\d+\.\d\d\)"),
        (-1, "__end__"),
    ]
    expected = [line for line in expected if line[0] <= maxlevel]
    for (level, text), (expected_level, pattern) in zip(lines, expected, strict=True):
        assert level == expected_level and re.fullmatch(pattern, text)
    assert str(feedback) == "Complete 100%"


def test_time_taken_is_wall_time():
    lines = []

    def slow_handler(level, text):
        lines.append(text)
        if text.startswith("Distance Type"):
            time.sleep(0.2)

    run(K.Feedback(5, slow_handler))
    assert 0.19 <= float(re.search(r"\((.*)\)", lines[-2])[1]) < 60


def test_an_error_becomes_the_exception_text_of_its_own_call_only():
    feedback = K.Feedback(1, None)
    with pytest.raises(K.Error, match="^Input point list is empty$"):
        run(feedback, np.empty((0, 3)))
    feedback.maxlevel = 0
    with pytest.raises(K.Error, match="^PointList was missing or empty$"):
        run(feedback, np.empty((0, 3)))


def test_another_thread_watches_and_aborts():
    running, told = threading.Event(), threading.Event()

    def handler(level, text):
        if level == K.LEVEL_INFO:
            running.set()
            told.wait(60)

    feedback = K.Feedback(5, handler)
    with ThreadPoolExecutor(1) as pool:
        call = pool.submit(run, feedback)
        assert running.wait(60)
        assert feedback.runningfunc == "Korvane_Unique3"
        with pytest.raises(RuntimeError, match="two functions at the same time"):
            run(feedback)
        feedback.abort = "yes"
        told.set()
        with pytest.raises(K.Abort, match="Function aborted by user"):
            call.result()
    assert str(feedback).endswith(", aborting")
    feedback.abort = False
    assert list(run(feedback)) == [1, 1, 0]


def test_a_handler_may_raise_or_remove_itself(monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: reported.append(report.exc_type))

    def make_handler():
        def handler(level, text):
            if level == K.LEVEL_INFO:
                del feedback.msghandler
                raise ValueError(text)
        return handler

    feedback = K.Feedback(5, make_handler())
    assert list(run(feedback)) == [1, 1, 0]
    assert reported == [ValueError]


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit])
@pytest.mark.parametrize("when", ["__start__", "a message", "__end__"])
def test_an_interruption_in_the_handler_ends_the_call_and_is_raised(error, when):
    cloud = np.random.default_rng(0).normal(size=(3000, 3))
    heard = []

    def handler(level, text):
        heard.append(text)
        if text == when or (when == "a message" and level > 0 and len(heard) == 3):
            raise error(text)

    feedback = K.Feedback(K.LEVEL_DEBUG, handler)
    with pytest.raises(error):
        K.unique3(cloud, 1e-9, 0, feedback)
    assert heard[-1] == "__end__" and not feedback.abort
    if when == "__start__":
        assert heard == ["__start__", "__end__"]

    whole = []
    feedback.msghandler = lambda level, text: whole.append(text)
    assert K.unique3(cloud, 1e-9, 0, feedback) is None
    assert len(heard) < len(whole) or when == "__end__"


def test_bad_arguments_leak_nothing_and_leave_the_feedback_usable():
    feedback, points = K.Feedback(9, None), np.zeros((4, 2))
    counts = sys.getrefcount(feedback), sys.getrefcount(points)
    for bad in (None, points, "text", [[1, 2, "x"]], np.zeros((2, 3), complex)):
        with pytest.raises((TypeError, ValueError)):
            run(feedback, bad)
    for name, value in [("maxlevel", 2.5), ("msghandler", 1), ("progress", 0), ("colour", 0)]:
        with pytest.raises(TypeError):
            setattr(feedback, name, value)
    for misuse in (lambda: delattr(feedback, "abort"), K.FeedbackType, lambda: run(object())):
        with pytest.raises(TypeError):
            misuse()
    with pytest.raises(AttributeError, match="^colour$"):
        feedback.colour
    assert (sys.getrefcount(feedback), sys.getrefcount(points)) == counts
    assert feedback.maxlevel == K.LEVEL_DEBUG and run(feedback) is not None


def test_a_cycle_through_the_handler_is_collected():
    class Window:
        def __init__(self):
            self.feedback = K.Feedback(3, self.show)

        def show(self, level, text):
            pass

    window = weakref.ref(Window())
    gc.collect()
    assert window() is None


def test_the_interpreter_may_exit_while_a_daemon_thread_works():
    script = """if True:
        import threading, time, Korvane as K
        import numpy as np
        def work(points, feedback):
            while True:
                K.unique2(points, 0, 0, feedback)
        class SlowNumber:
            def __float__(self):
                return time.sleep(0.001) or 1.0
        for arguments in [(np.eye(2), None),
                          (np.eye(2), K.Feedback(5, lambda level, text: time.sleep(0.001))),
                          ([[0, SlowNumber()]], None)]:
            threading.Thread(target=work, args=arguments, daemon=True).start()
        time.sleep(0.05)
    """
    subprocess.run([sys.executable, "-c", script], check=True, timeout=120)


def test_priority_steps_down_to_idle_for_the_calling_thread_only():
    def nice():
        return os.getpriority(os.PRIO_PROCESS, threading.get_native_id())

    def descend():
        steps = []
        while nice() < 19:
            assert K.lower_current_thread_priority() is True
            steps.append(nice())
        with pytest.raises(OSError):
            K.lower_current_thread_priority(lower_amount=1)
        return steps

    before = nice()
    with ThreadPoolExecutor(1) as pool:
        assert pool.submit(descend).result() == [n for n in (0, 5, 10, 19) if n > before]
    assert nice() == before
