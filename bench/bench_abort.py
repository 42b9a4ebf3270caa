#!/usr/bin/python3
"""How soon each long operation ends once another thread has asked it to (in the short run, on a
fifth of the points and a coarser grid)."""

import sys
import threading
import time

import Korvane as K

from harness import QUICK, ROOT, best_time, report

sys.path.insert(0, str(ROOT / "tests"))
from toolkit.calls import call, can_abort, working_calls  # noqa: E402


def delay(label, arguments, after):
    feedback, asked = K.Feedback(0, None), []

    def abort():
        asked.append(time.perf_counter())
        feedback.abort = True

    timer = threading.Timer(after, abort)
    timer.start()
    try:
        call(label, arguments, feedback)
    except K.Abort:
        pass
    end = time.perf_counter()
    timer.join()
    return end - asked[0]


COUNT, RESOLUTION = (20_000, 0.06) if QUICK else (100_000, 0.03)
delays = {}
for label, arguments in working_calls(COUNT, RESOLUTION).items():
    if can_abort(label, arguments):
        whole = best_time(lambda: call(label, arguments, None), repeat=1)
        delays[label] = max(delay(label, arguments, whole * part) for part in (0.1, 0.3, 0.6))
for label in sorted(delays, key=delays.get, reverse=True)[:4]:
    report(f"{COUNT:,} points, slowest to abort: {label}", delays[label] * 1e3, "ms")
