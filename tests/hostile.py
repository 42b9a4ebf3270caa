"""Hostile arguments, for the sweeps that show that no call can bring the interpreter down.

A sweep starts from arguments that work and spoils one at a time. Each call may give a result or an
exception, but not `SystemError`. A crash or a hang ends the process; to see the call that did it,
run that test again with `-s --log-cli-level=DEBUG`.
"""

import contextlib
import faulthandler
import logging
import math
import resource
import sys

import numpy as np

INT_MAX, INT_MIN = 2**31 - 1, -(2**31)
SECONDS_TO_HANG = 240
SPARE_MEMORY = 2**30

RAISED = object()  # what `attempt` gives in place of a result


class Unreadable:
    """Claims to be a number and a sequence, and fails when it is used as either."""

    def __len__(self):
        return 3

    def fail(self, *arguments):
        raise ArithmeticError("unreadable")

    __getitem__ = __index__ = __float__ = __bool__ = fail


INTEGERS = [0, -1, 99, INT_MAX, INT_MIN, 2**32 - 1, 10**400]
FLOATS = [math.nan, math.inf, -math.inf, 1e308, 5e-324]
UNENCODABLE = "\udc80"
TEXTS = ["", "%s%n<b>\N{SNOWMAN}\n", "a\0b", UNENCODABLE, "x" * 5000, b"", b"\xff\xfe\0"]
WRONG_TYPES = [None, object(), Unreadable(), 1j, {}, {1: 2}, (), [[], []], [None] * 3, len]
ODD_ARRAYS = [np.array(1.0), np.zeros(0), np.zeros((0, 3)), np.zeros((1,) * 17)]

#: Tried in place of every argument.
VALUES = INTEGERS + FLOATS + TEXTS + WRONG_TYPES + ODD_ARRAYS


def spoilt_contents(array):
    """Arrays of the same shape and type that hold extreme numbers, in one element or in all."""
    if array.dtype.kind == "f":
        extremes = [0, math.nan, math.inf, np.finfo(array.dtype).max, np.finfo(array.dtype).tiny]
    else:
        limits = np.iinfo(array.dtype)
        extremes = sorted({int(np.clip(n, limits.min, limits.max))
                           for n in (0, -1, 99, INT_MAX, INT_MIN)} | {limits.max})
    for extreme in extremes:
        yield np.full_like(array, extreme)
        one = array.copy()
        one.flat[-1] = extreme
        yield one


def spoilt_layouts(array):
    """The array in other shapes, element types and strides."""
    yield from (array[:0], array[:1], array[:-1], array[..., :-1], array[None], array.ravel())
    yield from (array[::-1], np.concatenate([array, array]), array.tolist(), np.ma.array(array))
    for dtype in (np.int8, np.float32, bool, complex, object, array.dtype.newbyteorder()):
        yield array.astype(dtype)
    yield np.broadcast_to(array[:1], (2**32 + 1,) + array.shape[1:])
    unaligned = np.ndarray(array.shape, array.dtype, bytearray(array.nbytes + 1), offset=1)
    unaligned[...] = array
    yield unaligned


def replacements(good):
    """What to try in place of the argument `good`."""
    yield from VALUES
    if isinstance(good, np.ndarray) and good.size:
        yield from spoilt_contents(good)
        yield from spoilt_layouts(good)


def variations(arguments, replace=replacements):
    """The arguments with one of them replaced, in every way; then too few, and too many."""
    for position, good in enumerate(arguments):
        for value in replace(good):
            yield (*arguments[:position], value, *arguments[position + 1:])
    for count in range(len(arguments)):
        yield tuple(arguments[:count])
    yield (*arguments, None)


def attempt(function, *arguments, **keywords):
    """The result of the call, or `RAISED`."""
    logging.debug("%s %.300r %.300r", function, arguments, keywords)
    try:
        return function(*arguments, **keywords)
    except SystemError:
        raise
    except Exception:
        return RAISED


@contextlib.contextmanager
def confined():
    """Ends the process if the block hangs, and makes huge allocations fail on every machine."""
    with open("/proc/self/statm") as statm:
        in_use = int(statm.read().split()[0]) * resource.getpagesize()
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    if soft == resource.RLIM_INFINITY:
        resource.setrlimit(resource.RLIMIT_AS, (in_use + SPARE_MEMORY, hard))
    faulthandler.dump_traceback_later(SECONDS_TO_HANG, exit=True, file=sys.__stderr__)
    try:
        yield
    finally:
        faulthandler.cancel_dump_traceback_later()
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
