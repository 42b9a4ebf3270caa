"""Which code the hot loops run, and builds whose code this processor cannot run.

The builds limited to one instruction set are those of `make clone-NAME` (in CLONE_BUILDS, by
default build/); `make test` makes them all on x86-64.
"""

import os
import pathlib
import re
import signal
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[3]
BUILDS = ROOT / os.environ.get("CLONE_BUILDS", "build")

# Each limited build: the processor's flags that it needs beyond the one before, and its name.
CLONES = {
    "default": (set(), "plain x86-64"),
    "v3": ({"cx16", "lahf_lm", "popcnt", "sse4_1", "sse4_2", "ssse3",  # and those of x86-64-v2
            "avx", "avx2", "bmi1", "bmi2", "f16c", "fma", "abm", "movbe", "xsave"},
           "AVX2 (x86-64-v3)"),
    "v4": ({"avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl"}, "AVX-512 (x86-64-v4)"),
}

# A fit and an evaluation with gradients, which both run hot loops; their bits tell the code.
SCRIPT = """
import Korvane as K, numpy as np
rng = np.random.default_rng(3)
points = rng.random((400, 3))
values = np.sin(3 * points[:, 0]) * points[:, 1]
how = dict(fittype=K.FIT_DIRECT, basicfunc=K.MULTIQUADRIC, basicfuncparam=(0.1, 1), degree=1,
           rho=0, confidence=1, reductionthresh=0.5, allowredundant=1, fitaccfactor=0.1, initial=0)
solution = K.fit3(None, points, values, None, 1e-6, 1000, 1, how, None)
fitted, gradients = K.pointeval3(solution, None, rng.random((3000, 3)), 0, 0, 1, None)
print(K.hot_loops)
print(fitted.tobytes().hex()[:4000], gradients.tobytes().hex()[-4000:])
"""


def processor_flags():
    text = pathlib.Path("/proc/cpuinfo").read_text() if os.path.exists("/proc/cpuinfo") else ""
    found = re.search(r"^flags\s*: (.*)$", text, re.M)
    return set(found.group(1).split()) if found else set()


def runs(clone):
    """Whether this processor runs the code of that clone and of every narrower one."""
    names = list(CLONES)
    needed = set().union(*(CLONES[name][0] for name in names[:names.index(clone) + 1]))
    return needed <= processor_flags()


def run(modules):
    environment = {**os.environ, "PYTHONPATH": str(modules)}
    return subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True,
                          env=environment, timeout=120)


def built_clones():
    return {name: BUILDS / f"clone-{name}" / "python" for name in CLONES
            if (BUILDS / f"clone-{name}" / "python" / "Korvane").is_dir()}


needs_x86_64 = pytest.mark.skipif(os.uname().machine != "x86_64", reason="the clones are x86-64")


@needs_x86_64
@pytest.mark.parametrize("clone", list(CLONES))
def test_a_build_for_one_set_runs_it_or_refuses_to_load(clone):
    modules = built_clones().get(clone)
    if modules is None:
        pytest.skip(f"make clone-{clone} builds it")
    result = run(modules)
    if runs(clone):
        assert result.returncode == 0, result.stderr
        assert result.stdout.split("\n")[0] == CLONES[clone][1]
        return
    assert result.returncode != -signal.SIGILL, "the processor met an instruction it lacks"
    lacked, has = CLONES[clone][1], next(CLONES[name][1] for name in reversed(CLONES) if runs(name))
    message = (f"ImportError: This build of Korvane needs a processor with {lacked} for its hot "
               f"loops; this one has {has}. A build with -Dhot_loops=all runs on any x86-64.")
    assert result.returncode == 1 and result.stderr.rstrip().endswith(message), result.stderr


@needs_x86_64
def test_the_hot_loops_run_the_code_that_the_module_names():
    # The clone that it names gives the same bits; where none is built, the names are the check.
    import Korvane

    assert Korvane.hot_loops in [name for _, name in CLONES.values()]
    clone = next(name for name, (_, text) in CLONES.items() if text == Korvane.hot_loops)
    assert runs(clone)
    ours = pathlib.Path(Korvane.__file__).parents[1]
    if ours != ROOT / "build" / "python":
        pytest.skip("the bits are those of the optimised build")
    if clone not in built_clones():
        pytest.skip(f"make clone-{clone} builds the clone to compare with")
    ours, theirs = run(ours), run(built_clones()[clone])
    assert ours.returncode == theirs.returncode == 0, ours.stderr + theirs.stderr
    assert ours.stdout == theirs.stdout
