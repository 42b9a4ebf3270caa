"""Fixtures for the viewer's tests; the helpers are in support.py.

A test fails if it leaves behind a GLib warning or critical (which is also how the library reports
GL errors) or an exception printed from a callback, unless it has claimed it with `log.expect`.
"""

import importlib.util
import sys

import pytest

if importlib.util.find_spec("tovel2") is None:
    collect_ignore_glob = ["*"]


@pytest.fixture(autouse=True)
def log(monkeypatch):
    from viewer.support import Log

    with Log() as log:
        monkeypatch.setattr(sys, "excepthook", log.add_exception)
        yield log
    assert not log.messages, "unexpected messages"


@pytest.fixture
def make_pbuffer():
    """`make_pbuffer(width, height)` gives an off-screen drawable that ends with the test."""
    import tovel2

    made = []

    def make(width, height):
        made.append(tovel2.Pbuffer(width, height))
        return made[-1]

    yield make
    for pbuffer in made:
        pbuffer.destroy()


@pytest.fixture
def pbuffer(make_pbuffer):
    return make_pbuffer(200, 200)


@pytest.fixture
def context(pbuffer):
    """An empty 200 x 200 scene with the default camera, on black."""
    return pbuffer.context
