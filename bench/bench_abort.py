#!/usr/bin/python3
"""How soon each long operation ends once another thread has asked it to."""

import sys
import threading
import time

import Korvane as K

from harness import ROOT, best_time, report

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


delays = {}
for label, arguments in working_calls(100_000, 0.03).items():
    if can_abort(label, arguments):
        whole = best_time(lambda: call(label, arguments, None), repeat=1)
        delays[label] = max(delay(label, arguments, whole * part) for part in (0.1, 0.3, 0.6))
for label in sorted(delays, key=delays.get, reverse=True)[:4]:
    report(f"100,000 points, slowest to abort: {label}", delays[label] * 1e3, "ms")
